// The builder composes each frame from the pixel table reduced to the
// picture's state; these tests hold its pictures to the straightforward
// walk over every pixel's entries (ComposeImage) on the same values.
#include "bscan/KrtImageBuilder.h"
#include "bscan/KrtPixelSources.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "common/IncomingData.h"
#include "common/RoundHalfAway.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace bscan;

namespace {

// The starter file's setup: 64 elements, 40 mm plate, aperture 16, focus
// 20 mm, 0 degrees, 49 shots.
std::unique_ptr<CInstrumentSetup> starterSetup()
{
    auto setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    // Only the first entry names the pair type; the others convert to it, so a further parameter
    // can be added as a plain braced pair.
    for (auto [id, v] : {std::pair<int, float>{CProbeStraight::IdNumOfElem, 64.0f}, {CScanParamsKrt::IdKrtCycleStart, 1.0f},
                         {CScanParamsKrt::IdKrtCycleEnd, 64.0f}, {CFocalLawStraight::IdThickness, 40.0f},
                         {CFocalLawStraight::IdUseThickness, 1.0f}, {CFocalLawStraight::IdEmitAperture, 16.0f},
                         {CFocalLawStraight::IdEmitFocalDepth, 20.0f}, {CFocalLawStraight::IdEmitIncidence, 0.0f}}) {
        CPulrecParam* p = setup->FindParam(id);
        // ASSERT_NE cannot be used in a function that returns a value, so a missing parameter is
        // only reported here and the null check below lets the loop go on.
        EXPECT_NE(p, nullptr) << id;
        if (p)
            p->LoadValue(v);
    }
    setup->GetProbe()->Apply();
    setup->GetFocalLaw()->Apply();
    // An aperture of 16 stepped by one element over 64 elements has 64 - 16 + 1 = 49 positions.
    // The count depends on the parameters above, so it is taken after they are loaded and applied.
    const int n = LiveShotCount(ShotTableShapeOf(*setup));
    setup->SetShotCount(n);
    EXPECT_TRUE(FillLiveShots(*setup, n, 40.0f, true));
    // Comes after the shots are filled, because offsets and the total depend on their lengths, and
    // the test frames are sized from that total.
    setup->GetShots()->UpdateOffsets();
    return setup;
}

// A frame with echoes of every strength, negative samples included.
INCOMING_DATA frameOf(int samples, int seed)
{
    INCOMING_DATA frame;
    frame.sampleCount = samples;
    frame.samples.resize(static_cast<std::size_t>(samples));
    // The remainder runs from 0 to 1499, so samples lie between -700 and 799. The subtraction
    // wraps in unsigned arithmetic and the cast brings back the negative number: with seed 0,
    // sample 0 is -700 and sample 1 is 419 - 700 = -281. 7919 shares no factor with 1500, so 1500
    // samples in a row take each value once. Another seed shifts the sequence.
    for (std::size_t i = 0; i < frame.samples.size(); ++i)
        frame.samples[i] = static_cast<std::int16_t>(((i + static_cast<std::size_t>(seed)) * 7919) % 1500 - 700);
    return frame;
}

// ComposeImage over the builder's own table and values, into buffers
// reset as SetData resets them; the builder's image must be the same.
void expectSameAsStraightforward(const KrtImageBuilder& b, const KrtRenderSettings& s, const std::string& what)
{
    SCOPED_TRACE(what);
    const KrtGeometry& g = b.Geometry();
    ASSERT_TRUE(g.valid);
    // Taking the builder's own values limits the comparison to the choice of shot and colour per
    // pixel. An error in the scaling would be on both sides and go unnoticed here.
    std::vector<std::vector<std::int16_t>> values;
    for (int i = 0; i < b.ShotCount(); ++i)
        values.push_back(b.Values(i));
    // A negative size stands for the whole picture.
    const int visibleWidth = s.visibleWidth < 0 ? b.Width() : s.visibleWidth;
    const int visibleHeight = s.visibleHeight < 0 ? b.Height() : s.visibleHeight;
    ComposeParams cp;
    cp.paintFill = s.paintFill;
    cp.legFilter = s.legFilter;
    cp.thresholdEnd = s.thresholdEnd;
    cp.column0 = s.scrollX;
    cp.columnEnd = s.scrollX + visibleWidth;
    // Scroll positions count from the top of the picture, data rows from the surface. With the
    // surface at row 18, 302 data rows and 343 visible rows, scroll 0 gives rows 0 to min(302,
    // 325) = 302; a scroll 7 rows past the surface starts at data row 7.
    cp.row0 = std::max(0, s.scrollY - g.surfaceRow);
    cp.rowEnd = std::min(g.dataRows, s.scrollY - g.surfaceRow + visibleHeight);
    const std::size_t size = static_cast<std::size_t>(g.rowStride) * g.dataRows;
    // Pixels outside the visible region keep 255, so the builder's picture only matches if nothing
    // of an earlier, larger region is left there.
    std::vector<std::uint8_t> image(size, 255), shots(size, 255);
    ComposeImage(b.Entries(), values, cp, image, shots);

    // Has to stop the comparison on a mismatch, since the loop below reads the builder's image up
    // to this size.
    ASSERT_EQ(b.Image().size(), size);
    int data = 0, differ = 0, shotsDiffer = 0, first = -1;
    for (std::size_t i = 0; i < size; ++i) {
        data += image[i] != 255;
        if (b.Image()[i] != image[i] && first < 0)
            first = static_cast<int>(i);
        differ += b.Image()[i] != image[i];
        shotsDiffer += b.ShotMap()[i] != shots[i];
    }
    EXPECT_EQ(differ, 0) << "first at column " << first % g.rowStride << ", data row " << first / g.rowStride;
    EXPECT_EQ(shotsDiffer, 0);
    // Otherwise an empty picture would pass.
    EXPECT_GT(data, 1000);
}

// One set of picture settings. The cases run in turn on the same builder, so each one also tests
// the change from the settings before it.
struct RenderCase
{
    const char* name;
    bool paintFill;
    // 0 keeps all legs; another number keeps only the entries of that leg.
    int legFilter;
    // Colours past this limit become 253. Values from 0 up have colours of at most 252, so 253
    // changes nothing and -1 turns every one of them into 253, which still counts as data.
    int thresholdEnd;
    bool rf;
    bool dac;
    bool region;  // a scrolled part of the picture only
};

const RenderCase Renders[] = {
    {"fill painted", true, 0, 253, false, false, false},
    {"fill white", false, 0, 253, false, false, false},
    {"leg 1", true, 1, 253, false, false, false},
    {"leg 2, no fill", false, 2, 253, false, false, false},
    {"threshold", true, 0, 120, false, false, false},
    {"threshold below every colour", true, 0, -1, false, false, false},
    {"rf", true, 0, 253, true, false, false},
    {"dac normalised", true, 0, 253, false, true, false},
    {"scrolled region", true, 0, 253, false, false, true},
};

void renderAll(KrtImageBuilder& b, const CShotsManager& table, const RayLookup& rays, const std::string& geometry)
{
    const INCOMING_DATA frames[] = {frameOf(table.GetTotal(), 0), frameOf(table.GetTotal(), 131)};
    // c refers into Renders itself, so comparing the name pointers below is enough to recognise
    // the first case, the one that gets two frames.
    for (const RenderCase& c : Renders) {
        KrtRenderSettings s;
        s.paintFill = c.paintFill;
        s.legFilter = c.legFilter;
        s.thresholdEnd = c.thresholdEnd;
        s.rf = c.rf;
        s.dacNormalized = c.dac;
        // Keeps plain echoes off the end of the scale: with a lower limit of 0.01 the largest
        // sample, 799, becomes 799 * 1.3 / 1.79 = 580, short of the 664 where the colour reaches
        // 0.
        s.maxDB = 1.8f;
        if (c.region) {
            // In a picture 600 wide this shows columns 200 to 499, so there are hidden pixels on
            // both sides as well as above.
            s.scrollX = b.Width() / 3;
            s.visibleWidth = b.Width() / 2;
            s.scrollY = b.Geometry().surfaceRow + 7;
            s.visibleHeight = b.Height() / 2;
        }
        // The second frame of the same settings reuses what the first built.
        for (int f = 0; f < (c.name == Renders[0].name ? 2 : 1); ++f) {
            b.Compose(&frames[f], table, rays, s);
            expectSameAsStraightforward(b, s, geometry + ", " + c.name + ", frame " + std::to_string(f));
        }
    }
}

class KrtPixelSourcesStarter : public ::testing::Test
{
protected:
    // Reset before and after, so that the setup does not start from registry values of another
    // test and leaves none behind.
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }
    void TearDown() override { platform::RegistryStore::current().resetToMemory(); }
};

} // namespace

