/*
 * Checks how the picture's geometry is derived: first the lateral extent from the rays, then a
 * width whose matching height has room for the depth, and from that the surface row, the zero
 * column and the data rows. One test passes the result on to the transformer to confirm that both
 * agree on pixel positions. Tick spacing is tested separately, from plain numbers.
 */
#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "setup/RayRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace bscan;

namespace {

RayRecord rayThrough(std::vector<float> xs)
{
    RayRecord r;
    for (float x : xs)
        r.points.push_back({x, -1.0f, 0.0f});
    return r;
}

RayLookup lookup(const std::vector<RayRecord>& rays)
{
    // The lambda holds a reference, so the vector must outlive the lookup.
    return [&rays](int i) -> const RayRecord* {
        return i >= 0 && i < static_cast<int>(rays.size()) ? &rays[i] : nullptr;
    };
}

} // namespace

TEST(KrtGeometry, LateralExtentSkipsElementPointInvalidAndMissingRays)
{
    std::vector<RayRecord> rays{rayThrough({-99.0f, -30.0f, -2.0f}), rayThrough({99.0f, 10.0f}),
                                rayThrough({0.0f, 60.0f})};
    rays[2].invalid = 1;
    auto e = ComputeLateralExtent(lookup(rays), 5); // shots 3 and 4 have no ray
    EXPECT_DOUBLE_EQ(e.xmin, -30.0);
    EXPECT_DOUBLE_EQ(e.xmax, 15.0);

    std::vector<RayRecord> small{rayThrough({0.0f, -1.0f, -4.0f})};
    // The points span only 3 mm, so this is the minimum width of 10.
    e = ComputeLateralExtent(lookup(small), 1);
    EXPECT_DOUBLE_EQ(e.xmax - e.xmin, 10.0);
}

TEST(KrtGeometry, DepthFitWidensInMillimetreStepsAndPlacesSurfaceAndZero)
{
    const LateralExtent e{-30.0, 15.0};
    auto g = ComputeKrtGeometry(773, 343, e, 50.0, false);
    ASSERT_TRUE(g.valid);
    // The width grows from 45 mm in steps of 1. At 127 the height less 40 rows' share is 49.8 mm,
    // too little for 50; at 128 it is 50.2.
    EXPECT_DOUBLE_EQ(g.worldWidth, 128.0);
    EXPECT_NEAR(g.worldHeight, 56.797, 0.001);
    EXPECT_EQ(g.surfaceRow, 18); // 10.49 raised to 18
    EXPECT_EQ(g.columnOfZero, 432);
    EXPECT_EQ(g.signX, 1);
    // Rows are longer than the 773 pixels, so offsets into the data must use the stride, not the
    // width.
    EXPECT_EQ(g.rowStride, 776);
    EXPECT_EQ(g.dataRows, 302); // R(343 x 50 / 56.797)

    auto f = ComputeKrtGeometry(773, 343, e, 50.0, true);
    // Flipping mirrors the column: 341 + 432 = 773.
    EXPECT_EQ(f.columnOfZero, 341);
    EXPECT_EQ(f.signX, -1);

    CViewTransformer t;
    ApplyToTransformer(g, 773, 343, t);
    EXPECT_EQ(t.PhysToPixelX(0.0f), 432);
    EXPECT_EQ(t.PhysToPixelY(0.0f), 18);
    EXPECT_EQ(t.PhysToPixelY(-50.0f), 18 + 301); // rows use H - 1, the row count H
}

TEST(KrtGeometry, ShallowPartNeedsNoFitAndKeepsCentredSurface)
{
    auto g = ComputeKrtGeometry(400, 300, {-10.0, 10.0}, 5.0, false);
    ASSERT_TRUE(g.valid);
    EXPECT_DOUBLE_EQ(g.worldWidth, 20.0);
    // (15 - 5) x 0.5 x 299 / 15 = 99.67
    EXPECT_EQ(g.surfaceRow, 100);
    EXPECT_EQ(g.columnOfZero, 400 - 200);
}

TEST(KrtGeometry, SmallOrEmptyPicturesAndBadDepthsGiveNoGeometry)
{
    const LateralExtent e{-10.0, 10.0};
    // With 40 rows kept free, a height of 40 leaves none for depth, and no width could fix that.
    for (auto [w, h] : {std::pair{0, 343}, {773, 0}, {1, 343}, {773, 40}, {-5, -5}})
        EXPECT_FALSE(ComputeKrtGeometry(w, h, e, 50.0, false).valid) << w << "x" << h;
    EXPECT_FALSE(ComputeKrtGeometry(773, 343, e, std::nan(""), false).valid);
    EXPECT_FALSE(ComputeKrtGeometry(773, 343, e, 1e300, false).valid);
    // A large but finite depth ends without a million-step loop and still fits.
    auto g = ComputeKrtGeometry(773, 343, e, 20000.0, false);
    ASSERT_TRUE(g.valid);
    // Together these two checks pin the width: it holds the depth, and 1 mm less would not.
    EXPECT_GE(g.worldHeight, g.worldHeight * 40.0 / 343 + 20000.0);
    EXPECT_LT((g.worldWidth - 1.0) * 343 / 773 * (1.0 - 40.0 / 343), 20000.0);
}

TEST(KrtGeometry, TickStepFollowsUnitTable)
{
    // With z = 1, D is the length covered by 80 pixels, 80 x S / w, and the step is the next table
    // value not below it. The table depends on S: for 60 it starts at 10, while for 5 a step of 1
    // is allowed.
    struct Case { double S, z; int w; bool inch; double step; } cases[] = {
        {60.0, 1.0, 773, false, 10.0},   // D = 6.21, rounded up to the smallest
        {200.0, 1.0, 773, false, 30.0},  // D = 20.7
        {20.0, 1.0, 100, false, 20.0},   // D = 16 -> 20
        {5.0, 1.0, 773, false, 1.0},
        {5.0, 1.0, 40, false, 10.0},
        {0.4, 1.0, 773, true, 0.05},
        {0.8, 1.0, 100, true, 0.7},      // D = 0.64
        {3.0, 1.0, 100, true, 2.4},
        {8.0, 1.0, 100, true, 7.0},      // D = 6.4
        {60.0, 2.0, 773, false, 10.0},
    };
    for (auto c : cases)
        EXPECT_NEAR(TickStep(c.S, c.z, c.w, c.inch), c.step, 1e-9) << c.S << " " << c.w;
    // Zero means no usable step, so a loop advancing by it would never end.
    EXPECT_EQ(TickStep(60.0, 1.0, 0, false), 0.0);
    EXPECT_EQ(TickStep(60.0, 0.0, 773, false), 0.0);
}
