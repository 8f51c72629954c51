#include "cscan/ScanRecorder.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

// 16 shots of 4 samples (a 64-sample frame) over 64 columns of 1 mm.
struct Fixture
{
    ScanVolume volume;
    cscan::ScanRecorder rec{volume};

    explicit Fixture(int columns = 64, bool rf = false)
    {
        volume.rows = 20;
        volume.columns = static_cast<std::int16_t>(columns);
        volume.depthCells = 30;
        volume.stepX = 1.0f;
        volume.extentX = 20.0f;
        volume.stepY = 1.0f;
        volume.extentY = static_cast<float>(columns);
        volume.extentDepth = 30.0f;
        volume.stepDepth = 1.0f;
        cscan::ShotLayout l;
        l.shots = 16;
        for (int i = 0; i < 16; ++i) {
            l.offsets.push_back(i * 4);
            l.lengths.push_back(4);
        }
        l.total = 64;
        EXPECT_TRUE(rec.SetShotLayout(l, nullptr));
        rec.Settings().rfDisplay = rf;
        QString error;
        EXPECT_TRUE(rec.StartScan(&error)) << error.toStdString();
        rec.SetScanning(true);
    }

    std::vector<std::int16_t> frame(std::int16_t v) { return std::vector<std::int16_t>(64, v); }

    // First sample of each row's slot at line 0 (0 when absent).
    std::vector<int> firstSamples()
    {
        std::vector<int> out;
        for (int r = 0; r < volume.rows; ++r) {
            const AScanSlot& s = volume.frames[r];
            out.push_back(s.present ? s.samples[0] : 0);
        }
        return out;
    }
};

TEST(FrameStore, FrameAtColumn8StraddlesTwoLines)
{
    Fixture f;
    EXPECT_EQ(f.rec.Lines(), 4);
    std::vector<std::int16_t> line0(64), line1(64);
    std::iota(line0.begin(), line0.end(), 1);
    std::iota(line1.begin(), line1.end(), 101);
    ASSERT_TRUE(f.rec.MergeFrame(3, 0, 64, line0.data()));
    ASSERT_TRUE(f.rec.MergeFrame(3, 16, 64, line1.data()));

    std::vector<std::int16_t> buf(64, -7);
    EXPECT_EQ(f.rec.ReadFrame(3, 8, buf.data(), 64), 1);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(buf[i], 33 + i);        // shots 8..15 of line 0
        EXPECT_EQ(buf[32 + i], 101 + i);  // shots 0..7 of line 1
    }

    // Writing back at column 8 touches the tail of line 0 and the head of line 1 only.
    std::vector<std::int16_t> big(64, 1000);
    ASSERT_TRUE(f.rec.MergeFrame(3, 8, 64, big.data()));
    const AScanSlot& s0 = f.volume.frames[3];
    const AScanSlot& s1 = f.volume.frames[3 + 1 * 20];
    EXPECT_EQ(s0.samples[31], 32);
    EXPECT_EQ(s0.samples[32], 1000);
    EXPECT_EQ(s1.samples[31], 1000);
    EXPECT_EQ(s1.samples[32], 133);
}

// Each part of a frame written marks its shots' columns recorded, and only
// those: a frame at column 8 gives line 1 its shots 0..7, not its others.
TEST(FrameStore, MergedShotsAreRecordedAndNoOthers)
{
    Fixture f;
    std::vector<std::int16_t> ones(64, 1);
    ASSERT_TRUE(f.rec.MergeFrame(3, 8, 64, ones.data()));
    for (int c = 0; c < 64; ++c)
        EXPECT_EQ(f.volume.Recorded(3, c), c >= 8 && c < 24) << c;
    EXPECT_FALSE(f.volume.Recorded(2, 8));
    ASSERT_TRUE(f.rec.MergeFrame(3, 48, 64, ones.data()));   // a whole line
    for (int c = 48; c < 64; ++c)
        EXPECT_TRUE(f.volume.Recorded(3, c)) << c;
    // Outside the grid nothing is.
    EXPECT_FALSE(f.volume.Recorded(3, 64));
    EXPECT_FALSE(f.volume.Recorded(-1, 8));
}

TEST(FrameStore, ReadingAnAbsentSlotCreatesNothing)
{
    Fixture f;
    std::vector<std::int16_t> buf(64, 9);
    EXPECT_EQ(f.rec.ReadFrame(2, 8, buf.data(), 64), 0);
    EXPECT_EQ(buf, std::vector<std::int16_t>(64, 0));
    EXPECT_FALSE(f.volume.frames[2].present);
    EXPECT_FALSE(f.volume.frames[2 + 20].present);
    EXPECT_FALSE(f.volume.Recorded(2, 8));

    // A buffer shorter than a frame or a column outside the grid is refused.
    EXPECT_EQ(f.rec.ReadFrame(2, 8, buf.data(), 63), -1);
    EXPECT_EQ(f.rec.ReadFrame(2, 64, buf.data(), 64), -1);
    EXPECT_EQ(f.rec.ReadFrame(20, 0, buf.data(), 64), 0);
}