TEST_F(KrtPixelSourcesStarter, PicturesEqualTheStraightforwardWalkAcrossSizesSidesAndSettings)
{
    const auto setup = starterSetup();
    const CShotsManager& table = *setup->GetShots();
    ASSERT_EQ(table.GetShotCount(), 49);
    const RayLookup rays = RayLookupOf(*setup);
    struct Geometry { int W, H; bool flipped; } geometries[] = {
        {793, 363, false}, {793, 363, true}, {800, 600, false}, {320, 200, true},
    };
    KrtImageBuilder b;
    // Called once, ahead of the geometries: the sample buffers depend on the shot lengths only and
    // have to survive every ComputeGeometry below.
    b.InitShots(table);
    // One builder throughout: each size or side after the other, as a resize
    // or FLIP SIDES leaves it.
    for (const Geometry& g : geometries) {
        // ComputeGeometry reads the side from the setup, so it must be set first.
        setup->flipped = g.flipped ? 1 : 0;
        ASSERT_TRUE(b.ComputeGeometry(*setup, table.GetShotCount(), g.W, g.H));
        renderAll(b, table, rays, std::to_string(g.W) + "x" + std::to_string(g.H) + (g.flipped ? " flipped" : ""));
    }
}

TEST(KrtPixelSources, FanAndStoredScanPicturesEqualTheStraightforwardWalk)
{
    // A sector of 64 rays from one entry point that reach the back wall at
    // 40 mm and come back (two legs), and parallel rays of a stored scan
    // whose second leg runs back up the first.
    constexpr int Rays = 64, Samples = 400;
    std::vector<RayRecord> sector(Rays), parallel(16);
    for (int i = 0; i < Rays; ++i) {
        const double a = (i - 32) * 3.14159265358979 / 180.0;
        const float x = static_cast<float>(40 * std::tan(a));
        // The second leg mirrors the first at the back wall and surfaces at 2x: ray 0 at -32
        // degrees meets the wall at x = -25 and returns at -50. Ray 32 has x = 0 and runs back up
        // its own first leg.
        sector[i].points = {{0, 5, 0}, {0, 0, 0}, {x, -40, 0}, {2 * x, 0, 0}};
        // A flat curve with its own level for each ray, from 50 for ray 0 to 113 for ray 63, so
        // that using a neighbour's curve would change the values.
        sector[i].ascan.assign(RayRecord::CurvePoints, static_cast<std::int16_t>(50 + i));
    }
    for (int i = 0; i < 16; ++i)
        parallel[i].points = {{i * 1.5f, 5, 0}, {i * 1.5f, 0, 0}, {i * 1.5f, -30, 0}, {i * 1.5f, 0, 0}};
    struct Case { const char* name; std::vector<RayRecord>* rays; int W, H; bool fliped, mirrored; } cases[] = {
        {"sector", &sector, 773, 343, false, false},
        {"sector flipped", &sector, 773, 343, true, false},
        {"stored scan", &parallel, 600, 300, false, true},
        {"stored scan flipped", &parallel, 600, 300, true, true},
    };
    for (const Case& c : cases) {
        const int n = static_cast<int>(c.rays->size());
        // Holds c by reference, so it is valid only within this turn of the loop; indices outside
        // 0 to n - 1 give null.
        const RayLookup rays = [&c, n](int i) -> const RayRecord* { return i >= 0 && i < n ? &(*c.rays)[static_cast<std::size_t>(i)] : nullptr; };
        CShotsManager table;
        table.SetShotCount(n);
        for (int i = 0; i < n; ++i)
            table.SetShotLength(i, Samples);
        table.UpdateOffsets();
        KrtViewSettings v;
        v.W = c.W;
        v.H = c.H;
        v.depth = 45.0;
        v.fliped = c.fliped;
        v.mirrored = c.mirrored;
        KrtImageBuilder b;
        ASSERT_TRUE(b.ComputeGeometry(rays, n, std::vector<int>(static_cast<std::size_t>(n), Samples), v)) << c.name;
        b.InitShots(table);
        renderAll(b, table, rays, c.name);
    }
}

