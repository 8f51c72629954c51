#pragma once

#include "platform/UiContext.h"

#include <QPointer>

#include <atomic>

#include "ui/CProgressDlg.h"

class QWidget;

// The progress window's own UI context: it shows a CProgressDlg and passes
// the thread messages posted to it (PostThreadMessage to ThreadId(), from
// any thread) on to the dialog. WM_CLOSE_WORKER ends the dialog and then
// the context, which deletes itself; its id stops naming a window then.
class CProgressbarThread : public platform::UiContext
{
public:
    // Starts the context with its dialog shown, the dialog a window of
    // owner's; it deletes itself when it ends.
    static CProgressbarThread* Begin(QWidget* owner);

    DWORD ThreadId() const { return GetContextId(); }
    CProgressDlg* Dialog() const { return m_dialog.data(); }

    // Waits, running the GUI's events, until the context has ended or the
    // time is up; true when it ended.
    static bool WaitForEnd(DWORD threadId, int milliseconds);

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void PostNcDestroy() override;

private:
    explicit CProgressbarThread(QWidget* owner);
    ~CProgressbarThread() override;
    BOOL InitInstance();

    // The owner deletes the dialog should it go first.
    QPointer<CProgressDlg> m_dialog;
};

namespace ui {

// What a page does to show the progress of one load:
//   Announce(n, choice) at each progress report (the first starts the
//   window, later ones show it again) sets the range to max(n, 5) with the
//   text of the choice and shows it; Step() advances (from any thread);
//   Finish() hides and closes it and waits at most 3000 ms for its end. A
//   page calls Finish before any box that tells how the load ended.
//
// The window is a window of the one the operator started the load from, so
// that a window manager keeps it over that window: the page's own once the
// page is shown (its OPEN), else the window the page was opened from (its
// first load, before it shows). A window of a page not shown yet would be
// left under the full-screen main window.
class LoadProgress
{
public:
    static constexpr int CloseWaitMs = 3000;

    // page: the page that loads.
    explicit LoadProgress(QWidget* page) : m_page(page) {}
    ~LoadProgress();
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;

    static int RangeFor(int steps) { return steps > 5 ? steps : 5; }

    // The window the page was opened from (the file page, the C-scan page).
    void SetOpener(QWidget* opener) { m_opener = opener; }
    // The window a load's progress window starting now belongs to.
    QWidget* Owner() const;

    void Announce(int steps, int textChoice);
    void Step(int steps = 1) const;
    bool Finish();

    DWORD ThreadId() const { return m_threadId.load(); }

private:
    QPointer<QWidget> m_page;
    QPointer<QWidget> m_opener;
    std::atomic<DWORD> m_threadId{0};
};

} // namespace ui
