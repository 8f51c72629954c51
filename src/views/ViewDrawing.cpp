/*
 * Draws interface text, lines, fills and palette pictures, and copies layers. Lines leave out
 * their end point and fills their right and bottom edges. Picture buffers hold one byte per pixel
 * with the bottom row first; they reach a layer either through a painter or by writing pixels
 * directly, and both ways must clip and place the picture alike.
 */
#include "views/ViewDrawing.h"

#include "common/Globals.h"

#include <QFontMetrics>

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace views {

QFont UiFont(double points, bool bold)
{
    QFont f(g_style.fontFamilyUi);
    // Points become pixels at a fixed 96 per inch, so the size does not follow the screen: 8
    // points give 10.67, rounded to 11. Qt needs a pixel size above 0.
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

// Pulls the end back by one pixel in each direction of travel, as QPainter would draw it too: from
// (0, 0) to (5, 0) covers x = 0 to 4.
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
    // Nothing is scaled: the size is the smaller of the destination and what the buffer holds
    // beyond srcX and srcY.
    const int w = std::min(dest.width(), stride - srcX);
    const int h = std::min(dest.height(), imageHeight - srcY);
    if (w <= 0 || h <= 0)
        return;
    // The image only wraps the caller's bytes, with the stride as both width and line length;
    // copy() below takes the pixels out.
    QImage src(bytes, stride, imageHeight, stride, QImage::Format_Indexed8);
    src.setColorTable(table);
    // Buffer line r is picture row r from the bottom: flipping the copy puts
    // the bottom row at the bottom of the destination.
    const QImage part = src.copy(srcX, srcY, w, h).mirrored(mirrored, true);
    // A picture smaller than the destination sits at its bottom left, or at its bottom right when
    // mirrored.
    const int x = mirrored ? dest.left() + dest.width() - w : dest.left();
    const int y = dest.top() + dest.height() - h;
    p.drawImage(x, y, part);
}

// Direct writing needs 32-bit pixels, an entry for every byte value since the lookup has no range
// check, and opaque colours since it replaces pixels instead of blending them.
bool BlitsDirectly(const QImage& layer, std::span<const QRgb> table)
{
    const QImage::Format f = layer.format();
    return !layer.isNull() && table.size() == 256
           && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_ARGB32_Premultiplied)
           && std::all_of(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 255; });
}

// Must keep the same checks and clipping as the painter's BlitBottomUp. A 60 x 50 buffer in a 100
// x 80 destination lands 30 below its top, and 40 further right when mirrored.
QRect BlitBottomUpRect(const std::uint8_t* bytes, int stride, int imageHeight, int srcX, int srcY, const QRect& dest,
                       bool mirrored)
{
    if (!bytes || stride <= 0 || imageHeight <= 0 || srcX < 0 || srcY < 0)
        return {};
    const int w = std::min(dest.width(), stride - srcX);
    const int h = std::min(dest.height(), imageHeight - srcY);
    if (w <= 0 || h <= 0)
        return {};
    return QRect(mirrored ? dest.left() + dest.width() - w : dest.left(), dest.top() + dest.height() - h, w, h);
}

