/*
 * Draws a push button from three prepared faces and turns presses, holds and blinking into
 * messages. DrawItem is the centre: it picks the face from the button's state and also starts and
 * stops the repeat and blink timers, so both refresh and paintEvent run it. A plain button sends
 * its command from the clicked signal. One with a repeat interval sends it when the hold begins
 * and again at each tick, and stopRepeat then tells the parent. RebuildImages draws the faces anew
 * when a value they were built from has changed.
 */
#include "ui/CSmallButton.h"

#include "platform/Messages.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <cmath>

namespace {

// Longest leading part of the text that fits the width (whole characters).
QString trimAtCharacter(const QString& text, const QFontMetricsF& fm, double width)
{
    int n = text.size();
    while (n > 0 && fm.horizontalAdvance(text.left(n)) > width) {
        --n;
        // When the removed unit is the second half of a surrogate pair, the first half has to go
        // too. For "ab" plus one such pair, n goes from 4 to 3 and then to 2, leaving "ab" and no
        // broken character.
        if (n > 0 && text.at(n).isLowSurrogate())
            --n;
    }
    return text.left(n);
}

} // namespace

CSmallButton::CSmallButton(QWidget* parent, int id)
    : QAbstractButton(parent)
{
    SetDlgCtrlID(id);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The press runs DrawItem at once, so the first repeat command does not wait for a paint.
    connect(this, &QAbstractButton::pressed, this, [this] { refresh(); });
    connect(this, &QAbstractButton::released, this, [this] { refresh(); });
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The click notification reflected to the button: a repeat button
        // keeps it, so its parent sees only the repeat commands.
        if (repeatInterval > 0)
            return;
        // This goes to the parent even when notifyWnd is set; that window gets its own command
        // from mouseReleaseEvent.
        platform::SendMessage(ui::ParentHwnd(this), WM_COMMAND, MAKEWPARAM(WORD(m_id), BN_CLICKED),
                              LPARAM(GetSafeHwnd()));
    });
    RebuildImages();
}

CSmallButton::~CSmallButton()
{
    OnDestroy();
}

void CSmallButton::SetDlgCtrlID(int id)
{
    m_id = id;
    ui::SetDlgCtrlID(this, id);
}

void CSmallButton::OnDestroy()
{
    platform::KillTimer(GetSafeHwnd(), RepeatTimerId);
    platform::KillTimer(GetSafeHwnd(), BlinkTimerId);
    m_repeatTimer = m_blinkTimer = 0;
    // The recorded sizes and texts stay, so the empty faces do not count as stale. DrawItem then
    // returns Face::None before it reaches the code that starts timers.
    m_normal = m_pressed = m_disabled = QPixmap();
}

bool CSmallButton::imagesStale() const
{
    // Values such as fontSize can change without a call to RebuildImages. Comparing them with
    // those the faces were built from lets the next DrawItem notice it.
    return width() != m_width || height() != m_height || text() != m_builtText || fontSize != m_builtFontSize
           || fontStyle != m_builtFontStyle || image.cacheKey() != m_builtIconKey || imageWidth != m_builtIconW
           || imageHeight != m_builtIconH;
}

