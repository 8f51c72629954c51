#pragma once

// The A-scan control's own drawing into 8-bit palette buffers: a clipped
// line rasteriser, the small disc that marks gate ends and the graticule.
// Pure functions on a byte buffer, so they run and are tested without a
// window.

#include "common/RoundHalfAway.h"

#include <algorithm>
#include <cstdint>

namespace ascan {

// Inside means left <= x < right and top <= y < bottom.
struct ClipRect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool IsEmpty() const { return right <= left || bottom <= top; }
};

// One 8-bit picture: rows of stride bytes, row 0 at the top.
struct Raster
{
    std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    ClipRect clip;

    // The clip rectangle, or the whole picture while it is empty.
    ClipRect EffectiveClip() const;
};

// A pixel coordinate: half away from zero, held within +-1e9 so that sums of
// far-off coordinates never overflow (NaN gives 0).
inline int RoundPixel(double v)
{
    return RoundHalfAway(std::clamp(v, -1.0e9, 1.0e9));
}

// Draws (x1, y1)-(x2, y2) inclusive in colour index c. The line starts at the
// end that lies inside the clip rectangle and stops at the first pixel
// outside it; a line with no end inside is first cut to the rectangle's
// edges (nothing is drawn unless it crosses two of them).
void DrawLine(const Raster& r, int x1, int y1, int x2, int y2, std::uint8_t c);

// A small filled disc of radius 2 (72 spokes), only when the centre lies in
// the clip rectangle.
void DrawCircle(const Raster& r, int cx, int cy, std::uint8_t c);

// The graticule of a w x h control in colour c: frame, 9 x 9 crosses, edge
// ticks and the scale in the 11 rows below the base line h - 11.
void DrawGraticule(const Raster& r, std::uint8_t c);

} // namespace ascan
