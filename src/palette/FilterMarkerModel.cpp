/*
 * Converts thresholds and distances to marker positions and back, on a scale of 253 steps of two
 * pixels, and gives the bands for dragging.
 */
#include "palette/FilterMarkerModel.h"

#include <algorithm>
#include <cmath>

namespace palette::filter {

int16_t AmpX(int threshold)
{
    return static_cast<int16_t>(2 * std::clamp(threshold, 0, 253) + 25);
}

int ThresholdFromX(int x)
{
    // Halves round away from zero: x = 28 gives 1.5 and so threshold 2.
    const long t = std::lround(static_cast<float>(x - 25) * 0.5f);
    return static_cast<int>(std::clamp<long>(t, 0, 253));
}

bool HasDistanceScale(float rangeMin, float rangeMax)
{
    return std::isfinite(rangeMin) && std::isfinite(rangeMax) && rangeMax > rangeMin;
}

int16_t DistanceX(float distance, float rangeMin, float rangeMax)
{
    if (!HasDistanceScale(rangeMin, rangeMax) || !std::isfinite(distance))
        return BarLeft + 2;
    // rangeMin lands on 22 and rangeMax on 528. The limit below keeps the cast within int16_t.
    const float x = (distance - rangeMin) * 506.0f / (rangeMax - rangeMin) + 2.0f + 20.0f;
    const float limited = std::clamp(x, -32768.0f, 32767.0f);
    return static_cast<int16_t>(std::lround(limited));
}

float DistanceFromX(int x, float rangeMin, float rangeMax)
{
    if (!HasDistanceScale(rangeMin, rangeMax))
        return rangeMin;
    const float d = (static_cast<float>(x - 20) * 0.5f - 1.0f) * (rangeMax - rangeMin) / 253.0f + rangeMin;
    return std::clamp(d, rangeMin, rangeMax);
}

// Client confinement rectangles (right edge exclusive) less the bitmap's
// offset of 5.
Band AmpBand() { return {28 - 5, 539 - 1 - 5}; }
// The upper end stays 3 below the other marker: 300 gives 297.
Band MinBand(int xMaxMarker) { return {26 - 5, std::min(538, xMaxMarker + 3) - 1 - 5}; }
// The lower end stays 4 above xMin: 100 gives 104.
Band MaxBand(int xMin) { return {std::max(26, xMin + 9) - 5, 538 - 1 - 5}; }

} // namespace palette::filter