void CSmallButton::RebuildImages()
{
    m_normal = m_pressed = m_disabled = QPixmap();
    const int w = width(), h = height();
    // The values are recorded before the size test, so a button of zero size is not taken as stale
    // at each paint.
    m_width = w;
    m_height = h;
    m_builtText = text();
    m_builtFontSize = fontSize;
    m_builtFontStyle = fontStyle;
    m_builtIconKey = image.cacheKey();
    m_builtIconW = imageWidth;
    m_builtIconH = imageHeight;
    if (w <= 0 || h <= 0)
        return;

    const int half = w / 2;
    // The fills nest: a one-pixel frame, a one-pixel ring, then two halves with a gradient each.
    // At width 60 the frame is at columns 0 and 59 and the ring at 1 and 58. The left half covers
    // 2 to 30 and the right half 30 to 57, painted last, so no gap shows in the middle.
    auto face = [&](QColor ring, QColor l0, QColor l1, QColor r0, QColor r1) {
        QImage img(w, h, QImage::Format_RGB32);
        QPainter p(&img);
        p.fillRect(0, 0, w, h, FrameColor());
        p.fillRect(1, 1, w - 2, h - 2, ring);
        p.fillRect(QRect(2, 2, half - 1, h - 4), ui::GammaGradient(QPointF(1, 2), QPointF(half + 1, 2), l0, l1));
        p.fillRect(QRect(half, 2, w - half - 2, h - 4), ui::GammaGradient(QPointF(half - 1, 2), QPointF(w - 1, 2), r0, r1));
        return img;
    };

    const QColor light(0xEF, 0xFE, 0xFF), mid(0x93, 0xA1, 0xB4), right(0xB0, 0xB9, 0xC5);
    QImage normal = face(RingColor(), light, mid, mid, right);
    // The copy is taken before any content is drawn; otherwise the normal text would show beneath
    // the disabled one.
    QImage disabled = normal.copy();
    {
        QPainter p(&normal);
        drawContent(p, Style::Normal);
    }
    {
        QPainter p(&disabled);
        drawContent(p, Style::Disabled);
    }
    const QColor pl(0x7C, 0x83, 0x8B), pd(0x4F, 0x54, 0x5A);
    QImage pressed = face(RingPressedColor(), pl, pd, pd, pl);
    {
        QPainter p(&pressed);
        drawContent(p, Style::Pressed);
    }
    m_normal = QPixmap::fromImage(normal);
    m_pressed = QPixmap::fromImage(pressed);
    m_disabled = QPixmap::fromImage(disabled);
}

void CSmallButton::drawContent(QPainter& p, Style style) const
{
    const int w = m_width, h = m_height;
    const QString txt = text();
    const bool pressed = style == Style::Pressed;
    const QColor color = style == Style::Pressed    ? TextPressedColor()
                         : style == Style::Disabled ? TextDisabledColor()
                                                    : TextColor();
    const bool hasIcon = !image.isNull();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    const QFont font = ui::UiFontPoints(fontSize, fontStyle);
    const QFontMetricsF fm(font);
    p.setFont(font);
    p.setPen(color);

    auto drawIcon = [&](int x, int y) {
        // A width or height below 1 is raised to 1, so the icon is never asked for an empty
        // pixmap.
        const QSize size(std::max(1, imageWidth), std::max(1, imageHeight));
        const QPixmap pm = image.pixmap(size, style == Style::Disabled ? QIcon::Disabled : QIcon::Normal);
        p.drawPixmap(QRect(QPoint(x, y), size), pm);
    };

    // Horizontal text placement shared by the text-only and icon-and-text
    // layouts: centred; a text too wide for the face is drawn condensed or
    // smaller so that it stays whole, and only one that fits in no such
    // face is left-aligned and cut.
    auto drawTextRow = [&](double top, double rowHeight, Qt::Alignment valign) {
        if (txt.isEmpty())
            return;
        // The usable width leaves 3 pixels on each side: frame, ring and one of margin.
        const QFont fitted = ui::FitFont(font, txt, w - 6);
        const QFontMetricsF ffm(fitted);
        p.setFont(fitted);
        if (ui::TextInkWidth(fitted, txt) > w - 6) {
            // Both rectangles end at w - 3; the pressed one starts a pixel further right, so the
            // cut text moves without touching the ring.
            const QRectF r = pressed ? QRectF(4, top, w - 7, rowHeight) : QRectF(3, top, w - 6, rowHeight);
            p.drawText(r, Qt::AlignLeft | valign | Qt::TextSingleLine, trimAtCharacter(txt, ffm, r.width()));
        } else {
            // Both rectangles end at w - 2, and starting at 4 instead of 2 moves the centre by one
            // pixel. At width 60 the text is centred on 30, and on 31 when pressed. The top and
            // height passed in below do the same vertically.
            const QRectF r = pressed ? QRectF(4, top, w - 6, rowHeight) : QRectF(2, top, w - 4, rowHeight);
            p.drawText(r, Qt::AlignHCenter | valign | Qt::TextSingleLine, txt);
        }
        p.setFont(font);
    };

    if (!hasIcon) {
        if (pressed)
            drawTextRow(4, h - 6, Qt::AlignVCenter);
        else
            drawTextRow(2, h - 4, Qt::AlignVCenter);
        return;
    }
    const int shift = pressed ? 1 : 0;
    if (txt.isEmpty()) {
        drawIcon((w - imageWidth) / 2 + shift, (h - imageHeight) / 2 + shift);
        return;
    }
    const double t = fm.height();
    // Icon and text line are centred as one block. With h = 60, an icon of 24 and a line of 16,
    // the icon starts at 10 and the text at 34; pressed, at 11 and 35.
    const int top = static_cast<int>(std::lround((h - t - imageHeight) * 0.5)) + shift;
    drawIcon((w - imageWidth) / 2 + shift, top);
    drawTextRow(top + imageHeight, t, Qt::AlignTop);
}

