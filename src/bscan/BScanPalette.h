#pragma once

#include "palette/BuildColorTable.h"

#include <array>
#include <cstdint>

class CColorRepresentation;

namespace bscan {

// Colour indices of the KRT picture.
constexpr int StrongestColor = 0;
constexpr int ZeroAmplitudeColor = 252;
constexpr int BelowThresholdColor = 253;
constexpr int BlackColor = 254;
constexpr int NoDataColor = 255;

// The 256-entry colour table of a B-scan picture and its colour threshold.
// Entries are RGBQUAD read as a little-endian 32-bit word: 0x00RRGGBB
// (blue in the low byte), which is also a QRgb once the alpha is set.
// Entries 0..252 carry the palette, 253 colours pixels below the threshold,
// 254 is black and 255 (no data) white.
class BScanPalette
{
public:
    using Table = std::array<std::uint32_t, 256>;

    BScanPalette();

    // A type outside 0..5 changes nothing and returns false. With the custom
    // flag set the setup's custom table is used instead of the builder's.
    bool SetPalette(int type, int colours, int origin, int interval, const CColorRepresentation* colors);
    // Entries 0..252 from the custom table of the active set; nothing
    // without a colour representation.
    void ApplyCustomPalette(const CColorRepresentation* colors);
    // Stores the flag and rebuilds the table from the set it selects.
    void SetDacNormalized(bool on, const CColorRepresentation* colors);
    // The end is the first entry after index with another colour, at most
    // 253; an index of 253 or more is its own end.
    void SetColorThreshold(int index);

    void SetUseCustom(bool on) { m_useCustom = on; }
    bool UseCustom() const { return m_useCustom; }
    bool DacNormalized() const { return m_dacNormalized; }
    int Type() const { return m_type; }
    int ThresholdIndex() const { return m_thresholdIndex; }
    int ThresholdEnd() const { return m_thresholdEnd; }
    const Table& Entries() const { return m_table; }

    // 0x00RRGGBB of a COLORREF (0x00BBGGRR).
    static std::uint32_t FromColorRef(COLORREF c);

private:
    void setFixedEntries(bool custom);

    Table m_table{};
    int m_type = 0;
    bool m_useCustom = false;
    bool m_dacNormalized = false;
    int m_thresholdIndex = BelowThresholdColor;
    int m_thresholdEnd = BelowThresholdColor;
};

} // namespace bscan
