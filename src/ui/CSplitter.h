#pragma once

#include "platform/MessageWindow.h"

#include <QPointer>
#include <QRect>
#include <QWidget>

// The vertical bar between two side-by-side panes (siblings of the bar)
// that the operator drags to share the width between them. Each pane keeps
// at least its minimum width; when both cannot, the right pane wins. The
// bar hides while it is dragged and reappears in the new gap on release.
class CSplitter : public QWidget, public platform::MessageWindow
{
public:
    explicit CSplitter(QWidget* parent = nullptr, int id = 0);
    ~CSplitter() override;

    // Binds the panes and places the bar in the gap between them.
    void SetPanes(QWidget* left, QWidget* right);

    bool IsDragging() const { return m_dragging; }
    // Whether the operator has moved the bar since the panes were bound.
    bool Moved() const { return m_moved; }

    int minLeftWidth = 100;
    int minRightWidth = 100;

    // The panes' rectangles (parent coordinates) after the bar, which
    // started at barStart, moved by dx: the left pane ends at the bar, the
    // right one starts after it, then both minimum widths are enforced, the
    // right pane's last.
    static void DragPanes(const QRect& barStart, int dx, QRect& left, QRect& right, int minLeft, int minRight);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void placeInGap();
    void dragTo(QPoint globalPos);
    void endDrag();

    bool m_moved = false;
    QPointer<QWidget> m_left;
    QPointer<QWidget> m_right;
    QPoint m_dragStart;        // global pointer position at the press
    bool m_dragging = false;
    QRect m_barStart;          // parent coordinates at the press
    bool m_inDragStep = false;
};
