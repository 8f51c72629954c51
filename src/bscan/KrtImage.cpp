/*
 * Converts the samples of each shot into one level per path pixel and paints the levels as an
 * 8-bit palette picture. ResampleShot works either on a linear scale or in decibels relative to
 * the DAC curve. ComposeImage walks the runs of the pixel table inside the clip rectangle and
 * picks one colour for each run from its entries. Colour numbers run backwards, 0 being the
 * strongest, so the smallest one wins. A shot map of the same size records which shot supplied the
 * colour.
 */
#include "bscan/KrtImage.h"

#include "bscan/KrtGeometry.h"
#include "common/RoundHalfAway.h"

#include <algorithm>
#include <cmath>

namespace bscan {

namespace {

constexpr int TopValue = 664;
constexpr int MaxValue = 32000;

// RoundHalfAway(x) clamped to 0 .. MaxValue, without the library's round:
// this runs for every sample of every frame.
int roundToValue(double x)
{
    // NaN and infinity both give 0 here, since casting them to int is undefined.
    if (!std::isfinite(x) || x < 0.5)
        return 0;
    if (x >= MaxValue)
        return MaxValue;
    const int t = static_cast<int>(x);
    return x - t >= 0.5 ? t + 1 : t;  // x - t is exact below 2^15
}

int linearValue(double a, const ResampleParams& p)
{
    const double span = static_cast<double>(p.maxDB) - p.minDB;
    if (!(span > 0.0))
        return 0;
    // Amplitudes at or below (minDB - 0.01) * 511 end up at 0. With minDB 0 and maxDB 1, an
    // amplitude of 100 gives 105.11 * 1.3, rounded to 137.
    return roundToValue((a - (p.minDB - 0.01) * 511.0) / span * 1.3);
}

} // namespace

int ValueToColor(int v)
{
    // The formula would turn negative above TopValue, so stronger values stay at colour 0. Value 0
    // gives 252 and 332 gives 126.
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
        // Indexes outside the samples read the nearest one. The value is widened to int, so
        // std::abs of -32768 does not overflow.
        const int v = samples[std::clamp(s, 0, d - 1)];
        return p.rf ? 2.0 * std::abs(v) : v;
    };
    // A sample at or below zero, or a DAC value of zero, is the weakest level.
    auto g = [&](int s) -> int {
        const double span = static_cast<double>(p.maxDBDAC) - p.minDBDAC;
        if (!(span > 0.0) || p.dac.empty())
            return 0;
        const double v = raw(s);
        // A curve shorter than the shot continues with its last value.
        const double dac = p.dac[std::min<std::size_t>(static_cast<std::size_t>(std::max(s, 0)), p.dac.size() - 1)];
        double level = p.minDBDAC;
        if (v > 0.0 && dac > 0.0)
            level = std::max(20.0 * std::log10(v / dac), static_cast<double>(p.minDBDAC));
        // Zero decibels means the sample equals the DAC curve. With a range of -40 to 0, a sample
        // at half the curve is at -6.02 dB and gives 564. The level is never below minDBDAC, so
        // the result is not negative.
        return RoundHalfAway((level - p.minDBDAC) * TopValue / span);
    };
    auto value = [&](int s) {
        return static_cast<std::int16_t>(p.dacNormalized ? std::min(g(s), MaxValue) : linearValue(raw(s), p));
    };
    if (d <= n) {
        // Several pixels read each sample: scale every sample once.
        std::vector<std::int16_t> scaled(static_cast<std::size_t>(d));
        for (int s = 0; s < d; ++s)
            scaled[static_cast<std::size_t>(s)] = value(s);
        // Map entries outside the samples have no scaled value and go through value(), which
        // clamps the index.
        for (int k = 0; k < n; ++k)
            values[k] = map[k] >= 0 && map[k] < d ? scaled[static_cast<std::size_t>(map[k])] : value(map[k]);
        return values;
    }
    // With more samples than pixels, each pixel takes the peak since the previous pixel's last
    // sample, so that a short echo is not skipped. Map entries 3 and 7 cover samples 0..3 and
    // 4..7. The map has to ascend: an entry that does not pass the previous one leaves the peak at
    // 0.
    int first = 0;
    for (int k = 0; k < n; ++k) {
        double peak = 0.0;
        const int lastSample = std::min(map[k], d - 1);
        for (int s = first; s <= lastSample; ++s)
            peak = std::max(peak, p.dacNormalized ? static_cast<double>(g(s)) : raw(s));
        first = map[k] + 1;
        // A DAC peak is already a scaled level; a linear peak is still an amplitude and is scaled
        // only now.
        values[k] = static_cast<std::int16_t>(p.dacNormalized ? std::min(static_cast<int>(peak), MaxValue) : linearValue(peak, p));
    }
    return values;
}

