/*
 * Draws lines, small round markers and a measuring grid into a picture of one byte per pixel.
 * Everything goes through DrawLine, which narrows the clip to the picture, finds a starting point
 * inside it and leaves the pixels to drawFrom. Clip rectangles are half-open: left and top belong
 * to them, right and bottom do not.
 */
#include "ascan/AScanRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ascan {

namespace {

constexpr int CodeLeft = 1;
constexpr int CodeRight = 2;
constexpr int CodeAbove = 4;
constexpr int CodeBelow = 8;

// A point inside gives 0. Two points that share a bit lie beyond the same edge, so the line
// between them cannot enter the rectangle.
int outcode(const ClipRect& r, int x, int y)
{
    int code = 0;
    if (x < r.left)
        code |= CodeLeft;
    else if (x >= r.right)
        code |= CodeRight;
    if (y < r.top)
        code |= CodeAbove;
    else if (y >= r.bottom)
        code |= CodeBelow;
    return code;
}

// Does no bounds check of its own; callers test the point against the clip first.
inline void plot(const Raster& r, int x, int y, std::uint8_t c)
{
    r.bits[static_cast<std::size_t>(y) * r.stride + x] = c;
}

// From a start inside the rectangle towards the end; every step is tested.
void drawFrom(const Raster& r, const ClipRect& R, int x1, int y1, int x2, int y2, std::uint8_t c)
{
    if (y1 == y2) {
        if (y1 < R.top || y1 >= R.bottom)
            return;
        int a = std::min(x1, x2);
        int b = std::max(x1, x2);
        // The run includes both ends, hence right - 1 here and the + 1 in the length below.
        a = std::max(a, R.left);
        b = std::min(b, R.right - 1);
        if (a > b)
            return;
        std::memset(r.bits + static_cast<std::size_t>(y1) * r.stride + a, c, static_cast<std::size_t>(b - a + 1));
        return;
    }
    // Leaving at the first pixel outside loses nothing: a straight line that starts inside and
    // leaves the rectangle does not come back.
    if (x1 == x2) {
        const int step = y2 > y1 ? 1 : -1;
        for (int y = y1;; y += step) {
            if (!R.Contains(x1, y))
                return;
            plot(r, x1, y, c);
            if (y == y2)
                return;
        }
    }
    // Widened before subtracting, since the difference of two far apart int values can overflow an
    // int.
    const long long dx = static_cast<long long>(x2) - x1;
    const long long dy = static_cast<long long>(y2) - y1;
    // Steps along the longer axis, which leaves no gaps: from (0,0) to (4,2) x takes five values
    // and y follows. Stepping along y would set just three pixels. The divisor is not zero, as
    // equal coordinates were handled above.
    if (std::llabs(dx) >= std::llabs(dy)) {
        const double m = static_cast<double>(dy) / static_cast<double>(dx);
        const double b = y1 - m * x1;
        const int step = dx > 0 ? 1 : -1;
        for (int x = x1;; x += step) {
            const int y = RoundPixel(m * x + b);
            if (!R.Contains(x, y))
                return;
            plot(r, x, y, c);
            if (x == x2)
                return;
        }
    } else {
        const double m = static_cast<double>(dx) / static_cast<double>(dy);
        const double b = x1 - m * y1;
        const int step = dy > 0 ? 1 : -1;
        for (int y = y1;; y += step) {
            const int x = RoundPixel(m * y + b);
            if (!R.Contains(x, y))
                return;
            plot(r, x, y, c);
            if (y == y2)
                return;
        }
    }
}

} // namespace

ClipRect Raster::EffectiveClip() const
{
    // An empty clip means no clipping, so the whole picture is used.
    if (!clip.IsEmpty())
        return clip;
    return ClipRect{0, 0, width, height};
}

