#include "cscan/ScanEvaluation.h"
#include "cscan/ScanRecorder.h"

#include <gtest/gtest.h>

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
            echoes += s.volume.Cell(2, c, d) != 253;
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
    s.rec.Cursor().y = 5.5f;
    s.rec.ReprojectImages();
    EXPECT_EQ(s.strip(0, 2), 253);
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
    EXPECT_EQ(s.volume.Cell(5, 0, 5), 253);
    for (const AScanSlot& slot : s.volume.frames)
        EXPECT_TRUE(slot.present);   // zero frames where nothing was recorded
    EXPECT_EQ(s.amp(10, 0), 253);

    // a new depth window evaluates again with its own cells
    ASSERT_TRUE(s.rec.SetDepthRange(8.0f, 45.3f, 1.0f, nullptr));
    EXPECT_EQ(s.volume.depthCells, 46);
    EXPECT_EQ(s.volume.Cell(3, 0, 2), 154);
    EXPECT_FALSE(s.rec.SetDepthRange(8.0f, 0.0f, 1.0f, nullptr));
    EXPECT_EQ(s.volume.depthCells, 46);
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
