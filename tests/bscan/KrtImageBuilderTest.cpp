#include "bscan/KrtImageBuilder.h"

#include "common/IncomingData.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace bscan;

namespace {

constexpr int Rays = 64;
constexpr int Samples = 400;
constexpr int Central = 32;

// 64 rays from one entry point, -32 .. 31 degrees, 40 mm of path below the
// surface; ray 32 goes straight down.
std::vector<RayRecord> sector()
{
    std::vector<RayRecord> rays(Rays);
    for (int i = 0; i < Rays; ++i) {
        const double a = (i - Central) * 3.14159265358979 / 180.0;
        rays[i].points = {{0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::sin(a)), static_cast<float>(-40 * std::cos(a)), 0}};
    }
    return rays;
}

RayLookup lookup(const std::vector<RayRecord>& rays)
{
    return [&rays](int i) -> const RayRecord* {
        return i >= 0 && i < static_cast<int>(rays.size()) ? &rays[static_cast<std::size_t>(i)] : nullptr;
    };
}

void makeTable(CShotsManager& table, int shots, int samples)
{
    table.SetShotCount(shots);
    for (int i = 0; i < shots; ++i)
        table.SetShotLength(i, samples);
    table.UpdateOffsets();
}

KrtViewSettings view(int W, int H)
{
    KrtViewSettings v;
    v.W = W;
    v.H = H;
    v.depth = 50.0;
    return v;
}

} // namespace

class KrtImageBuilderSector : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeTable(table, Rays, Samples);
        ASSERT_TRUE(builder.ComputeGeometry(lookup(rays), Rays, std::vector<int>(Rays, Samples), view(773, 343)));
        builder.InitShots(table);
        frame.sampleCount = table.GetTotal();
        frame.samples.assign(static_cast<std::size_t>(frame.sampleCount), 0);
    }

    std::vector<RayRecord> rays = sector();
    CShotsManager table;
    KrtImageBuilder builder;
    INCOMING_DATA frame;
};

TEST_F(KrtImageBuilderSector, EchoOnTheCentralRayLightsThePixelAtItsDepth)
{
    // 400 samples over the 40 mm path: sample 300 lies 30 mm deep.
    frame.samples[static_cast<std::size_t>(table.GetShotOffset(Central) + 300)] = 600;
    ASSERT_EQ(builder.Compose(&frame, table, lookup(rays), {}), KrtShotBuffers::SplitResult::Complete);

    const CViewTransformer& t = builder.Transformer();
    const int column = t.PhysToPixelX(0.0f);
    const int row = t.PhysToPixelY(-30.0f);
    int strongest = -1;
    int colour = 256;
    for (int r = 0; r < builder.Height(); ++r)
        if (builder.ColorAt(column, r) < colour) {
            colour = builder.ColorAt(column, r);
            strongest = r;
        }
    EXPECT_LT(colour, 100);
    EXPECT_LE(std::abs(strongest - row), 1);
    const auto& g = builder.Geometry();
    EXPECT_EQ(builder.ShotMap()[static_cast<std::size_t>(strongest - g.surfaceRow) * g.rowStride + column], Central);
    // Elsewhere along the ray the picture shows silence.
    EXPECT_EQ(builder.ColorAt(column, t.PhysToPixelY(-10.0f)), 252);

    // The picture to blit: data rows under the surface, white elsewhere.
    BScanPalette palette;
    const QImage image = builder.ToImage(palette.Entries());
    ASSERT_EQ(image.size(), QSize(773, 343));
    EXPECT_EQ(image.pixelIndex(column, strongest), colour);
    EXPECT_EQ(image.pixel(column, strongest), 0xFF000000u | palette.Entries()[static_cast<std::size_t>(colour)]);
    EXPECT_EQ(image.pixelIndex(column, g.surfaceRow - 1), 255);
    EXPECT_EQ(image.pixelIndex(column, 342), 255);
}

