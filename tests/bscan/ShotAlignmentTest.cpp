#include "bscan/LiveShotTable.h"
#include "bscan/ShotAlignment.h"

#include "measure/CBaseMeasure.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>

using namespace bscan;

namespace {

TEST(ShotAlignmentNumbers, TableOfCases)
{
    struct Case
    {
        double velocity, thickness, ieWidth;
        bool ok;
        float v;
        int s, window, k;
        std::vector<int> pieces;
    };
    const Case cases[] = {
        // 676 samples across 20 mm, limited to 400; 1.5 thicknesses of window.
        {5920, 20, 30, true, 2.96f, 400, 600, 3, {400, 200}},
        // Few samples: floor(0.5 x 169) = 84 is even; 169 samples across 5 mm.
        {5920, 5, 2.5, true, 2.96f, 169, 84, 2, {84}},
        // An odd window is made even: floor(0.3 x 169) = 50, floor(0.7 x 169) = 118.
        {5920, 5, 3.5, true, 2.96f, 169, 118, 2, {118}},
        // Wide window: clamped to 1200 samples, k from the widths alone; the
        // last sub-shot keeps 2 samples, the one before it none.
        {5920, 20, 100, true, 2.96f, 400, 1200, 6, {400, 400, 398, 0, 2}},
        // No interface-echo window: no sub-shots.
        {5920, 20, 0, true, 2.96f, 400, 0, 1, {}},
        // Nothing to divide by: the plain table.
        {0, 20, 30, false, 0, 0, 0, 1, {}},
        {5920, 0, 30, false, 0, 0, 0, 1, {}},
        {5920, -3, 30, false, 0, 0, 0, 1, {}},
        {-5920, 20, 30, false, 0, 0, 0, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.velocity << " m/s, " << c.thickness << ", " << c.ieWidth);
        const AlignedShotNumbers n = ComputeAlignedShotNumbers(c.velocity, c.thickness, c.ieWidth, 49);
        EXPECT_EQ(n.ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_NEAR(n.v, c.v, 1e-6);
        EXPECT_EQ(n.s, c.s);
        EXPECT_EQ(n.window, c.window);
        EXPECT_EQ(n.k, c.k);
        EXPECT_EQ(n.pieces, c.pieces);
    }
    // More shots than a table holds: the plain table.
    EXPECT_FALSE(ComputeAlignedShotNumbers(5920, 1, 1000, 49).ok);
}

TEST(ShotAlignmentNumbers, WindowPieces)
{
    EXPECT_EQ(AlignedSubShotPieces(600, 3), (std::vector<int>{400, 200}));
    // The first piece would use up the window before the last sub-shot.
    EXPECT_EQ(AlignedSubShotPieces(400, 3), (std::vector<int>{398, 2}));
    EXPECT_EQ(AlignedSubShotPieces(1200, 5), (std::vector<int>{400, 400, 398, 2}));
    EXPECT_EQ(AlignedSubShotPieces(1200, 4), (std::vector<int>{400, 400, 400}));
    // Nothing left for a piece: empty, never negative.
    EXPECT_EQ(AlignedSubShotPieces(0, 3), (std::vector<int>{0, 0}));
    EXPECT_TRUE(AlignedSubShotPieces(600, 1).empty());
}

TEST(ShotAlignmentNumbers, ShotOrderAndGainOrder)
{
    EXPECT_EQ(AlignedSubShotIndex(49, 3, 0, 0), 49);
    EXPECT_EQ(AlignedSubShotIndex(49, 3, 0, 1), 50);
    EXPECT_EQ(AlignedSubShotIndex(49, 3, 48, 1), 146);
    // Each image shot's sub-shots get its gain before it does.
    EXPECT_EQ(AlignedGainOrder(2, 3), (std::vector<int>{2, 3, 0, 4, 5, 1}));
    EXPECT_EQ(AlignedGainOrder(3, 1), (std::vector<int>{0, 1, 2}));
}

// A crossing at or above 100, 0 when there is none.
int crossingAt100(const std::int16_t* s, int n)
{
    for (int i = 0; i < n; ++i)
        if (s[i] >= 100)
            return i;
    return 0;
}

AlignedShotRecord recordOf(std::vector<std::int16_t> lengths)
{
    AlignedShotRecord r;
    r.count = std::int16_t(lengths.size());
    r.lengths = lengths;
    r.startIndices.assign(lengths.size(), -1);
    r.total = std::accumulate(lengths.begin(), lengths.end(), 0);
    r.samples.assign(std::size_t(r.total), -1);
    return r;
}

TEST(AlignShots, WindowSearchedAndShotsCopiedFromTheCrossingWithTheirOwnLengths)
{
    // M = 2 image shots of 5 and 3 samples, k = 3, window W = 6 in pieces of
    // 4 and 2: shots 0, 1, then sub-shots 2, 3 (shot 0) and 4, 5 (shot 1).
    const std::vector<std::int32_t> offsets{0, 5, 8, 12, 14, 18};
    std::vector<std::int16_t> frame{
        1, 2, 3, 4, 5,        // shot 0
        6, 7, 8,              // shot 1
        0, 0, 100, 11,        // shot 0's window: crossing at 2
        12, 13,
        0, 0, 0, 0,           // shot 1's window: no crossing
        0, 9,
    };
    AlignedShotRecord r = recordOf({5, 3});
    ASSERT_TRUE(AlignShots(frame.data(), std::int64_t(frame.size()), offsets.data(), 6, 6, 3, r, crossingAt100));
    EXPECT_EQ(r.total, 8);
    EXPECT_EQ(r.startIndices, (std::vector<std::int16_t>{2, 0}));
    // Shot 0 from window sample 2: 100 11 12 13 then the shot's first one.
    // Shot 1 from the window's start: its three first samples.
    EXPECT_EQ(r.samples, (std::vector<std::int16_t>{100, 11, 12, 13, 1, 0, 0, 0}));

    // A crossing in the window's last sample leaves one window sample.
    frame[8 + 5] = 500;
    frame[8 + 2] = 0;
    ASSERT_TRUE(AlignShots(frame.data(), std::int64_t(frame.size()), offsets.data(), 6, 6, 3, r, crossingAt100));
    EXPECT_EQ(r.startIndices[0], 5);
    EXPECT_EQ(std::vector<std::int16_t>(r.samples.begin(), r.samples.begin() + 5),
              (std::vector<std::int16_t>{500, 1, 2, 3, 4}));
}

TEST(AlignShots, WithoutSubShotsNothingButTheShotsIsRead)
{
    // k = 1 (no interface-echo window): the table holds only the image
    // shots; nothing past them is read even with a window left set.
    const std::vector<std::int32_t> offsets{0, 2};
    const std::vector<std::int16_t> frame{7, 8, 9, 10, 11};
    AlignedShotRecord r = recordOf({2, 3});
    bool called = false;
    const CrossingFinder spy = [&](const std::int16_t*, int) {
        called = true;
        return 0;
    };
    ASSERT_TRUE(AlignShots(frame.data(), 5, offsets.data(), 2, 600, 1, r, spy));
    EXPECT_FALSE(called);
    EXPECT_EQ(r.samples, (std::vector<std::int16_t>{7, 8, 9, 10, 11}));
    EXPECT_EQ(r.startIndices, (std::vector<std::int16_t>{0, 0}));
}

TEST(AlignShots, RecordOrFrameThatDoesNotFitIsRefusedAndLeftAlone)
{
    const std::vector<std::int32_t> offsets{0, 5, 8, 12, 14, 18};
    const std::vector<std::int16_t> frame(20, 1);
    struct Case
    {
        const char* what;
        AlignedShotRecord record;
        std::int64_t frameSamples;
    };
    AlignedShotRecord bigger = recordOf({5, 3, 4});   // M from a file above the page's
    AlignedShotRecord sumWrong = recordOf({5, 3});
    sumWrong.total = 9;
    AlignedShotRecord negative = recordOf({5, 3});
    negative.lengths[1] = -3;
    const Case cases[] = {
        {"record of more image shots than the table", bigger, 20},
        {"total not the sum", sumWrong, 20},
        {"negative length", negative, 20},
        {"frame cut short in the last window", recordOf({5, 3}), 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AlignedShotRecord r = c.record;
        EXPECT_FALSE(AlignShots(frame.data(), c.frameSamples, offsets.data(), 6, 6, 3, r, crossingAt100));
        EXPECT_EQ(r.samples, c.record.samples);
        EXPECT_EQ(r.startIndices, c.record.startIndices);
    }
    AlignedShotRecord r = recordOf({5, 3});
    EXPECT_FALSE(AlignShots(nullptr, 20, offsets.data(), 6, 6, 3, r, crossingAt100));
}

void setParam(CInstrumentSetup& s, int id, float v)
{
    ASSERT_NE(s.FindParam(id), nullptr) << id;
    s.FindParam(id)->LoadValue(v);
}

class AlignedShotTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        setParam(*setup, CProbeStraight::IdNumOfElem, 32);
        setParam(*setup, CScanParamsKrt::IdKrtCycleStart, 1);
        setParam(*setup, CScanParamsKrt::IdKrtCycleEnd, 32);
        setParam(*setup, CFocalLawStraight::IdEmitAperture, 16);
        setParam(*setup, CFocalLawStraight::IdEmitFocalDepth, 10);
        setParam(*setup, CFocalLawStraight::IdEmitIncidence, 0);
        setParam(*setup, CFocalLawStraight::IdThickness, 20);
        setParam(*setup, CFocalLawStraight::IdUSVelocity, 5920);
        setParam(*setup, CBaseMeasure::IdIEWidth, 30);
        setup->GetProbe()->Apply();
        setup->GetFocalLaw()->Apply();
        pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
        pulrec->shotAlignment = 1;
    }
    void TearDown() override { platform::RegistryStore::current().resetToMemory(); }

    std::unique_ptr<CInstrumentSetup> setup;
    CPulrec* pulrec = nullptr;
};

TEST_F(AlignedShotTable, SubShotsCoverTheWindowAndTheRecordFollowsTheImageShots)
{
    const int m = LiveShotCount(ShotTableShapeOf(*setup));
    ASSERT_EQ(m, 17);
    const AlignedShotNumbers n = ComputeAlignedShotNumbers(5920, 20, 30, m);
    ASSERT_TRUE(n.ok);
    setup->SetShotCount(m * n.k);
    pulrec->alignedShots = std::make_unique<AlignedShotRecord>();
    pulrec->alignedShots->windowDelay = 3.0f;
    pulrec->alignedShots->count = 5;
    ASSERT_TRUE(FillAlignedShots(*setup, m, n, 40.0f, true));
    EXPECT_EQ(pulrec->alignmentWindow, 600);
    // The record is emptied; its window delay kept.
    EXPECT_EQ(pulrec->alignedShots->count, 0);
    EXPECT_FLOAT_EQ(pulrec->alignedShots->windowDelay, 3.0f);
    EXPECT_EQ(pulrec->fixedSamplesOn, 0);

    CShotsManager* shots = setup->GetShots();
    ASSERT_EQ(shots->GetShotCount(), 51);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(shots->GetShotLength(AlignedSubShotIndex(m, 3, i, 0)), 400) << i;
        EXPECT_EQ(shots->GetShotLength(AlignedSubShotIndex(m, 3, i, 1)), 200) << i;
        EXPECT_GT(shots->GetShotLength(i), 0) << i;
        EXPECT_EQ(setup->GetRays()->GetRay(i)->invalid, 0) << i;
    }
    shots->UpdateOffsets();

