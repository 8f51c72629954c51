#include "bscan/LiveShotTable.h"

#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "measure/CBaseMeasure.h"
#include "palette/CGainCorrManager.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/ShotSetupRecord.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>
#include <memory>

using namespace bscan;

namespace {

void setParam(CInstrumentSetup& s, int id, float v)
{
    ASSERT_NE(s.FindParam(id), nullptr) << id;
    s.FindParam(id)->LoadValue(v);
}

class LiveShotTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        setParam(*setup, CProbeStraight::IdNumOfElem, 64);
        setParam(*setup, CScanParamsKrt::IdKrtCycleStart, 1);
        setParam(*setup, CScanParamsKrt::IdKrtCycleEnd, 64);
        setParam(*setup, CFocalLawStraight::IdEmitAperture, 16);
        setParam(*setup, CFocalLawStraight::IdEmitFocalDepth, 20);
        setParam(*setup, CFocalLawStraight::IdEmitIncidence, 0);
        setParam(*setup, CFocalLawStraight::IdThickness, 40);
        setup->GetProbe()->Apply();
        setup->GetFocalLaw()->Apply();
    }
    void TearDown() override { platform::RegistryStore::current().resetToMemory(); }

    int build(float gain)
    {
        const int n = LiveShotCount(ShotTableShapeOf(*setup));
        setup->SetShotCount(n);
        EXPECT_TRUE(FillLiveShots(*setup, n, gain, true));
        return n;
    }

    std::unique_ptr<CInstrumentSetup> setup;
};

TEST_F(LiveShotTable, StarterTableHasOneValidShotPerAperturePosition)
{
    const int n = build(40.0f);
    ASSERT_EQ(n, 49);
    CRaysManager* rays = setup->GetRays();
    CShotsManager* shots = setup->GetShots();
    ASSERT_EQ(rays->GetRayCount(), 49);
    ASSERT_EQ(shots->GetShotCount(), 49);
    // At normal incidence in a 40 mm plate every central ray reaches the
    // back wall and back: its path is the same for every shot.
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(rays->GetRay(i)->invalid, 0) << i;
        EXPECT_NEAR(rays->GetRayLength(i), rays->GetRayLength(0), 0.01f) << i;
        EXPECT_GT(shots->GetShotLength(i), 0) << i;
        EXPECT_EQ(shots->GetShotLength(i), shots->GetShotLength(0)) << i;
    }
    EXPECT_GE(rays->GetRayLength(0), 40.0f);
    // The last shot's aperture ends on the last element.
    EXPECT_EQ(setup->GetFocalLaw()->GetIntValue(CFocalLawStraight::EmitStart), 49);
}

TEST_F(LiveShotTable, EachShotReachesItsRayInTheSetupsUnit)
{
    // The range of a shot is its ray's whole path, in the unit the setup
    // works in: millimetres, or inches when the program works in inches.
    for (const bool inch : {false, true}) {
        SCOPED_TRACE(inch ? "inch" : "mm");
        {
            platform::RegKey key;
            ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
            key.setDWord(u"MeasUnit", inch ? 1 : 0);
        }
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        ASSERT_EQ(setup->IsInch(), inch);
        const float unit = inch ? 25.4f : 1.0f;
        setParam(*setup, CProbeStraight::IdNumOfElem, 64);
        setParam(*setup, CScanParamsKrt::IdKrtCycleStart, 1);
        setParam(*setup, CScanParamsKrt::IdKrtCycleEnd, 64);
        setParam(*setup, CFocalLawStraight::IdEmitAperture, 16);
        setParam(*setup, CFocalLawStraight::IdEmitFocalDepth, 20 / unit);
        setParam(*setup, CFocalLawStraight::IdEmitIncidence, 0);
        setParam(*setup, CFocalLawStraight::IdThickness, 40 / unit);
        setup->GetProbe()->Apply();
        setup->GetFocalLaw()->Apply();
        const int n = build(40.0f);
        // The last shot is the current one once the table is built.
        const float length = setup->GetRays()->GetRayLength(n - 1);
        EXPECT_GE(length * unit, 40.0f);
        EXPECT_NEAR(dynamic_cast<CPulrec*>(setup->GetPulrec())->GetRange(), length, 0.01f * length);
    }
}