void BlitBottomUp(QImage& layer, const std::uint8_t* bytes, int stride, int imageHeight, std::span<const QRgb> table,
                  int srcX, int srcY, const QRect& dest, bool mirrored)
{
    if (layer.isNull())
        return;
    if (!BlitsDirectly(layer, table)) {
        QPainter p(&layer);
        BlitBottomUp(p, bytes, stride, imageHeight, QVector<QRgb>(table.begin(), table.end()), srcX, srcY, dest, mirrored);
        return;
    }
    const QRect r = BlitBottomUpRect(bytes, stride, imageHeight, srcX, srcY, dest, mirrored);
    if (r.isEmpty())
        return;
    // Destination (x0 + i, y0 + j) shows column srcX + i (mirrored: srcX +
    // w - 1 - i) of buffer line srcY + h - 1 - j.
    const int x0 = r.left(), y0 = r.top(), w = r.width(), h = r.height();
    // Limits the loops to the layer: with x0 = -5 the first column written is i = 5.
    const int i0 = std::max(0, -x0), i1 = std::min(w, layer.width() - x0);
    const int j0 = std::max(0, -y0), j1 = std::min(h, layer.height() - y0);
    if (i0 >= i1 || j0 >= j1)
        return;
    const QRgb* lut = table.data();
    // bits() gives the layer its own pixels if they are shared, so it is called once before the
    // loops.
    std::uint8_t* bits = layer.bits();
    const qsizetype bpl = layer.bytesPerLine();
    for (int j = j0; j < j1; ++j) {
        const std::uint8_t* src = bytes + static_cast<qsizetype>(srcY + h - 1 - j) * stride + srcX;
        auto* out = reinterpret_cast<QRgb*>(bits + static_cast<qsizetype>(y0 + j) * bpl) + x0;
        if (mirrored) {
            // w is the width before clipping to the layer, so a partly hidden picture still
            // mirrors about its own middle.
            for (int i = i0; i < i1; ++i)
                out[i] = lut[src[w - 1 - i]];
        } else {
            for (int i = i0; i < i1; ++i)
                out[i] = lut[src[i]];
        }
    }
}

// Pixels under the holes keep what the layer already had, but only when it can be written in
// place; otherwise the whole image is copied, holes included.
void CopyLayer(QImage& layer, const QImage& from, std::span<const QRect> holes)
{
    if (from.isNull() || layer.size() != from.size() || layer.format() != from.format()
        || layer.bytesPerLine() != from.bytesPerLine() || !layer.isDetached()) {
        // A deep copy, so that the layer shares no pixels with the source and a later call can
        // write in place.
        layer = from.copy();
        return;
    }
    std::uint8_t* out = layer.bits();
    const std::uint8_t* in = from.constBits();
    const qsizetype bpl = from.bytesPerLine();
    const int bytesPerPixel = from.depth() / 8;
    // Formats below 8 bits per pixel give 0 here and cannot be split by columns, so they are
    // copied whole.
    if (holes.empty() || bytesPerPixel <= 0) {
        std::memcpy(out, in, static_cast<std::size_t>(from.sizeInBytes()));
        return;
    }
    // Row by row, the spans between the holes that cross the row.
    std::vector<std::pair<int, int>> skip;
    for (int y = 0; y < from.height(); ++y) {
        skip.clear();
        for (const QRect& h : holes) {
            const QRect c = h & from.rect();
            if (!c.isEmpty() && y >= c.top() && y <= c.bottom())
                skip.emplace_back(c.left(), c.left() + c.width());
        }
        const qsizetype row = static_cast<qsizetype>(y) * bpl;
        if (skip.empty()) {
            std::memcpy(out + row, in + row, static_cast<std::size_t>(bpl));
            continue;
        }
        // Sorting by left edge allows one sweep over overlapping holes: in a width of 100, holes
        // 10..30 and 20..50 (ends exclusive) copy 0..10 and 50..100.
        std::sort(skip.begin(), skip.end());
        int x = 0;
        for (const auto& [a, b] : skip) {
            if (a > x)
                std::memcpy(out + row + qsizetype(x) * bytesPerPixel, in + row + qsizetype(x) * bytesPerPixel,
                            static_cast<std::size_t>(a - x) * bytesPerPixel);
            // The maximum keeps a hole nested in an earlier one from moving x back into it.
            x = std::max(x, b);
        }
        if (x < from.width())
            std::memcpy(out + row + qsizetype(x) * bytesPerPixel, in + row + qsizetype(x) * bytesPerPixel,
                        static_cast<std::size_t>(from.width() - x) * bytesPerPixel);
    }
}

} // namespace views