    AlignedShotRecord record;
    AllocateAlignedShots(*setup, record, m);
    EXPECT_EQ(record.count, m);
    EXPECT_EQ(record.total, m * shots->GetShotLength(0));
    EXPECT_TRUE(AlignedRecordFitsTable(*setup, record, m));
    EXPECT_FALSE(AlignedRecordFitsTable(*setup, record, m - 1));

    // A frame whose windows echo 250 samples in: every shot starts there.
    std::vector<std::int16_t> frame(std::size_t(shots->GetTotal()), 0);
    for (int i = 0; i < m; ++i) {
        frame[std::size_t(shots->GetShotOffset(AlignedSubShotIndex(m, 3, i, 0)) + 250)] = 30000;
        frame[std::size_t(shots->GetShotOffset(i))] = std::int16_t(i + 1);
    }
    ASSERT_TRUE(AlignShotsOnThreshold(frame.data(), std::int64_t(frame.size()), *setup, record, 3));
    const int len = shots->GetShotLength(0);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(record.startIndices[std::size_t(i)], 250) << i;
        EXPECT_EQ(record.samples[std::size_t(i * len)], 30000) << i;
        // The shot's own first sample follows the 350 window samples left.
        if (len > 350) {
            EXPECT_EQ(record.samples[std::size_t(i * len + 350)], i + 1) << i;
        }
    }
}

