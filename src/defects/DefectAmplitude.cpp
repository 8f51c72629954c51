#include "defects/DefectAmplitude.h"

#include "palette/CColorRepresentation.h"

#include <algorithm>
#include <cmath>

namespace defects {

namespace {

// A range that is not a number (a damaged palette) gives the default.
float finiteOr(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}

} // namespace

AmplitudeScale::AmplitudeScale(bool dacMode, float minDBDAC, float maxDBDAC, float minDB, float maxDB)
    : m_dacMode(dacMode)
{
    minDBDAC = finiteOr(minDBDAC, CColorRepresentation::LowestMinDBDAC);
    maxDBDAC = finiteOr(maxDBDAC, CColorRepresentation::HighestMaxDBDAC);
    minDB = finiteOr(minDB, CColorRepresentation::LowestMinDB);
    maxDB = finiteOr(maxDB, CColorRepresentation::HighestMaxDB);
    for (int v = 0; v < 256; ++v)
        m_table[static_cast<std::size_t>(v)] = dacMode ? DacAmplitude(v, minDBDAC, maxDBDAC) : LinearAmplitude(v, minDB, maxDB);
}

AmplitudeScale AmplitudeScale::FromPalette(bool dacMode, const CColorRepresentation& palette)
{
    return AmplitudeScale(dacMode, palette.MinDBDAC, palette.MaxDBDAC, palette.MinDB, palette.MaxDB);
}

float AmplitudeScale::DacAmplitude(int v, float minDBDAC, float maxDBDAC)
{
    const float a = static_cast<float>(253 - v);
    return a * (maxDBDAC - minDBDAC) / 253.0f + minDBDAC;
}

float AmplitudeScale::LinearAmplitude(int v, float minDB, float maxDB)
{
    const float a = static_cast<float>(253 - v);
    float ratio = (maxDB - minDB) * (a / 253.0f) + minDB;
    // A palette whose lower end is at or below zero would take the log of
    // zero or less. The lowest fraction a palette can hold (1 % of screen
    // height, 0 on this scale, the defects' starting maximum) is the floor.
    if (!(ratio >= CColorRepresentation::LowestMinDB))
        ratio = CColorRepresentation::LowestMinDB;
    return std::min(20.0f * std::log10(ratio) + 40.0f, 42.0f);
}

} // namespace defects