void DrawLine(const Raster& r, int x1, int y1, int x2, int y2, std::uint8_t c)
{
    if (!r.bits)
        return;
    ClipRect R = r.EffectiveClip();
    // Never write outside the picture itself, whatever the clip says.
    R.left = std::max(R.left, 0);
    R.top = std::max(R.top, 0);
    R.right = std::min(R.right, r.width);
    R.bottom = std::min(R.bottom, r.height);
    if (R.IsEmpty())
        return;
    if (R.Contains(x1, y1)) {
        drawFrom(r, R, x1, y1, x2, y2, c);
        return;
    }
    // Drawn backwards, because drawFrom stops at once when its start is outside.
    if (R.Contains(x2, y2)) {
        drawFrom(r, R, x2, y2, x1, y1, c);
        return;
    }
    const int code1 = outcode(R, x1, y1);
    const int code2 = outcode(R, x2, y2);
    if (code1 & code2)
        return;
    // Both ends are outside without sharing a side, so a level line has its row inside the clip
    // and crosses the full width.
    if (y1 == y2) {
        drawFrom(r, R, R.left, y1, R.right - 1, y1, c);
        return;
    }
    if (x1 == x2) {
        // R.bottom is just outside, so the loop ends on its clip test after the last row.
        drawFrom(r, R, x1, R.top, x1, R.bottom, c);
        return;
    }
    // Level and upright lines are gone by now, so m is finite and not zero and the divisions by m
    // below are defined.
    const double m = (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1);
    const double b = y2 - m * x2;
    int kept[2][2];
    int n = 0;
    auto consider = [&](int x, int y) {
        if (!R.Contains(x, y))
            return;
        if (n < 2) {
            kept[n][0] = x;
            kept[n][1] = y;
        }
        ++n;
    };
    // Tries the line against all four edges. With a clip from 0 to 9 both ways, (-4,1) to (14,10)
    // gives m = 0.5 and b = 3: it meets the left edge at (0,3) and the right at (8,7), while the
    // top and bottom hits, x = -6 and x = 10, fall outside.
    consider(R.left, RoundPixel(m * R.left + b));
    consider(R.right - 1, RoundPixel(m * (R.right - 1) + b));
    consider(RoundPixel((R.top - b) / m), R.top);
    consider(RoundPixel((R.bottom - 1 - b) / m), R.bottom - 1);
    if (n != 2 || (kept[0][0] == kept[1][0] && kept[0][1] == kept[1][1]))
        return;
    drawFrom(r, R, kept[0][0], kept[0][1], kept[1][0], kept[1][1], c);
}

void DrawCircle(const Raster& r, int cx, int cy, std::uint8_t c)
{
    if (!r.EffectiveClip().Contains(cx, cy))
        return;
    constexpr float Pi = 3.1415925f;
    // Fills the marker with 72 spokes of length 2 from the centre. The cast cuts off the fraction:
    // with cx 10, 45 degrees gives 11.41 and so column 11.
    for (int deg = 0; deg < 360; deg += 5) {
        const float t = static_cast<float>(deg) * Pi / 180.0f;
        const int x = static_cast<int>(static_cast<float>(cx) + 2.0f * std::cos(t));
        const int y = static_cast<int>(static_cast<float>(cy) + 2.0f * std::sin(t));
        DrawLine(r, cx, cy, x, y, c);
    }
}

void DrawGraticule(const Raster& r, std::uint8_t c)
{
    const int w = r.width;
    const int h = r.height;
    // The frame's lower line stays above the picture's last rows, leaving room for the scale ticks
    // that reach down to h - 5.
    const int b = h - 11;
    DrawLine(r, 0, 0, w - 1, 0, c);
    DrawLine(r, 0, 0, 0, b, c);
    DrawLine(r, 0, b, w - 1, b, c);
    DrawLine(r, w - 1, 0, w - 1, b, c);
    for (int i = 1; i <= 9; ++i) {
        const int x = RoundPixel((w - 1) * i / 10.0);
        for (int j = 1; j <= 9; ++j) {
            const int y = RoundPixel(b * j / 10.0);
            DrawLine(r, x - 2, y, x + 2, y, c);
            DrawLine(r, x, y - 2, x, y + 2, c);
        }
    }
    for (int i = 1; i <= 9; ++i) {
        const int x = RoundPixel((w - 1) * i / 10.0);
        const int y = RoundPixel(b * i / 10.0);
        // Long and short swap between the edges: at odd tenths the top tick is the longer one, at
        // even tenths the side ticks are.
        const int len = (i % 2) ? 4 : 2;    // top tick
        const int side = (i % 2) ? 2 : 4;   // left and right ticks
        DrawLine(r, x, 0, x, len, c);
        DrawLine(r, 0, y, side, y, c);
        DrawLine(r, w - 1 - side, y, w - 1, y, c);
    }
    for (int i = 2; i <= 98; i += 2) {
        const int x = RoundPixel((w - 1) * i / 100.0);
        // Multiples of 20 are also multiples of 10, so they must be tested first: 40 gets the
        // longest tick, 30 the middle one, 32 the shortest.
        if (i % 20 == 0)
            DrawLine(r, x, h - 13, x, h - 5, c);
        else if (i % 10 == 0)
            DrawLine(r, x, h - 12, x, h - 7, c);
        else
            DrawLine(r, x, h - 11, x, h - 8, c);
    }
}

} // namespace ascan
