/*
 * Gives dialogs a self-drawn caption and frame around a child widget that holds their controls.
 * DoModal() and Create() run OnInitDialog() before showing the window, and a modal run then waits
 * in its own event loop until EndDialog(). layoutClient() ties the geometry together: it records
 * the window size, fits the client into it and drops the cached frame picture. paintEvent()
 * rebuilds that picture on demand, so a change to the title, the activation or the size has to
 * drop it first or be noticed there. One flag, m_allowMove, governs both MoveWindow() and dragging
 * by the caption.
 */
#include "ui/CDialogNC.h"

#include "common/Globals.h"
#include "common/SharedImages.h"
#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/KeyTarget.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QRegion>
#include <QScreen>

#include <algorithm>

// The client area: the page colour, and whatever the dialog paints there.
class CDialogNC::ClientArea : public QWidget
{
public:
    explicit ClientArea(CDialogNC* owner)
        : QWidget(owner)
        , m_owner(owner)
    {
        QPalette pal = palette();
        pal.setBrush(QPalette::Window, g_style.pageBrush);
        setPalette(pal);
        // Qt fills the background with the page brush before paintEvent() runs, so OnPaintClient()
        // draws on a fresh page and need not erase anything.
        setAutoFillBackground(true);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        m_owner->OnPaintClient(p);
    }

private:
    CDialogNC* m_owner;
};

namespace {

constexpr QRgb CaptionActiveTop = 0xFFB4C6DE;
constexpr QRgb CaptionActiveBottom = 0xFFE4F0FF;
constexpr QRgb CaptionInactiveTop = 0xFF9EADC1;
constexpr QRgb CaptionInactiveBottom = 0xFFC3CEDA;
constexpr QRgb CaptionTextActive = 0xFF000080;
constexpr QRgb CaptionTextInactive = 0xFFA0A000;

// A null source means the whole picture, stretched to the target. A missing picture or a target
// without area draws nothing, which covers windows too small for an edge between the corners.
void drawPiece(QPainter& p, int id, const QRect& target, const QRect& source = QRect())
{
    const QImage& piece = app::DialogFrameBitmap(id);
    if (piece.isNull() || target.width() <= 0 || target.height() <= 0)
        return;
    p.drawImage(target, piece, source.isNull() ? piece.rect() : source);
}

} // namespace