TEST_F(KrtImageBuilderSector, NullFrameShowsZeroColourAlongEveryRay)
{
    frame.samples.assign(frame.samples.size(), 500);
    builder.Compose(&frame, table, lookup(rays), {});
    builder.Compose(nullptr, table, lookup(rays), {});
    const auto& g = builder.Geometry();
    int checked = 0;
    for (int i = 0; i < Rays; ++i) {
        ASSERT_FALSE(builder.Path(i).empty()) << i;
        for (const RayPixel& p : builder.Path(i)) {
            if (p.row < 0 || p.row >= g.dataRows)
                continue;
            ASSERT_EQ(builder.ColorAt(p.column, p.row + g.surfaceRow), 252) << "ray " << i;
            ++checked;
        }
    }
    EXPECT_GT(checked, Rays * 100);
    // Above the surface there is no data.
    EXPECT_EQ(builder.ColorAt(builder.Transformer().PhysToPixelX(0.0f), g.surfaceRow - 1), 255);
}

TEST_F(KrtImageBuilderSector, RaysThatBecomeInvalidAndFramesThatDoNotFitShowNothingWrong)
{
    frame.samples.assign(frame.samples.size(), 700);
    // A frame one shot short: the last shot is silence, the rest as sent.
    INCOMING_DATA shortFrame;
    shortFrame.sampleCount = table.GetTotal() - Samples;
    shortFrame.samples.assign(static_cast<std::size_t>(shortFrame.sampleCount), 700);
    EXPECT_EQ(builder.Compose(&shortFrame, table, lookup(rays), {}), KrtShotBuffers::SplitResult::Clipped);
    const RayPixel mid = builder.Path(Rays - 1)[100];
    const int surface = builder.Geometry().surfaceRow;
    EXPECT_EQ(builder.ColorAt(mid.column, mid.row + surface), 252);
    const RayPixel centre = builder.Path(Central)[100];
    EXPECT_EQ(builder.ColorAt(centre.column, centre.row + surface), 0);

    // The central ray marked invalid after the tables were built.
    rays[Central].invalid = 1;
    builder.Compose(&frame, table, lookup(rays), {});
    EXPECT_TRUE(builder.Values(Central).empty());
    EXPECT_NE(builder.ShotMap()[static_cast<std::size_t>(centre.row) * builder.Geometry().rowStride + centre.column], Central);
}

TEST(KrtImageBuilder, PictureTooSmallOrWithoutRaysBuildsNoTables)
{
    std::vector<RayRecord> rays = sector();
    KrtImageBuilder b;
    EXPECT_FALSE(b.ComputeGeometry(lookup(rays), Rays, {}, view(773, 40)));
    EXPECT_FALSE(b.HasTables());
    EXPECT_EQ(b.ColorAt(10, 10), 255);
    b.Render(lookup(rays), {}); // nothing to do, nothing to break

    // No rays: the picture exists but holds no data; more shots than rays
    // and missing sample counts are shots without a path.
    ASSERT_TRUE(b.ComputeGeometry(RayLookup{}, 4, {}, view(200, 100)));
    EXPECT_TRUE(b.Path(2).empty());

    // Shots without sample buffers show no data rather than silence.
    ASSERT_TRUE(b.ComputeGeometry(lookup(rays), Rays, std::vector<int>(Rays, Samples), view(773, 343)));
    b.InitShots(std::vector<int>(Central, Samples));
    b.Render(lookup(rays), {});
    EXPECT_FALSE(b.Values(Central - 1).empty());
    EXPECT_TRUE(b.Values(Central).empty());
    const RayPixel p = b.Path(Rays - 1)[50];
    EXPECT_EQ(b.ColorAt(p.column, p.row + b.Geometry().surfaceRow), 255);
    ASSERT_TRUE(b.ComputeGeometry(lookup(rays), Rays + 3, {Samples}, view(200, 100)));
    EXPECT_TRUE(b.Path(Rays + 1).empty());
    EXPECT_FALSE(b.Path(0).empty());
    EXPECT_FALSE(b.SampleMap(0).empty());
    EXPECT_TRUE(b.SampleMap(1).empty()); // no samples
}

