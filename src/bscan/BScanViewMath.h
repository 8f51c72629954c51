#pragma once

#include "bscan/KrtGeometry.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace bscan {

// The pointer and zoom arithmetic of the B-scan image control. Image pixels
// are pixels of the zoomed W x H picture; a local point is a point of the
// visible area (client point less the margins).

constexpr int NoShot = 255;   // the shot map's "no shot here"

// Zoom factors the control accepts; anything else (NaN included) is 1.
float ClampZoom(float factor);

// What lies under a local point: off the data rows, or the shot map's value
// (a shot index or NoShot). A point outside the map counts as off the rows.
struct ShotUnderPoint
{
    bool onDataRows = false;
    int shot = NoShot;
    int column = 0;     // of the shot map
    int dataRow = 0;
};
ShotUnderPoint ShotAt(int localX, int localY, int scrollX, int scrollY, const KrtGeometry& g,
                      const std::vector<std::uint8_t>& shotMap);

// The A-scan cursor for path pixel pathIndex of a shot with pixelCount path
// pixels and shotLength samples: the sample under it, or -1 for an empty path.
int PainterCursorIndex(int pathIndex, int shotLength, int pixelCount);

// Factor of a zoom box from its corners (image pixels) in a W x H picture:
// min(H / dy, W / dx), at most MaxBoxZoom (a zero extent gives MaxBoxZoom).
constexpr float MaxBoxZoom = 4.0f;
float ZoomToBoxFactor(int x1, int y1, int x2, int y2, int W, int H);

// World point of an image pixel (the transformer's inverse): x in the
// picture's own sense (sign x), y negative below the surface.
struct WorldPoint
{
    float x = 0.0f;
    float y = 0.0f;
};
WorldPoint ImageToWorld(int column, int row, const KrtGeometry& g, int W, int H);
// The box centre (integer halves) as a world point.
WorldPoint ZoomBoxCentre(int x1, int y1, int x2, int y2, const KrtGeometry& g, int W, int H);
// The world point at the middle of the visible area.
WorldPoint VisibleCentre(int visibleWidth, int visibleHeight, int scrollX, int scrollY, const KrtGeometry& g, int W,
                         int H);

// A scroll offset kept inside 0 .. limit (limit = picture size less visible
// size): below 1 becomes 0, above limit becomes limit.
int ClampScroll(int offset, int limit);
// Offset that puts image pixel centre in the middle of the visible size.
int CentredScroll(int centre, int visible, int limit);

// The scroll bar codes the control answers.
enum class ScrollCode { LineUp, LineDown, PageUp, PageDown, ThumbTrack, Other };
constexpr int ScrollLine = 50;
// New offset for a scroll request, clamped; nothing for other codes.
std::optional<int> ScrollRequest(ScrollCode code, int current, int visible, int thumb, int limit);

// The position sent for a pointer in marker-cursor mode: lateral x measured
// as the stored-scan picture draws it, and the depth below the surface
// (plus gate A's start in region-of-interest mode), in the program's unit.
struct CursorReport
{
    float x = 0.0f;
    float depth = 0.0f;
};
CursorReport ReportCursorPosition(int localX, int localY, int scrollX, int scrollY, const KrtGeometry& g, int W, int H,
                                  bool regionOfInterest, float aStart, bool inch);

} // namespace bscan