TEST(KrtPixelSources, ShotsThatLoseTheirRayOrSamplesChangeThePictureAsTheWalkDoes)
{
    constexpr int Rays = 24, Samples = 300;
    std::vector<RayRecord> rays(Rays);
    // Each leg moves 4 mm sideways and entry points are 1 mm apart, so legs of different shots
    // cross: 15 mm deep, ray i coming back and ray i + 4 going down are both at x = i + 6. When
    // one of them drops out, the other must take over the pixel.
    for (int i = 0; i < Rays; ++i)
        rays[i].points = {{i * 1.0f, 5, 0}, {i * 1.0f, 0, 0}, {i * 1.0f + 4.0f, -30, 0}, {i * 1.0f + 8.0f, 0, 0}};
    const RayLookup lookup = [&rays](int i) -> const RayRecord* { return i >= 0 && i < Rays ? &rays[static_cast<std::size_t>(i)] : nullptr; };
    CShotsManager table;
    table.SetShotCount(Rays);
    for (int i = 0; i < Rays; ++i)
        table.SetShotLength(i, Samples);
    table.UpdateOffsets();
    KrtViewSettings v;
    v.W = 500;
    v.H = 300;
    v.depth = 35.0;
    KrtImageBuilder b;
    ASSERT_TRUE(b.ComputeGeometry(lookup, Rays, std::vector<int>(Rays, Samples), v));
    b.InitShots(table);
    const INCOMING_DATA frame = frameOf(table.GetTotal(), 5);
    KrtRenderSettings s;
    s.paintFill = true;
    b.Compose(&frame, table, lookup, s);
    expectSameAsStraightforward(b, s, "all rays");
    // Rays marked invalid after the tables were built, next to each other
    // and at the edge; then back.
    for (int i : {0, 10, 11})
        rays[static_cast<std::size_t>(i)].invalid = 1;
    // ComputeGeometry is not called again, so Compose has to find the invalid rays through the
    // lookup and drop whatever it prepared for the full set.
    for (bool fill : {true, false}) {
        s.paintFill = fill;
        b.Compose(&frame, table, lookup, s);
        expectSameAsStraightforward(b, s, fill ? "three rays invalid" : "three rays invalid, fill white");
    }
    for (RayRecord& r : rays)
        r.invalid = 0;
    // paintFill is still false from the last turn of the loop, so this and the next comparison run
    // with white fill.
    b.Compose(&frame, table, lookup, s);
    expectSameAsStraightforward(b, s, "rays valid again");
    // Shots without sample buffers.
    std::vector<int> lengths(Rays, Samples);
    // The table is left alone, so the frame still carries 300 samples for each of these two shots,
    // and the shots after them must keep their place in it.
    lengths[5] = lengths[6] = 0;
    b.InitShots(lengths);
    b.Compose(&frame, table, lookup, s);
    expectSameAsStraightforward(b, s, "two shots without samples");
}