TEST_F(AlignedShotTable, SubShotsGetTheirImageShotsGain)
{
    const int m = LiveShotCount(ShotTableShapeOf(*setup));
    const AlignedShotNumbers n = ComputeAlignedShotNumbers(5920, 20, 30, m);
    setup->SetShotCount(m * n.k);
    ASSERT_TRUE(FillAlignedShots(*setup, m, n, 40.0f, true));
    CShotsManager* shots = setup->GetShots();
    ApplyLiveShotGains(*setup, 55.0f, m, n.k);
    for (int i : {0, 7, m - 1}) {
        const ShotSetupRecord image = *shots->GetRecord(i);
        for (int j = 0; j < 2; ++j) {
            const ShotSetupRecord sub = *shots->GetRecord(AlignedSubShotIndex(m, 3, i, j));
            EXPECT_EQ(sub.bytes[ShotSetupRecord::CoarseGainOffset], image.bytes[ShotSetupRecord::CoarseGainOffset]);
            EXPECT_EQ(sub.bytes[ShotSetupRecord::FineGainOffset], image.bytes[ShotSetupRecord::FineGainOffset]);
        }
    }
    shots->SetShotGain(0, 55.0f);
    EXPECT_EQ(shots->GetRecord(0)->bytes[ShotSetupRecord::CoarseGainOffset],
              shots->GetRecord(AlignedSubShotIndex(m, 3, 0, 0))->bytes[ShotSetupRecord::CoarseGainOffset]);
}

} // namespace
