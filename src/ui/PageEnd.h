#pragma once

#include "platform/WinTypes.h"

#include <QPointer>

#include <functional>
#include <vector>

class QDialog;
class QObject;
class QWidget;

// How a page ends, whichever way it goes (a lost link, a quit of its owner,
// the program's end): the one place that decides what of it still runs.
//
// Every dialog has its owner as parent, so a page's open dialogs are found
// in Qt's parent tree under the page (and, for a page hosted by the main
// dialog, under the main dialog's own message boxes, which take the window
// as their parent). They end as Cancel, innermost first, except a save the
// operator has begun: that dialog, and what it opened, stays theirs; the
// page ends once the save's command has returned.
//
// The page object itself is deleted only from the loop it lives in, once
// none of its handlers is on the stack and every loop opened above that
// loop has ended: its commands use what the page owns until they return.
namespace ui {

// A dialog in which the operator writes a file (a save dialog): it is not
// ended under the operator when its page ends.
void MarkOperatorSave(QDialog* dialog);
bool IsOperatorSave(const QObject* object);

// The modal dialogs open under these roots, innermost first. A root that
// is a window's own box (a QDialog child of the main dialog) counts only
// while it is an open modal dialog itself; other pages' windows are left
// out.
std::vector<QPointer<QDialog>> OpenDialogsUnder(QWidget* page, QWidget* boxOwner = nullptr);

// The outermost save dialog the operator has open under the page, else
// null.
QDialog* OpenOperatorSave(QWidget* page, QWidget* boxOwner = nullptr);

// Ends every dialog open under the page as Cancel, innermost first, saves
// included (the page goes at once).
void CancelOpenDialogs(QWidget* page, QWidget* boxOwner = nullptr);

// Ends what the page has open: when a save the operator began is open, its
// dialog and what it opened stay, and this runs again once the save's
// command has returned; then every open dialog under the page ends as
// Cancel, innermost first, and `then` runs (at once when no save is open).
void EndOpenDialogs(QWidget* page, QWidget* boxOwner, std::function<void()> then);

// An asker's request that the pages it started end (the file page's BACK
// or its end with the program: each page a viewer known by its id, asked
// by WM_CLOSE_WORKER). Each page asked answers once: it ended
// (WM_PP_THREAD_DONE), or its operator kept it (WM_PP_QUIT_KEPT: No to its
// question about what leaving would lose). The request completes once no
// page runs any more. A page kept gives the whole request up: the asker is
// as it was before it asked, nothing of the request happens later (a page
// that ends afterwards ends by itself), and asking again asks that page
// again.
class EndRequest
{
public:
    enum class Outcome { Waiting, Completed, GivenUp };

    // Starts the request, or renews the one under way, over the pages that
    // run now; returns those to ask: the ones not asked yet. With none
    // running nothing is pending: the asker goes on at once.
    std::vector<DWORD> Ask(const std::vector<DWORD>& running);
    // A page ended, asked or not; `noneRunning`: it was the last one.
    // Completed when that completes the request under way.
    Outcome Ended(DWORD page, bool noneRunning);
    // A page asked to end was kept by its operator: GivenUp when a request
    // was under way.
    Outcome Kept(DWORD page);

    bool Pending() const { return m_pending; }
    bool Asked(DWORD page) const;

private:
    void Forget(DWORD page);

    bool m_pending = false;
    std::vector<DWORD> m_asked;   // asked, not answered yet
};

// Deletes the page (by `free` when given, else by delete) from the loop of
// depth homeLevel, once none of the handlers of `handle` is on the stack and
// every loop opened above that one has ended. The handle may already be
// destroyed.
void DeleteWhenFree(QWidget* page, HWND handle, int homeLevel, std::function<void()> free = {});

} // namespace ui