TEST(KrtPixelSources, RefusesValuesWhoseColourOnlyTheWalkDecides)
{
    // Two shots meet on one pixel; the second pixel is the first shot's fill.
    PixelEntryTable table(4, 1);
    table.Set(0, 0, {{0, 0, 0, 1}, {1, 0, 0, 1}});
    table.Set(1, 0, {{0, 1, 1, 1}});
    KrtPixelSources sources;
    KrtPixelSources::State state;
    state.paintFill = true;
    // One count per shot: shot 0 has path pixels 0 and 1, shot 1 only path pixel 0, matching the
    // entries set above.
    state.valueCounts = {2, 1};
    ASSERT_TRUE(sources.Build(table, state));
    EXPECT_TRUE(sources.Holds(state));
    ComposeParams p;
    p.paintFill = true;
    p.columnEnd = 4;
    p.rowEnd = 1;
    std::vector<std::uint8_t> image, shots;
    // Pixel 0 takes 664 of shot 0 over 0 of shot 1 and gets colour 0. Pixel 1 reads shot 0's
    // second value, 0, which is 252 because fill is painted; the last two pixels have no entries.
    ASSERT_TRUE(sources.Compose({{664, 0}, {0}}, p, image, shots));
    EXPECT_EQ(image, (std::vector<std::uint8_t>{0, 252, 255, 255}));
    EXPECT_EQ(shots, (std::vector<std::uint8_t>{0, 0, 255, 255}));
    // A negative value has a colour above 252; values of another count
    // than the state's do not fit the nodes.
    EXPECT_FALSE(sources.Compose({{-1, 0}, {0}}, p, image, shots));
    EXPECT_FALSE(sources.Compose({{664}, {0}}, p, image, shots));
    // The leg filter is part of what the sources were built for, so a changed filter means they
    // have to be built again.
    state.legFilter = 2;
    EXPECT_FALSE(sources.Holds(state));
}

