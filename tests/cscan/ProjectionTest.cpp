#include "cscan/EndViewImage.h"
#include "cscan/RegionStatistics.h"
#include "cscan/ScanEvaluation.h"
#include "cscan/ScanRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

TEST(ColorIndex, LinearAndDacScales)
{
    struct Case { const char* what; int got; int want; };
    const float dac = 100.0f;
    const Case cases[] = {
        {"linear at 658.9", cscan::LinearColorIndex(664.0f * 1.29f / 1.3f, 0.01f, 1.3f), 0},
        {"linear above", cscan::LinearColorIndex(2000.0f, 0.01f, 1.3f), 0},
        {"linear 0", cscan::LinearColorIndex(0.0f, 0.01f, 1.3f), 253},
        {"linear negative", cscan::LinearColorIndex(-50.0f, 0.01f, 1.3f), 253},
        {"linear 258", cscan::LinearColorIndex(258.0f, 0.01f, 1.3f), 154},
        {"linear NaN", cscan::LinearColorIndex(std::nanf(""), 0.01f, 1.3f), 253},
        {"linear empty range", cscan::LinearColorIndex(300.0f, 0.5f, 0.5f), 0},
        {"DAC 0 dB", cscan::DacColorIndex(dac, dac, -40.0f, 42.0f, 0.01f, 1.3f), 130},
        {"DAC +42 dB", cscan::DacColorIndex(dac * std::pow(10.0f, 42.0f / 20.0f), dac, -40.0f, 42.0f, 0.01f, 1.3f), 0},
        {"DAC -40 dB", cscan::DacColorIndex(dac / 100.0f, dac, -40.0f, 42.0f, 0.01f, 1.3f), 253},
        {"DAC -60 dB", cscan::DacColorIndex(dac / 1000.0f, dac, -40.0f, 42.0f, 0.01f, 1.3f), 253},
        {"DAC amplitude 0", cscan::DacColorIndex(0.0f, dac, -40.0f, 42.0f, 0.01f, 1.3f), 253},
        // A zero curve value is no DAC reference: the linear scale, not "strongest".
        {"DAC curve 0", cscan::DacColorIndex(258.0f, 0.0f, -40.0f, 42.0f, 0.01f, 1.3f), 154},
        {"distance top", cscan::DistanceIndex(5.0f, 5.0f, 12.0f), 0},
        {"distance bottom", cscan::DistanceIndex(17.0f, 5.0f, 12.0f), 253},
        {"distance middle", cscan::DistanceIndex(11.0f, 5.0f, 12.0f), 127},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
}

TEST(PixelMaps, UniformAndPartialLastRow)
{
    EXPECT_EQ(cscan::BuildPixelMap(3, 10), (std::vector<int>{3, 6, 10}));
    const auto m = cscan::BuildPixelMap(16, 155);
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(m[k], (k + 1) * 155 / 16) << k;
    EXPECT_EQ(cscan::BuildPixelMap(4, 2), (std::vector<int>{0, 1, 1, 2}));   // more cells than pixels

    // 100 mm at 0.3 mm: 334 rows, the last one 0.1 mm; 333 full rows share round(333 x 0.3 / 100 x 1000).
    const auto p = cscan::BuildPartialRowMap(334, 0.3f, 100.0f, 1000);
    ASSERT_EQ(p.size(), 334u);
    EXPECT_EQ(p.back(), 1000);
    EXPECT_EQ(p[332], 999);
    EXPECT_EQ(p[0], 3);   // 999 pixels over 333 rows, the last row 1
    EXPECT_TRUE(cscan::LastRowIsPartial(334, 0.3f, 100.0f));
    EXPECT_FALSE(cscan::LastRowIsPartial(200, 0.5f, 100.0f));
    EXPECT_EQ(cscan::BuildPartialRowMap(1, 0.3f, 0.2f, 50), (std::vector<int>{50}));   // no division by rows - 1
}

TEST(AutoScroll, FollowsTheLastRowAndColumn)
{
    // visible 600 of a 2000-pixel image (max scroll 1400)
    EXPECT_EQ(cscan::AutoScrollX(401, 0, 600, 2000, 1400), 200);    // beyond 2/3 of the view
    EXPECT_EQ(cscan::AutoScrollX(400, 0, 600, 2000, 1400), 0);
    EXPECT_EQ(cscan::AutoScrollX(2000, 1300, 600, 2000, 1400), 1400);   // at most to the end
    EXPECT_EQ(cscan::AutoScrollX(2000, 1400, 600, 2000, 1400), 1400);   // the rest is already visible
    EXPECT_EQ(cscan::AutoScrollX(1700, 1350, 700, 2000, 1300), 1350);
    EXPECT_EQ(cscan::AutoScrollX(310, 300, 600, 2000, 1400), 100);     // went back: left by 200
    EXPECT_EQ(cscan::AutoScrollX(110, 100, 600, 2000, 1400), 0);
    // 64 shots (m = 13), 256 columns in 4 lines, 2 lines viewed: down past 64 - 13, up below 13.
    EXPECT_EQ(cscan::AutoScrollY(60, 0, 0, 50, 150, 64, 256, 4, 2), 50);
    EXPECT_EQ(cscan::AutoScrollY(40, 0, 0, 50, 150, 64, 256, 4, 2), 0);
    EXPECT_EQ(cscan::AutoScrollY(70, 64, 80, 50, 150, 64, 256, 4, 2), 30);
    EXPECT_EQ(cscan::AutoScrollY(-1, 64, 80, 50, 150, 64, 256, 4, 2), 80);
    EXPECT_FLOAT_EQ(cscan::ViewStartFromScroll(200, 100.0f, 1001), 20.0f);
}

// Scripted echoes per shot; rays step one pitch per shot so shot j lands
// in column c + j.
class FakeEvaluator : public cscan::ShotEvaluator
{
public:
    std::map<int, std::vector<EchoItem>> echoes;
    // Instead of the scripted echoes: one echo per shot at the depth its
    // first sample gives.
    bool depthFromSamples = false;
    float pitch = 1.0f;
    int frames = 0;
    void BeginFrame() override { ++frames; }
    cscan::ShotRay PrepareShot(int shot) override
    {
        cscan::ShotRay r;
        r.pointCount = 2;
        r.secondX = 50.0f - shot * pitch;
        return r;
    }
    int ExtractEchoes(int shot, const std::int16_t* samples, int, EchoItem* items, int capacity) override
    {
        if (samples[0] == 0)
            return 0;   // an empty frame has no echo
        if (depthFromSamples) {
            if (capacity < 1)
                return 0;
            EchoItem e;
            e.kind = EchoItem::Peak;
            e.value = 658.9f;
            e.depth = samples[0];
            items[0] = e;
            return 1;
        }
        const auto it = echoes.find(shot);
        if (it == echoes.end())
            return 0;
        int n = 0;
        for (const EchoItem& e : it->second)
            if (n < capacity)
                items[n++] = e;
        return n;
    }
};

EchoItem peak(float amplitude, float depth)
{
    EchoItem e;
    e.kind = EchoItem::Peak;
    e.value = amplitude;
    e.depth = depth;
    return e;
}

EchoItem crossing(float depth)
{
    EchoItem e;
    e.kind = EchoItem::Start;
    e.value = depth;
    e.depth = depth;
    return e;
}

// 10 rows of 1 mm, 8 columns of 1 mm in 2 lines of 4 shots, depth 5..35 in 30 cells.
struct Scan
{
    ScanVolume volume;
    cscan::ScanRecorder rec{volume};
    FakeEvaluator eval;

    explicit Scan(int columns = 8)
    {
        volume.rows = 10;
        volume.columns = static_cast<std::int16_t>(columns);
        volume.depthCells = 30;
        volume.stepX = 1.0f;
        volume.extentX = 10.0f;
        volume.stepY = 1.0f;
        volume.extentY = static_cast<float>(columns);
        volume.originDepth = 5.0f;
        volume.extentDepth = 30.0f;
        volume.stepDepth = 1.0f;
        cscan::ShotLayout l;
        l.shots = 4;
        for (int i = 0; i < 4; ++i) {
            l.offsets.push_back(i * 2);
            l.lengths.push_back(2);
        }
        l.total = 8;
        EXPECT_TRUE(rec.SetShotLayout(l, nullptr));
        EXPECT_TRUE(rec.StartScan(nullptr));
        EXPECT_TRUE(rec.SetImageSize(20, 2 * columns, 60, true, false));   // 2 px per row, column and depth cell
        rec.SetEvaluator(&eval);
        rec.SetScanning(true);
    }

    void add(float x, float y)
    {
        std::vector<std::int16_t> f(8, 1);
        ASSERT_EQ(rec.AddFrame(x, y, f.data(), 8), cscan::AddFrameResult::Stored);
    }
    std::uint8_t amp(int xp, int yp) const { return rec.Images().amplitude[yp * 20 + xp]; }
    std::uint8_t strip(int xp, int dp) const { return rec.Images().depthStrip[(59 - dp) * 20 + xp]; }
};

TEST(ShotEvaluation, EchoesLandInTheirCellAndKeepTheStrongest)
{
    for (bool strongFirst : {true, false}) {
        Scan s;
        const EchoItem weak = peak(258.0f, 12.5f), strong = peak(658.9f, 12.2f);
        s.eval.echoes[1] = strongFirst ? std::vector<EchoItem>{strong, weak} : std::vector<EchoItem>{weak, strong};
        s.add(0.5f, 0.0f);
        EXPECT_EQ(s.volume.Cell(0, 1, 7), 0) << strongFirst;   // depth 12.x -> cell 7
        EXPECT_EQ(s.volume.Cell(0, 0, 7), 253);
        // top view: row 0 = x pixels 0..1, column 1 = y pixels 2..3
        EXPECT_EQ(s.amp(1, 3), 0);
        EXPECT_EQ(s.amp(1, 1), 253);   // an evaluated column without echo
        EXPECT_EQ(s.amp(2, 3), 254);   // row 1 was never recorded
        EXPECT_EQ(s.strip(0, 14), 0);  // depth cell 7 = depth pixels 14..15
        EXPECT_EQ(s.strip(0, 13), 253);

        // a weaker echo later never brightens the cell
        s.eval.echoes[1] = {weak};
        s.add(0.5f, 0.0f);
        EXPECT_EQ(s.volume.Cell(0, 1, 7), 0);
        EXPECT_EQ(s.amp(1, 3), 0);
    }
}

TEST(ShotEvaluation, LateralPlacementAndDepthWindow)
{
    Scan s;
    s.eval.echoes[0] = {peak(658.9f, 10.0f), peak(658.9f, 40.0f), peak(658.9f, 4.0f)};   // 2nd, 3rd outside
    s.eval.echoes[3] = {peak(258.0f, 10.0f)};
    s.add(2.5f, 4.0f);   // columns 4..7
    EXPECT_EQ(s.volume.Cell(2, 4, 5), 0);
    EXPECT_EQ(s.volume.Cell(2, 7, 5), 154);
    int echoes = 0;
    for (int c = 0; c < 8; ++c)
        for (int d = 0; d < 30; ++d)
            echoes += s.volume.Cell(2, c, d) < 253;
    EXPECT_EQ(echoes, 2);

    // lateral distance past the scan width is dropped (shot 3 at y 4 + 4.5001 > 8)
    Scan t;
    t.eval.pitch = 1.5f;
    t.eval.echoes[3] = {peak(658.9f, 10.0f)};
    t.add(1.0f, 4.0f);
    t.eval.echoes.clear();
    EXPECT_EQ(t.volume.Cell(1, 7, 5), 253);
}

TEST(ShotEvaluation, DistanceImageTakesTheNearestCrossing)
{
    Scan s;
    s.eval.echoes[0] = {crossing(35.0f), crossing(20.0f)};
    s.eval.echoes[2] = {crossing(5.0f)};
    s.add(0.5f, 0.0f);
    const auto& dist = s.rec.Images().distance;
    EXPECT_EQ(dist[0 * 20 + 0], 127);   // (20 - 5) / 30 x 253 = 126.5
    EXPECT_EQ(dist[4 * 20 + 1], 0);     // column 2
    EXPECT_EQ(dist[2 * 20 + 1], 253);   // column 1: reset, no crossing
    EXPECT_EQ(dist[0 * 20 + 2], 254);   // row 1 untouched
}

TEST(ShotEvaluation, SliceCursorAndThicknessProfile)
{
    Scan s;
    s.eval.echoes[0] = {peak(658.9f, 6.5f), peak(258.0f, 30.5f)};   // cells 1 and 25
    s.add(0.5f, 0.0f);
    // thickness: first pixel at or below the threshold is depth pixel 2 (cell 1)
    const auto& th = s.rec.Images().thickness;
    EXPECT_EQ(th[(59 - 1) * 20 + 0], 0);
    EXPECT_EQ(th[(59 - 2) * 20 + 0], 1);
    EXPECT_EQ(th[(59 - 40) * 20 + 0], 1);
    EXPECT_EQ(th[(59 - 0) * 20 + 2], 2);   // row 1 not computed

    struct Case { float depth; std::uint8_t shown; };
    for (const Case& c : {Case{30.5f, 154}, Case{100.0f, 253}, Case{-50.0f, 253}, Case{6.0f, 0}}) {
        s.rec.Cursor().mode = 1;
        s.rec.Cursor().depth = c.depth;
        s.rec.ReprojectImages();
        EXPECT_EQ(s.amp(0, 0), c.shown) << c.depth;
    }
    // far below the window the last cell (253 here), far above the first
    s.volume.Cells(0, 0)[29] = 17;
    s.rec.Cursor().depth = 1000.0f;
    s.rec.ReprojectImages();
    EXPECT_EQ(s.amp(0, 0), 17);
    s.volume.Cells(0, 0)[0] = 18;
    s.rec.Cursor().depth = -1000.0f;
    s.rec.ReprojectImages();
    EXPECT_EQ(s.amp(0, 0), 18);

    // mode 0: the strip shows only the column at the cursor Y
    s.rec.Cursor().mode = 0;
    s.rec.Cursor().y = 2.5f;
    s.rec.ReprojectImages();
    EXPECT_EQ(s.strip(0, 2), 253);
    s.rec.Cursor().y = 5.5f;   // a column this row never recorded
    s.rec.ReprojectImages();
    EXPECT_EQ(s.strip(0, 2), 254);
    EXPECT_EQ(th[(59 - 2) * 20 + 0], 2);
}

TEST(ShotEvaluation, RebuildEvaluatesEveryStoredFrameAgain)
{
    Scan s;
    s.eval.echoes[0] = {peak(658.9f, 10.0f)};
    s.add(3.5f, 0.0f);   // rows 0..3, line 0
    EXPECT_EQ(s.volume.Cell(3, 0, 5), 0);

    s.eval.echoes[0] = {peak(258.0f, 10.0f)};   // e.g. a new gain
    s.rec.RebuildImages();
    EXPECT_EQ(s.volume.Cell(3, 0, 5), 154);
    EXPECT_EQ(s.volume.Cell(3, 1, 5), 253);
    EXPECT_EQ(s.volume.Cell(5, 0, 5), 254);   // never recorded
    EXPECT_EQ(s.amp(0, 2), 253);
    EXPECT_EQ(s.amp(10, 0), 254);

    // a new depth window evaluates again with its own cells
    ASSERT_TRUE(s.rec.SetDepthRange(8.0f, 45.3f, 1.0f, nullptr));
    EXPECT_EQ(s.volume.depthCells, 46);
    EXPECT_EQ(s.volume.Cell(3, 0, 2), 154);
    EXPECT_FALSE(s.rec.SetDepthRange(8.0f, 0.0f, 1.0f, nullptr));
    EXPECT_EQ(s.volume.depthCells, 46);
}

// The probe stopped after row 3 and its last pass lay between the two probe
// lines: rows 0..2 hold line 0 (columns 0..3); row 3 holds one frame at
// column 2, which gives line 0 its shots 2 and 3 and line 1 its shots 0 and
// 1 (columns 2..5). Columns 0, 1, 6 and 7 of row 3 and rows 4..9 were never
// recorded and read as not scanned whatever rebuilds the pictures.
struct PartlyScanned : Scan
{
    PartlyScanned()
    {
        eval.depthFromSamples = true;
        record(2.5f, 0);   // rows 0..2
        record(3.5f, 2);   // row 3, straddling
        rec.SetScanning(false);
    }
    // Every shot's samples give its column's echo at depth 6 + column.
    void record(float x, int column)
    {
        std::vector<std::int16_t> f(8);
        for (int k = 0; k < 4; ++k)
            f[static_cast<std::size_t>(2 * k)] = f[static_cast<std::size_t>(2 * k + 1)] =
                static_cast<std::int16_t>(6 + column + k);
        ASSERT_EQ(rec.AddFrame(x, float(column), f.data(), 8), cscan::AddFrameResult::Stored);
    }
    static bool recordedCell(int row, int column)
    {
        return row < 3 ? column < 4 : row == 3 && column >= 2 && column < 6;
    }
};

TEST(NotScanned, WhatWasNeverRecordedStaysNotScannedOnEveryRebuild)
{
    PartlyScanned s;
    auto expectNotScannedWhereNothingWasRecorded = [&s](const char* when) {
        SCOPED_TRACE(when);
        const cscan::ScanImages& img = s.rec.Images();
        for (int r = 0; r < 10; ++r) {
            for (int c = 0; c < 8; ++c) {
                SCOPED_TRACE(testing::Message() << "row " << r << " column " << c);
                const bool recorded = PartlyScanned::recordedCell(r, c);
                EXPECT_EQ(s.volume.Recorded(r, c), recorded);
                const std::uint8_t* cells = s.volume.Cells(r, c);
                const int notScanned = static_cast<int>(std::count(cells, cells + 30, ScanVolume::NotScanned));
                EXPECT_EQ(notScanned, recorded ? 0 : 30);
                // 2 x 2 pixels per cell: the top view and the distance image
                // white where nothing was recorded.
                EXPECT_EQ(s.amp(2 * r, 2 * c) == 254, !recorded);
                EXPECT_EQ(img.distance[static_cast<std::size_t>(2 * c) * 20 + 2 * r] == 254, !recorded);
                std::vector<std::int16_t> buf(8);
                EXPECT_EQ(s.rec.ReadCursorFrame(r, c, buf.data(), 8) >= 0, recorded);
            }
            // Depth strip and thickness profile: a row with nothing recorded
            // stays white and not computed.
            EXPECT_EQ(s.strip(2 * r, 0) == 254, r > 3) << r;
            EXPECT_EQ(img.thickness[59 * 20 + 2 * r] == 2, r > 3) << r;
        }
        // Only the slots that were given a frame hold one.
        for (int r = 0; r < 10; ++r) {
            EXPECT_EQ(s.volume.frames[static_cast<std::size_t>(r)].present != 0, r <= 3) << r;
            EXPECT_EQ(s.volume.frames[static_cast<std::size_t>(r + 10)].present != 0, r == 3) << r;
        }
    };
    expectNotScannedWhereNothingWasRecorded("while recording");
    const cscan::ScanImages recorded = s.rec.Images();
    const std::vector<std::uint8_t> cells = s.volume.cells;

    s.rec.RebuildImages();   // FIT TO SCREEN, a new colouring, re-gating
    expectNotScannedWhereNothingWasRecorded("rebuilt");
    EXPECT_EQ(s.rec.Images().amplitude, recorded.amplitude);
    EXPECT_EQ(s.rec.Images().distance, recorded.distance);
    EXPECT_EQ(s.rec.Images().depthStrip, recorded.depthStrip);
    EXPECT_EQ(s.rec.Images().thickness, recorded.thickness);
    EXPECT_EQ(s.volume.cells, cells);

    s.rec.ReprojectImages();
    expectNotScannedWhereNothingWasRecorded("reprojected");
    ASSERT_TRUE(s.rec.SetDepthRange(5.0f, 30.0f, 1.0f, nullptr));   // a depth window
    expectNotScannedWhereNothingWasRecorded("new depth window");
    EXPECT_EQ(s.volume.cells, cells);

    // The side view of a slice column row 3 never recorded is white there.
    s.rec.Cursor().mode = 0;
    s.rec.Cursor().y = 0.5f;
    s.rec.ReprojectImages();
    EXPECT_EQ(s.strip(2 * 3, 10), 254);
    EXPECT_NE(s.strip(2 * 3 - 2, 10), 254);

    // The end view: over all rows column 7 was never recorded; in row 3
    // neither were columns 0 and 1.
    cscan::EndViewImage end;
    ASSERT_TRUE(end.Reset(30, 16, true));
    end.BuildPixelMaps(s.volume);
    auto endRowWhite = [&end](int column) {
        const auto* row = end.pixels.data() + static_cast<std::size_t>(2 * column) * end.stride;
        return std::all_of(row, row + end.width, [](std::uint8_t v) { return v == 254; })
               && end.thickness[static_cast<std::size_t>(2 * column) * end.stride] == 2;
    };
    SliceCursor all{2, 0.0f, 0.0f, 0.0f};
    cscan::BuildEndViewImage(s.volume, all, 253, end);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(endRowWhite(c), c >= 6) << c;
    SliceCursor row3{0, 3.5f, 0.0f, 0.0f};
    cscan::BuildEndViewImage(s.volume, row3, 253, end);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(endRowWhite(c), !PartlyScanned::recordedCell(3, c)) << c;
}

// The region statistics count what was scanned, never a cell that was not,
// even with a threshold that lets "no echo" count.
TEST(NotScanned, RegionStatisticsCountOnlyScannedCells)
{
    PartlyScanned s;
    s.rec.RebuildImages();
    cscan::RegionInput in;
    in.volume = &s.volume;
    in.rowEnds = &s.rec.Images().rowEnds;
    in.columnEnds = &s.rec.Images().columnEnds;
    in.imageWidth = 20;
    in.imageHeight = 16;
    const cscan::PixelRegion all = cscan::RasterizePolygon({{0, 0}, {20, 0}, {20, 16}, {0, 16}});
    // 16 recorded cells of 4 pixels each, one echo in each.
    in.colorThreshold = 253;
    EXPECT_EQ(cscan::ComputeRegionStatistics(all, in).cellCount, 16 * 4);
    in.colorThreshold = 256;
    EXPECT_EQ(cscan::ComputeRegionStatistics(all, in).cellCount, 16 * 4 * 30);
    in.amplitude = false;   // first-echo depths
    EXPECT_EQ(cscan::ComputeRegionStatistics(all, in).cellCount, 16 * 4);
}

TEST(ShotEvaluation, ReprojectionDrawsWhatTheFramesDrew)
{
    Scan s;
    s.eval.echoes[0] = {peak(658.9f, 10.0f)};
    s.eval.echoes[2] = {peak(258.0f, 20.0f), crossing(12.0f)};
    s.add(0.5f, 0.0f);
    s.add(0.5f, 4.0f);   // row 0, both lines
    s.eval.echoes[0] = {peak(400.0f, 30.0f)};
    s.add(1.5f, 4.0f);   // row 1, second line only
    const cscan::ScanImages drawn = s.rec.Images();
    EXPECT_EQ(s.amp(2, 0), 254);   // row 1 has nothing in its first line
    EXPECT_EQ(s.amp(2, 8), 99);

    s.rec.ReprojectImages();
    EXPECT_EQ(s.rec.Images().amplitude, drawn.amplitude);
    EXPECT_EQ(s.rec.Images().depthStrip, drawn.depthStrip);
    EXPECT_EQ(s.rec.Images().thickness, drawn.thickness);
    EXPECT_EQ(s.rec.Images().distance, drawn.distance);   // kept
}

// The cursor's cell gives the frame the views read and the ray of it under
// the cursor: that ray's echo is the one the cell was drawn from. Every
// stored column has its own samples (6 + column), which the evaluator turns
// into an echo at that depth.
TEST(CursorRay, TheShotUnderTheCursorIsTheRayDrawnOnItsColumn)
{
    struct Case
    {
        const char* what;
        int columns;
        int column;
        int frameColumn, shot;
    };
    const Case cases[] = {
        {"one probe wide, first column", 4, 0, 0, 0},
        {"one probe wide, middle column", 4, 2, 0, 2},
        {"one probe wide, last column", 4, 3, 0, 3},
        {"three probe widths, inside the first frame", 12, 1, 1, 0},
        {"three probe widths, between frames", 12, 6, 6, 0},
        {"three probe widths, a line's start", 12, 4, 4, 0},
        {"three probe widths, last probe width", 12, 10, 8, 2},
        {"three probe widths, last column", 12, 11, 8, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ray = cscan::ScanRecorder::RayUnderColumn(c.column, c.columns, 4);
        EXPECT_EQ(ray.frameColumn, c.frameColumn);
        EXPECT_EQ(ray.shot, c.shot);

        Scan s(c.columns);
        s.eval.depthFromSamples = true;
        // Row 2 recorded a line at a time, as the raster passes.
        for (int first = 0; first < c.columns; first += 4) {
            std::vector<std::int16_t> f(8);
            for (int k = 0; k < 4; ++k)
                f[static_cast<std::size_t>(2 * k)] = f[static_cast<std::size_t>(2 * k + 1)] =
                    static_cast<std::int16_t>(6 + first + k);
            ASSERT_EQ(s.rec.AddFrame(2.5f, float(first), f.data(), 8), cscan::AddFrameResult::Stored);
        }
        std::vector<std::int16_t> buf(8, -1);
        ASSERT_EQ(s.rec.ReadCursorFrame(2, c.column, buf.data(), 8), c.shot);
        const std::int16_t sample = buf[static_cast<std::size_t>(2 * c.shot)];
        EXPECT_EQ(sample, 6 + c.column);
        // The top view's cell under the cursor holds that ray's echo, at the
        // depth of that sample (depth cell = sample - 5), and nothing else.
        for (int d = 0; d < 30; ++d)
            EXPECT_EQ(s.volume.Cell(2, c.column, d) != 253, d == sample - 5) << "depth cell " << d;
        // On a row that was never recorded there is no ray under the cursor.
        EXPECT_EQ(s.rec.ReadCursorFrame(5, c.column, buf.data(), 8), -1);
    }

    // Ten columns of four shots keep two lines: the last probe width reads
    // the frame at column 6, whose last two shots have no store. A cursor
    // there has nothing under it, though the frame's start is stored.
    Scan s(10);
    std::vector<std::int16_t> f(8, 9);
    for (float y : {0.0f, 4.0f})
        ASSERT_EQ(s.rec.AddFrame(2.5f, y, f.data(), 8), cscan::AddFrameResult::Stored);
    std::vector<std::int16_t> buf(8);
    EXPECT_EQ(s.rec.ReadCursorFrame(2, 7, buf.data(), 8), 1);
    EXPECT_EQ(s.rec.ReadCursorFrame(2, 9, buf.data(), 8), -1);
    // Outside the scan or on a bad call, no ray.
    for (int column : {-1, 12})
        EXPECT_EQ(cscan::ScanRecorder::RayUnderColumn(column, 12, 4).shot, -1) << column;
    EXPECT_EQ(cscan::ScanRecorder::RayUnderColumn(0, 12, 0).shot, -1);
    EXPECT_EQ(s.rec.ReadCursorFrame(2, 7, buf.data(), 7), -1);
}

} // namespace
