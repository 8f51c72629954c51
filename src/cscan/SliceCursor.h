#pragma once

#include <cstdint>

// Where the C-scan views cut the volume: mode 0 the depth strip shows the
// column at y, 1 the top view shows the depth slice at depth, 2 off (both
// show minimum projections).
struct SliceCursor
{
    std::int16_t mode = 2;
    float x = 0.0f;
    float y = 0.0f;
    float depth = 0.0f;
};
