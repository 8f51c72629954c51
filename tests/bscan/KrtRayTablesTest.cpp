#include "bscan/CViewTransformer.h"
#include "bscan/KrtRayTables.h"
#include "setup/RayRecord.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace bscan;

namespace {

// 1 px per mm both ways, x = 0 at column 50, surface at row 10.
struct Fixture
{
    CViewTransformer t;
    PathGeometry g;
    Fixture()
    {
        t.sizeX = t.sizeY = 100.0f;
        t.pixelsX = t.pixelsY = 101;
        t.offX = 50;
        t.offY = 10;
        t.signY = -1;
        g.transformer = &t;
        g.W = g.H = 101;
        g.worldWidth = g.worldHeight = 100.0;
        g.surfaceRow = 10;
    }
};

RayRecord ray(std::initializer_list<RayPoint> pts)
{
    RayRecord r;
    r.points = pts;
    return r;
}

} // namespace

TEST(KrtRayTables, TracesLegsDownwardAndNumbersThem)
{
    Fixture f;
    const auto r1 = ray({{0, 5}, {0, 0}, {0, -10}, {4, -14}});
    auto path = TraceRayPath(&r1, f.g);
    ASSERT_EQ(path.size(), 10u + 8u);
    for (int k = 0; k < 10; ++k) {
        EXPECT_EQ(path[k].column, 50);
        EXPECT_EQ(path[k].row, k + 1);
        EXPECT_EQ(path[k].leg, 1);
    }
    EXPECT_EQ(path.back().column, 54);
    EXPECT_EQ(path.back().row, 14);
    EXPECT_EQ(path.back().leg, 2);

    f.g.mirrored = true; // submode 5: x about point 0 of the first ray
    f.g.r0x = 6.0f;
    const auto r2 = ray({{0, 5}, {2, 0}, {2, -3}});
    EXPECT_EQ(TraceRayPath(&r2, f.g).front().column, 54);
}

TEST(KrtRayTables, ShortInvalidAndZeroLengthRays)
{
    Fixture f;
    const auto two = ray({{0, 5}, {0, 0}});
    EXPECT_TRUE(TraceRayPath(&two, f.g).empty());
    EXPECT_TRUE(TraceRayPath(nullptr, f.g).empty());
    auto bad = ray({{0, 5}, {0, 0}, {0, -10}});
    bad.invalid = 1;
    EXPECT_TRUE(TraceRayPath(&bad, f.g).empty());

    const auto z = ray({{0, 5}, {3, -2}, {3, -2}});
    auto zero = TraceRayPath(&z, f.g);
    ASSERT_EQ(zero.size(), 1u);
    EXPECT_EQ(zero[0].column, 53);
    EXPECT_EQ(zero[0].row, 3); // one row below its start

    // A damaged point thousands of pictures deep, in either leg: the path
    // ends at its bound instead of taking all memory.
    const auto deep = ray({{0, 5}, {0, 0}, {0, -1.0e9f}});
    EXPECT_EQ(TraceRayPath(&deep, f.g).size(), MaxPathNodes(101, 101));
    const auto deepLeg = ray({{0, 5}, {0, 0}, {0, -10}, {0, 1.0e9f}, {0, 0}});
    EXPECT_EQ(TraceRayPath(&deepLeg, f.g).size(), MaxPathNodes(101, 101));
}

