#pragma once

// One point of a ray or a profile: x along the element axis and z in depth
// (0 at the part's surface, negative inside the part, positive in the delay
// line), millimetres. The straight probe leaves the third coordinate unset.
struct RayPoint
{
    float x = 0.0f;
    float z = 0.0f;
    float y = 0.0f;
};

static_assert(sizeof(RayPoint) == 12, "ray points are stored as three f32");