TEST_F(LiveShotTable, ShotGainsFollowTheCorrectionTable)
{
    CGainCorrManager* corrections = setup->GetGainCorrection();
    corrections->SetCount(49);
    corrections->SetValue(2, 8.0f);
    corrections->SetValue(3, -100.0f);
    build(95.0f);
    EXPECT_FLOAT_EQ(LiveShotGainOf(*setup, 1, 95.0f), 95.0f);
    EXPECT_FLOAT_EQ(LiveShotGainOf(*setup, 2, 95.0f), 100.0f);
    EXPECT_FLOAT_EQ(LiveShotGainOf(*setup, 3, 95.0f), 0.0f);

    // A gain change writes every shot's own gain into its record, the same
    // bytes as a shot set to that gain alone.
    CShotsManager* shots = setup->GetShots();
    ApplyLiveShotGains(*setup, 50.0f);
    for (int i : {1, 2, 3}) {
        ShotSetupRecord applied = *shots->GetRecord(i);
        shots->SetShotGain(i, LiveShotGainOf(*setup, i, 50.0f));
        EXPECT_EQ(std::memcmp(&applied, shots->GetRecord(i), sizeof applied), 0) << i;
    }
    ShotSetupRecord two = *shots->GetRecord(2);
    ShotSetupRecord one = *shots->GetRecord(1);
    EXPECT_NE(two.bytes[ShotSetupRecord::CoarseGainOffset] * 256 + two.bytes[ShotSetupRecord::FineGainOffset],
              one.bytes[ShotSetupRecord::CoarseGainOffset] * 256 + one.bytes[ShotSetupRecord::FineGainOffset]);
}

TEST_F(LiveShotTable, FileRaysAreKeptWhenNotComputed)
{
    const int n = build(40.0f);
    RayRecord* ray = setup->GetRays()->GetRay(5);
    ray->invalid = 1;
    ASSERT_TRUE(FillLiveShots(*setup, n, 40.0f, false));
    EXPECT_EQ(ray->invalid, 1);
    ASSERT_TRUE(FillLiveShots(*setup, n, 40.0f, true));
    EXPECT_EQ(ray->invalid, 0);
}

// The bytes of every shot record and each shot's range, as the table would be
// sent.
struct SentTable
{
    std::vector<std::array<std::uint8_t, ShotSetupRecord::Size>> records;
    std::vector<float> ranges;
    float displayDelay = 0.0f;
};

SentTable sentTable(CInstrumentSetup& s)
{
    SentTable t;
    const CShotsManager* shots = s.GetShots();
    for (int i = 0; shots && i < shots->GetShotCount(); ++i) {
        t.records.push_back(shots->GetRecord(i)->bytes);
        t.ranges.push_back(s.GetRays()->GetRayLength(i));
    }
    t.displayDelay = s.FindParam(CPulrec::IdDisplayDelay)->GetValue();
    return t;
}

// The live page's table: on the file's road the setup is made from the
// settings, its table built, the file read into it and the table built
// again on the file's rays; a setup handed back (from the C-scan page) gets
// its table built anew, rays computed.
void buildFromSettings(CInstrumentSetup& s)
{
    SetStartSkips(s, true);
    const int n = LiveShotCount(ShotTableShapeOf(s));
    s.SetShotCount(n);
    ASSERT_TRUE(FillLiveShots(s, n, 40.0f, true));
}
void rebuildOnFileRays(CInstrumentSetup& s)
{
    const int n = LiveShotCount(ShotTableShapeOf(s));
    s.GetShots()->SetShotCount(n);
    ASSERT_TRUE(FillLiveShots(s, n, s.FindParam(CPulrec::IdGain)->GetValue(), false));
}
void buildHandedBack(CInstrumentSetup& s)
{
    SetStartSkips(s, false);
    const int n = LiveShotCount(ShotTableShapeOf(s));
    const bool computeRays = !KeepsItsRays(s, n, false);
    EXPECT_FALSE(computeRays);
    if (computeRays)
        s.SetShotCount(n);
    else
        s.GetShots()->SetShotCount(n);
    ASSERT_TRUE(FillLiveShots(s, n, s.FindParam(CPulrec::IdGain)->GetValue(), computeRays));
}

