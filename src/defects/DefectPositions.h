#pragma once

#include "cscan/ScanVolume.h"

namespace defects {

// Positions of cell edges in the setup's unit, for a box's start (its near
// edge) and end (the far edge of its last cell). Length and width count
// from the volume's own origin 0; the view's scroll positions move no cell,
// so a defect reads the same however the view is scrolled.
inline float LengthPosition(const ScanVolume& volume, int index)
{
    return static_cast<float>(index) * volume.stepX;
}

inline float WidthPosition(const ScanVolume& volume, int index)
{
    return static_cast<float>(index) * volume.stepY;
}

inline float DepthPosition(const ScanVolume& volume, int index)
{
    return static_cast<float>(index) * volume.stepDepth + volume.originDepth;
}

} // namespace defects
