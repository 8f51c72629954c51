/*
 * Fills a 256-entry colour table with bands of equal nominal width, either through the rainbow
 * hues or along a ramp between two colours. Entries before the origin get the start colour,
 * BandWriter then writes band after band from the origin on, and the remainder gets the closing
 * colour. The writer keeps its position and band number between calls, so the order of the band
 * calls is the order of the colours. Parameters are clamped at the public functions, and the
 * helpers rely on that.
 */
#include "palette/BuildColorTable.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr COLORREF Black = RGB(0, 0, 0);
constexpr COLORREF White = RGB(255, 255, 255);
constexpr COLORREF Blue = RGB(0, 0, 255);
constexpr COLORREF Cyan = RGB(0, 255, 255);
constexpr COLORREF Green = RGB(0, 255, 0);
constexpr COLORREF Yellow = RGB(255, 255, 0);
constexpr COLORREF Red = RGB(255, 0, 0);

// Writes consecutive colour bands. Band k ends at the limit k x w, computed
// in single precision like the band width itself: the tables stored by
// older releases depend on exactly where those limits fall.
class BandWriter {
public:
    BandWriter(std::span<COLORREF, 256> table, int origin, int numColors, int interval, bool inclusive)
        : m_table(table), m_index(origin), m_inclusive(inclusive)
    {
        // Interval 1 adds nothing and each further step adds 0.05 entries per band: 8 colours with
        // interval 21 give a width of 32 + 1 = 33.
        const float widening = static_cast<float>(interval - 1) * 0.05f;
        const float base = 256.0f / static_cast<float>(numColors);   // N = 0 gives infinity
        m_width = widening + base;
    }

    // The limit counts from entry 0, not from the origin, so an origin hides early bands instead
    // of shifting them. With width 32 and origin 40 the first band writes nothing and the second,
    // up to 64, starts at 40. The band number must advance even when nothing is written.
    void band(COLORREF colour)
    {
        ++m_band;
        const float limit = static_cast<float>(m_band) * m_width;
        // Entry 255 is left to the closing colour, however wide the bands are.
        while (m_index < 255 && within(m_index, limit))
            m_table[m_index++] = colour;
    }

    void rest(COLORREF colour, int last)
    {
        for (; m_index <= last; ++m_index)
            m_table[m_index] = colour;
    }

    int index() const { return m_index; }
    bool full() const { return m_index >= 255; }

private:
    // At width 64 the first band from origin 0 covers entries 0 to 64 when inclusive, and 0 to 63
    // when not.
    bool within(int i, float limit) const
    {
        const float f = static_cast<float>(i);
        return m_inclusive ? f <= limit : f < limit;
    }

    std::span<COLORREF, 256> m_table;
    int m_index;
    bool m_inclusive;
    float m_width = 0.0f;
    int m_band = 0;
};

void fillOrigin(std::span<COLORREF, 256> table, int origin, COLORREF colour)
{
    std::fill(table.begin(), table.begin() + origin, colour);
}

void buildRamp(int kind, int numColors, int origin, int interval, std::span<COLORREF, 256> table)
{
    COLORREF start = Black;
    COLORREF rest = White;
    COLORREF last = White;
    switch (kind) {
    case palette::KindGrey: start = Black; rest = White; last = White; break;
    case palette::KindRedYellow: start = Red; rest = Yellow; last = White; break;
    case palette::KindWhiteBlack: start = White; rest = Black; last = Black; break;
    case palette::KindYellowRed: start = Yellow; rest = Red; last = Black; break;
    default: return;
    }
    fillOrigin(table, origin, start);
    BandWriter bands(table, origin, numColors, interval, true);
    const bool rising = kind == palette::KindGrey || kind == palette::KindRedYellow;
    // One colour is reserved for the remainder, hence numColors - 1 bands. With 0 or 1 colours the
    // loop doesn't run, so the division by numColors - 1 never meets zero.
    for (int j = 1; j <= numColors - 1 && !bands.full(); ++j) {
        const double step = (j - 1) * 255.0 / (numColors - 1);
        // Five colours give 0, 63, 127 and 191 when rising, and 255, 191, 127 and 63 when falling.
        const int x = static_cast<int>(rising ? step : 255.0 - step);   // truncates towards zero
        const BYTE level = static_cast<BYTE>(x);
        const COLORREF colour = (kind == palette::KindGrey || kind == palette::KindWhiteBlack)
            ? RGB(level, level, level)
            : RGB(255, level, 0);
        bands.band(colour);
    }
    // Entry 255 is set apart because its colour can differ: the red to yellow ramp ends in white,
    // the yellow to red one in black.
    bands.rest(rest, 254);
    table[255] = last;
}

} // namespace