// The starter file and a sector file, each opened as the file page opens
// it, then handed back from the C-scan page: the instrument gets the same
// shot records, ranges and delay on both roads, however often the trip is
// made. The file's own skip (the starter keeps 1, two legs, at 0 degrees)
// and its rays (the sector's fan) are what both roads fire with.
TEST(LiveShotTableRoads, HandedBackSetupSendsTheSameTableAsTheFileItCameFrom)
{
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString tool = qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file");
    const QStringList files[] = {{}, {QStringLiteral("--sector"), QStringLiteral("-20"), QStringLiteral("20"),
                                      QStringLiteral("5")}};
    for (const QStringList& options : files) {
        SCOPED_TRACE(qPrintable(options.join(u' ')));
        const QString path = dir.filePath(QStringLiteral("file%1.sab").arg(options.size()));
        ASSERT_EQ(QProcess::execute(tool, options + QStringList{path}), 0);

        CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, true);
        ASSERT_NO_FATAL_FAILURE(buildFromSettings(s));
        bscan::KrtShotBuffers buffers;
        bscan::BScanViewState view;
        ASSERT_EQ(bscan::BScanFile(s, buffers, view).Load(path), bscan::BScanFile::Loaded);
        const float fileSkip = s.FindParam(CFocalLawStraight::IdEmitSkip)->GetValue();
        ASSERT_NO_FATAL_FAILURE(rebuildOnFileRays(s));
        const SentTable opened = sentTable(s);
        ASSERT_FALSE(opened.records.empty());

        for (int trip = 1; trip <= 2; ++trip) {
            SCOPED_TRACE(trip);
            ASSERT_NO_FATAL_FAILURE(buildHandedBack(s));
            const SentTable back = sentTable(s);
            EXPECT_FLOAT_EQ(s.FindParam(CFocalLawStraight::IdEmitSkip)->GetValue(), fileSkip);
            ASSERT_EQ(back.records.size(), opened.records.size());
            for (std::size_t i = 0; i < back.records.size(); ++i) {
                EXPECT_EQ(back.records[i], opened.records[i]) << "shot " << i;
                EXPECT_NEAR(back.ranges[i], opened.ranges[i], 1e-4) << "shot " << i;
            }
            EXPECT_NEAR(back.displayDelay, opened.displayDelay, 1e-5);
        }
    }
}

// The starter's two legs at 0 degrees as the file holds them: 80 mm of sound
// path per shot; a setup made from the settings takes one leg at zero
// incidence, and only that one: an oblique beam, or a setup handed on,
// keeps its skips.
TEST(LiveShotTableRoads, OneLegAtZeroIncidenceOnlyForASetupMadeFromTheSettings)
{
    platform::RegistryStore::current().resetToMemory();
    struct Case
    {
        float incidence;
        bool madeFromSettings;
        float skip;   // afterwards
    };
    const Case cases[] = {{0.0f, true, 0.5f}, {0.0f, false, 2.0f}, {30.0f, true, 2.0f}, {0.0004f, true, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.incidence << (c.madeFromSettings ? " from settings" : " handed on"));
        CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        s.FindParam(CFocalLawStraight::IdEmitIncidence)->LoadValue(c.incidence);
        s.FindParam(CFocalLawStraight::IdEmitSkip)->LoadValue(2.0f);
        s.FindParam(CFocalLawStraight::IdRcvSkip)->LoadValue(2.0f);
        EXPECT_EQ(SetStartSkips(s, c.madeFromSettings), c.skip == 0.5f);
        EXPECT_FLOAT_EQ(s.FindParam(CFocalLawStraight::IdEmitSkip)->GetValue(), c.skip);
        EXPECT_FLOAT_EQ(s.FindParam(CFocalLawStraight::IdRcvSkip)->GetValue(), c.skip);
    }
    // Rays are kept only by a setup handed on with one for every shot.
    CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    s.SetShotCount(49);
    EXPECT_TRUE(KeepsItsRays(s, 49, false));
    EXPECT_FALSE(KeepsItsRays(s, 49, true));
    EXPECT_FALSE(KeepsItsRays(s, 50, false));
    EXPECT_FALSE(KeepsItsRays(s, 0, false));
}

