#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <QString>

namespace ui {

// A sunken 2-pixel edge inside the rectangle, in the classic 3D colours.
inline void DrawSunkenEdge(QPainter& p, const QRect& r)
{
    const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
    p.setPen(QColor(160, 160, 160));
    p.drawLine(l, t, rt - 1, t);
    p.drawLine(l, t, l, b - 1);
    p.setPen(QColor(255, 255, 255));
    p.drawLine(l, b, rt, b);
    p.drawLine(rt, t, rt, b);
    p.setPen(QColor(105, 105, 105));
    p.drawLine(l + 1, t + 1, rt - 2, t + 1);
    p.drawLine(l + 1, t + 1, l + 1, b - 2);
    p.setPen(QColor(227, 227, 227));
    p.drawLine(l + 1, b - 1, rt - 1, b - 1);
    p.drawLine(rt - 1, t + 1, rt - 1, b - 1);
}

// One line of text with its top-left corner at (x, y).
inline void TextAt(QPainter& p, int x, int y, const QString& text)
{
    p.drawText(QRect(x, y, 400, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

} // namespace ui
