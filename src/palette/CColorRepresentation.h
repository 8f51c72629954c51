#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <array>
#include <cstdint>

namespace platform {
class BinaryReader;
class BinaryWriter;
} // namespace platform

// The colour-palette parameters of one inspection setup: a linear parameter
// set (MinDB/MaxDB are fractions of full-screen height, not dB; the names are
// those of the stored files and registry values), a DAC parameter set (dB
// relative to the DAC curve), the palette kind, the colour range of the
// distance image and two custom tables that replace the built table of their
// set while in use.
class CColorRepresentation
{
public:
    // Limits applied on load and by CopyClamped.
    static constexpr int MaxNumOfColors = 255;
    static constexpr int MaxOrigin = 253;
    static constexpr int MaxInterval = 253;
    static constexpr float LowestMinDB = 0.01f;
    static constexpr float HighestMaxDB = 1.3f;
    static constexpr float LowestMinDBDAC = -40.0f;
    static constexpr float HighestMaxDBDAC = 42.0f;
    static constexpr float LowestMinDistance = 0.0f;
    static constexpr float HighestMaxDistance = 10.0f;
    static constexpr int PaletteKindCount = 6;

    // Palette block: current version and its two sizes.
    static constexpr int16_t BlockVersion = 4;
    static constexpr int BlockSizePresent = 2130;
    static constexpr int BlockSizeAbsent = 14;

    CColorRepresentation() = default;
    virtual ~CColorRepresentation() = default;
    CColorRepresentation(const CColorRepresentation&) = default;
    CColorRepresentation& operator=(const CColorRepresentation&) = default;

    // Every field as it is, both custom tables included. Null changes nothing.
    virtual void Copy(const CColorRepresentation* source);
    // Every field within the limits above; a kind outside 0..5 is not taken;
    // custom flags, counts and tables as they are. Null changes nothing.
    void CopyClamped(const CColorRepresentation* source);

    // The thirteen registry values under HKEY_CURRENT_USER\subKey (the custom
    // tables are not kept in the registry). Save writes nothing and returns
    // false when the key cannot be created; load returns false when the key
    // cannot be opened. A missing or unreadable value leaves its field as it
    // is.
    bool SaveToRegistry(const QString& subKey) const;
    bool LoadFromRegistry(const QString& subKey);

    // Appends the palette block (version 4) at the writer's position: the
    // parameters are present only for setups of submode 4 or 5.
    void WriteToStream(platform::BinaryWriter& file, int submode) const;
    // Reads a palette block of version 1 to 4 (a later version is read as
    // version 4 and skipped to its stored end). Returns 1; returns 0 when
    // the block is short or its end position points back into it, and then
    // leaves every field as it was.
    int ReadFromStream(platform::BinaryReader& file);

    // Fields in declared order.
    int32_t NumOfColors = 255;
    int32_t OriginColor = 1;
    int32_t Interval = 1;
    float MinDB = 0.01f;
    float MaxDB = 1.3f;
    int32_t NumOfColorsDAC = 255;
    int32_t OriginColorDAC = 1;
    int32_t IntervalDAC = 1;
    float MinDBDAC = -40.0f;
    float MaxDBDAC = 42.0f;
    float MinDistanceDeltaX = 0.0f;
    float MaxDistanceDeltaX = 5.0f;
    int32_t ColorPaletteNum = 0;
    int32_t UseCustomColorsDAC = 0;
    int32_t UseCustomColors = 0;
    int32_t NumOfCustomColorsDAC = 255;
    int32_t NumOfCustomColors = 255;
    std::array<COLORREF, 256> CustomColorsDAC{};
    std::array<COLORREF, 256> CustomColors{};
};

namespace palette {

// The one-sided limits of the palette parameters. A value that is not a
// number (a damaged file) gives the limit.
int32_t limitNumOfColors(int64_t n);
int32_t limitOrigin(int64_t v);     // origins and intervals
float atLeast(float v, float lowest);
float atMost(float v, float highest);
bool isPaletteKind(int64_t kind);

} // namespace palette