void CSmallButton::SetImage(const QIcon& icon, int width, int height)
{
    image = icon;
    imageWidth = icon.isNull() ? 0 : width;
    imageHeight = icon.isNull() ? 0 : height;
    RebuildImages();
    repaint();
}

void CSmallButton::SetHighlight(bool flag)
{
    highlight = flag;
    // A hidden button only stores the flag. Refreshing it could start a repeat, since DrawItem
    // treats a highlight like a hold; the next paint takes the flag up.
    if (isVisible())
        refresh();
}

void CSmallButton::SetWindowText(const QString& t)
{
    setText(t);
    RebuildImages();
    update();
}

void CSmallButton::SetRepeatInterval(int ms)
{
    // A running repeat changes to the new interval at once. Zero or less ends it here, without the
    // WM_REPEAT_STOPPED that stopRepeat sends.
    const bool running = m_repeatTimer != 0;
    if (running)
        platform::KillTimer(GetSafeHwnd(), RepeatTimerId);
    repeatInterval = ms;
    if (running)
        m_repeatTimer = ms > 0 ? platform::SetTimer(GetSafeHwnd(), RepeatTimerId, UINT(ms)) : 0;
}

HWND CSmallButton::commandTarget() const
{
    return notifyWnd ? notifyWnd : ui::ParentHwnd(this);
}

void CSmallButton::stopRepeat()
{
    // The guard gives the parent one stop message per repeat. The timer is cleared before sending,
    // so a handler that brings on another DrawItem does not cause a second one.
    if (!m_repeatTimer)
        return;
    platform::KillTimer(GetSafeHwnd(), RepeatTimerId);
    m_repeatTimer = 0;
    platform::SendMessage(ui::ParentHwnd(this), WM_REPEAT_STOPPED, 0, 0);
}

CSmallButton::Face CSmallButton::DrawItem()
{
    if (imagesStale())
        RebuildImages();
    if (m_normal.isNull())
        return Face::None;

    if (!isEnabled()) {
        stopRepeat();
        return Face::Disabled;
    }
    const bool held = isDown();
    // Blinking applies only while the button is neither held nor highlighted; phase 1 borrows the
    // pressed face.
    if (blink && !held && !highlight) {
        if (!m_blinkTimer && blinkInterval > 0)
            m_blinkTimer = platform::SetTimer(GetSafeHwnd(), BlinkTimerId, UINT(blinkInterval));
        return m_blinkPhase == 1 ? Face::Pressed : Face::Normal;
    }
    // A highlight counts as a hold, so with a repeat interval it starts the repeat without a
    // press. The blink timer is ended here and set again once the button is back at rest.
    if (held || highlight) {
        if (blink && m_blinkTimer) {
            platform::KillTimer(GetSafeHwnd(), BlinkTimerId);
            m_blinkTimer = 0;
        }
        if (repeatInterval > 0 && !m_repeatTimer) {
            // The timer runs before the first command goes out, so that a
            // handler that disables the button also ends the repeat.
            m_repeatTimer = platform::SetTimer(GetSafeHwnd(), RepeatTimerId, UINT(repeatInterval));
            m_repeatTickSent = false;
            platform::SendMessage(commandTarget(), WM_COMMAND, MAKEWPARAM(WORD(m_id), BN_CLICKED),
                                  LPARAM(GetSafeHwnd()));
        }
        return Face::Pressed;
    }
    stopRepeat();
    return Face::Normal;
}

