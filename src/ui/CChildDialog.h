#pragma once

#include "platform/MessageWindow.h"

#include <QMargins>
#include <QRect>
#include <QString>
#include <QWidget>

// Base of every full-window page hosted by the main dialog. A page builds
// its controls (its template) in its own constructor, gives itself the
// template's size, and then calls Create(), which makes it a child of the
// main dialog, places it, runs OnInitDialog() and shows it.
//
// Placement: the page fills the main dialog's client area (or keeps its
// template size when constructed with keepOwnSize), never smaller than its
// minimum (800 x 600, or its own minimum), centred, never at a negative
// position. RecalcLayout() repeats that after every size change, on an
// office PC and on an instrument alike.
//
// Key routing: a page that runs as a top-level window becomes the key
// target when it is activated; a page hosted by the main dialog (a child
// window) is never activated and makes itself g_windows.keyTargetWnd on its own
// (at initialisation and after each dialog it opens).
class CChildDialog : public QWidget, public platform::MessageWindow
{
public:
    CChildDialog(int templateId, QWidget* parent, BOOL keepOwnSize);
    ~CChildDialog() override;

    int TemplateId() const { return m_templateId; }

    // Creates the page's window: child of parent (the main dialog when
    // null), placed, initialised (OnInitDialog) and shown.
    BOOL Create(QWidget* parent = nullptr);

    // The page operations, in slot order.
    virtual void Enable();
    virtual BOOL OnClosing() { return TRUE; }
    virtual void SetTexts() {}
    virtual void Layout() = 0;
    virtual void InitControls() {}
    virtual void OnResizeDone() {}

    virtual BOOL OnInitDialog();

    // The link to the instrument was lost while the page is shown. TRUE:
    // the page stays, because it holds what the operator recorded; it has
    // ended what it was recording and leaves (WM_NAVIGATE) once the operator
    // is done, and the main dialog then shows the connect page. FALSE (most
    // pages): the main dialog destroys it and shows the connect page.
    virtual BOOL OnLinkLost() { return FALSE; }

    // A page hosted by the main dialog: the main dialog's window became
    // active again (the operator touched it beside a window of its own, or
    // such a window closed). The page takes the keys back.
    virtual void OnHostActivated();

    // Stores the title and, when the page is a child of a parent, sets the
    // parent's caption to "TARVEN Kelmora" or "TARVEN Kelmora - <title>". A
    // page of its own window leaves its owner's caption alone.
    void SetTitle(const QString& title);
    const QString& Title() const { return m_title; }

    // Size and place the page again, then Layout().
    void RecalcLayout();
    BOOL IsBusy() const { return m_busy; }

    // The control with that id among the page's descendants, else null.
    QWidget* GetDlgItem(int id) const;

    // The page's rectangle for a parent client area of parentClient: the
    // whole client area (or ownClient when keepOwnSize), at least minimum,
    // centred, and moved right and down so that it never starts at a
    // negative position.
    static QRect ComputePageRect(QSize parentClient, bool keepOwnSize, QSize ownClient, QSize minimum);

    // A page of its own window: the client rectangle of a window asked for
    // at `at` with client size `size` and window frame `frame`, moved (and
    // if need be made smaller) so that the whole window lies on the screen's
    // available area.
    static QRect PlaceOnScreen(const QRect& available, QPoint at, QSize size, const QMargins& frame);
    // Shows the page as a window of its own at `at` with client size `size`
    // as far as its screen holds it (PlaceOnScreen): on a smaller screen it
    // is moved, and when need be made smaller together with its least size,
    // so that the whole window, frame included, is on the screen.
    void ShowOnScreen(QPoint at, QSize size);

    // Copied to g_keyHook.keyHookOff and g_keyHook.swallowKeys when the page is activated.
    BOOL m_keyHookOff = 0;
    BOOL m_swallowKeys = 0;
    // While set, the main dialog replaces every position and size requested
    // for its window by m_forcedRect (screen coordinates).
    BOOL m_forceRect = 0;
    QRect m_forcedRect;
    // The page's own minimum size; without the flag the minimum is
    // g_windows.minPageWidth x g_windows.minPageHeight.
    BOOL m_ownMinimum = 0;
    short m_ownMinWidth = 0;
    short m_ownMinHeight = 0;

protected:
    // Activation of a page that runs as a top-level window: on activation
    // it becomes the key target and its two flags go to the hook; on
    // deactivation it stops being the key target.
    virtual void OnActivate(bool active);

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    QSize minimumPageSize() const;
    void placeInParent();
    void placeTopLevel();

    int m_templateId;
    QString m_title;
    BOOL m_keepOwnSize;
    BOOL m_busy = 0;
};
