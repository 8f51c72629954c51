#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QString>
#include <QVector>

#include <cstdint>
#include <span>

// Drawing rules the view controls share: fonts of the interface family at
// the fixed 96 DPI, text turned by 90 degrees, and the two rules of the
// fixed pixel layouts (a line leaves out its end pixel, a filled rectangle
// its right and bottom edge).
namespace views {

// Font of the language's interface family; pt x 96 / 72 pixels.
QFont UiFont(double points, bool bold);

// Text turned by 90 degrees, reading upwards. The text's top lies on x.
// Left: the text starts at y and runs upwards; Right: it ends at y.
enum class TurnedAlign { Left, Right };
void DrawTurnedText(QPainter& p, int x, int y, const QString& text, TurnedAlign align);

// A line from a to b without its end pixel, as the layouts count it
// (exact for horizontal and vertical lines).
void GdiLine(QPainter& p, int x1, int y1, int x2, int y2);
// Fills left .. right - 1, top .. bottom - 1.
void GdiFillRect(QPainter& p, int left, int top, int right, int bottom, const QColor& colour);

// Part of a bottom-up 8-bit picture (row 0 is the bottom) drawn 1:1: w x h
// pixels from (srcX, srcY) counted from the bottom-left, with their bottom
// left corner at dest's bottom left, or mirrored about dest's right edge.
// What the picture does not hold is left as it is.
void BlitBottomUp(QPainter& p, const std::uint8_t* bytes, int stride, int imageHeight, const QVector<QRgb>& table,
                  int srcX, int srcY, const QRect& dest, bool mirrored);
// The same straight into a 32-bit layer (RGB32 or ARGB32), one table look-up
// a pixel and nothing in between, clipped to the layer. A table that is not
// 256 opaque colours goes the painter's way (what it would blend).
void BlitBottomUp(QImage& layer, const std::uint8_t* bytes, int stride, int imageHeight, std::span<const QRgb> table,
                  int srcX, int srcY, const QRect& dest, bool mirrored);

// Whether the 32-bit BlitBottomUp writes every pixel of its rectangle
// itself (256 opaque colours into an RGB32 or ARGB32 layer), and that
// rectangle (before clipping to the layer; empty when nothing is drawn).
bool BlitsDirectly(const QImage& layer, std::span<const QRgb> table);
QRect BlitBottomUpRect(const std::uint8_t* bytes, int stride, int imageHeight, int srcX, int srcY, const QRect& dest,
                       bool mirrored);

// The layer made a copy of `from`, in its own memory when it has the same
// size and format (a redraw then allocates nothing). Pixels inside `holes`
// are left as they are when the layer's memory is reused: for rectangles a
// picture covers next.
void CopyLayer(QImage& layer, const QImage& from, std::span<const QRect> holes = {});

} // namespace views