void CSmallButton::refresh()
{
    DrawItem();
    update();
}

void CSmallButton::OnTimer(UINT_PTR id)
{
    if (id == RepeatTimerId) {
        // A tick that arrives after the repeat has stopped sends no command.
        if (m_repeatTimer) {
            m_repeatTickSent = true;
            platform::SendMessage(commandTarget(), WM_COMMAND, MAKEWPARAM(WORD(m_id), BN_CLICKED),
                                  LPARAM(GetSafeHwnd()));
        }
    } else if (id == BlinkTimerId) {
        // Clearing blink is enough to end the blinking: the timer removes itself at its next tick.
        if (!blink) {
            platform::KillTimer(GetSafeHwnd(), BlinkTimerId);
            m_blinkTimer = 0;
            return;
        }
        // While the button is hidden, disabled or highlighted the phase stands still, but the
        // timer keeps running.
        if (isVisible() && isEnabled() && !highlight) {
            m_blinkPhase ^= 1;
            update();
        }
    }
}

void CSmallButton::paintEvent(QPaintEvent*)
{
    const Face face = DrawItem();
    const QPixmap* pm = face == Face::Normal    ? &m_normal
                        : face == Face::Pressed ? &m_pressed
                        : face == Face::Disabled ? &m_disabled
                                                 : nullptr;
    QPainter p(this);
    // With WA_OpaquePaintEvent Qt does not clear the background, so a button without a face has to
    // be filled here.
    if (pm && !pm->isNull())
        p.drawPixmap(0, 0, *pm);
    else
        p.fillRect(rect(), palette().window());
}

void CSmallButton::resizeEvent(QResizeEvent* e)
{
    QAbstractButton::resizeEvent(e);
    RebuildImages();
    update();
}

void CSmallButton::changeEvent(QEvent* e)
{
    QAbstractButton::changeEvent(e);
    // Disabling a held button ends its repeat through DrawItem at once, without waiting for a
    // paint.
    if (e->type() == QEvent::EnabledChange)
        refresh();
}

void CSmallButton::hideEvent(QHideEvent* e)
{
    QAbstractButton::hideEvent(e);
    // A hidden button gets no release; a repeat must not outlive it.
    if (m_repeatTimer) {
        // setDown emits no released signal, so DrawItem is called directly to let it see that the
        // button is up. Clearing m_pressSeen keeps a later release from being reported as a click.
        setDown(false);
        m_pressSeen = false;
        DrawItem();
    }
}

void CSmallButton::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        m_pressSeen = true;
    QAbstractButton::mousePressEvent(e);
}

void CSmallButton::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        // The handlers called below may delete the button, so each send is followed by a check
        // before a member or the base class is used.
        QPointer<CSmallButton> self(this);
        const HWND me = GetSafeHwnd();
        // This runs before the base handler, whose released signal can stop the repeat and clear
        // m_repeatTimer. The test therefore still sees a running repeat and sends no
        // WM_BUTTON_CLICKED for it.
        if (m_pressSeen && !m_repeatTimer)
            platform::SendMessage(ui::ParentHwnd(this), WM_BUTTON_CLICKED, WPARAM(m_id), LPARAM(me));
        if (!self)
            return;
        m_pressSeen = false;
        if (notifyWnd)
            platform::SendMessage(notifyWnd, WM_COMMAND, MAKEWPARAM(WORD(m_id), BN_CLICKED), LPARAM(me));
        if (!self)
            return;
    }
    // For a plain button the base handler comes last and emits clicked, so the parent gets
    // WM_BUTTON_CLICKED first and WM_COMMAND after it.
    QAbstractButton::mouseReleaseEvent(e);
}
