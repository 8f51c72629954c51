#include "cscan/ScanRecorder.h"
#include "defects/DefectEvaluator.h"
#include "defects/DefectPositions.h"
#include "defects/NearDefectPairs.h"

#include "DefectTestVolumes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

using defects::AmplitudeScale;
using defects_test::EmptyVolume;
using defects_test::Set;

namespace {

struct BoxSpec {
    int l0, l1, w0, w1, d0, d1;
};

BoxSpec boxOf(const DefectRecord& r)
{
    return {r.lengthStart, r.lengthEnd, r.widthStart, r.widthEnd, r.depthStart, r.depthEnd};
}

bool operator==(const BoxSpec& a, const BoxSpec& b)
{
    return a.l0 == b.l0 && a.l1 == b.l1 && a.w0 == b.w0 && a.w1 == b.w1 && a.d0 == b.d0 && a.d1 == b.d1;
}

std::vector<int> numbers(const DefectList& list)
{
    std::vector<int> n;
    for (const DefectRecord& r : list)
        n.push_back(r.number);
    return n;
}

std::unique_ptr<DefectRecord> handDrawn(int l0, int l1, int w0, int w1, int d0, int d1)
{
    auto r = std::make_unique<DefectRecord>();
    r->lengthStart = static_cast<std::int16_t>(l0);
    r->lengthEnd = static_cast<std::int16_t>(l1);
    r->widthStart = static_cast<std::int16_t>(w0);
    r->widthEnd = static_cast<std::int16_t>(w1);
    r->depthStart = static_cast<std::int16_t>(d0);
    r->depthEnd = static_cast<std::int16_t>(d1);
    r->edited = 1;
    return r;
}

TEST(DefectAmplitude, DacAndLinearScalesWithThePaletteDefaults)
{
    struct Case {
        bool dac;
        int v;
        float expected;
    };
    const Case cases[] = {
        {true, 0, 42.0f},       {true, 252, -39.676f}, {true, 253, -40.0f},
        {false, 0, 42.0f},      {false, 1, 42.0f},     {false, 126, 36.359f},
        {false, 252, 3.579f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.dac ? "DAC v=" : "linear v=") << c.v);
        const AmplitudeScale scale(c.dac, -40.0f, 42.0f, 0.01f, 1.3f);
        EXPECT_NEAR(scale.Amplitude(static_cast<std::uint8_t>(c.v)), c.expected, 5e-4f);
    }
    EXPECT_EQ(AmplitudeScale(true, -40, 42, 0.01f, 1.3f).StartValue(), -40.0f);
    EXPECT_EQ(AmplitudeScale(false, -40, 42, 0.01f, 1.3f).StartValue(), 0.0f);
}

// A linear palette reaching down to zero or below, or holding no number,
// must not give -inf or NaN amplitudes (they would reach sorting and texts).
TEST(DefectAmplitude, LinearScaleStaysFiniteForAPaletteFromZeroOrBelow)
{
    for (float minDB : {0.0f, -0.5f, NAN}) {
        SCOPED_TRACE(minDB);
        const AmplitudeScale scale(false, -40.0f, 42.0f, minDB, 1.3f);
        float previous = 42.0f;
        for (int v = 0; v < 256; ++v) {
            const float a = scale.Amplitude(static_cast<std::uint8_t>(v));
            ASSERT_TRUE(std::isfinite(a)) << v;
            EXPECT_GE(a, 0.0f) << v;
            EXPECT_LE(a, previous) << v;   // weaker index, no larger amplitude
            previous = a;
        }
    }
}