TEST(FrameStore, StraddleIntoTheMissingLastLineReadsZeros)
{
    Fixture f(72);   // 4 whole lines, 8 columns without a slot
    std::vector<std::int16_t> ones(64, 1);
    ASSERT_TRUE(f.rec.MergeFrame(0, 56, 64, ones.data()));
    std::vector<std::int16_t> buf(64, 9);
    EXPECT_EQ(f.rec.ReadFrame(0, 56, buf.data(), 64), 1);
    EXPECT_EQ(buf[31], 1);
    EXPECT_EQ(buf[32], 0);
    EXPECT_TRUE(f.volume.Recorded(0, 63));
    EXPECT_FALSE(f.volume.Recorded(0, 64));   // no slot keeps it
    EXPECT_EQ(f.volume.frames.size(), 80u);
}

TEST(FrameStore, PeakHoldByDisplay)
{
    struct Case { bool rf; std::int16_t stored, incoming, kept; };
    const Case cases[] = {
        {true, -300, 200, -300}, {true, -300, -400, -400}, {true, 300, -300, 300},
        {false, -300, 200, 200}, {false, 300, -400, 300},
    };
    for (const Case& c : cases) {
        Fixture f(64, c.rf);
        auto a = f.frame(c.stored);
        auto b = f.frame(c.incoming);
        ASSERT_TRUE(f.rec.MergeFrame(0, 0, 64, a.data()));
        ASSERT_TRUE(f.rec.MergeFrame(0, 0, 64, b.data()));
        EXPECT_EQ(f.volume.frames[0].samples[5], c.kept) << c.rf << " " << c.stored << " " << c.incoming;
    }
}

TEST(FrameStore, AddFrameRowRanges)
{
    using R = cscan::AddFrameResult;
    {   // forwards from row 7 to 10 fills 8, 9, 10
        Fixture f;
        auto one = f.frame(1), five = f.frame(5);
        EXPECT_EQ(f.rec.AddFrame(7.5f, 0.0f, one.data(), 64), R::Stored);
        EXPECT_EQ(f.rec.AddFrame(10.2f, 0.0f, five.data(), 64), R::Stored);
        auto s = f.firstSamples();
        EXPECT_EQ(std::vector<int>(s.begin() + 6, s.begin() + 12), (std::vector<int>{1, 1, 5, 5, 5, 0}));
        EXPECT_EQ(f.rec.LastRow(), 10);
    }
    {   // backwards from row 10 to 7 fills 7, 8, 9
        Fixture f;
        auto one = f.frame(1), five = f.frame(5);
        f.rec.AddFrame(10.5f, 0.0f, one.data(), 64);
        EXPECT_EQ(f.rec.AddFrame(7.0f, 0.0f, five.data(), 64), R::Stored);
        auto s = f.firstSamples();
        EXPECT_EQ(std::vector<int>(s.begin() + 6, s.begin() + 12), (std::vector<int>{1, 5, 5, 5, 1, 0}));
    }
    {   // past the end: the last row once, then nothing
        Fixture f;
        auto one = f.frame(1), five = f.frame(5), seven = f.frame(7);
        f.rec.AddFrame(19.5f, 0.0f, one.data(), 64);
        EXPECT_EQ(f.rec.AddFrame(20.1f, 0.0f, five.data(), 64), R::Stored);
        EXPECT_EQ(f.rec.LastRow(), 20);
        EXPECT_EQ(f.firstSamples()[19], 5);
        EXPECT_EQ(f.rec.AddFrame(20.1f, 0.0f, seven.data(), 64), R::NotStored);
        EXPECT_EQ(f.firstSamples()[19], 5);
        EXPECT_FLOAT_EQ(f.rec.CursorX(), 20.1f);
    }
    {   // before the start with nothing stored yet
        Fixture f;
        auto one = f.frame(1);
        EXPECT_EQ(f.rec.AddFrame(-0.5f, 3.0f, one.data(), 64), R::NotStored);
        EXPECT_EQ(f.rec.LastRow(), -1);
        EXPECT_EQ(f.rec.LastColumn(), 3);
        EXPECT_EQ(f.firstSamples(), std::vector<int>(20, 0));
    }
}

