/*
 * Converts between physical coordinates and view pixels with one linear scale per axis, plus a
 * sign, an origin and an offset.
 */
#include "bscan/CViewTransformer.h"

#include <cmath>

namespace {

// R((pixels - 1) x v / size) in single precision, half away from zero.
int scaled(int pixels, float size, float v)
{
    if (pixels <= 1 || size == 0.0f || !std::isfinite(size))
        return 0;
    // With 101 pixels over a size of 50, v = 10 gives 20.
    const float q = static_cast<float>(pixels - 1) * v / size;
    if (!std::isfinite(q))
        return 0;
    const float r = std::round(q);
    // Casting a float beyond the int range is undefined; this limit also leaves room for the
    // 16-bit origin and offset.
    if (r > 2.0e9f)
        return 2000000000;
    if (r < -2.0e9f)
        return -2000000000;
    return static_cast<int>(r);
}

} // namespace

int CViewTransformer::PhysToPixelX(float v) const
{
    return signX * scaled(pixelsX, sizeX, v) + originX + offX;
}

int CViewTransformer::PhysToPixelY(float v) const
{
    return signY * scaled(pixelsY, sizeY, v) + originY + offY;
}

float CViewTransformer::PixelToPhysY(int p) const
{
    if (pixelsY <= 1 || sizeY == 0.0f)
        return 0.0f;
    const int d = (p - originY - offY) * signY;
    return static_cast<float>(d) * sizeY / static_cast<float>(pixelsY - 1);
}