TEST(DefectDetection, NothingBelowThresholdFindsNothing)
{
    ScanVolume empty = EmptyVolume(4, 5, 6);
    ScanVolume strong = EmptyVolume(4, 5, 6);
    std::fill(strong.cells.begin(), strong.cells.end(), 0);
    struct Case {
        const char* what;
        const ScanVolume* volume;
        int threshold;
    };
    const Case cases[] = {
        {"threshold 0", &strong, 0},
        {"negative threshold", &strong, -7},
        {"all 253, threshold 253", &empty, 253},
        {"all 253, threshold from a damaged file", &empty, 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DefectEvaluator e;
        e.SetVolume(c.volume);
        e.SetThreshold(c.threshold);
        e.DetectDefects(false);
        EXPECT_TRUE(e.list().empty());
    }
}

TEST(DefectDetection, SingleCellDefect)
{
    struct Case {
        bool dac;
        float minDBDAC;
        int v;
        float expectedMax;
    };
    const float weak = AmplitudeScale::DacAmplitude(252, -50.0f, 42.0f);   // -49.64
    const Case cases[] = {
        {true, -50.0f, 252, -40.0f},   // below the starting maximum: keeps it
        {true, -50.0f, 0, 42.0f},
        {false, -40.0f, 100, AmplitudeScale::LinearAmplitude(100, 0.01f, 1.3f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        ScanVolume v = EmptyVolume(5, 4, 3, 0.5f, 2.0f);
        Set(v, 2, 1, 1, c.v);
        DefectEvaluator e;
        e.SetVolume(&v);
        e.SetAmplitudeScale(AmplitudeScale(c.dac, c.minDBDAC, 42.0f, 0.01f, 1.3f));
        e.DetectDefects(false);
        ASSERT_EQ(e.list().count(), 1);
        const DefectRecord& r = *e.list().head();
        EXPECT_EQ(r.number, 1);
        EXPECT_TRUE(boxOf(r) == (BoxSpec{2, 3, 1, 2, 1, 2}));
        EXPECT_EQ(r.lengthExtent, 1);
        EXPECT_EQ(r.widthExtent, 1);
        EXPECT_EQ(r.voxelCount, 1);
        EXPECT_FLOAT_EQ(r.area, 1.0f);   // 1 x 0.5 x 1 x 2
        EXPECT_EQ(r.meanAmplitude, e.amplitudeScale().Amplitude(static_cast<std::uint8_t>(c.v)));
        EXPECT_EQ(r.maxAmplitude, c.expectedMax);
        EXPECT_EQ(r.isNew, 0);
        EXPECT_EQ(r.edited, 0);
        EXPECT_EQ(r.status, 0);
    }
    EXPECT_LT(weak, -40.0f);
}

// Cells meeting only at a corner are neighbours; a cell two steps away is not.
TEST(DefectDetection, CornerNeighboursFormOneDefect)
{
    ScanVolume v = EmptyVolume(6, 6, 6);
    Set(v, 1, 1, 1, 10);
    Set(v, 2, 2, 2, 20);
    Set(v, 3, 1, 3, 30);   // corner of (2,2,2)
    Set(v, 5, 5, 5, 40);   // two steps from everything
    DefectEvaluator e;
    e.SetVolume(&v);
    e.CollectDefects();
    ASSERT_EQ(e.list().count(), 2);
    const DefectRecord& r = *e.list().head();
    EXPECT_EQ(r.voxelCount, 3);
    EXPECT_TRUE(boxOf(r) == (BoxSpec{1, 4, 1, 3, 1, 4}));
    EXPECT_FLOAT_EQ(r.meanAmplitude, (e.amplitudeScale().Amplitude(10) + e.amplitudeScale().Amplitude(20)
                                      + e.amplitudeScale().Amplitude(30)) / 3.0f);
    EXPECT_EQ(r.maxAmplitude, e.amplitudeScale().Amplitude(10));
    EXPECT_EQ(e.list().tail()->voxelCount, 1);
    EXPECT_EQ(e.list().head()->isNew, 1);   // collection alone leaves the run's mark
}

// Two defects in the same width and depth cells, one empty length cell apart.
TEST(DefectMerging, OneCellGapMergesOnlyWhenOneDefectSpansTwoCells)
{
    struct Case {
        const char* what;
        int rows;
        std::vector<int> cellsAlongLength;
        int defects;
    };
    const Case cases[] = {
        {"1-cell defects, gap 1", 8, {1, 3}, 2},
        {"2-cell defect, gap 1", 8, {1, 2, 4}, 1},
        {"2-cell defect, gap 2", 8, {1, 2, 5}, 2},
        {"4-cell defect, gap 2", 10, {1, 2, 3, 4, 7}, 1},
        // 2g = 32768 does not fit 16 bits; a wrap would call these near
        {"gap of 16384 cells", 16386, {0, 16385}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScanVolume v = EmptyVolume(c.rows, 3, 3);
        for (int row : c.cellsAlongLength)
            Set(v, row, 1, 1, 50 + row % 100);
        DefectEvaluator e;
        e.SetVolume(&v);
        e.DetectDefects(false);
        ASSERT_EQ(e.list().count(), c.defects);
        if (c.defects == 1) {
            const DefectRecord& r = *e.list().head();
            EXPECT_EQ(r.number, 1);
            EXPECT_EQ(r.lengthStart, c.cellsAlongLength.front());
            EXPECT_EQ(r.lengthEnd, c.cellsAlongLength.back() + 1);
            EXPECT_EQ(r.lengthExtent, r.lengthEnd - r.lengthStart);
            EXPECT_EQ(r.voxelCount, static_cast<int>(c.cellsAlongLength.size()));
        } else {
            EXPECT_EQ(numbers(e.list()), (std::vector<int>{1, 2}));
        }
    }
}

// The merged defect keeps the first one's number and place; statistics are
// combined and the box is the union.
TEST(DefectMerging, MergeKeepsTheFirstAndCombines)
{
    ScanVolume v = EmptyVolume(6, 6, 6, 2.0f, 3.0f);
    // Found in this order: a (row 0), b (row 1, far in width), c (row 3).
    Set(v, 0, 0, 0, 0);
    Set(v, 0, 1, 0, 100);
    Set(v, 1, 5, 5, 200);
    Set(v, 3, 0, 0, 50);
    DefectEvaluator e;
    e.SetVolume(&v);
    e.CollectDefects();
    ASSERT_EQ(e.list().count(), 3);
    const AmplitudeScale& s = e.amplitudeScale();
    std::vector<std::pair<int, int>> pairs{{1, 3}, {3, 2}};
    e.MergeDefects(1, 3, pairs);
    ASSERT_EQ(e.list().count(), 2);
    EXPECT_EQ(pairs, (std::vector<std::pair<int, int>>{{1, 1}, {1, 2}}));
    const DefectRecord& r = *e.list().head();
    EXPECT_EQ(r.number, 1);
    EXPECT_TRUE(boxOf(r) == (BoxSpec{0, 4, 0, 2, 0, 1}));
    EXPECT_EQ(r.voxelCount, 3);
    EXPECT_EQ(r.lengthExtent, 4);
    EXPECT_EQ(r.widthExtent, 2);
    EXPECT_FLOAT_EQ(r.area, 4 * 2.0f * 2 * 3.0f);
    EXPECT_EQ(r.maxAmplitude, s.Amplitude(0));
    const float mean12 = (s.Amplitude(0) + s.Amplitude(100)) / 2.0f;
    EXPECT_EQ(r.meanAmplitude, (2.0f * mean12 + 1.0f * s.Amplitude(50)) / 3.0f);
    EXPECT_EQ(e.list().tail()->number, 2);

    // Missing numbers and a pair naming one defect twice change nothing.
    e.MergeDefects(1, 9, pairs);
    e.MergeDefects(1, 1, pairs);
    EXPECT_EQ(e.list().count(), 2);
}

// Pairs (1,2), (2,3), (1,3): 2 into 1, then 3 into 1, the last pair finds
// nothing to do. Through the merge walk of a detection and by hand.
TEST(DefectMerging, ChainOfPairsEndsInTheFirst)
{
    ScanVolume v = EmptyVolume(12, 3, 3);
    for (int row : {0, 1, 3, 4, 6, 7})   // three 2-cell defects, 1-cell gaps
        Set(v, row, 1, 1, 10 * row);
    DefectEvaluator detected;
    detected.SetVolume(&v);
    detected.DetectDefects(false);
    ASSERT_EQ(detected.list().count(), 1);
    EXPECT_TRUE(boxOf(*detected.list().head()) == (BoxSpec{0, 8, 1, 2, 1, 2}));

    DefectEvaluator byHand;
    byHand.SetVolume(&v);
    byHand.CollectDefects();
    ASSERT_EQ(byHand.list().count(), 3);
    std::vector<std::pair<int, int>> pairs{{1, 2}, {2, 3}, {1, 3}};
    for (std::size_t i = 0; i < pairs.size(); ++i)
        if (pairs[i].first != pairs[i].second)
            byHand.MergeDefects(pairs[i].first, pairs[i].second, pairs);
    byHand.list().Renumber();
    ASSERT_EQ(byHand.list().count(), 1);
    const DefectRecord& a = *detected.list().head();
    const DefectRecord& b = *byHand.list().head();
    EXPECT_EQ(a.voxelCount, 6);
    EXPECT_EQ(b.voxelCount, 6);
    EXPECT_EQ(a.meanAmplitude, b.meanAmplitude);
    EXPECT_EQ(a.maxAmplitude, b.maxAmplitude);
    EXPECT_TRUE(boxOf(a) == boxOf(b));
}

// Records in the list before a run stay in front and are only renumbered;
// new defects are not merged with them.
TEST(DefectDetection, OlderRecordsStayInFrontUnmerged)
{
    ScanVolume v = EmptyVolume(6, 6, 6);
    Set(v, 2, 2, 2, 10);
    DefectEvaluator e;
    e.SetVolume(&v);
    e.AppendDefect(handDrawn(0, 6, 0, 6, 0, 6));   // covers the cell
    e.list().head()->voxelCount = 99;
    e.DetectDefects(false);
    ASSERT_EQ(e.list().count(), 2);
    EXPECT_EQ(numbers(e.list()), (std::vector<int>{1, 2}));
    EXPECT_EQ(e.list().head()->voxelCount, 99);
    EXPECT_EQ(e.list().head()->edited, 1);
    EXPECT_EQ(e.list().tail()->voxelCount, 1);
}

TEST(DefectDetection, RecalculateOnAnUnchangedVolumeAddsNothing)
{
    std::mt19937 rng(41);
    ScanVolume v = defects_test::RandomVolume(rng, 20, 16, 12, 0.08);
    DefectEvaluator e;
    e.SetVolume(&v);
    e.SetThreshold(200);
    e.DetectDefects(false);
    ASSERT_GT(e.list().count(), 3);
    const DefectList before = e.list();
    e.list().head()->next->status = 2;

    e.DetectDefects(true);
    ASSERT_EQ(e.list().count(), before.count());
    const DefectRecord* r = e.list().head();
    for (const DefectRecord& b : before) {
        EXPECT_TRUE(boxOf(*r) == boxOf(b));
        EXPECT_EQ(r->number, b.number);
        EXPECT_EQ(r->isNew, 0);
        r = r->next;
    }
    EXPECT_EQ(e.list().head()->next->status, 2);

    // A new echo gives one more defect, numbered after the older ones.
    Set(v, 19, 15, 11, 0);
    Set(v, 19, 15, 10, 0);
    Set(v, 18, 14, 10, 0);
    e.DetectDefects(true);
    EXPECT_GE(e.list().count(), before.count());
    EXPECT_EQ(e.list().tail()->number, e.list().count());
}

TEST(DefectList, DeleteAndAppendRenumber)
{
    DefectEvaluator e;
    std::vector<DefectRecord*> records;
    for (int i = 0; i < 5; ++i)
        records.push_back(e.AppendDefect(handDrawn(0, 1, 0, 1, 0, 1)));
    records[2]->voxelCount = 33;   // the former 3
    EXPECT_TRUE(e.DeleteDefect(records[1]));
    EXPECT_EQ(numbers(e.list()), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(e.list().head()->next->voxelCount, 33);

    DefectRecord stranger;
    EXPECT_FALSE(e.DeleteDefect(&stranger));
    EXPECT_FALSE(e.DeleteDefect(nullptr));
    EXPECT_EQ(e.list().count(), 4);

    DefectRecord* added = e.AppendDefect(handDrawn(0, 1, 0, 1, 0, 1));
    EXPECT_EQ(added->number, 5);
    EXPECT_EQ(e.list().tail(), added);
}

TEST(DefectRecompute, CountsEveryBoxCellBelowThreshold)
{
    ScanVolume v = EmptyVolume(6, 5, 4, 0.5f, 2.0f);
    Set(v, 1, 1, 1, 20);
    Set(v, 3, 3, 2, 40);    // not connected to the first
    Set(v, 2, 1, 3, 240);   // above the threshold
    Set(v, 5, 4, 3, 0);     // outside the box
    DefectEvaluator e;
    e.SetVolume(&v);
    e.SetThreshold(200);
    const AmplitudeScale& s = e.amplitudeScale();

    DefectRecord r = *handDrawn(1, 4, 1, 4, 0, 4);
    r.number = 7;
    r.status = 2;
    e.RecomputeDefect(r);
    EXPECT_EQ(r.voxelCount, 2);
    EXPECT_EQ(r.maxAmplitude, s.Amplitude(20));
    EXPECT_EQ(r.meanAmplitude, static_cast<float>((double(s.Amplitude(20)) + s.Amplitude(40)) / 2.0));
    EXPECT_EQ(r.lengthExtent, 3);
    EXPECT_EQ(r.widthExtent, 3);
    EXPECT_FLOAT_EQ(r.area, 3 * 0.5f * 3 * 2.0f);
    EXPECT_EQ(r.number, 7);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.edited, 1);

    struct Case {
        const char* what;
        BoxSpec box, after;
        bool dac;
    };
    const Case empty[] = {
        {"empty cells, DAC", {0, 1, 0, 5, 0, 4}, {0, 1, 0, 5, 0, 4}, true},
        {"empty cells, linear", {0, 1, 0, 5, 0, 4}, {0, 1, 0, 5, 0, 4}, false},
        {"zero-size box", {3, 3, 1, 2, 0, 1}, {3, 3, 1, 2, 0, 1}, true},
        {"box past the grid", {6, 40, -3, 2, 4, 9}, {6, 6, 0, 2, 4, 4}, true},
        {"reversed box", {4, 2, 1, 2, 0, 1}, {4, 4, 1, 2, 0, 1}, true},
    };
    for (const Case& c : empty) {
        SCOPED_TRACE(c.what);
        e.SetAmplitudeScale(AmplitudeScale(c.dac, -40.0f, 42.0f, 0.01f, 1.3f));
        DefectRecord b = *handDrawn(c.box.l0, c.box.l1, c.box.w0, c.box.w1, c.box.d0, c.box.d1);
        b.voxelCount = 5;
        b.meanAmplitude = 3.0f;
        e.RecomputeDefect(b);
        EXPECT_EQ(b.voxelCount, 0);
        EXPECT_EQ(b.meanAmplitude, 0.0f);
        EXPECT_EQ(b.maxAmplitude, c.dac ? -40.0f : 0.0f);
        EXPECT_TRUE(boxOf(b) == c.after);
        EXPECT_GE(b.lengthExtent, 0);
    }
}

// A scan recorded over rows 0..1 of 4 and half its width, then rebuilt:
// every recorded cell holds a strong echo at depth cell 1. Whatever the
// threshold, detection finds the recorded part alone and a box over the
// whole volume counts only its cells.
TEST(DefectDetection, CellsNeverScannedAreNeverDefectCells)
{
    class EchoEverywhere : public cscan::ShotEvaluator
    {
    public:
        // Shot k's echo lies on the frame's column + k.
        cscan::ShotRay PrepareShot(int shot) override { return {false, 2, -static_cast<float>(shot), nullptr}; }
        int ExtractEchoes(int, const std::int16_t*, int, EchoItem* items, int capacity) override
        {
            if (capacity < 1)
                return 0;
            items[0] = EchoItem{658.9f, 0, EchoItem::Peak, 1.5f, 0.0f};
            return 1;
        }
    } evaluator;
    ScanVolume v = EmptyVolume(4, 8, 5);
    v.extentX = 4.0f;
    v.extentY = 8.0f;
    v.extentDepth = 5.0f;
    cscan::ScanRecorder rec(v);
    cscan::ShotLayout layout;
    layout.shots = 4;
    layout.offsets = {0, 2, 4, 6};
    layout.lengths = {2, 2, 2, 2};
    layout.total = 8;
    ASSERT_TRUE(rec.SetShotLayout(layout, nullptr));
    ASSERT_TRUE(rec.StartScan(nullptr));
    rec.SetEvaluator(&evaluator);
    const std::vector<std::int16_t> frame(8, 100);
    ASSERT_TRUE(rec.MergeFrame(0, 0, 8, frame.data()));
    ASSERT_TRUE(rec.MergeFrame(1, 0, 8, frame.data()));
    rec.RebuildImages();
    ASSERT_EQ(v.Cell(0, 0, 1), 0);
    ASSERT_EQ(v.Cell(3, 7, 1), ScanVolume::NotScanned);

    for (int threshold : {253, 30000}) {
        SCOPED_TRACE(threshold);
        DefectEvaluator e;
        e.SetVolume(&v);
        e.SetThreshold(threshold);
        e.DetectDefects(false);
        ASSERT_EQ(e.list().count(), 1);
        EXPECT_TRUE(boxOf(*e.list().head()) == (BoxSpec{0, 2, 0, 4, 1, 2}));
        EXPECT_EQ(e.list().head()->voxelCount, 8);

        DefectRecord all = *handDrawn(0, 4, 0, 8, 0, 5);
        e.RecomputeDefect(all);
        EXPECT_EQ(all.voxelCount, 8);
    }
}

// A box's edges in the setup's unit: width from 0 whatever the view's scroll
// position, depth from the depth origin.
TEST(DefectPositions, EdgesFromTheVolumesOrigins)
{
    ScanVolume v = EmptyVolume(40, 30, 20, 0.5f, 1.25f);
    v.stepDepth = 0.2f;
    v.originDepth = 5.0f;
    v.viewStartX = 7.0f;
    v.viewStartY = 12.5f;
    struct Case {
        int index;
        float length, width, depth;
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 5.0f},
        {1, 0.5f, 1.25f, 5.2f},
        {20, 10.0f, 25.0f, 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_FLOAT_EQ(defects::LengthPosition(v, c.index), c.length);
        EXPECT_FLOAT_EQ(defects::WidthPosition(v, c.index), c.width);
        EXPECT_FLOAT_EQ(defects::DepthPosition(v, c.index), c.depth);
    }
}

TEST(DefectDetection, OpeningSizeTestCountsIn64Bits)
{
    struct Case {
        int rows, columns, depth;
        bool detects;
    };
    const Case cases[] = {
        {11111, 9, 1, true},    // 99999
        {100, 1000, 1, false},
        {50, 40, 50, false},
        {0, 0, 0, true},
        {2048, 2048, 1024, false},   // 2^32 cells: 0 in 32 bits
        {32767, 32767, 32767, false},
    };
    for (const Case& c : cases) {
        ScanVolume v;
        v.rows = static_cast<std::int16_t>(c.rows);
        v.columns = static_cast<std::int16_t>(c.columns);
        v.depthCells = static_cast<std::int16_t>(c.depth);
        EXPECT_EQ(DefectEvaluator::DetectsAtOpening(v), c.detects) << c.rows << " x " << c.columns << " x " << c.depth;
    }
}

// A volume whose counts promise more cells than it holds, or no volume,
// finds nothing and recomputes nothing.
TEST(DefectDetection, InconsistentVolumeFindsNothing)
{
    ScanVolume v = EmptyVolume(4, 4, 4);
    std::fill(v.cells.begin(), v.cells.end(), 0);
    v.depthCells = 5;
    DefectEvaluator e;
    e.SetVolume(&v);
    e.DetectDefects(true);
    EXPECT_TRUE(e.list().empty());
    DefectRecord r = *handDrawn(0, 4, 0, 4, 0, 4);
    e.RecomputeDefect(r);
    EXPECT_EQ(r.voxelCount, 0);
    e.SetVolume(nullptr);
    e.DetectDefects(false);
    EXPECT_TRUE(e.list().empty());
}

// One defect filling 256^3 cells and a one-wide serpentine of 10^6 cells:
// the fill neither recurses nor keeps more than its frontier.
TEST(DefectDetection, LargeDefectsKeepOnlyTheFrontier)
{
    {
        ScanVolume v = EmptyVolume(256, 256, 256);
        std::fill(v.cells.begin(), v.cells.end(), 7);
        DefectEvaluator e;
        e.SetVolume(&v);
        e.CollectDefects();
        ASSERT_EQ(e.list().count(), 1);
        EXPECT_EQ(e.list().head()->voxelCount, 256 * 256 * 256);
        EXPECT_TRUE(boxOf(*e.list().head()) == (BoxSpec{0, 256, 0, 256, 0, 256}));
        // The frontier of a fill from a corner is a shell, about 3 x 256^2
        // cells, a small part of the 16.8 million.
        EXPECT_LT(e.peakFrontier(), 4u * 256 * 256);
    }
    {
        // Rows of 1000 depth cells joined alternately at either end.
        const int rows = 1999, depth = 1000;
        ScanVolume v = EmptyVolume(rows, 1, depth);
        long long cells = 0;
        for (int r = 0; r < rows; r += 2) {
            for (int d = 0; d < depth; ++d, ++cells)
                Set(v, r, 0, d, 100);
            if (r + 1 < rows) {
                Set(v, r + 1, 0, (r / 2) % 2 == 0 ? depth - 1 : 0, 100);
                ++cells;
            }
        }
        ASSERT_EQ(cells, 1000 * 1000 + 999);
        DefectEvaluator e;
        e.SetVolume(&v);
        e.DetectDefects(false);
        ASSERT_EQ(e.list().count(), 1);
        EXPECT_EQ(e.list().head()->voxelCount, cells);
        EXPECT_LE(e.peakFrontier(), 4u);
    }
}

} // namespace

namespace {

// Every near pair (i, j), i < j, in loop order, one box against the other.
std::vector<std::pair<int, int>> nearPairsOneByOne(const std::vector<defects::NearBox>& boxes)
{
    std::vector<std::pair<int, int>> pairs;
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j)
            if (defects::Near(boxes[i], boxes[j]))
                pairs.emplace_back(static_cast<int>(i), static_cast<int>(j));
    return pairs;
}

} // namespace

// The bucket grids find the same pairs in the same order as the plain loop
// over every two boxes: boxes of every size from one cell to the whole
// space, many small ones around a few large ones (which then have hundreds
// of partners), at the space's edges, listed in scan order (first-axis
// start rising, as a detection lists them) or in any order, with extents
// other than the box's own.
TEST(NearDefectPairs, SameAsTestingEveryTwoBoxes)
{
    std::mt19937 rng(58);
    struct Case {
        const char* what;
        int boxes;
        int space;
        bool scanOrder;
        bool ownExtents;
    };
    const Case cases[] = {
        {"scan order", 3000, 120, true, true},
        {"any order", 3000, 120, false, true},
        {"scan order, extents of their own", 1500, 90, true, false},
        {"any order, extents of their own", 1500, 90, false, false},
        {"wide space", 2000, 700, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::uniform_int_distribution<int> place(0, c.space - 1), kind(0, 99), extent(-3, 40);
        std::vector<defects::NearBox> boxes(static_cast<std::size_t>(c.boxes));
        for (defects::NearBox& b : boxes)
            for (defects::AxisSpan& s : b.axis) {
                const int k = kind(rng);
                // mostly one or two cells, some up to a quarter of the space, a few all of it
                const int size = k < 70 ? 1 + k % 2 : k < 97 ? 1 + place(rng) / 4 : c.space;
                const int start = k >= 97 ? 0 : place(rng);
                s.start = static_cast<std::int16_t>(start);
                s.end = static_cast<std::int16_t>(std::min(start + size, c.space));
                s.extent = static_cast<std::int16_t>(c.ownExtents ? s.end - s.start : extent(rng));
            }
        if (c.scanOrder)
            std::stable_sort(boxes.begin(), boxes.end(), [](const defects::NearBox& a, const defects::NearBox& b) {
                return a.axis[0].start < b.axis[0].start;
            });
        std::vector<std::pair<int, int>> found;
        defects::ForEachNearPair(boxes, [&found](int i, int j) {
            found.emplace_back(i, j);
            return true;
        });
        const std::vector<std::pair<int, int>> expected = nearPairsOneByOne(boxes);
        EXPECT_GT(expected.size(), static_cast<std::size_t>(c.boxes));
        EXPECT_TRUE(found == expected) << found.size() << " pairs found, " << expected.size() << " expected";

        // A walk ended by its caller stops at that pair, whether it came
        // from a box with few partners or many.
        for (const std::size_t stop : {std::size_t{0}, expected.size() / 3, expected.size() - 1}) {
            found.clear();
            defects::ForEachNearPair(boxes, [&](int i, int j) {
                found.emplace_back(i, j);
                return found.size() <= stop;
            });
            EXPECT_TRUE(std::equal(found.begin(), found.end(), expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(stop + 1)))
                << "stopped after " << found.size() << " pairs, not " << stop + 1;
        }
    }
}