void BuildRainbowTable(int numColors, int origin, int interval, std::span<COLORREF, 256> table)
{
    numColors = std::clamp(numColors, 0, 255);
    origin = std::clamp(origin, 0, 253);
    interval = std::clamp(interval, 0, 253);
    fillOrigin(table, origin, Black);

    if (numColors == 2 || origin >= 255) {
        BandWriter bands(table, origin, numColors, interval, true);
        bands.band(Black);
        bands.rest(White, 255);
        return;
    }

    // The tests drop hues as the count shrinks, while the calls stay in spectral order: 3 colours
    // are black, green, white; 4 add red, 5 blue, 6 yellow and 7 cyan.
    if (numColors <= 7) {
        BandWriter bands(table, origin, numColors, interval, true);
        bands.band(Black);
        if (numColors >= 5)
            bands.band(Blue);
        if (numColors == 7)
            bands.band(Cyan);
        if (numColors >= 3)
            bands.band(Green);
        if (numColors >= 6)
            bands.band(Yellow);
        if (numColors >= 4)
            bands.band(Red);
        bands.rest(White, 255);
        return;
    }

    BandWriter bands(table, origin, numColors, interval, false);
    bands.band(Black);
    // Seven colours are the fixed ones; the others are shades shared among the six transitions,
    // with the leftover going to the earliest. For 20 colours, 13 shades give q = 2 and r = 1, so
    // black to blue gets 3 and the others 2 each.
    const int q = (numColors - 7) / 6;
    const int r = (numColors - 7) % 6;
    for (int hue = 1; hue <= 6 && !bands.full(); ++hue) {
        const int steps = q + (hue <= 5 && r >= hue ? 1 : 0);
        for (int s = 1; s <= steps && !bands.full(); ++s) {
            // Dividing by steps + 1 keeps shades off both end colours: three steps give 63, 127
            // and 191.
            const BYTE x = static_cast<BYTE>((255 * s) / (steps + 1));
            const BYTE y = static_cast<BYTE>(255 - x);
            switch (hue) {
            case 1: bands.band(RGB(0, 0, x)); break;
            case 2: bands.band(RGB(0, x, 255)); break;
            case 3: bands.band(RGB(0, 255, y)); break;
            case 4: bands.band(RGB(x, 255, 0)); break;
            case 5: bands.band(RGB(255, y, 0)); break;
            default: bands.band(RGB(255, x, x)); break;
            }
        }
        switch (hue) {
        case 1: bands.band(Blue); break;
        case 2: bands.band(Cyan); break;
        case 3: bands.band(Green); break;
        case 4: bands.band(Yellow); break;
        case 5: bands.band(Red); break;
        default: break;
        }
    }
    bands.rest(White, 255);
}

void BuildColorTable(int kind, int numColors, int origin, int interval, std::span<COLORREF, 256> table)
{
    if (kind < palette::KindRainbow || kind > palette::KindYellowRed)
        return;
    numColors = std::clamp(numColors, 0, 255);
    origin = std::clamp(origin, 0, 253);
    interval = std::clamp(interval, 0, 253);

    switch (kind) {
    case palette::KindRainbow:
        BuildRainbowTable(numColors, origin, interval, table);
        break;
    case palette::KindRainbowReversed:
        BuildRainbowTable(numColors, origin, interval, table);
        // Swapping red and blue turns the hue order around to red, yellow, green, cyan, blue,
        // while black and white keep their places.
        for (COLORREF& c : table)
            c = RGB(GetBValue(c), GetGValue(c), GetRValue(c));
        break;
    default:
        buildRamp(kind, numColors, origin, interval, table);
        break;
    }
}
