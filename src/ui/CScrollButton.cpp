/*
 * Draws an arrow button and turns holding it into repeated scroll messages. Setup supplies the
 * target, the message and the bitmaps. After that, presses, releases, enable changes and paints
 * all run drawItem, which starts or stops the repeat from the button's state. A nonzero
 * m_repeatTimer marks a running repeat, so calling drawItem again in the same state sends nothing
 * more.
 */
#include "ui/CScrollButton.h"

#include "ui/TouchImages.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QEvent>
#include <QPainter>

CScrollButton::CScrollButton()
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QAbstractButton::pressed, this, [this] { drawItem(); update(); });
    connect(this, &QAbstractButton::released, this, [this] { drawItem(); update(); });
}

CScrollButton::~CScrollButton()
{
    // A base destructor could no longer reach this override, so the timer is ended here.
    OnDestroy();
}

void CScrollButton::Setup(QWidget* target, bool forward, int x, int y, bool visible, int id, bool vertical)
{
    if (m_target || !target)
        return;
    m_target = target;
    m_targetWnd = ui::HwndOf(target);
    m_id = id;
    ui::SetDlgCtrlID(this, id);
    m_scrollMessage = vertical ? WM_VSCROLL : WM_HSCROLL;
    m_lineCode = forward ? 1 : 0;
    // Normal, pressed and disabled bitmaps per orientation and direction.
    static constexpr int Ids[2][2][3] = {
        {{273, 271, 272}, {276, 274, 275}},   // horizontal: left, right
        {{261, 262, 263}, {259, 260, 258}},   // vertical: up, down
    };
    const int* ids = Ids[vertical ? 1 : 0][forward ? 1 : 0];
    m_normal = ui::TouchBitmap(ids[0]);
    m_pressed = ui::TouchBitmap(ids[1]);
    m_disabled = ui::TouchBitmap(ids[2]);
    setParent(target);
    setGeometry(x, y, Size, Size);
    setEnabled(false);
    setVisible(visible);
}

void CScrollButton::OnDestroy()
{
    platform::KillTimer(GetSafeHwnd(), RepeatTimerId);
    m_repeatTimer = 0;
}

void CScrollButton::stopRepeat()
{
    if (m_repeatTimer)
        platform::KillTimer(GetSafeHwnd(), RepeatTimerId);
    m_repeatTimer = 0;
}

void CScrollButton::drawItem()
{
    if (!isEnabled()) {
        stopRepeat();
    } else if (isDown()) {
        if (!m_repeatTimer) {
            // The timer is set before the first message goes out. If the target disables the
            // button while handling it, changeEvent leads to stopRepeat, which then finds a timer
            // to kill.
            m_repeatTimer = platform::SetTimer(GetSafeHwnd(), RepeatTimerId, RepeatMs);
            platform::SendMessage(m_targetWnd, m_scrollMessage, m_lineCode, 0);
        }
    } else {
        stopRepeat();
    }
}

void CScrollButton::OnTimer(UINT_PTR id)
{
    // The second test drops a tick that arrives after the repeat has stopped.
    if (id == RepeatTimerId && m_repeatTimer)
        platform::SendMessage(m_targetWnd, m_scrollMessage, m_lineCode, 0);
}

void CScrollButton::paintEvent(QPaintEvent*)
{
    drawItem();
    const QImage& img = !isEnabled() ? m_disabled : isDown() ? m_pressed : m_normal;
    QPainter p(this);
    p.drawImage(QRect(0, 0, Size, Size), img);
}

void CScrollButton::changeEvent(QEvent* e)
{
    QAbstractButton::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) {
        drawItem();
        update();
    }
}

void CScrollButton::hideEvent(QHideEvent* e)
{
    QAbstractButton::hideEvent(e);
    // A hidden button may get no release. setDown emits no released signal, so the repeat is
    // stopped explicitly below.
    if (isDown())
        setDown(false);
    stopRepeat();
}
