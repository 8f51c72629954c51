/*
 * Checks the steps from samples to colour image, first singly on small inputs, then as a chain.
 * ResampleShot reduces a shot's samples to one value per path pixel, PixelEntryTable lists the
 * shots and path pixels that cover an image pixel, and ComposeImage picks the value whose colour
 * is shown. The last test starts from ray points, and there the transformer has to be set up
 * before any path is traced.
 */
#include "bscan/KrtImage.h"

#include <gtest/gtest.h>

using namespace bscan;

namespace {
std::vector<std::int32_t> identityMap(int n)
{
    // A map entry is the last sample of its pixel's run, so entry i = i gives each pixel one
    // sample and keeps peak hold out of the result.
    std::vector<std::int32_t> m(n);
    for (int i = 0; i < n; ++i)
        m[i] = i;
    return m;
}
} // namespace

TEST(KrtImage, ValuesAndColoursAtTheLimits)
{
    // The colours lie on a line from 252 at value 0 to 0 at value 664 and stay 0 beyond it: 515
    // gives 252 * 149 / 664 = 56.5, rounded to 57.
    struct Case { int v, colour; } cases[] = {{664, 0}, {0, 252}, {5000, 0}, {515, 57}};
    for (auto c : cases)
        EXPECT_EQ(ValueToColor(c.v), c.colour) << c.v;

    ResampleParams p; // defaults 0.01 .. 1.3
    // The default limits scale by 1.3 / 1.29, so 511 becomes 514.96 and rounds to 515, and 659
    // becomes 664. The negative sample is clamped to 0.
    std::vector<std::int16_t> s{511, 659, 0, -5};
    EXPECT_EQ(ResampleShot(s, identityMap(4), p), (std::vector<std::int16_t>{515, 664, 0, 0}));

    p.rf = true;
    p.maxDB = 1.31f; // unit scale: the value is the sample's
    // RF doubles the magnitude, so -300 counts as 600 instead of being clamped to 0.
    std::vector<std::int16_t> rf{-300};
    EXPECT_EQ(ResampleShot(rf, {0}, p)[0], 600);
}

TEST(KrtImage, DacNormalisedScaleAndItsEdges)
{
    std::vector<std::int16_t> dac(400, 100);
    // A curve value of 0 must give 0 rather than a division by it; where sample and curve are both
    // 100 the value is 324.
    dac[2] = 0;
    ResampleParams p;
    p.dacNormalized = true;
    p.dac = dac;
    std::vector<std::int16_t> s{100, 0, 100, -20};
    EXPECT_EQ(ResampleShot(s, identityMap(4), p), (std::vector<std::int16_t>{324, 0, 0, 0}));
    p.dac = {};
    EXPECT_EQ(ResampleShot(s, identityMap(4), p), (std::vector<std::int16_t>{0, 0, 0, 0}));
}

TEST(KrtImage, PeakHoldOverEachPixelsRun)
{
    ResampleParams p;
    p.maxDB = 1.31f;
    // Each run starts after the previous one's end: pixel 1 covers samples 3 to 5 and holds 7, and
    // pixel 2 starts after that 7, so it stays 0.
    std::vector<std::int16_t> s{1, 9, 2, 3, 4, 7, 0, 0, 0, 8};
    EXPECT_EQ(ResampleShot(s, {2, 5, 7, 9}, p), (std::vector<std::int16_t>{9, 7, 0, 8}));
}

TEST(KrtImage, ComposePicksStrongestShotHonoursFillLegAndThreshold)
{
    PixelEntryTable t(4, 2);
    t.Set(0, 0, {{0, 0, 0, 1}, {1, 0, 0, 1}});  // two rays cross
    t.Set(1, 0, {{0, 1, 1, 1}});                // fill only
    t.Set(2, 0, {{1, 1, 0, 2}});                // leg 2
    t.Set(3, 0, {{0, 2, 0, 1}});                // weak echo
    // Indexed by shot, then by path pixel. Image pixel 0 compares 100 of shot 0 with 664 of shot
    // 1, and pixel 2 reads 332, half of 664 and so colour 126.
    std::vector<std::vector<std::int16_t>> values{{100, 664, 10}, {664, 332}};
    ComposeParams p;
    p.columnEnd = 4;
    p.rowEnd = 2;
    std::vector<std::uint8_t> image, shots;
    ComposeImage(t, values, p, image, shots);
    EXPECT_EQ(image[0], 0);
    EXPECT_EQ(shots[0], 1);
    EXPECT_EQ(image[1], 255); // fill shows white without painting
    EXPECT_EQ(image[2], 126);
    EXPECT_EQ(image[3], ValueToColor(10));
    EXPECT_EQ(image[4], 255); // no entries
    EXPECT_EQ(shots[4], 255);

    p.paintFill = true;
    p.legFilter = 1;
    // Value 10 has colour 248, which is past 200 and becomes 253, still distinct from the 255 of a
    // pixel without data.
    p.thresholdEnd = 200;
    ComposeImage(t, values, p, image, shots);
    EXPECT_EQ(image[1], 0);
    EXPECT_EQ(image[2], 255); // leg 2 filtered out
    EXPECT_EQ(image[3], 253); // weaker than the threshold
}

