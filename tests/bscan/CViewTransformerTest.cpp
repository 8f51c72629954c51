/*
 * Checks the conversion between millimetres and pixels on both axes, including sign, offset and
 * views with no extent.
 */
#include "bscan/CViewTransformer.h"

#include <gtest/gtest.h>

TEST(CViewTransformer, RoundsHalfAwayFromZeroInSinglePrecision)
{
    // 401 pixels make 400 intervals over 100 mm, so 4 pixels per mm: 0.125 mm is exactly half a
    // pixel and goes to 1, -0.125 to -1, before the offset 10 is added.
    CViewTransformer t;
    t.sizeX = 100.0f;
    t.pixelsX = 401;
    t.offX = 10;
    struct Case { float v; int px; } cases[] = {
        {0.0f, 10}, {100.0f, 410}, {0.124f, 10}, {0.125f, 11}, {-0.125f, 9}, {-0.124f, 10},
    };
    for (auto c : cases)
        EXPECT_EQ(t.PhysToPixelX(c.v), c.px) << c.v;

    t.signX = -1;
    t.originX = 5;
    EXPECT_EQ(t.PhysToPixelX(0.125f), -1 + 5 + 10);
}

TEST(CViewTransformer, DepthAxisPointsDownAndInverts)
{
    CViewTransformer t;
    t.sizeY = 50.0f;
    t.pixelsY = 201;
    t.signY = -1;
    EXPECT_EQ(t.PhysToPixelY(25.0f), -100);
    EXPECT_FLOAT_EQ(t.PixelToPhysY(-100), 25.0f);
    t.offY = 18;
    EXPECT_EQ(t.PhysToPixelY(-10.0f), 58);
    EXPECT_FLOAT_EQ(t.PixelToPhysY(58), -10.0f);
}

TEST(CViewTransformer, EmptyViewMapsOntoOriginWithoutDividingByZero)
{
    CViewTransformer t;
    t.offX = 7;
    t.offY = 3;
    // A single pixel has no interval to scale by, so it counts as empty just like a zero size.
    for (auto [pixels, size] : {std::pair<int, float>{1, 10.0f}, {0, 10.0f}, {100, 0.0f}, {-5, 10.0f}}) {
        t.pixelsX = t.pixelsY = static_cast<std::int16_t>(pixels);
        t.sizeX = t.sizeY = size;
        EXPECT_EQ(t.PhysToPixelX(3.0f), 7);
        EXPECT_EQ(t.PhysToPixelY(3.0f), 3);
        EXPECT_EQ(t.PixelToPhysY(40), 0.0f);
    }
}
