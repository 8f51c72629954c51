#pragma once

#include "cscan/SliceCursor.h"
#include "defects/DefectRecord.h"

#include <QString>

#include <array>
#include <cstdint>

namespace cscan {

// One of the view's six markers: the enabled flag and its value.
struct ScanMarker
{
    std::int32_t enabled = 0;
    float value = 0.0f;
};

// What the C-scan view keeps of a scan beside the volume: what a C-scan
// file stores of the view and what a load gives back to it.
struct ScanViewState
{
    static constexpr int MarkerCount = 6;
    static constexpr int NoThreshold = 253;

    // The scan date as set at START ("7-Dec-2024 09:05").
    QString scanDate;
    // 0 when an encoder name is stored (the acquisition page always stores one).
    std::int16_t noEncoderName = 0;
    QString encoderName;
    // Shots evaluated per frame: the shot table's count.
    std::int16_t shots = 0;
    std::int32_t flipped = 0;
    // Gate A at START.
    float gateAStart = 0.0f;
    float gateAWidth = 0.0f;
    std::int16_t gateAThreshold = 0;

    // The extras (stored by the post-processing page only).
    float recordedGain = 0.0f;
    std::int32_t cursorX = -1;   // image pixels, -1 none
    std::int32_t cursorY = -1;
    std::int32_t cursorPlaced = 0;
    std::array<ScanMarker, MarkerCount> markers{};
    float depthWindowStart = 0.0f;
    float depthWindowEnd = 0.0f;
    SliceCursor slice;
    // 1 when the view was not fitted to the screen; the post-processing page
    // applies it after a load.
    std::int32_t proportional = 0;
    DefectList defects;

    // Not stored here: the view's colour threshold, 253 after a load.
    int colorThreshold = NoThreshold;
};

} // namespace cscan