TEST(KrtPixelSources, LinearValuesRoundAsTheProgramRounds)
{
    // Every sample value against the scaling written out with the
    // program's rounding, at a few palette limits, RF and not.
    std::vector<std::int16_t> samples;
    // The counter is an int because an int16_t could never pass 32767 to end the loop.
    for (int v = -32768; v <= 32767; ++v)
        samples.push_back(static_cast<std::int16_t>(v));
    // One sample per pixel, so peak hold cannot hide a wrong value behind a larger neighbour.
    std::vector<std::int32_t> map(samples.size());
    for (std::size_t i = 0; i < map.size(); ++i)
        map[i] = static_cast<std::int32_t>(i);
    // The narrow 0.5 .. 0.51 range multiplies by 130, so sample 251 gives 79 and samples from 497
    // up reach the 32000 limit. With -3 as the lower limit even silence is above 0: 3.01 * 511 /
    // 68 * 1.3 = 29.4, so 29.
    struct Limits { float minDB, maxDB; bool rf; } cases[] = {
        {0.01f, 1.3f, false}, {0.01f, 2.6f, false}, {0.5f, 0.51f, false}, {0.01f, 1.31f, true}, {-3.0f, 65.0f, true},
    };
    for (const Limits& c : cases) {
        ResampleParams p;
        p.minDB = c.minDB;
        p.maxDB = c.maxDB;
        p.rf = c.rf;
        const auto values = ResampleShot(samples, map, p);
        int wrong = 0;
        for (std::size_t i = 0; i < samples.size(); ++i) {
            // The sample is widened to int before abs, so -32768 becomes 32768 without overflow.
            const double a = c.rf ? 2.0 * std::abs(samples[i]) : samples[i];
            // The limits are subtracted as doubles, since a float difference could tip a value
            // across a rounding boundary. Clamping comes after rounding.
            const int want = std::clamp(RoundHalfAway((a - (c.minDB - 0.01) * 511.0) / (static_cast<double>(c.maxDB) - c.minDB) * 1.3), 0, 32000);
            // Counted rather than checked one by one, so a wrong formula gives one message per
            // case instead of up to 65536.
            wrong += values[i] != want;
        }
        EXPECT_EQ(wrong, 0) << c.minDB << " .. " << c.maxDB << (c.rf ? " rf" : "");
    }
}