// The page's gain step and gate A come from its key whatever the setup held
// (a file's gate): the gain keeps its value, the threshold is whole; with
// the region of interest gate A stays the setup's. Nothing is read without
// the key.
TEST(LiveShotTableRoads, PageParamsComeFromThePagesKey)
{
    platform::RegistryStore::current().resetToMemory();
    const QString keyPath = QStringLiteral("Software\\Test\\Page");
    {
        CInstrumentSetup page(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        page.FindParam(CPulrec::IdGain)->LoadValue(55.0f);
        page.FindParam(CBaseMeasure::IdASwitch)->LoadValue(1.0f);
        page.FindParam(CBaseMeasure::IdAStart)->LoadValue(14.0f);
        page.FindParam(CBaseMeasure::IdAWidth)->LoadValue(10.0f);
        page.FindParam(CBaseMeasure::IdAThreshold)->LoadValue(35.4f);
        platform::RegKey key;
        ASSERT_TRUE(key.create(keyPath + QStringLiteral("\\BScan")));
        for (const int id : {int(CPulrec::IdGain), int(CBaseMeasure::IdASwitch), int(CBaseMeasure::IdAStart),
                             int(CBaseMeasure::IdAWidth), int(CBaseMeasure::IdAThreshold)})
            page.FindParam(id)->SaveToRegistry(key);
    }
    for (const bool roi : {false, true}) {
        SCOPED_TRACE(roi ? "region of interest" : "plain");
        CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        s.roiActive = roi ? 1 : 0;
        s.FindParam(CBaseMeasure::IdASwitch)->LoadValue(0.0f);
        s.FindParam(CBaseMeasure::IdAStart)->LoadValue(30.0f);
        s.FindParam(CBaseMeasure::IdAWidth)->LoadValue(40.0f);
        ASSERT_TRUE(LoadPageParams(s, keyPath, 40.0f));
        EXPECT_FLOAT_EQ(s.FindParam(CPulrec::IdGain)->GetValue(), 40.0f);
        EXPECT_FLOAT_EQ(s.FindParam(CBaseMeasure::IdASwitch)->GetValue(), roi ? 0.0f : 1.0f);
        EXPECT_FLOAT_EQ(s.FindParam(CBaseMeasure::IdAStart)->GetValue(), roi ? 30.0f : 14.0f);
        EXPECT_FLOAT_EQ(s.FindParam(CBaseMeasure::IdAWidth)->GetValue(), roi ? 40.0f : 10.0f);
        EXPECT_FLOAT_EQ(s.FindParam(CBaseMeasure::IdAThreshold)->GetValue(), 35.0f);
    }
    CInstrumentSetup s(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    s.FindParam(CBaseMeasure::IdAStart)->LoadValue(30.0f);
    EXPECT_FALSE(LoadPageParams(s, QStringLiteral("Software\\Test\\None"), 40.0f));
    EXPECT_FALSE(LoadPageParams(s, QString(), 40.0f));
    EXPECT_FLOAT_EQ(s.FindParam(CBaseMeasure::IdAStart)->GetValue(), 30.0f);
}

} // namespace