CDialogNC::CDialogNC(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_client(new ClientArea(this))
{
    layoutClient();
}

CDialogNC::~CDialogNC() = default;

int CDialogNC::DoModal()
{
    // OnInitDialog's result only says whether it chose the focus itself.
    if (!m_initDone) {
        // Create() checks the same flag, so a dialog already initialised there isn't initialised
        // again here.
        m_initDone = true;
        OnInitDialog();
    }
    int result = m_earlyResult;
    // OnInitDialog() may already have called EndDialog(); then the window is never shown and the
    // recorded result is returned.
    if (!m_endedEarly) {
        // While this is set, EndDialog() ends the run even if the dialog is hidden, instead of
        // taking the call for an early end.
        m_inModal = true;
        result = runModalLoop();
        m_inModal = false;
    }
    DestroyWindow();
    return result;
}

int CDialogNC::runModalLoop()
{
    // QDialog::exec() would end the run when the dialog is hidden; a touch
    // dialog that steps aside for the dialogs it opens (the encoder list
    // while it calibrates) stays in its run until EndDialog().
    const bool wasShowModal = testAttribute(Qt::WA_ShowModal);
    // Must come before show(), because Qt takes up a window's modality only when it is shown.
    setAttribute(Qt::WA_ShowModal, true);
    setResult(0);
    QEventLoop loop;
    m_modalLoop = &loop;
    QPointer<CDialogNC> self(this);
    show();
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return IDCANCEL;
    m_modalLoop = nullptr;
    setAttribute(Qt::WA_ShowModal, wasShowModal);
    // The result that EndDialog() stored through QDialog::done().
    return result();
}

BOOL CDialogNC::Create()
{
    if (!m_initDone) {
        m_initDone = true;
        OnInitDialog();
    }
    show();
    return TRUE;
}

void CDialogNC::OnOK()
{
    EndDialog(IDOK);
}

void CDialogNC::OnCancel()
{
    EndDialog(IDCANCEL);
}

void CDialogNC::EndDialog(int result)
{
    if (!m_inModal && !isVisible()) {
        // Ended during its initialisation: the modal run does not start.
        m_endedEarly = true;
        m_earlyResult = result;
        return;
    }
    // done() stores the result and hides the dialog, but it doesn't know the loop of
    // runModalLoop(), which has to be left explicitly. A dialog shown by Create() has no such
    // loop.
    QDialog::done(result);
    if (m_modalLoop)
        m_modalLoop->exit();
}

QWidget* CDialogNC::parentWindowWidget() const
{
    if (QWidget* p = parentWidget())
        return p;
    return ui::WidgetFromHandle(g_windows.mainWnd);
}

void CDialogNC::CenterOnParent(int width, int height, BOOL lock)
{
    centreOn(parentWindowWidget(), width, height, lock);
}

// Without a main window this centres on the parent, as CenterOnParent() does.
void CDialogNC::CenterOnMainWindow(int width, int height, BOOL lock)
{
    const QWidget* main = ui::WidgetFromHandle(g_windows.mainWnd);
    centreOn(main ? main : parentWindowWidget(), width, height, lock);
}

void CDialogNC::centreOn(const QWidget* p, int width, int height, BOOL lock)
{
    // MoveWindow() refuses to work on a locked window, so a dialog locked by an earlier call is
    // released first and locked again only after the move.
    m_allowMove = 1;
    // The window rectangle in screen coordinates (right and bottom
    // exclusive); without one, the primary screen.
    QRect parentRect;
    // A top-level parent counts with its frame; a child widget has only local coordinates, so its
    // origin is mapped to the screen.
    if (p)
        parentRect = p->isWindow() ? p->frameGeometry() : QRect(p->mapToGlobal(QPoint(0, 0)), p->size());
    else if (const QScreen* s = QGuiApplication::primaryScreen())
        parentRect = s->geometry();
    // The screen the parent's middle lies on.
    const QScreen* screen = QGuiApplication::screenAt(parentRect.center());
    // No screen is found when the parent's middle lies outside them all, for instance with a
    // window dragged mostly off the desktop.
    if (!screen)
        screen = p ? p->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QRect r = CentredRect(parentRect, QSize(width, height), area);
    MoveWindow(r.x(), r.y(), width, height);
    if (lock)
        m_allowMove = 0;
}

// Centres first, then pulls the window inside the parent and the screen. For a parent of 1024 x
// 768 at (0, 0), a 400 x 220 window lands at 512 - 200 = 312 and 384 - 109 = 275. One 768 high
// would start at 384 - 383 = 1 and is moved up to 0.
QRect CDialogNC::CentredRect(const QRect& parent, QSize size, const QRect& screen)
{
    const int cx = (parent.left() + parent.left() + parent.width()) / 2;
    const int cy = (parent.top() + parent.top() + parent.height()) / 2;
    QPoint at(cx - size.width() / 2, cy - (size.height() - 1) / 2);
    // The rule's rounding puts a window as high as its parent a line below
    // the parent's top, its bottom line off a screen of that height.
    auto inside = [&at, size](const QRect& area, bool orCorner) {
        if (area.isEmpty())
            return;
        if (size.width() <= area.width())
            at.setX(std::clamp(at.x(), area.left(), area.left() + area.width() - size.width()));
        else if (orCorner)
            at.setX(area.left());
        if (size.height() <= area.height())
            at.setY(std::clamp(at.y(), area.top(), area.top() + area.height() - size.height()));
        else if (orCorner)
            at.setY(area.top());
    };
    // The screen comes last and so has the final word. A window larger than the parent stays
    // centred over it, while one larger than the screen starts at the screen's top left corner,
    // which keeps its caption within reach.
    inside(parent, false);
    inside(screen, true);
    return QRect(at, size);
}

BOOL CDialogNC::MoveWindow(int x, int y, int width, int height)
{
    if (!m_allowMove)
        return FALSE;
    move(x, y);
    resize(width, height);
    layoutClient();   // a hidden window gets its resize event only when shown
    return TRUE;
}

QWidget* CDialogNC::Client() const
{
    ensureClientLayout();
    return m_client;
}

// Catches a size change for which no resize event has come yet, as with a hidden window, so
// callers of Client() can rely on its size. The const_cast is needed because Client() is const.
void CDialogNC::ensureClientLayout() const
{
    if (m_windowWidth != width() || m_windowHeight != height())
        const_cast<CDialogNC*>(this)->layoutClient();
}

// Without a caption the client fills the whole window, and both frame painting and dragging are
// off.
void CDialogNC::SetCaptionStyle(bool hasCaption)
{
    m_hasCaption = hasCaption ? 1 : 0;
    layoutClient();
    update();
}

QWidget* CDialogNC::GetDlgItem(int id) const
{
    return ui::GetDlgItem(this, id);
}

void CDialogNC::layoutClient()
{
    // What the non-client calculation does: record the window size and
    // shrink the client by the caption and the frame.
    m_windowWidth = width();
    m_windowHeight = height();
    // The limits at 0 keep the client from getting a negative size in a window smaller than its
    // frame.
    if (m_hasCaption) {
        m_client->setGeometry(FrameWidth, CaptionHeight, std::max(0, m_windowWidth - 2 * FrameWidth),
                              std::max(0, m_windowHeight - CaptionHeight - FrameWidth));
    } else {
        m_client->setGeometry(rect());
    }
    dropCachedFrame();
}

void CDialogNC::dropCachedFrame()
{
    m_cachedFrame = QPixmap();
}

QImage CDialogNC::BuildFrameBitmap(QSize windowSize, bool active, const QString& text)
{
    const int w = windowSize.width();
    const int h = windowSize.height();
    // At least 1 x 1, since a QPainter can't paint on an empty image. Pixels that no piece covers
    // stay transparent.
    QImage image(std::max(w, 1), std::max(h, 1), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    // Keeps the stretched pieces hard-edged; smoothing would blend their pixels.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);

    drawPiece(p, 137, QRect(0, 0, 6, 6));
    drawPiece(p, 138, QRect(w - 6, 0, 6, 6));
    drawPiece(p, 132, QRect(0, h - 6, 6, 6));
    drawPiece(p, 133, QRect(w - 6, h - 6, 6, 6));
    drawPiece(p, 136, QRect(6, 0, w - 12, 6));
    drawPiece(p, 131, QRect(6, h - 6, w - 12, 6));
    // Only the top row of the side pieces is used, repeated down the whole height between the
    // corners.
    drawPiece(p, 134, QRect(0, 6, 6, h - 12), QRect(0, 0, 6, 1));
    drawPiece(p, 135, QRect(w - 6, 6, 6, h - 12), QRect(0, 0, 6, 1));

    // Gradient coordinates are those of the image, not of the filled rectangle: the band covers
    // rows 6 to 24, just inside the gradient's 5 to 25.
    QLinearGradient band(0, 5, 0, 25);
    band.setColorAt(0, QColor::fromRgba(active ? CaptionActiveTop : CaptionInactiveTop));
    band.setColorAt(1, QColor::fromRgba(active ? CaptionActiveBottom : CaptionInactiveBottom));
    p.fillRect(QRect(6, 6, w - 12, 19), band);

    if (!text.isEmpty()) {
        QFont font(g_style.fontFamilyUi.isEmpty() ? QFont().family() : g_style.fontFamilyUi);
        font.setPixelSize(14);
        font.setBold(true);
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setHintingPreference(QFont::PreferFullHinting);
        p.setFont(font);
        p.setPen(QColor::fromRgba(active ? CaptionTextActive : CaptionTextInactive));
        const QRect textRect(10, 6, w - 20, 19);
        // A title too long for the band ends in an ellipsis. The text area keeps 10 pixels free at
        // both sides, so a window 210 wide leaves 190 for it.
        const QString shown = QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, textRect.width()));
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    return image;
}

// Requests a repaint of the ring around the client only, so the dialog's content isn't redrawn
// with it.
void CDialogNC::PaintFrame()
{
    if (m_hasCaption)
        update(QRegion(rect()).subtracted(QRegion(FrameWidth, CaptionHeight, width() - 2 * FrameWidth,
                                                   height() - CaptionHeight - FrameWidth)));
}

void CDialogNC::paintEvent(QPaintEvent*)
{
    if (!m_hasCaption)
        return;
    // The size is compared here; title and activation can't be seen from the picture, so
    // changeEvent() drops it for those.
    if (m_cachedFrame.isNull() || m_cachedFrame.size() != size())
        m_cachedFrame = QPixmap::fromImage(BuildFrameBitmap(size(), m_active, windowTitle()));
    QPainter p(this);
    p.setClipRegion(QRegion(rect()).subtracted(
        QRegion(FrameWidth, CaptionHeight, width() - 2 * FrameWidth, height() - CaptionHeight - FrameWidth)));
    p.drawPixmap(0, 0, m_cachedFrame);
}

void CDialogNC::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    layoutClient();
}

