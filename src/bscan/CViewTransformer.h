#pragma once

#include <cstdint>

// Maps physical coordinates (millimetres or inches) to pixels of a view and
// back. The owner fills the fields whenever its view's geometry changes.
// An empty view (pixels <= 1 or a size of 0) maps everything onto the
// origin and every pixel onto 0 instead of dividing by zero.
class CViewTransformer
{
public:
    virtual ~CViewTransformer() = default;

    float sizeX = 1.0f;
    float sizeY = 1.0f;
    std::int16_t pixelsX = 2;
    std::int16_t pixelsY = 2;
    std::int16_t offX = 0;
    std::int16_t offY = 0;
    std::int16_t signX = 1;
    std::int16_t signY = 1;
    std::int16_t originX = 0;
    std::int16_t originY = 0;

    int PhysToPixelX(float v) const;
    int PhysToPixelY(float v) const;
    float PixelToPhysY(int p) const;
};
