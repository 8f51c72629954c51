#include "views/ViewDrawing.h"

#include "common/Globals.h"

#include <QFontMetrics>

#include <algorithm>

namespace views {

QFont UiFont(double points, bool bold)
{
    QFont f(g_style.fontFamilyUi);
    f.setPixelSize(std::max(1, static_cast<int>(points * 96.0 / 72.0 + 0.5)));
    f.setBold(bold);
    return f;
}

void DrawTurnedText(QPainter& p, int x, int y, const QString& text, TurnedAlign align)
{
    const QFontMetrics fm(p.font());
    p.save();
    p.translate(x, y);
    p.rotate(-90.0);
    // In turned coordinates x runs upwards and y to the right of the text's top.
    const int start = align == TurnedAlign::Left ? 0 : -fm.horizontalAdvance(text);
    p.drawText(start, fm.ascent(), text);
    p.restore();
}

void GdiLine(QPainter& p, int x1, int y1, int x2, int y2)
{
    if (x1 == x2 && y1 == y2)
        return;
    const int dx = (x2 > x1) - (x2 < x1);
    const int dy = (y2 > y1) - (y2 < y1);
    if (x2 - dx == x1 && y2 - dy == y1)
        p.drawPoint(x1, y1);
    else
        p.drawLine(x1, y1, x2 - dx, y2 - dy);
}

void GdiFillRect(QPainter& p, int left, int top, int right, int bottom, const QColor& colour)
{
    if (right <= left || bottom <= top)
        return;
    p.fillRect(QRect(left, top, right - left, bottom - top), colour);
}

void BlitBottomUp(QPainter& p, const std::uint8_t* bytes, int stride, int imageHeight, const QVector<QRgb>& table,
                  int srcX, int srcY, const QRect& dest, bool mirrored)
{
    if (!bytes || stride <= 0 || imageHeight <= 0 || srcX < 0 || srcY < 0)
        return;
    const int w = std::min(dest.width(), stride - srcX);
    const int h = std::min(dest.height(), imageHeight - srcY);
    if (w <= 0 || h <= 0)
        return;
    QImage src(bytes, stride, imageHeight, stride, QImage::Format_Indexed8);
    src.setColorTable(table);
    // Buffer line r is picture row r from the bottom: flipping the copy puts
    // the bottom row at the bottom of the destination.
    const QImage part = src.copy(srcX, srcY, w, h).mirrored(mirrored, true);
    const int x = mirrored ? dest.left() + dest.width() - w : dest.left();
    const int y = dest.top() + dest.height() - h;
    p.drawImage(x, y, part);
}

} // namespace views