TEST(KrtImage, NullFrameShowsZeroColourAlongEveryRay)
{
    std::vector<std::int16_t> zeros(100, 0);
    std::vector<std::vector<std::int16_t>> values;
    std::vector<std::vector<RayPixel>> paths(2);
    for (int shot = 0; shot < 2; ++shot) {
        for (int r = 0; r < 4; ++r)
            paths[shot].push_back({shot * 4 + 1, r, 1});
        values.push_back(ResampleShot(zeros, BuildSampleMap(4, 100), ResampleParams{}));
    }
    const PixelEntryTable t = TracePixelEntries(8, 4, paths, nullptr, {});
    ComposeParams p;
    p.columnEnd = 8;
    p.rowEnd = 4;
    std::vector<std::uint8_t> image, shots;
    ComposeImage(t, values, p, image, shots);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(image[r * 8 + 1], 252);
        EXPECT_EQ(image[r * 8 + 5], 252);
        EXPECT_EQ(image[r * 8 + 3], 255);
    }
}

#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "setup/RayRecord.h"

#include <cmath>

TEST(KrtImage, SectorLightsThePixelWhereTheTransformerPutsTheDepth)
{
    // 64 rays from one entry point, -32 .. 31 degrees, 40 mm deep; ray 32 is vertical.
    std::vector<RayRecord> rays(64);
    for (int i = 0; i < 64; ++i) {
        const double a = (i - 32) * 3.14159265358979 / 180.0;
        rays[i].points = {{0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::tan(a)), -40, 0}};
    }
    RayLookup lookup = [&](int i) -> const RayRecord* { return i >= 0 && i < 64 ? &rays[i] : nullptr; };
    const int W = 773, H = 343;
    const auto g = ComputeKrtGeometry(W, H, ComputeLateralExtent(lookup, 64), 50.0, false);
    ASSERT_TRUE(g.valid);
    CViewTransformer t;
    ApplyToTransformer(g, W, H, t);
    PathGeometry pg{&t, W, H, g.worldWidth, g.worldHeight, g.surfaceRow};
    std::vector<std::vector<RayPixel>> paths;
    for (int i = 0; i < 64; ++i)
        paths.push_back(TraceRayPath(&rays[i], pg));
    PixelEntryTable table = TracePixelEntries(g.rowStride, g.dataRows, paths, lookup, {W, g.worldWidth, false, false});
    FillHoles(table);
    FillHoles(table);

    // 400 samples spread over the 40 mm path: sample 200 sits at 20 mm.
    std::vector<std::int16_t> quiet(400, 0), echo(400, 0);
    // 600 scales to 605 and colour 22, well under the limit of 100 used in the search below;
    // silence is 252.
    echo[200] = 600;
    std::vector<std::vector<std::int16_t>> values;
    for (int i = 0; i < 64; ++i)
        values.push_back(ResampleShot(i == 32 ? echo : quiet, BuildSampleMap(static_cast<int>(paths[i].size()), 400), {}));
    ComposeParams p;
    p.columnEnd = W;
    p.rowEnd = g.dataRows;
    std::vector<std::uint8_t> image, shots;
    ComposeImage(table, values, p, image, shots);

    const int col = t.PhysToPixelX(0.0f);
    // The image starts at the surface, while the transformer counts rows from the top of the
    // picture.
    const int row = t.PhysToPixelY(-20.0f) - g.surfaceRow;
    int bestRow = -1;
    for (int r = 0; r < g.dataRows; ++r)
        if (image[static_cast<std::size_t>(r) * g.rowStride + col] < 100)
            bestRow = r;
    ASSERT_GE(bestRow, 0);
    EXPECT_LE(std::abs(bestRow - row), 1);
    EXPECT_EQ(shots[static_cast<std::size_t>(bestRow) * g.rowStride + col], 32);
    EXPECT_EQ(image[static_cast<std::size_t>(row + 40) * g.rowStride + col], 252); // quiet along the ray
}
