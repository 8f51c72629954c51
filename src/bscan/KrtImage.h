#pragma once

#include "bscan/KrtRayTables.h"

#include <cstdint>
#include <span>
#include <vector>

namespace bscan {

// Amplitude scaling of one frame.
struct ResampleParams
{
    bool rf = false;                       // RF display: a sample counts as 2 |s|
    bool dacNormalized = false;
    std::span<const std::int16_t> dac;     // the ray's DAC curve (400 points)
    float minDB = 0.01f;
    float maxDB = 1.3f;
    float minDBDAC = -40.0f;
    float maxDBDAC = 42.0f;
};

// Value of each path pixel (0 .. 32000, 664 the top of the palette) from
// a shot's samples through its sample map.
std::vector<std::int16_t> ResampleShot(std::span<const std::int16_t> samples, const std::vector<std::int32_t>& map,
                                       const ResampleParams& p);

// Colour index of a value: 0 at 664 and above, 252 at 0.
int ValueToColor(int v);

struct ComposeParams
{
    bool paintFill = false;   // fill entries show their neighbour's value
    int legFilter = 0;        // 0: every leg
    int thresholdEnd = 253;
    int column0 = 0, columnEnd = 0;  // visible columns [column0, columnEnd)
    int row0 = 0, rowEnd = 0;        // visible data rows [row0, rowEnd)
};

// Writes the colour image and the shot map (data rows x row stride bytes)
// for the visible region. values[i] is empty for a shot without values.
void ComposeImage(const PixelEntryTable& table, const std::vector<std::vector<std::int16_t>>& values,
                  const ComposeParams& p, std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap);

} // namespace bscan
