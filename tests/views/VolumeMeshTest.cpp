/*
 * Checks the triangle-free side of a voxel mesh: which cell faces are shown, which grid edges go
 * with them, their depth colours, their highlight flags and the limits put on the input. Each mesh
 * test fills a small ScanVolume with makeVolume and set, passes it through build to
 * BuildVolumeMesh and compares the returned faces and edges with counts worked out by hand. The
 * grid test instead derives its expected edges from the returned faces, so it checks that the two
 * lists agree with each other.
 */
#include "cscan/ScanVolume.h"
#include "views/VolumeMesh.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

using namespace views;

namespace {

// Steps of 1 make the extents equal the cell counts, so positions in a test can be read as cell
// indices. With the default fill no cell is drawn until set gives it a value.
ScanVolume makeVolume(int rows, int columns, int depth, std::uint8_t fill = ScanVolume::NoEcho)
{
    ScanVolume v;
    v.rows = std::int16_t(rows);
    v.columns = std::int16_t(columns);
    v.depthCells = std::int16_t(depth);
    v.stepX = v.stepY = v.stepDepth = 1.0f;
    v.extentX = float(rows);
    v.extentY = float(columns);
    v.extentDepth = float(depth);
    v.cells.assign(std::size_t(rows) * columns * depth, fill);
    return v;
}

void set(ScanVolume& v, int i, int j, int k, std::uint8_t value)
{
    v.Cells(i, j)[k] = value;
}

// A negative r1 stands for all rows, so a negative row end cannot be passed through here; r0 goes
// on unchanged, even when negative.
VolumeMesh build(const ScanVolume& v, int mapping = 0, int threshold = 252, int r0 = 0, int r1 = -1,
                 const HighlightBox* box = nullptr)
{
    VolumeMeshInput in;
    in.volume = &v;
    in.rowStart = r0;
    in.rowEnd = r1 < 0 ? v.rows : r1;
    in.mapping = mapping;
    in.threshold = threshold;
    in.highlight = box;
    return BuildVolumeMesh(in);
}

using EdgeKey = std::tuple<int, int, int, int>;

// Every lattice edge of every shown face, as a set: what the grid must
// cover exactly.
std::set<EdgeKey> edgesOfFaces(const VolumeMesh& m)
{
    std::set<EdgeKey> out;
    for (const MeshFace& f : m.faces) {
        // Consecutive corners must differ along exactly one axis, with the last joining the first;
        // the axis search below relies on this to stop within the three coordinates.
        const auto& c = FaceCorners(f.side);
        for (int e = 0; e < 4; ++e) {
            int a[3], b[3];
            for (int d = 0; d < 3; ++d) {
                a[d] = c[e][d];
                b[d] = c[(e + 1) % 4][d];
            }
            int axis = 0;
            while (a[axis] == b[axis])
                ++axis;
            // Taking the lower end makes the key independent of the direction of travel: corners 0
            // to 1 and 1 to 0 along x both start at f.x with axis 0. Edges shared by neighbouring
            // faces thus collapse into one entry.
            int s[3] = {f.x + std::min(a[0], b[0]), f.y + std::min(a[1], b[1]), f.z + std::min(a[2], b[2])};
            out.insert({s[0], s[1], s[2], axis});
        }
    }
    return out;
}

} // namespace

