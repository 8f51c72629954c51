#include "bscan/LiveShotTable.h"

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

#include <gtest/gtest.h>

#include <cstring>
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

} // namespace
