/*
 * Lets the operator shift width between two sibling panes. A left press records the start state,
 * hides the bar and installs an application-wide event filter; from then on the filter drives the
 * drag through dragTo and DragPanes. Releasing the left button ends it, and placeInGap fits the
 * bar between the panes again.
 */
#include "ui/CSplitter.h"

#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QApplication>
#include <QMouseEvent>

CSplitter::CSplitter(QWidget* parent, int id)
    : QWidget(parent)
{
    ui::SetDlgCtrlID(this, id);
    setCursor(Qt::SizeHorCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, ui::PageColor());
    setPalette(pal);
    setAutoFillBackground(true);
}

CSplitter::~CSplitter()
{
    if (m_dragging)
        qApp->removeEventFilter(this);
}

void CSplitter::SetPanes(QWidget* left, QWidget* right)
{
    m_left = left;
    m_right = right;
    m_moved = false;
    placeInGap();
}

// The bar takes its width from the gap and its height from the union of both panes: a left pane
// ending at 200 and a right one starting at 210 give a bar 10 wide at 200.
void CSplitter::placeInGap()
{
    if (!m_left || !m_right)
        return;
    const QRect l = m_left->geometry(), r = m_right->geometry();
    const int x = l.x() + l.width();
    const int top = std::min(l.top(), r.top());
    const int bottom = std::max(l.y() + l.height(), r.y() + r.height());
    setGeometry(x, top, r.x() - x, bottom - top);
    update();
}

void CSplitter::DragPanes(const QRect& barStart, int dx, QRect& left, QRect& right, int minLeft, int minRight)
{
    // Edges as the window system gives them: right and bottom exclusive.
    const int barLeft = barStart.x() + dx;
    const int barRight = barLeft + barStart.width();
    int leftRight = barLeft;
    int rightLeft = barRight;
    const int rightRight = right.x() + right.width();
    if (leftRight - left.x() < minLeft) {
        const int d = left.x() + minLeft - leftRight;
        leftRight += d;
        rightLeft += d;
    }
    // Running last, this can undo the left minimum. With 150 pixels in all, a 10-wide bar and
    // minimums of 100, the right pane gets 100 and the left 40.
    if (rightRight - rightLeft < minRight) {
        const int d = rightLeft - (rightRight - minRight);
        rightLeft -= d;
        leftRight -= d;
    }
    left.setWidth(leftRight - left.x());
    right = QRect(rightLeft, right.y(), rightRight - rightLeft, right.height());
}

void CSplitter::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || m_dragging)
        return;
    m_dragStart = e->globalPosition().toPoint();
    // The application filter stands in for the pointer capture, which a
    // hidden widget cannot hold.
    qApp->installEventFilter(this);
    m_barStart = geometry();
    m_dragging = true;
    hide();
}

bool CSplitter::eventFilter(QObject* watched, QEvent* e)
{
    if (!m_dragging)
        return QWidget::eventFilter(watched, e);
    switch (e->type()) {
    case QEvent::MouseMove:
        dragTo(static_cast<QMouseEvent*>(e)->globalPosition().toPoint());
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton)
            endDrag();
        // Other buttons' releases are swallowed too, but leave the drag running.
        return true;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QWidget::eventFilter(watched, e);
    }
}

void CSplitter::dragTo(QPoint globalPos)
{
    if (m_inDragStep)
        return;
    const int dx = globalPos.x() - m_dragStart.x();
    if (dx == 0 || !m_left || !m_right)
        return;
    // Resizing and repainting can run other code, so a nested call is turned away.
    m_inDragStep = true;
    QRect l = m_left->geometry(), r = m_right->geometry();
    // Each step starts from the bar's position at the press, so clamped steps don't add up.
    DragPanes(m_barStart, dx, l, r, minLeftWidth, minRightWidth);
    m_left->setGeometry(l);
    m_right->setGeometry(r);
    m_moved = true;
    m_left->repaint();
    m_right->repaint();
    m_inDragStep = false;
}

void CSplitter::endDrag()
{
    qApp->removeEventFilter(this);
    m_dragging = false;
    show();
    placeInGap();
}