TEST(KrtRayTables, SampleMapNeverReadsPastTheShot)
{
    struct Case { int n, d; std::vector<std::int32_t> map; } cases[] = {
        {5, 3, {0, 1, 1, 2, 2}},
        {4, 10, {2, 5, 7, 9}},   // the run rule alone would end on sample 10
        {4, 8, {2, 4, 6, 7}},
        {1, 1, {0}},
        {1, 5, {4}},
        {3, 0, {}},
        {0, 10, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BuildSampleMap(c.n, c.d), c.map) << c.n << " " << c.d;
    for (int v : BuildSampleMap(10, 1000))
        EXPECT_LE(v, 399);
}

TEST(KrtRayTables, RegisterCountsNodesOutsideTheTable)
{
    std::vector<std::vector<RayPixel>> paths(8);
    paths[7] = {{2, -1, 1}, {2, 0, 1}, {2, 1, 2}, {9, 1, 2}, {3, 3, 2}};
    const PixelEntryTable table = TracePixelEntries(8, 4, paths, nullptr, {});
    ASSERT_EQ(table.At(2, 0).size(), 1u);
    EXPECT_EQ(table.At(2, 0)[0].pathIndex, 1);
    EXPECT_EQ(table.At(2, 1)[0].leg, 2);
    EXPECT_EQ(table.At(3, 3)[0].pathIndex, 4);
    EXPECT_EQ(table.At(3, 3)[0].shot, 7);
    EXPECT_EQ(table.At(3, 3)[0].fill, 0);
}

TEST(KrtRayTables, ATableKeepsEachRowAsRunsOfEqualLists)
{
    PixelEntryTable table(10, 2);
    const std::vector<PixelEntry> a{{1, 4, 0, 1}, {2, 7, 1, 1}}, b{{1, 5, 1, 2}};
    for (int c = 2; c <= 5; ++c)
        table.Set(c, 0, a);
    table.Set(6, 0, b);
    table.Set(9, 0, a);
    // Empty, a x 4, b, empty, a: five runs, the lists stored once each.
    const auto runs = table.Runs(0);
    ASSERT_EQ(runs.size(), 5u);
    EXPECT_EQ(runs[1].column, 2);
    EXPECT_EQ(table.RunEnd(0, 1), 6);
    EXPECT_EQ(table.RunEnd(0, 4), 10);
    for (int c = 0; c < 10; ++c) {
        const auto list = table.At(c, 0);
        const std::vector<PixelEntry> expected = c >= 2 && c <= 5 ? a : c == 6 ? b : c == 9 ? a : std::vector<PixelEntry>{};
        EXPECT_TRUE(std::equal(list.begin(), list.end(), expected.begin(), expected.end())) << c;
    }
    // A pixel set back to its neighbours' list joins their run.
    table.Set(6, 0, a);
    EXPECT_EQ(table.Runs(0).size(), 4u);
    EXPECT_EQ(table.RunEnd(0, 1), 7);
    EXPECT_TRUE(table.At(3, 1).empty());
    EXPECT_TRUE(table.At(-1, 0).empty());
    EXPECT_TRUE(table.At(10, 0).empty());
    EXPECT_TRUE(table.At(0, 2).empty());
}

TEST(KrtRayTables, HolesWithThreeCoveredNeighboursAreFilled)
{
    PixelEntryTable table(8, 8);
    // Right, left and above of (3, 3) covered; (5, 5) only has two.
    table.Set(4, 3, {{1, 10, 0, 1}});
    table.Set(2, 3, {{2, 20, 0, 1}});
    table.Set(3, 2, {{2, 20, 0, 1}});
    table.Set(6, 5, {{3, 1, 0, 1}});
    table.Set(5, 4, {{3, 2, 0, 1}});
    FillHoles(table);
    const auto hole = table.At(3, 3);
    ASSERT_EQ(hole.size(), 2u); // the copy of (2, 20) from above is a repeat
    EXPECT_EQ(hole[0].shot, 1);
    EXPECT_EQ(hole[0].fill, 1);
    EXPECT_EQ(hole[1].shot, 2);
    EXPECT_TRUE(table.At(5, 5).empty());
    PixelEntryTable empty(0, 0);
    FillHoles(empty);
}

TEST(KrtRayTables, ParallelVerticalRaysFillHalfTheSpacingPlusOne)
{
    Fixture f;
    // Three vertical rays 10 mm (10 px) apart, the middle one invalid at first.
    std::vector<RayRecord> rays{ray({{-10, 5}, {-10, 0}, {-10, -20}}), ray({{0, 5}, {0, 0}, {0, -20}}),
                                ray({{10, 5}, {10, 0}, {10, -20}})};
    auto lookup = [&rays](int i) -> const RayRecord* { return i >= 0 && i < 3 ? &rays[i] : nullptr; };
    std::vector<std::vector<RayPixel>> paths;
    for (auto& r : rays)
        paths.push_back(TraceRayPath(&r, f.g));
    GapGeometry gg{101, 100.0, false, false};
    const PixelEntryTable table = TracePixelEntries(104, 30, paths, lookup, gg);

    // The sides of the middle ray (column 50) end 5 + 1 px away; the walk
    // back to the node steps first, so pixels 45 .. 55 carry shot 1.
    auto has = [&](int c, int r, int shot) {
        for (auto& e : table.At(c, r))
            if (e.shot == shot)
                return true;
        return false;
    };
    for (int c = 45; c <= 55; ++c)
        EXPECT_TRUE(has(c, 5, 1)) << c;
    EXPECT_FALSE(has(44, 5, 1));
    EXPECT_FALSE(has(56, 5, 1));
    EXPECT_EQ(table.At(53, 5)[0].fill, 1);
    EXPECT_EQ(table.At(53, 5)[0].pathIndex, 4);
    EXPECT_EQ(table.At(50, 5).size(), 1u); // the node keeps its own entry only

    // A lone valid ray gets no gap filling.
    rays[0].invalid = rays[2].invalid = 1;
    const PixelEntryTable lone = TracePixelEntries(104, 30, {{}, paths[1], {}}, lookup, gg);
    EXPECT_TRUE(lone.At(53, 5).empty());
}
