/*
 * Works out the scale of a probe side view first, then places body, delay line, ticks and labels
 * in pixels through one transformer. The transformer must be complete before the first conversion,
 * since each later position comes from it or from the pixel edges derived with it.
 */
#include "bscan/ProbeSchematic.h"

#include <algorithm>
#include <cmath>

namespace {

int roundHalfAway(double v)
{
    return static_cast<int>(std::lround(v));
}

// An infinite delay-line height would keep the scale loop from ending.
float finiteOrZero(float v)
{
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace

ProbeSchematic BuildProbeSchematic(const ProbeSchematicInput& in)
{
    ProbeSchematic s;
    const float w = std::max(0.0f, finiteOrZero(in.width));
    const float f = std::max(0.0f, finiteOrZero(in.delayLineHeight));
    const double pw = ProbeSchematic::PictureWidth;
    const double ph = ProbeSchematic::PictureHeight;

    // At least one and a half probe widths across, and one and a half
    // delay-line heights plus 10 mm high at about the same mm per pixel.
    double l = 1.5 * w;
    double m = ph * l / pw;
    // Ends with m at 10 or more, so later divisions are sound even for an empty probe: width 0 and
    // height 0 stop at l = 22, m about 10.4.
    while (1.5 * f + 10.0 > m) {
        l += 1.0;
        m = ph * l / pw;
    }
    s.shownLength = static_cast<float>(l);
    s.shownHeight = static_cast<float>(m);

    CViewTransformer& t = s.transformer;
    t.sizeX = s.shownLength;
    t.sizeY = s.shownHeight;
    t.pixelsX = ProbeSchematic::PictureWidth;
    t.pixelsY = ProbeSchematic::PictureHeight;
    t.signX = 1;
    t.signY = -1;
    t.originX = 0;
    t.originY = 0;
    // For width 60 and height 20, l is 90 and m about 42.4, which gives offX = 253 - 169 = 84 and
    // offY = 65.
    t.offX = static_cast<std::int16_t>(roundHalfAway(253.0 - pw * w / l * 0.5));
    t.offY = static_cast<std::int16_t>(roundHalfAway((m - 1.5 * f) * 0.5 * 238.0 / m + 30.0));

    const int px0 = t.PhysToPixelX(0.0f);
    const int pxW = t.PhysToPixelX(w);
    const int py0 = t.PhysToPixelY(0.0f);
    s.bodyLeft = px0;
    s.bodyRight = pxW;
    s.face = py0;
    s.bodyTop = py0 - 5;
    s.delayLeft = px0 - 10;
    s.delayRight = pxW + 10;
    s.delayBottom = t.PhysToPixelY(-f);
    // A flat delay line has no inside for the seed below the face.
    s.fillDelayLine = f > 0.0f;
    s.bodySeedX = px0 + 1;
    s.bodySeedY = py0 - 1;
    s.delaySeedX = px0 - 1;
    s.delaySeedY = py0 + 1;
    s.tickTop = py0 - 8;
    s.labelTop = py0 - 23;

    const int n = static_cast<int>(in.elementX.size());
    if (n == 0)
        return s;
    const auto x = [&](int i) { return finiteOrZero(in.elementX[static_cast<std::size_t>(i)]); };
    const int perPosition = in.extenderType == 1 ? 2 : in.extenderType == 2 ? 4 : 1;
    // The spacing of the physical elements comes from the first two
    // positions; a probe of one position has no spacing to split.
    const float sub = n >= 2 ? (x(1) - x(0)) / static_cast<float>(perPosition) : 0.0f;
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < perPosition; ++k)
            s.ticks.push_back(t.PhysToPixelX(x(i) + static_cast<float>(k) * sub));
    }

    s.labels.push_back({t.PhysToPixelX(x(0)), QStringLiteral("1")});
    if (perPosition == 1) {
        if (n >= 2)
            s.labels.push_back({t.PhysToPixelX(x(n - 1)), QString::number(n)});
    } else if (n >= 2) {
        // Sits on the last tick, which lies perPosition - 1 spacings beyond the last position.
        s.labels.push_back({t.PhysToPixelX(x(n - 1) + static_cast<float>(perPosition - 1) * sub),
                            QString::number(in.physicalCount)});
    }
    return s;
}