TEST(KrtImageBuilder, OnlyTheVisibleRegionIsComposed)
{
    // Parallel vertical rays: a linear image, every pixel of a ray lit.
    std::vector<RayRecord> rays(8);
    for (int i = 0; i < 8; ++i)
        rays[i].points = {{i * 4.0f, 5, 0}, {i * 4.0f, 0, 0}, {i * 4.0f, -40, 0}};
    CShotsManager table;
    makeTable(table, 8, Samples);
    KrtImageBuilder b;
    ASSERT_TRUE(b.ComputeGeometry(lookup(rays), 8, std::vector<int>(8, Samples), view(400, 300)));
    b.InitShots(table);
    INCOMING_DATA frame;
    frame.sampleCount = table.GetTotal();
    frame.samples.assign(static_cast<std::size_t>(frame.sampleCount), 700);
    KrtRenderSettings s;
    s.scrollX = 0;
    s.visibleWidth = b.Transformer().PhysToPixelX(14.0f); // rays 0 .. 3
    s.scrollY = b.Geometry().surfaceRow + 10;
    s.visibleHeight = 20;
    b.Compose(&frame, table, lookup(rays), s);
    const auto& t = b.Transformer();
    const int r = s.scrollY + 5;
    EXPECT_EQ(b.ColorAt(t.PhysToPixelX(4.0f), r), 0);
    EXPECT_EQ(b.ColorAt(t.PhysToPixelX(20.0f), r), 255);           // right of the region
    EXPECT_EQ(b.ColorAt(t.PhysToPixelX(4.0f), s.scrollY - 2), 255); // above it
    EXPECT_EQ(b.ColorAt(t.PhysToPixelX(4.0f), s.scrollY + 20), 255); // below it
}

TEST(KrtImageBuilder, VisibleRowsOfTheDataRows)
{
    struct Case { int scrollY, surface, dataRows, visible; VisibleRows want; } cases[] = {
        {0, 18, 302, 343, {0, 18, 302}},     // whole picture: all data rows below the surface
        {0, 18, 400, 343, {0, 18, 325}},     // more rows than fit: cut at the bottom
        {100, 18, 302, 343, {82, 100, 220}}, // scrolled into the data
        {400, 18, 302, 343, {302, 400, 0}},  // scrolled past the data: nothing
        {0, 18, 0, 343, {0, 18, 0}},         // no data rows
        {0, 400, 302, 343, {0, 400, 0}},     // surface below the visible area
    };
    for (const auto& c : cases) {
        const VisibleRows v = ComputeVisibleRows(c.scrollY, c.surface, c.dataRows, c.visible);
        EXPECT_EQ(v.first, c.want.first) << c.scrollY << " " << c.dataRows;
        EXPECT_EQ(v.destRow, c.want.destRow) << c.scrollY << " " << c.dataRows;
        EXPECT_EQ(v.height, c.want.height) << c.scrollY << " " << c.dataRows;
    }
}

// Rays from a damaged scan file whose points are far apart or not numbers:
// the geometry degenerates, many path nodes fall onto few pixels, and the
// gap filling between the rays must still end at once instead of walking
// for minutes.
TEST(KrtImageBuilder, DamagedRaysBuildTheirTablesQuickly)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<RayRecord> rays(5);
    rays[0].points = {{2.2403538e-38f, 3.6774706e19f, 0}, {nan, nan, 0}, {nan, nan, 0}};
    rays[0].ascan.assign(RayRecord::CurvePoints, -1);
    rays[1].points = {{nan, nan, 0}, {9.403954e-38f, -3.8660967e31f, 0}, {8.1857019e9f, 2.8633302e-14f, 0}};
    for (int i = 2; i < 5; ++i)
        rays[i].invalid = true;
    KrtViewSettings v = view(315, 51);
    v.depth = -3.8528014e31;
    v.fliped = true;
    v.mirrored = true;
    v.roiDepth = -3.8655884e31;
    KrtImageBuilder b;
    if (b.ComputeGeometry(lookup(rays), 5, {-1, 463, 0, 0, 0}, v)) {
        b.InitShots({-1, 463, 0, 0, 0});
        b.Render(lookup(rays), {});
    }
    SUCCEED();
}