void ComposeImage(const PixelEntryTable& table, const std::vector<std::vector<std::int16_t>>& values,
                  const ComposeParams& p, std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap)
{
    const int stride = table.RowStride();
    const std::size_t size = static_cast<std::size_t>(stride) * table.DataRows();
    // Only a change of size clears the picture. Otherwise old pixels survive, which lets a call
    // repaint just its clip rectangle.
    if (image.size() != size)
        image.assign(size, 255);
    if (shotMap.size() != size)
        shotMap.assign(size, 255);
    const int shots = static_cast<int>(values.size());
    const int c0 = std::max(0, p.column0), c1 = std::min(p.columnEnd, stride);
    const int r1 = std::min(p.rowEnd, table.DataRows());
    // Every pixel of a run has the same list and so the same colour.
    auto colourOf = [&](std::span<const PixelEntry> list, int& shot) {
        shot = 255;
        if (list.empty())
            return 255;
        // One above the weakest palette colour, so a colour of 252 still replaces it.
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
            // After a non-fill entry at the head, fill is only a fallback: once a colour has been
            // found, the next fill entry ends the search. The result therefore depends on the
            // order of the list.
            if (!firstFill && e.fill && best < 253)
                break;
            if (p.legFilter != 0 && p.legFilter != e.leg)
                continue;
            if (e.pathIndex < 0 || e.pathIndex >= static_cast<int>(values[e.shot].size()))
                continue;
            found = true;
            const int colour = ValueToColor(values[e.shot][e.pathIndex]);
            // Strictly smaller, so the earlier entry keeps the pixel when two colours are equal.
            if (colour < best) {
                best = colour;
                // 255 means no shot in the 8-bit map, so shots from 254 upwards share 254.
                shot = std::min(e.shot, 254);
            }
        }
        int colour = (found && !white) ? best : 255;
        // With thresholdEnd 200, colour 200 stays and 201 becomes 253. The shot found is still
        // recorded in the map.
        if (colour != 255 && colour > p.thresholdEnd)
            colour = 253;
        return colour;
    };
    // The test c0 < c1 also keeps the bounds of the std::clamp below in order.
    for (int r = std::max(0, p.row0); r < r1 && c0 < c1; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * stride;
        const auto runs = table.Runs(r);
        // Columns before the first run (a row never set) have no entries.
        // A pixel without entries keeps its colour and has no shot.
        const int covered = runs.empty() ? c1 : std::clamp(runs.front().column, c0, c1);
        std::fill(shotMap.begin() + static_cast<std::ptrdiff_t>(row + c0), shotMap.begin() + static_cast<std::ptrdiff_t>(row + covered), std::uint8_t{255});
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const int begin = std::max(runs[i].column, c0);
            const int end = std::min(table.RunEnd(r, i), c1);
            if (begin >= end)
                continue;
            int shot = 255;
            const auto list = table.List(r, runs[i]);
            const int colour = colourOf(list, shot);
            if (!list.empty())
                std::fill(image.begin() + static_cast<std::ptrdiff_t>(row + begin), image.begin() + static_cast<std::ptrdiff_t>(row + end), static_cast<std::uint8_t>(colour));
            std::fill(shotMap.begin() + static_cast<std::ptrdiff_t>(row + begin), shotMap.begin() + static_cast<std::ptrdiff_t>(row + end), static_cast<std::uint8_t>(shot));
        }
    }
}

} // namespace bscan
