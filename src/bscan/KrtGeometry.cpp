/*
 * Fits a depth range and the lateral reach of the rays into a picture of W x H pixels.
 * ComputeLateralExtent collects the x range, ComputeKrtGeometry widens the world from there until
 * the depth fits at the same scale on both axes, and ApplyToTransformer hands a valid result to
 * the coordinate transformer. TickStep is independent of these and chooses the spacing of scale
 * ticks.
 */
#include "bscan/KrtGeometry.h"

#include "bscan/CViewTransformer.h"
#include "common/RoundHalfAway.h"
#include "setup/RayRecord.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bscan {

bool IsRayUsable(const RayRecord* ray)
{
    return ray && ray->invalid == 0 && !ray->points.empty();
}

LateralExtent ComputeLateralExtent(const RayLookup& rays, int shotCount)
{
    double xmin = -5.0;
    double xmax = 0.0;
    for (int i = 0; i < shotCount; ++i) {
        // Calling an empty std::function throws, so the lookup itself is tested first.
        const RayRecord* ray = rays ? rays(i) : nullptr;
        if (!IsRayUsable(ray))
            continue;
        for (std::size_t p = 1; p < ray->points.size(); ++p) {
            const double x = ray->points[p].x;
            // A single infinite x would make the extent infinite and the whole geometry invalid.
            if (!std::isfinite(x))
                continue;
            xmin = std::min(xmin, x);
            xmax = std::max(xmax, x);
        }
    }
    return {xmin, xmax + 5.0};
}

KrtGeometry ComputeKrtGeometry(int W, int H, const LateralExtent& extent, double K, bool fliped)
{
    KrtGeometry g;
    if (W < MinGeometryWidth || H < MinGeometryHeight || !std::isfinite(K)
        || !std::isfinite(extent.xmin) || !std::isfinite(extent.xmax))
        return g;
    const double width0 = extent.xmax - extent.xmin;
    if (!(width0 > 0.0))
        return g;
    // The fit only needs a finite number of steps: wh * (1 - 40 / H) >= K.
    const double needed = K * W / (H - 40.0);
    if (needed > 1.0e7)
        return g;

    double ww = width0;
    double wh = H * ww / W;
    bool ran = false;
    // True while the height less 40 rows is smaller than K. With W 800, H 440, K 100 and width0
    // 100, needed is 200: the jump takes ww to 198 and the loop ends at 200, where wh is 110.
    if (wh < wh * 40.0 / H + K) {
        ran = true;
        // Jump close to the answer, then take the last 1-mm steps as usual.
        const double steps = std::floor(needed - ww) - 2.0;
        if (steps > 0.0) {
            ww += steps;
            wh = H * ww / W;
        }
        // This ends only because H is at least 41; at 40 rows or fewer, widening would never
        // satisfy the condition.
        while (wh < wh * 40.0 / H + K) {
            ww += 1.0;
            wh = H * ww / W;
        }
    }
    // Half of the spare height goes above the surface, after a widened fit has given up 20 rows.
    // The example above gives about 9.98, so the minimum of 18 applies.
    const double raw = ran ? (wh - wh * 20.0 / H - K) * 0.5 * (H - 1) / wh
                           : (wh - K) * 0.5 * (H - 1) / wh;
    g.surfaceRow = std::max(18, RoundHalfAway(raw));

    // L is the distance of x = 0 from the right edge, with the extent centred in ww. For ww 200,
    // width0 100, xmax 60 and W 800 it is 439, so the column is 439 flipped and 361 otherwise.
    const int L = RoundHalfAway(((ww - width0) * 0.5 + extent.xmax) * (W - 1) / ww);
    g.signX = fliped ? -1 : 1;
    g.columnOfZero = fliped ? L : std::abs(L - W);
    g.worldWidth = ww;
    g.worldHeight = wh;
    g.rowStride = (W + 3) / 4 * 4;
    g.dataRows = std::max(0, RoundHalfAway(H * K / wh));
    g.valid = true;
    return g;
}

void ApplyToTransformer(const KrtGeometry& g, int W, int H, CViewTransformer& t)
{
    t.sizeX = static_cast<float>(g.worldWidth);
    t.sizeY = static_cast<float>(g.worldHeight);
    // The transformer's fields are 16 bits wide; clamping keeps large pictures from wrapping to
    // negative values.
    t.pixelsX = static_cast<std::int16_t>(std::clamp(W, 0, 32767));
    t.pixelsY = static_cast<std::int16_t>(std::clamp(H, 0, 32767));
    t.offX = static_cast<std::int16_t>(std::clamp(g.columnOfZero, -32768, 32767));
    t.offY = static_cast<std::int16_t>(std::clamp(g.surfaceRow, -32768, 32767));
    t.signX = static_cast<std::int16_t>(g.signX);
    // World y is negative below the surface while rows grow downwards, so this sign does not
    // depend on the flip.
    t.signY = -1;
    t.originX = 0;
    t.originY = 0;
}

double TickStep(double S, double zoom, int visibleWidth, bool inch)
{
    if (!(S > 0.0) || !(zoom > 0.0) || visibleWidth <= 0 || !std::isfinite(S) || !std::isfinite(zoom))
        return 0.0;
    // The world distance that 80 visible pixels cover, rounded up below to a round step. In
    // millimetres, S 250 at zoom 1 and width 800 gives 25, and so a step of 30.
    const double D = S * 80.0 / zoom / visibleWidth;
    const double sz = S / zoom;
    double step = 0.0;
    double smallest = 0.0;
    if (!inch) {
        if (sz < 10.0) {
            step = std::ceil(D);
            smallest = 1.0;
        } else if (sz < 30.0) {
            step = std::ceil(D / 5.0) * 5.0;
            smallest = 5.0;
        } else {
            step = std::ceil(D / 10.0) * 10.0;
            smallest = 10.0;
        }
    } else {
        if (sz < 0.5) {
            step = std::ceil(D * 20.0) / 20.0;
            smallest = 0.05;
        } else if (sz < 1.0) {
            step = std::ceil(D * 10.0) / 10.0;
            smallest = 0.1;
        } else if (sz < 5.0) {
            step = std::ceil(D * 5.0) / 5.0;
            smallest = 0.2;
        } else {
            step = std::ceil(D);
            smallest = 1.0;
        }
    }
    return step <= smallest ? smallest : step;
}

} // namespace bscan
