#pragma once

#include "setup/CPulrecParam.h"

#include <array>
#include <cstdint>

struct DefectRecord;
struct ScanVolume;

// The box editor's arithmetic, free of widgets: the six parameters that
// show a defect's box in the setup's unit, their limits, and the cell
// indices that a changed value gives.
//
// Positions: length = index x length step; width = index x width step
// (widths count from the volume's own origin, 0); depth = index x depth
// step + depth origin. Ends are exclusive, as in the defect record.
namespace defectsui {

enum BoxParam : int {
    StartLength = 0, EndLength, StartWidth, EndWidth, StartDepth, EndDepth, BoxParamCount
};

struct BoxIndices
{
    std::int16_t lengthStart = 0, lengthEnd = 0;
    std::int16_t widthStart = 0, widthEnd = 0;
    std::int16_t depthStart = 0, depthEnd = 0;

    static BoxIndices Of(const DefectRecord& r);
    void WriteTo(DefectRecord& r) const;
    bool operator==(const BoxIndices&) const = default;
};

using BoxParams = std::array<CPulrecParam, BoxParamCount>;

// The six definitions: names "StartLength" .. "EndDepth", labels 613, 614,
// 611, 612, 609, 610; steps 0.1 .. 100 mm starting at 5 mm, or 0.001 .. 5 in
// starting at 0.1 in. Their first limits are the axis's own range, which
// ApplyBoxLimits narrows.
void BuildBoxParams(BoxParams& params, const ScanVolume& volume, bool inch);

// The position of a box index in the setup's unit.
float BoxValue(const ScanVolume& volume, int param, const BoxIndices& box);

// Loads the six values of the box without notifying anyone but the bound
// controls.
void LoadBoxValues(BoxParams& params, const ScanVolume& volume, const BoxIndices& box);

// Each start at most its end less the smallest step, each end at least its
// start plus the smallest step and at most the axis's end, in the order
// StartLength, EndLength, StartWidth, ... so that a start clamped first
// moves its end's minimum. A value beyond a new limit is set to it.
void ApplyBoxLimits(BoxParams& params, const ScanVolume& volume);

// The cell index a value of parameter `param` gives: starts round down, ends
// up, so the box covers every cell the shown values touch. Every index is
// kept inside the volume (a start in 0..count - 1, an end in 0..count), so a
// value at an extent that is no whole number of steps, or a float error,
// never places the box outside the scan. False (box unchanged) for an
// index outside 0..5.
bool IndexFromValue(const ScanVolume& volume, int param, float value, BoxIndices& box);

} // namespace defectsui
