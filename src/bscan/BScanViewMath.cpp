/*
 * Turns pointer positions, zoom boxes and scroll requests on the zoomed picture into shots,
 * samples, world points, zoom factors and scroll offsets. The functions keep no state, so the
 * caller passes the current scroll offset, picture size and geometry with each call. A local point
 * becomes an image pixel by adding the scroll offset; the surface row and the column of zero then
 * lead on to a data row or a world point.
 */
#include "bscan/BScanViewMath.h"

#include "bscan/KrtScale.h"
#include "common/RoundHalfAway.h"
#include "common/Units.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bscan {

float ClampZoom(float factor)
{
    // NaN compares false with everything and would slip through std::min, hence the separate test.
    // Infinity also becomes 1, not MaxBoxZoom.
    if (!std::isfinite(factor) || factor < 1.0f)
        return 1.0f;
    return std::min(factor, MaxBoxZoom);
}

ShotUnderPoint ShotAt(int localX, int localY, int scrollX, int scrollY, const KrtGeometry& g,
                      const std::vector<std::uint8_t>& shotMap)
{
    ShotUnderPoint r;
    if (!g.valid)
        return r;
    // Both comparisons are strict: with surfaceRow 20, 100 data rows and no scroll, localY 21..119
    // passes, which is data row 1..99.
    if (!(g.surfaceRow - scrollY < localY && localY < g.surfaceRow + g.dataRows - scrollY))
        return r;
    const int row = localY + scrollY - g.surfaceRow;
    const int column = localX + scrollX;
    if (row < 0 || row >= g.dataRows || column < 0 || column >= g.rowStride)
        return r;
    const std::size_t at = static_cast<std::size_t>(row) * g.rowStride + column;
    // The map is passed separately from the geometry, so its real size is checked before reading.
    if (at >= shotMap.size())
        return r;
    r.onDataRows = true;
    r.shot = shotMap[at];
    r.column = column;
    r.dataRow = row;
    return r;
}

int PainterCursorIndex(int pathIndex, int shotLength, int pixelCount)
{
    if (pixelCount <= 0)
        return -1;
    // Pixel 50 of 200 in a shot of 1000 samples gives 250. The product is formed in double, so it
    // cannot overflow an int.
    return RoundHalfAway<int>(static_cast<double>(pathIndex) * shotLength / pixelCount);
}

float ZoomToBoxFactor(int x1, int y1, int x2, int y2, int W, int H)
{
    const float dx = static_cast<float>(std::abs(x2 - x1));
    const float dy = static_cast<float>(std::abs(y2 - y1));
    const float inf = std::numeric_limits<float>::infinity();
    // A zero extent counts as infinite, which leaves the choice to the other axis. A 400 x 200 box
    // in an 800 x 600 picture gives min(3, 2) = 2.
    const float fy = dy > 0.0f ? H / dy : inf;
    const float fx = dx > 0.0f ? W / dx : inf;
    const float f = std::min(fy, fx);
    if (!(f < MaxBoxZoom))
        return MaxBoxZoom;
    return f;
}

WorldPoint ImageToWorld(int column, int row, const KrtGeometry& g, int W, int H)
{
    WorldPoint p;
    if (!g.valid || W < 2 || H < 2)
        return p;
    // W pixels span W - 1 steps. With columnOfZero 100, signX 1, worldWidth 200 and W 401, column
    // 300 gives x = 100.
    p.x = static_cast<float>((column - g.columnOfZero) * g.signX * g.worldWidth / (W - 1));
    p.y = static_cast<float>((row - g.surfaceRow) * -1 * g.worldHeight / (H - 1));
    return p;
}

WorldPoint ZoomBoxCentre(int x1, int y1, int x2, int y2, const KrtGeometry& g, int W, int H)
{
    return ImageToWorld((x1 + x2) / 2, (y1 + y2) / 2, g, W, H);
}

WorldPoint VisibleCentre(int visibleWidth, int visibleHeight, int scrollX, int scrollY, const KrtGeometry& g, int W,
                         int H)
{
    return ImageToWorld(visibleWidth / 2 + scrollX, visibleHeight / 2 + scrollY, g, W, H);
}

int ClampScroll(int offset, int limit)
{
    if (offset < 1)
        return 0;
    // The limit is negative when the picture is smaller than the visible area; the outer max makes
    // that 0.
    return std::max(0, std::min(offset, limit));
}

int CentredScroll(int centre, int visible, int limit)
{
    // std::clamp needs its bounds in order, so a negative limit is raised to 0 first.
    return std::clamp(centre - visible / 2, 0, std::max(0, limit));
}

std::optional<int> ScrollRequest(ScrollCode code, int current, int visible, int thumb, int limit)
{
    int next = current;
    switch (code) {
    case ScrollCode::LineUp: next = current - ScrollLine; break;
    case ScrollCode::LineDown: next = current + ScrollLine; break;
    case ScrollCode::PageUp: next = current - visible / 2; break;
    case ScrollCode::PageDown: next = current + visible / 2; break;
    case ScrollCode::ThumbTrack: next = thumb; break;
    case ScrollCode::Other: return std::nullopt;
    }
    // The steps above may overshoot either end: LineUp from 30 gives -20, which becomes 0 here.
    return ClampScroll(next, limit);
}

CursorReport ReportCursorPosition(int localX, int localY, int scrollX, int scrollY, const KrtGeometry& g, int W, int H,
                                  bool regionOfInterest, float aStart, bool inch)
{
    CursorReport r;
    // The picture's own scale as the stored-scan picture reads it; the
    // report's x is measured the other way, from point 0 of the first ray.
    PictureScaleSettings settings;
    settings.inch = inch;
    settings.storedScan = true;
    settings.depthAtSurface = regionOfInterest ? units::FromMm(double(aStart), inch) : 0.0;
    const PictureScale scale = MakePictureScale(g, W, H, settings);
    if (!scale.lateral.Valid() || !scale.depth.Valid())
        return r;
    r.x = static_cast<float>(-scale.lateral.ValueAt(scrollX + localX));
    r.depth = static_cast<float>(scale.depth.ValueAt(localY + scrollY));
    return r;
}

} // namespace bscan
