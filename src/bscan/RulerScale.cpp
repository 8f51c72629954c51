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
// A ruler never needs more ticks than this; the bound keeps a damaged axis
// from looping for long.
constexpr double MaxTicks = 100000.0;

bool longEnough(double step, double pixelsPerUnit)
{
    return RoundHalfAway<long long>(step * pixelsPerUnit) > RulerScale::MinLabelDistance;
}

} // namespace

bool ScaleAxis::Valid() const
{
    return std::isfinite(zeroPixel) && std::isfinite(valueAtZero) && std::isfinite(perPixel) && perPixel != 0.0;
}

double ScaleAxis::ValueAt(double pixel) const
{
    return valueAtZero + (pixel - zeroPixel) * perPixel;
}

double ScaleAxis::PixelOf(double value) const
{
    if (!Valid())
        return zeroPixel;
    return zeroPixel + (value - valueAtZero) / perPixel;
}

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

RulerScale ComputeRulerScale(const ScaleAxis& axis, int width, int height, bool horizontal)
{
    if (!axis.Valid())
        return {};
    // One pixel's worth: the step search only needs the length per pixel.
    return ComputeRulerScale(static_cast<float>(std::fabs(axis.perPixel)), 1, width, height, horizontal);
}

QString RulerLabelText(double value, int labelDecimals)
{
    QString text = QString::asprintf("%3.*f", labelDecimals, value);
    TrimTrailingZeros(text);
    return text;
}

QString RulerMarkerText(double value, int markerDecimals)
{
    const QString zero = QString::asprintf("%3.*f", markerDecimals, 0.0);
    // A hair left of zero would read "-0.0": it is the same place as zero.
    if (value < 0.0 && QString::asprintf("%3.*f", markerDecimals, -value) == zero)
        return zero;
    return QString::asprintf("%3.*f", markerDecimals, value);
}

std::vector<RulerTick> ComputeRulerTicks(const RulerScale& scale, const ScaleAxis& axis, int scroll, int length)
{
    std::vector<RulerTick> ticks;
    if (!scale.valid || !axis.Valid() || length <= 0 || !(scale.step > 0.0))
        return ticks;
    const double minor = scale.step / 5.0;
    // The values at both ends of what the ruler shows, in either order.
    const double a = axis.ValueAt(scroll - 0.5) / minor;
    const double b = axis.ValueAt(scroll + length - 0.5) / minor;
    const double lo = std::ceil(std::min(a, b));
    const double hi = std::floor(std::max(a, b));
    if (!std::isfinite(lo) || !std::isfinite(hi) || hi - lo > MaxTicks)
        return ticks;
    for (long long k = static_cast<long long>(lo); k <= static_cast<long long>(hi); ++k) {
        // The label's value from its index, so that no sum of steps drifts.
        const double value = static_cast<double>(k) * scale.step / 5.0;
        const long long pixel = RoundHalfAway<long long>(axis.PixelOf(value));
        const long long at = pixel - scroll;
        if (at < 0 || at >= length)
            continue;
        ticks.push_back({static_cast<int>(at), k % 5 == 0, k % 5 == 0 ? static_cast<double>(k / 5) * scale.step : value});
    }
    // Along the ruler, whichever way the values run.
    if (ticks.size() > 1 && ticks.front().at > ticks.back().at)
        std::reverse(ticks.begin(), ticks.end());
    return ticks;
}

double RulerMarkerValue(int marker, int scroll, const ScaleAxis& axis, bool horizontal)
{
    if (!axis.Valid())
        return 0.0;
    const int offset = horizontal ? RulerScale::Corner : 0;
    return axis.ValueAt(static_cast<double>(marker) + scroll - offset);
}

MarkerTextPlace PlaceMarkerText(int marker, int textLength, int rulerLength)
{
    if (marker + 2 + textLength > rulerLength)
        return {marker - 2, false};
    return {marker + 2, true};
}

std::optional<int> PlaceRulerLabel(int tick, int textLength, int rulerLength)
{
    const int start = tick + LabelGap;
    if (textLength < 0 || start + textLength > rulerLength)
        return std::nullopt;
    return start;
}

std::vector<RulerLabelBox> LayoutRulerLabels(const RulerScale& scale, const ScaleAxis& axis, int scroll,
                                             int rulerLength, bool horizontal,
                                             const std::function<int(const QString&)>& textLength)
{
    std::vector<RulerLabelBox> labels;
    const int offset = horizontal ? RulerScale::Corner : 0;
    if (!textLength)
        return labels;
    std::vector<int> majors;
    std::vector<double> values;
    for (const RulerTick& tick : ComputeRulerTicks(scale, axis, scroll, rulerLength - offset))
        if (tick.major) {
            majors.push_back(offset + tick.at);
            values.push_back(tick.value);
        }
    for (std::size_t i = 0; i < majors.size(); ++i) {
        RulerLabelBox box;
        box.tick = majors[i];
        box.text = RulerLabelText(values[i], scale.labelDecimals).trimmed();
        box.length = textLength(box.text);
        // Whole before the ruler's end, and clear of the next labelled tick.
        const int end = i + 1 < majors.size() ? std::min(majors[i + 1], rulerLength) : rulerLength;
        const std::optional<int> start = PlaceRulerLabel(box.tick, box.length, end);
        if (!start)
            continue;
        box.start = *start;
        labels.push_back(std::move(box));
    }
    return labels;
}

} // namespace bscan