namespace {

// FNV-1a over the table's lists pixel by pixel, the colour image and the
// shot map.
struct Digest
{
    std::uint64_t h = 1469598103934665603ull;
    void add(std::int64_t v)
    {
        for (int i = 0; i < 8; ++i) {
            h ^= static_cast<std::uint64_t>(v >> (8 * i)) & 0xFF;
            h *= 1099511628211ull;
        }
    }
};

std::uint64_t pictureDigest(const KrtImageBuilder& b)
{
    Digest d;
    const PixelEntryTable& t = b.Entries();
    for (int r = 0; r < t.DataRows(); ++r)
        for (int c = 0; c < t.RowStride(); ++c) {
            const auto list = t.At(c, r);
            d.add(static_cast<std::int64_t>(list.size()));
            for (const PixelEntry& e : list) {
                d.add(e.shot);
                d.add(e.pathIndex);
                d.add(e.fill);
                d.add(e.leg);
            }
        }
    for (const std::uint8_t v : b.Image())
        d.add(v);
    for (const std::uint8_t v : b.ShotMap())
        d.add(v);
    return d.h;
}

// Upright rays 1.5 mm apart that bounce off the back wall (the live
// starter's kind), and rays at 40 degrees from shifting entry points with
// a second leg back up: fill walks level and slanted, legs over each other.
std::vector<RayRecord> bouncing(bool slanted)
{
    std::vector<RayRecord> rays(24);
    for (int i = 0; i < 24; ++i) {
        const float x = i * 1.5f - 18.0f;
        const float run = slanted ? 25.0f : 0.0f;
        rays[i].points = {{x, 5, 0}, {x, 0, 0}, {x + run, -30, 0}, {x + 2 * run + 0.4f, 0, 0}};
    }
    return rays;
}

} // namespace

// Every pixel's list, the colour image and the shot map at several zooms,
// against digests taken from the tables as first built: a faster way of
// building them must not move a pixel.
TEST(KrtImageBuilder, ZoomedPicturesKeepTheirPixels)
{
    struct Case
    {
        const char* rays;
        int zoom;
        bool paintFill;
        std::uint64_t digest;
    } cases[] = {
        {"sector", 1, true, 0x8e410518fb260402ull},   {"sector", 2, true, 0x7fa79e30773129ceull},
        {"sector", 3, false, 0xc03ded0645e1ce80ull},  {"sector", 4, true, 0x264762d9c63e1ee3ull},
        {"upright", 1, true, 0x1e76f1eb502205b1ull},  {"upright", 2, false, 0xaabf6081ebe91005ull},
        {"upright", 4, true, 0xd9f219cc99791ad3ull},  {"slanted", 1, true, 0x06e4bd50adaa83d8ull},
        {"slanted", 3, true, 0xa1b2f881b21bd6a3ull},  {"slanted", 4, false, 0xa3c9f8b2111487d5ull},
    };
    for (const auto& c : cases) {
        const std::string name = c.rays;
        const std::vector<RayRecord> rays = name == "sector" ? sector() : bouncing(name == "slanted");
        const int shots = static_cast<int>(rays.size());
        CShotsManager table;
        makeTable(table, shots, Samples);
        KrtImageBuilder b;
        ASSERT_TRUE(b.ComputeGeometry(lookup(rays), shots, std::vector<int>(shots, Samples), view(161 * c.zoom, 121 * c.zoom)));
        b.InitShots(table);
        INCOMING_DATA frame;
        frame.sampleCount = table.GetTotal();
        for (int i = 0; i < frame.sampleCount; ++i)
            frame.samples.push_back(static_cast<std::int16_t>((i * 7919) % 1400));
        KrtRenderSettings s;
        s.paintFill = c.paintFill;
        b.Compose(&frame, table, lookup(rays), s);
        EXPECT_EQ(pictureDigest(b), c.digest) << name << " x" << c.zoom;
    }
}
