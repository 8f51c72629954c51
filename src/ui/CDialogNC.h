#pragma once

#include "platform/MessageWindow.h"

#include <QDialog>
#include <QImage>
#include <QPixmap>

class CInstrumentSetup;
class QEventLoop;

// Base of the modal touch dialogs. The dialog is a frameless window that
// draws its own frame and caption (25 pixels high, frame 6 pixels wide on
// the other sides) around its client area, Client(): a derived dialog puts
// its controls into Client(), in client coordinates, and may paint there in
// OnPaintClient().
//
// A derived dialog builds its controls in its constructor and runs through
// DoModal() (once per object: the window is destroyed when the modal run
// ends, as OnDestroy() tells) or Create() (modeless, destroyed with
// DestroyWindow()). While it is the active window it is the key target and
// its two flags go to the keyboard hook.
class CDialogNC : public QDialog, public platform::MessageWindow
{
public:
    static constexpr int CaptionHeight = 25;
    static constexpr int FrameWidth = 6;

    // Third argument of CenterOnParent().
    static constexpr BOOL MoveAllowed = 0;
    static constexpr BOOL PositionLocked = 1;

    explicit CDialogNC(QWidget* parent = nullptr);
    ~CDialogNC() override;

    // OnInitDialog(), then the modal loop; returns the EndDialog() result.
    // Only EndDialog() ends the run: hiding the dialog for a while does not.
    virtual int DoModal();
    // Modeless: OnInitDialog() and show. The parent defaults to the
    // dialog's own parent (or the main dialog).
    BOOL Create();

    virtual BOOL OnInitDialog() { return TRUE; }
    virtual void OnOK();
    virtual void OnCancel();
    void EndDialog(int result);

    // Allows moving, gives the dialog that window size centred on its
    // parent's window rectangle (CentredRect) and, when lock is not 0,
    // forbids moving and resizing from then on.
    void CenterOnParent(int width, int height, BOOL lock);
    // The same on the main dialog's window, for a dialog that keeps the
    // place it had over the main dialog whoever owns it.
    void CenterOnMainWindow(int width, int height, BOOL lock);
    // A window of that size centred on the parent's rectangle (left =
    // centre x - width / 2, top = centre y - (height - 1) / 2), then moved
    // the least to lie inside the parent where it fits there, and inside
    // the screen's area where it fits there (else at the screen's top-left
    // corner, its caption on the screen). Rectangles in screen coordinates.
    static QRect CentredRect(const QRect& parent, QSize size, const QRect& screen);
    // Moves and sizes the window (screen coordinates of the whole window);
    // refused while the position is locked.
    BOOL MoveWindow(int x, int y, int width, int height);
    BOOL AllowMove() const { return m_allowMove; }

    // With the caption style (default) the dialog draws its frame and
    // caption; without it the client area is the whole window.
    void SetCaptionStyle(bool hasCaption);
    BOOL HasCaption() const { return m_hasCaption; }
    BOOL IsCaptionActive() const { return m_active; }

    // The client area, laid out for the dialog's current size.
    QWidget* Client() const;
    QWidget* GetDlgItem(int id) const;
    // Window text = the caption.
    void SetWindowText(const QString& text) { setWindowTitle(text); }
    QString GetWindowText() const { return windowTitle(); }

    // The frame of a window of that size: corners and edges from the
    // shared frame bitmaps, the caption band's gradient and the caption
    // text. The client rectangle (6, 25, W - 12, H - 31) stays transparent.
    static QImage BuildFrameBitmap(QSize windowSize, bool active, const QString& text);

    // Copied to g_keyHook.keyHookOff and g_keyHook.swallowKeys when the dialog is activated.
    BOOL m_keyHookOff = 0;
    BOOL m_swallowKeys = 0;
    // The setup the dialog works on (not owned); cleared when the window is
    // destroyed.
    CInstrumentSetup* m_setup = nullptr;

protected:
    virtual void OnActivate(bool active);
    // Paints the client area after its background.
    virtual void OnPaintClient(QPainter& painter) { (void)painter; }
    void OnDestroy() override;

    // Redraws the frame (rebuilt first when the cache was dropped).
    void PaintFrame();

    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

public:
    // QDialog's Enter/Esc/close paths end in OnOK()/OnCancel().
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

private:
    class ClientArea;
    friend class ClientArea;

    QWidget* parentWindowWidget() const;
    void centreOn(const QWidget* p, int width, int height, BOOL lock);
    int runModalLoop();
    void layoutClient();
    void ensureClientLayout() const;
    void dropCachedFrame();
    void notifyPpHost();

    QWidget* m_client;   // a ClientArea
    BOOL m_allowMove = 1;
    QPixmap m_cachedFrame;
    BOOL m_active = 0;
    int m_windowWidth = 0;
    int m_windowHeight = 0;
    BOOL m_hasCaption = 1;
    bool m_initDone = false;
    bool m_inModal = false;
    QEventLoop* m_modalLoop = nullptr;
    bool m_endedEarly = false;
    int m_earlyResult = 0;
    bool m_dragging = false;
    QPoint m_dragOffset;
};
