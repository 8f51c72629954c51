#include "bscan/KrtImage.h"

#include "bscan/KrtGeometry.h"
#include "common/RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

constexpr int TopValue = 664;
constexpr int MaxValue = 32000;

int linearValue(double a, const ResampleParams& p)
{
    const double span = static_cast<double>(p.maxDB) - p.minDB;
    if (!(span > 0.0))
        return 0;
    const int v = RoundHalfAway((a - (p.minDB - 0.01) * 511.0) / span * 1.3);
    return std::clamp(v, 0, MaxValue);
}

} // namespace

int ValueToColor(int v)
{
    if (v > TopValue)
        return 0;
    return RoundHalfAway(252.0 - static_cast<double>(v) / TopValue * 252.0);
}

std::vector<std::int16_t> ResampleShot(std::span<const std::int16_t> samples, const std::vector<std::int32_t>& map,
                                       const ResampleParams& p)
{
    const int n = static_cast<int>(map.size());
    const int d = static_cast<int>(samples.size());
    std::vector<std::int16_t> values(static_cast<std::size_t>(n), 0);
    if (n == 0 || d == 0)
        return values;
    auto raw = [&](int s) -> double {
        const int v = samples[std::clamp(s, 0, d - 1)];
        return p.rf ? 2.0 * std::abs(v) : v;
    };
    // A sample at or below zero, or a DAC value of zero, is the weakest level.
    auto g = [&](int s) -> int {
        const double span = static_cast<double>(p.maxDBDAC) - p.minDBDAC;
        if (!(span > 0.0) || p.dac.empty())
            return 0;
        const double v = raw(s);
        const double dac = p.dac[std::min<std::size_t>(static_cast<std::size_t>(std::max(s, 0)), p.dac.size() - 1)];
        double level = p.minDBDAC;
        if (v > 0.0 && dac > 0.0)
            level = std::max(20.0 * std::log10(v / dac), static_cast<double>(p.minDBDAC));
        return RoundHalfAway((level - p.minDBDAC) * TopValue / span);
    };
    if (d <= n) {
        for (int k = 0; k < n; ++k)
            values[k] = static_cast<std::int16_t>(p.dacNormalized ? std::min(g(map[k]), MaxValue) : linearValue(raw(map[k]), p));
        return values;
    }
    int first = 0;
    for (int k = 0; k < n; ++k) {
        double peak = 0.0;
        const int lastSample = std::min(map[k], d - 1);
        for (int s = first; s <= lastSample; ++s)
            peak = std::max(peak, p.dacNormalized ? static_cast<double>(g(s)) : raw(s));
        first = map[k] + 1;
        values[k] = static_cast<std::int16_t>(p.dacNormalized ? std::min(static_cast<int>(peak), MaxValue) : linearValue(peak, p));
    }
    return values;
}

void ComposeImage(const PixelEntryTable& table, const std::vector<std::vector<std::int16_t>>& values,
                  const ComposeParams& p, std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap)
{
    const int stride = table.RowStride();
    const std::size_t size = static_cast<std::size_t>(stride) * table.DataRows();
    if (image.size() != size)
        image.assign(size, 255);
    if (shotMap.size() != size)
        shotMap.assign(size, 255);
    const int shots = static_cast<int>(values.size());
    const int c1 = std::min(p.columnEnd, stride), r1 = std::min(p.rowEnd, table.DataRows());
    for (int c = std::max(0, p.column0); c < c1; ++c) {
        for (int r = std::max(0, p.row0); r < r1; ++r) {
            const std::size_t at = static_cast<std::size_t>(r) * stride + c;
            shotMap[at] = 255;
            const auto& list = table.At(c, r);
            if (list.empty())
                continue;
            int best = 253;
            bool found = false;
            const bool firstFill = list.front().fill != 0;
            bool white = false;
            for (const PixelEntry& e : list) {
                if (e.shot < 0 || e.shot >= shots || values[e.shot].empty())
                    continue;
                if (!p.paintFill && firstFill) {
                    white = true;
                    break;
                }
                if (e.fill && !p.paintFill)
                    break;
                if (!firstFill && e.fill && best < 253)
                    break;
                if (p.legFilter != 0 && p.legFilter != e.leg)
                    continue;
                if (e.pathIndex < 0 || e.pathIndex >= static_cast<int>(values[e.shot].size()))
                    continue;
                found = true;
                const int colour = ValueToColor(values[e.shot][e.pathIndex]);
                if (colour < best) {
                    best = colour;
                    shotMap[at] = static_cast<std::uint8_t>(std::min(e.shot, 254));
                }
            }
            int colour = (found && !white) ? best : 255;
            if (colour != 255 && colour > p.thresholdEnd)
                colour = 253;
            image[at] = static_cast<std::uint8_t>(colour);
        }
    }
}

} // namespace bscan