TEST(FrameStore, AddFrameColumnRules)
{
    using R = cscan::AddFrameResult;
    struct Case { float y; R result; int lastColumn; float cursorY; };
    const Case cases[] = {
        {-0.2f, R::Stored, 0, 0.0f},          // less than half a step below 0
        {-0.6f, R::NotStored, -1, -1.0f},
        {47.9f, R::Stored, 47, 47.0f},
        {48.5f, R::Stored, 48, 48.0f},        // 48 + 16 = 64 columns: still fits
        {49.0f, R::NotStored, 48, 65.0f},     // would reach past the last column
    };
    for (const Case& c : cases) {
        Fixture f;
        auto one = f.frame(1);
        EXPECT_EQ(f.rec.AddFrame(2.0f, c.y, one.data(), 64), c.result) << c.y;
        EXPECT_EQ(f.rec.LastColumn(), c.lastColumn) << c.y;
        EXPECT_FLOAT_EQ(f.rec.CursorY(), c.cursorY) << c.y;
        EXPECT_EQ(f.rec.LastRow(), 2) << c.y;
    }
}

// Where the cursor goes when the scan finishes: the last cell a frame went
// to, wherever the probe has gone since.
TEST(FrameStore, ScanEndIsTheLastRecordedCellInsideTheGrid)
{
    struct Point { float x, y; };
    struct Case
    {
        const char* name;
        std::vector<Point> road;
        int row, column;   // -1, -1: no cell
    };
    // 20 rows of 1 mm along X; frames of 16 columns, the last whole one at 48.
    const Case cases[] = {
        {"inside", {{2.0f, 0.0f}, {10.5f, 0.0f}}, 10, 0},
        {"on along the line past the length", {{2.0f, 0.0f}, {19.5f, 0.0f}, {25.0f, 0.0f}, {30.0f, 0.0f}}, 19, 0},
        {"back past the start", {{10.0f, 5.0f}, {5.0f, 5.0f}, {-3.0f, 5.0f}}, 0, 5},
        {"off the side past the width", {{2.0f, 48.0f}, {10.5f, 48.0f}, {10.5f, 60.0f}}, 10, 48},
        {"past the length, then the width", {{2.0f, 48.0f}, {19.5f, 48.0f}, {25.0f, 48.0f}, {30.0f, 70.0f}}, 19, 48},
        // The held cell was never recorded: the probe's last recorded one.
        {"off the side of an earlier line", {{2.0f, 0.0f}, {10.5f, 0.0f}, {10.5f, 60.0f}}, 10, 0},
        {"past the length, then across", {{2.0f, 0.0f}, {19.5f, 0.0f}, {25.0f, 0.0f}, {25.0f, 30.0f}}, 19, 0},
        // Back over the scan on a line the width does not hold: the probe's
        // cell held to the grid lies on the line recorded before, not where
        // it last recorded.
        {"back over the scan off its line",
         {{2.0f, 48.0f}, {19.5f, 48.0f}, {25.0f, 48.0f}, {30.0f, 48.0f}, {30.0f, 60.0f}, {10.5f, 60.0f}}, 19, 48},
        {"a raster back past the start, then past the width",
         {{2.0f, 0.0f}, {19.5f, 0.0f}, {25.0f, 0.0f}, {25.0f, 48.0f}, {10.5f, 48.0f}, {-2.0f, 48.0f},
          {-2.0f, 60.0f}, {10.5f, 60.0f}},
         0, 48},
        {"nothing recorded", {{-0.5f, 3.0f}, {-2.0f, 3.0f}}, -1, -1},
        {"nothing recorded beside the grid", {{2.0f, 60.0f}, {8.0f, 60.0f}}, -1, -1},
        {"no frame", {}, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        auto one = f.frame(1);
        for (const Point& p : c.road)
            f.rec.AddFrame(p.x, p.y, one.data(), 64);
        const cscan::ScanRecorder::Cell end = f.rec.ScanEndCell();
        EXPECT_EQ(end.row, c.row);
        EXPECT_EQ(end.column, c.column);
        if (end.row >= 0) {
            EXPECT_TRUE(f.volume.Recorded(end.row, end.column));
        }
    }

}

// A raster of passes 10 mm apart across two probe lines (78.4 mm of 98
// columns of 0.8 mm, frames of 49 shots): each pass goes to the columns that
// begin at its place, 0, 12, 25 and 37; the pass at 40 mm (column 50) would
// reach past the width and stores nothing. Places as the instrument's
// encoder gives them, counts of 0.5 mm, in millimetres and in inches; along
// the length a place on a grid line (0.52 in at 0.04 in) is that line's row.
TEST(FrameStore, ARasterStoresEachPassInTheColumnsThatBeginAtIt)
{
    using R = cscan::AddFrameResult;
    for (const bool inch : {false, true}) {
        SCOPED_TRACE(inch ? "inch" : "mm");
        const float unit = inch ? 25.4f : 1.0f;
        cscan::ScanGeometryInput in;
        in.scanLength = inch ? 4.0f : 100.0f;
        in.scanStep = inch ? 0.04f : 0.5f;
        in.effectivePitch = 0.8f / unit;
        in.scanWidth = in.effectivePitch * 49.0f * 2.0f;
        in.gateStart = 14.0f / unit;
        in.gateWidth = 10.0f / unit;
        in.unitFactor = unit;
        ScanVolume v;
        QString error;
        ASSERT_TRUE(cscan::ComputeScanGeometry(in, v, &error)) << error.toStdString();
        ASSERT_EQ(v.columns, 98);
        cscan::ScanRecorder rec(v);
        cscan::ShotLayout l;
        l.shots = 49;
        for (int i = 0; i < l.shots; ++i) {
            l.offsets.push_back(i);
            l.lengths.push_back(1);
        }
        l.total = 49;
        ASSERT_TRUE(rec.SetShotLayout(l, nullptr));
        ASSERT_TRUE(rec.StartScan(&error)) << error.toStdString();
        rec.SetScanning(true);
        const std::vector<std::int16_t> frame(49, 100);
        const float perCount = 0.5f / unit;

        struct Pass
        {
            int counts;   // across
            int column;   // -1: not stored
        };
        const Pass passes[] = {{0, 0}, {20, 12}, {40, 25}, {60, 37}, {80, -1}};
        int row = 2;
        for (const Pass& p : passes) {
            SCOPED_TRACE(testing::Message() << p.counts / 2 << " mm across");
            // A row of its own for each pass (the frame also fills the row
            // skipped since the last).
            row += 2;
            const float x = v.stepX * static_cast<float>(row) + v.stepX / 2.0f;
            const R r = rec.AddFrame(x, perCount * static_cast<float>(p.counts), frame.data(), 49);
            if (p.column < 0) {
                EXPECT_EQ(r, R::NotStored);
                EXPECT_EQ(rec.LastColumn(), 98 - 49);
                EXPECT_FALSE(v.Recorded(row, 0));
                EXPECT_FALSE(v.Recorded(row, 49));
                continue;
            }
            EXPECT_EQ(r, R::Stored);
            EXPECT_EQ(rec.LastColumn(), p.column);
            EXPECT_FLOAT_EQ(rec.CursorY(), static_cast<float>(p.column) * v.stepY);
            if (p.column > 0) {
                EXPECT_FALSE(v.Recorded(row, p.column - 1));
            }
            EXPECT_TRUE(v.Recorded(row, p.column));
            EXPECT_TRUE(v.Recorded(row, p.column + 48));
            EXPECT_FALSE(v.Recorded(row, p.column + 49));
        }
        if (inch) {
            EXPECT_EQ(rec.AddFrame(0.52f, 0.0f, frame.data(), 49), R::Stored);
            EXPECT_EQ(rec.LastRow(), 13);
            EXPECT_TRUE(v.Recorded(13, 0));
        }
    }
}

TEST(FrameStore, BadFramesAndIdleViewStoreNothing)
{
    Fixture f;
    auto one = f.frame(1);
    EXPECT_EQ(f.rec.AddFrame(2.0f, 0.0f, one.data(), 63), cscan::AddFrameResult::BadFrame);
    EXPECT_EQ(f.rec.AddFrame(2.0f, 0.0f, nullptr, 64), cscan::AddFrameResult::BadFrame);
    EXPECT_EQ(f.rec.AddFrame(std::nanf(""), 0.0f, one.data(), 64), cscan::AddFrameResult::BadFrame);
    f.rec.SetScanning(false);
    EXPECT_EQ(f.rec.AddFrame(2.0f, 0.0f, one.data(), 64), cscan::AddFrameResult::NotScanning);
    EXPECT_EQ(f.firstSamples(), std::vector<int>(20, 0));
    EXPECT_EQ(f.rec.LastRow(), -1);
}

TEST(FrameStore, ShotLayoutMustFitTheFrame)
{
    ScanVolume v;
    cscan::ScanRecorder rec(v);
    cscan::ShotLayout l;
    l.shots = 2;
    l.offsets = {0, 10};
    l.lengths = {10, 10};
    l.total = 15;   // second shot reaches past the frame
    EXPECT_FALSE(rec.SetShotLayout(l, nullptr));
    l.total = 20;
    EXPECT_TRUE(rec.SetShotLayout(l, nullptr));
}

} // namespace
