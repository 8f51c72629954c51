#pragma once

#include "report/CScanInfo.h"

#include <cstdint>
#include <vector>

namespace bscan {

// What a B-scan file and the view block of a C-scan file keep of the image
// control besides its sample buffers: palette, zoom and scroll, the marked
// shot, the display flags and the colour threshold.
struct BScanViewState
{
    static constexpr int MaxPaletteType = 5;
    static constexpr float MinZoom = 1.0f;
    static constexpr float MaxZoom = 4.0f;
    static constexpr std::int16_t NoThreshold = 253;   // palette index
    static constexpr std::int16_t MaxLegFilter = 6;
    static constexpr int MaxSnapshots = 10;

    std::int16_t paletteType = 0;        // 0 ... MaxPaletteType
    float zoom = 1.0f;
    std::int32_t scrollX = 0;            // pixels of the zoomed image
    std::int32_t scrollY = 0;
    std::int32_t markerShown = 0;        // the selected shot stays marked
    std::int16_t selectedShot = -1;      // -1 none
    std::int32_t dacNormalized = 0;
    std::int32_t flank = 0;              // flank flag of the last loaded file
    std::int16_t thresholdEnd = NoThreshold;
    std::int16_t thresholdIndex = NoThreshold;
    std::int16_t legFilter = 0;          // 0 all legs, n only leg n
    std::int32_t viewValue = 0;          // carried from file to file
    std::int32_t staticImage = 0;        // no frames feed the image
    std::vector<CScanInfo> snapshots;    // at most MaxSnapshots
};

} // namespace bscan
