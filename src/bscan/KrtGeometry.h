#pragma once

#include <functional>

struct RayRecord;
class CViewTransformer;

namespace bscan {

// Ray i of the bound setup, or null when there is none. Shots without a ray
// count as invalid rays everywhere.
using RayLookup = std::function<const RayRecord*(int)>;

// True when ray i exists, is not marked invalid and has points.
bool IsRayUsable(const RayRecord* ray);

struct LateralExtent
{
    double xmin = -5.0;
    double xmax = 5.0;
};

// x range of the rays of shots 0 .. shotCount - 1 (their points after the
// first), starting from -5 .. 0, with 5 mm added on the right.
LateralExtent ComputeLateralExtent(const RayLookup& rays, int shotCount);

// Geometry of a KRT picture of W x H pixels holding the depth range K.
struct KrtGeometry
{
    bool valid = false;        // false for a picture too small to hold one
    double worldWidth = 0.0;   // millimetres across W
    double worldHeight = 0.0;  // millimetres across H
    int surfaceRow = 0;
    int columnOfZero = 0;      // column of x = 0
    int signX = 1;
    int rowStride = 0;         // W rounded up to 4 bytes
    int dataRows = 0;          // rows from the surface to the depth K
};

// Smallest picture that can hold a depth range: the fit keeps 40 rows spare.
constexpr int MinGeometryHeight = 41;
constexpr int MinGeometryWidth = 2;

// Depth fit, surface row and column of x = 0. A picture narrower than
// MinGeometryWidth or lower than MinGeometryHeight, or a depth range that is
// not a finite number, gives an invalid geometry.
KrtGeometry ComputeKrtGeometry(int W, int H, const LateralExtent& extent, double K, bool fliped);

// Sets the transformer of the picture from a valid geometry.
void ApplyToTransformer(const KrtGeometry& g, int W, int H, CViewTransformer& t);

// Scale tick step for a world width S (in the unit shown), zoom z and
// visible width w; 0 when there is nothing to scale.
double TickStep(double S, double zoom, int visibleWidth, bool inch);

} // namespace bscan