void CDialogNC::changeEvent(QEvent* e)
{
    // Title and active colours are part of the cached picture, so it must go before the repaint is
    // requested.
    if (e->type() == QEvent::WindowTitleChange) {
        dropCachedFrame();
        PaintFrame();
    } else if (e->type() == QEvent::ActivationChange) {
        dropCachedFrame();
        m_active = isActiveWindow() ? 1 : 0;
        PaintFrame();
    }
    QDialog::changeEvent(e);
}

void CDialogNC::OnActivate(bool active)
{
    ui::UpdateKeyTarget(GetSafeHwnd(), active, m_keyHookOff, m_swallowKeys);
}

// Activation is passed to OnActivate() first, and the event then still goes to QDialog for its
// normal handling.
bool CDialogNC::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        OnActivate(true);
    else if (e->type() == QEvent::WindowDeactivate)
        OnActivate(false);
    return QDialog::event(e);
}

void CDialogNC::notifyPpHost()
{
    platform::SendMessage(g_windows.ppHostWnd, WM_PP_OPEN_DONE, 0, 0);
}

// The host window gets the same message on showing and on hiding; hideEvent() is the counterpart.
void CDialogNC::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    notifyPpHost();
}

void CDialogNC::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    notifyPpHost();
}

void CDialogNC::OnDestroy()
{
    // Another window may have claimed the key target meanwhile; its claim is left alone.
    if (g_windows.keyTargetWnd == GetSafeHwnd())
        g_windows.keyTargetWnd = 0;
    hide();
    dropCachedFrame();
    m_setup = nullptr;
}

void CDialogNC::mousePressEvent(QMouseEvent* e)
{
    // The caption drags the window unless its position is locked.
    if (m_hasCaption && e->button() == Qt::LeftButton && e->position().y() < CaptionHeight) {
        m_dragging = true;
        // The distance from the window's corner to the pointer. Pressing at (130, 60) on a window
        // at (100, 50) gives (30, 10), so a move to (200, 80) puts the window at (170, 70).
        m_dragOffset = e->globalPosition().toPoint() - pos();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CDialogNC::mouseMoveEvent(QMouseEvent* e)
{
    if (m_dragging) {
        // A locked window stays where it is, but the move still counts as handled until the button
        // is released.
        if (m_allowMove)
            move(e->globalPosition().toPoint() - m_dragOffset);
        e->accept();
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void CDialogNC::mouseReleaseEvent(QMouseEvent* e)
{
    // Only the left button ends a drag; releasing another one meanwhile is passed on and the drag
    // continues.
    if (m_dragging && e->button() == Qt::LeftButton) {
        m_dragging = false;
        e->accept();
        return;
    }
    QDialog::mouseReleaseEvent(e);
}