TEST(VolumeMesh, FacesBetweenFilledAndEmptyCells)
{
    struct Case
    {
        const char* name;
        std::vector<std::tuple<int, int, int, int>> cells;   // i, j, k, value
        int threshold;
        std::size_t faces;
    };
    // A lone cell has 6 faces; two touching cells have 12 less the 2 that meet, so 10. A neighbour
    // of 120 over a threshold of 100 counts as empty, which leaves the first cell all 6.
    const Case cases[] = {
        {"one cell", {{2, 2, 2, 10}}, 252, 6},
        {"two adjacent cells share a hidden face", {{2, 2, 2, 10}, {3, 2, 2, 20}}, 252, 10},
        {"two cells one above the other", {{2, 2, 2, 10}, {2, 2, 3, 20}}, 252, 10},
        {"a neighbour above the threshold exposes the face", {{2, 2, 2, 10}, {3, 2, 2, 120}}, 100, 6},
        {"all cells above the threshold: outline only", {{2, 2, 2, 150}, {3, 3, 3, 200}}, 100, 0},
        {"cells without data are never drawn", {{1, 1, 1, 253}}, 252, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScanVolume v = makeVolume(6, 6, 6);
        for (auto [i, j, k, value] : c.cells)
            set(v, i, j, k, std::uint8_t(value));
        const VolumeMesh m = build(v, 0, c.threshold);
        EXPECT_EQ(m.faces.size(), c.faces);
    }
}

TEST(VolumeMesh, RangeEdgeShowsItsFaceThoughTheVolumeGoesOn)
{
    ScanVolume v = makeVolume(6, 3, 3, 50);   // every cell filled
    // The row end is exclusive: 2 to 4 takes rows 2 and 3. Face x counts from the range's start,
    // so these rows appear as x 0 and 1.
    const VolumeMesh m = build(v, 0, 252, 2, 4);
    // A 2 x 3 x 3 block: only its outer faces, including those at rows 2 and 3
    // where the volume continues beyond the range.
    EXPECT_EQ(m.faces.size(), std::size_t(2 * (2 * 3 + 2 * 3 + 3 * 3)));
    int minusX = 0, plusX = 0;
    for (const MeshFace& f : m.faces) {
        minusX += f.side == FaceMinusX && f.x == 0;
        plusX += f.side == FacePlusX && f.x == 1;
    }
    EXPECT_EQ(minusX, 9);
    EXPECT_EQ(plusX, 9);
}

TEST(VolumeMesh, GridCoversEveryVisibleFaceEdgeExactlyOnce)
{
    // An L-shaped group, a lone cell, a cell touching another only along an
    // edge and one at the volume's corner.
    ScanVolume v = makeVolume(6, 5, 4);
    for (auto [i, j, k] : {std::tuple{1, 1, 1}, {2, 1, 1}, {2, 2, 1}, {2, 2, 2}, {4, 3, 0}, {0, 0, 3}, {5, 4, 2},
                           {4, 4, 3}})
        set(v, i, j, k, 30);
    // The grid must match the faces under either colour mapping.
    for (int mapping : {0, 1}) {
        SCOPED_TRACE(mapping);
        const VolumeMesh m = build(v, mapping);
        std::set<EdgeKey> grid;
        for (const MeshEdge& e : m.edges)
            EXPECT_TRUE(grid.insert({e.x, e.y, e.z, e.axis}).second) << "edge drawn twice";
        EXPECT_EQ(grid, edgesOfFaces(m));
    }
    // A lone cell: 12 lines.
    ScanVolume one = makeVolume(3, 3, 3);
    set(one, 1, 1, 1, 0);
    EXPECT_EQ(build(one).edges.size(), 12u);
}

TEST(VolumeMesh, DistanceColourFollowsDepthOnly)
{
    ScanVolume v = makeVolume(1, 1, 10);
    set(v, 0, 0, 0, 200);
    set(v, 0, 0, 9, 3);
    const VolumeMesh m = build(v, 1, 5);   // the threshold does not hide cells here
    std::map<int, int> colourOfZ;
    for (const MeshFace& f : m.faces)
        colourOfZ[f.z] = f.colour;
    EXPECT_EQ(colourOfZ[9], 0);     // depth cell 0 lies on top
    // Depth cell 9 is the last of ten and lies at z 0: 9 * 252 / 9 = 252.
    EXPECT_EQ(colourOfZ[0], 252);
    EXPECT_EQ(DistanceColour(0, 1), 0);   // one depth cell: no division by zero
    EXPECT_EQ(DistanceColour(1, 3), 126);
    EXPECT_EQ(DistanceColour(1, 9), 32);  // 31.5 rounds away from zero
}

TEST(VolumeMesh, HighlightBoxMarksVoxelsAndGrid)
{
    ScanVolume v = makeVolume(4, 1, 1, 40);
    HighlightBox box;
    // With a step of 1, the length from 1 to 2 covers row 1 alone; row 2 only touches the box's
    // end and must stay unmarked.
    box.lengthStart = 1;
    box.lengthEnd = 2;
    box.widthEnd = 1;
    box.depthEnd = 1;
    const VolumeMesh m = build(v, 0, 252, 0, 4, &box);
    for (const MeshFace& f : m.faces)
        EXPECT_EQ(f.inBox, f.x == 1 ? 1 : 0);
    int inside = 0;
    for (const MeshEdge& e : m.edges)
        inside += e.inBox;
    EXPECT_GT(inside, 0);
    EXPECT_LT(inside, int(m.edges.size()));
}

TEST(VolumeMesh, ThresholdAndRangeAreLimited)
{
    ScanVolume v = makeVolume(3, 2, 2, 10);
    struct Case
    {
        int r0, r1, threshold;
        int wantStart, wantEnd, wantThreshold;
        bool anything;
    };
    // Every cell holds 10, so a threshold limited to 0 hides them all, while 100 and 252 show
    // them.
    const Case cases[] = {
        {0, 3, 999, 0, 3, 252, true},
        {0, 3, -5, 0, 3, 0, false},      // only index 0 would be drawn
        {-7, 500, 100, 0, 3, 100, true},
        {3, 3, 100, 3, 3, 100, false},   // empty range: nothing, never row 3
        {-1, 0, 100, 0, 0, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.r0 << ".." << c.r1 << " t " << c.threshold);
        const VolumeMesh m = build(v, 0, c.threshold, c.r0, c.r1);
        EXPECT_EQ(m.rowStart, c.wantStart);
        EXPECT_EQ(m.rowEnd, c.wantEnd);
        EXPECT_EQ(m.threshold, c.wantThreshold);
        EXPECT_EQ(!m.faces.empty(), c.anything);
    }
    ScanVolume empty;
    EXPECT_TRUE(build(empty, 0, 252, 0, 0).faces.empty());
}
