/*
 * Fills the 256-entry colour table of a B-scan picture and finds the colour run that serves as its
 * threshold. SetPalette is the central path: the constructor goes through it, and so does
 * SetDacNormalized once it has a colour representation. Entries 0..252 come from the builder or,
 * with the custom flag set, from the setup's table. The fixed entries depend on the stored type,
 * so the type is set before they are written. SetColorThreshold compares table entries, so its
 * result belongs to the palette loaded when it is called.
 */
#include "bscan/BScanPalette.h"

#include "palette/CColorRepresentation.h"

#include <algorithm>

namespace bscan {

namespace {

constexpr std::uint32_t rgb(unsigned r, unsigned g, unsigned b)
{
    return (r << 16) | (g << 8) | b;
}

} // namespace

BScanPalette::BScanPalette()
{
    SetPalette(0, 255, 1, 1, nullptr);
}

std::uint32_t BScanPalette::FromColorRef(COLORREF c)
{
    // Red sits in the low byte of a COLORREF, so 0x000000FF comes out as 0x00FF0000.
    const unsigned r = c & 0xFF;
    const unsigned g = (c >> 8) & 0xFF;
    const unsigned b = (c >> 16) & 0xFF;
    return rgb(r, g, b);
}

void BScanPalette::setFixedEntries(bool custom)
{
    std::uint32_t marker = rgb(224, 224, 224);
    if (custom || m_type == palette::KindGrey || m_type == palette::KindWhiteBlack)
        marker = rgb(255, 224, 224);
    else if (m_type == palette::KindRedYellow || m_type == palette::KindYellowRed)
        marker = rgb(255, 255, 0);
    m_table[BelowThresholdColor] = marker;
    m_table[BlackColor] = rgb(0, 0, 0);
    m_table[NoDataColor] = rgb(255, 255, 255);
}

bool BScanPalette::SetPalette(int type, int colours, int origin, int interval, const CColorRepresentation* colors)
{
    if (type < 0 || type > 5)
        return false;
    m_type = type;
    if (m_useCustom) {
        ApplyCustomPalette(colors);
        return true;
    }
    palette::ColorTable built{};
    BuildColorTable(type, colours, origin, interval, built);
    for (int i = 0; i <= ZeroAmplitudeColor; ++i)
        m_table[i] = FromColorRef(built[i]);
    setFixedEntries(false);
    return true;
}

void BScanPalette::ApplyCustomPalette(const CColorRepresentation* colors)
{
    if (!colors)
        return;
    const auto& custom = m_dacNormalized ? colors->CustomColorsDAC : colors->CustomColors;
    for (int i = 0; i <= ZeroAmplitudeColor; ++i)
        m_table[i] = FromColorRef(custom[i]);
    setFixedEntries(true);
}

void BScanPalette::SetDacNormalized(bool on, const CColorRepresentation* colors)
{
    // Stored even without colours, so that a later ApplyCustomPalette reads the matching custom
    // table.
    m_dacNormalized = on;
    if (!colors)
        return;
    if (on)
        SetPalette(m_type, colors->NumOfColorsDAC, colors->OriginColorDAC, colors->IntervalDAC, colors);
    else
        SetPalette(m_type, colors->NumOfColors, colors->OriginColor, colors->Interval, colors);
}

void BScanPalette::SetColorThreshold(int index)
{
    // An index below 0 would read before the table; 0 is the nearest.
    index = std::clamp(index, 0, 32767);
    m_thresholdIndex = index;
    int j = index;
    if (index < BelowThresholdColor) {
        // If entries 10..14 share a colour and 15 differs, index 10 gives an end of 15.
        while (j < BelowThresholdColor && m_table[j] == m_table[index])
            ++j;
    }
    m_thresholdEnd = j;
}

} // namespace bscan
