#include "bscan/RulerScale.h"

#include "common/FileHelpers.h"
#include "common/RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

// A finite length always ends the search long before this; the bound keeps
// a denormal ratio from walking through the whole double range.
constexpr int MaxDecades = 40;

bool longEnough(double step, double pixelsPerUnit)
{
    return RoundHalfAway<long long>(step * pixelsPerUnit) > RulerScale::MinLabelDistance;
}

} // namespace

RulerScale ComputeRulerScale(float range, int pixels, int width, int height, bool horizontal)
{
    RulerScale s;
    const int L = horizontal ? width - RulerScale::Corner : height;
    if (L <= 0 || pixels <= 0 || !std::isfinite(range) || range <= 0.0f)
        return s;
    const double C = static_cast<double>(range) * L / pixels;
    if (!std::isfinite(C) || C <= 0.0)
        return s;
    const double perUnit = L / C;
    if (!std::isfinite(perUnit) || perUnit <= 0.0)
        return s;

    double step = 0.01;
    int n = 4;
    for (int decade = 0;; ++decade) {
        if (decade > MaxDecades)
            return s;
        if (longEnough(step, perUnit))
            break;
        if (longEnough(2.0 * step, perUnit)) {
            step *= 2.0;
            break;
        }
        if (longEnough(5.0 * step, perUnit)) {
            step *= 5.0;
            break;
        }
        step *= 10.0;
        --n;
    }
    s.valid = true;
    s.step = step;
    s.decimals = n;
    s.labelDecimals = std::max(n - 2, 0);
    s.markerDecimals = std::max(n, 0);
    s.labelStep = static_cast<float>(step + 0.0001);
    s.minorSpacing = static_cast<float>(step * perUnit / 5.0);
    return s;
}

QString RulerLabelText(double value, int labelDecimals)
{
    QString text = QString::asprintf("%3.*f", labelDecimals, value);
    TrimTrailingZeros(text);
    return text;
}

QString RulerMarkerText(double value, int markerDecimals)
{
    return QString::asprintf("%3.*f", markerDecimals, value);
}

int RulerFirstTick(int scroll, float minorSpacing)
{
    if (!(minorSpacing > 0.0f))
        return 0;
    int k0 = static_cast<int>(scroll / minorSpacing);
    if (RoundHalfAway<long long>(k0 * static_cast<double>(minorSpacing)) < scroll)
        ++k0;
    return k0;
}

double RulerMarkerValue(int marker, int scroll, float range, int pixels, bool horizontal)
{
    if (pixels <= 0)
        return 0.0;
    const int offset = horizontal ? RulerScale::Corner : 0;
    return static_cast<double>(marker + scroll - offset) * range / pixels;
}

MarkerTextPlace PlaceMarkerText(int marker, int textLength, int rulerLength)
{
    if (marker + 2 + textLength > rulerLength)
        return {marker - 2, false};
    return {marker + 2, true};
}

} // namespace bscan
