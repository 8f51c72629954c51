#include "bscan/KrtMaxEcho.h"

#include "bscan/KrtImageBuilder.h"
#include "bscan/KrtShotBuffers.h"
#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace bscan;

namespace {

RayRecord ray(bool valid = true)
{
    RayRecord r;
    r.points = {{0, 5, 0}, {0, 0, 0}, {0, -40, 0}};
    r.length = 100.0f;
    r.invalid = valid ? 0 : 1;
    return r;
}

} // namespace

TEST(KrtMaxEcho, ShortestPathInsideTheLimitWinsAndTiesKeepTheEarlierShot)
{
    std::vector<RayRecord> rays{ray(), ray(), ray(), ray(false), ray(), ray()};
    RayLookup lookup = [&](int i) -> const RayRecord* {
        return i >= 0 && i < static_cast<int>(rays.size()) ? &rays[static_cast<std::size_t>(i)] : nullptr;
    };
    // Shot 3's ray is invalid, shot 4 has no echo (-1), shot 5 lies past the
    // limit, shot 6 has no ray at all.
    const std::vector<float> paths{30.0f, 20.0f, 20.0f, 1.0f, -1.0f, 50.0f, 2.0f};
    std::vector<int> asked;
    auto soundPath = [&](int i) {
        asked.push_back(i);
        return paths[static_cast<std::size_t>(i)];
    };
    EXPECT_EQ(SelectMaxEchoShot(7, lookup, 50.0f, soundPath), 1);
    EXPECT_EQ(asked, (std::vector<int>{0, 1, 2, 4, 5}));
    // A path of exactly 0 qualifies; nothing under the limit gives -1.
    EXPECT_EQ(SelectMaxEchoShot(2, lookup, 50.0f, [](int i) { return i == 1 ? 0.0f : 10.0f; }), 1);
    EXPECT_EQ(SelectMaxEchoShot(3, lookup, 15.0f, soundPath), -1);
    EXPECT_EQ(SelectMaxEchoShot(0, lookup, 50.0f, soundPath), -1);
}

// A KRT setup whose gate A (10 ... 90 mm of sound path, 20 %) is evaluated on
// each shot's samples; Range comes from the rays (100 mm over 400 samples).
class KrtMaxEchoSetup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        app::LanguageSource l;
        l.key = QStringLiteral("Test");
        l.fontNames[0] = QStringLiteral("DejaVu Sans");
        l.texts = {{17, QStringLiteral("mm")}, {20, QStringLiteral("us")}, {111, QStringLiteral("---")}};
        ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        ASSERT_NE(setup->GetRays(), nullptr);
        setup->SetShotCount(Shots);
        for (int i = 0; i < Shots; ++i) {
            *setup->GetRays()->GetRay(i) = ray(i != 3);
            setup->GetShots()->SetShotLength(i, Samples);
        }
        setup->GetShots()->UpdateOffsets();
        setup->GetPulrec()->FindParam(CPulrec::IdDisplayDelay)->LoadValue(0.0f);
        auto* law = setup->GetFocalLaw();
        law->FindParam(CFocalLawStraight::IdProbeDelay)->LoadValue(0.0f);
        law->FindParam(CFocalLawStraight::IdUSVelocity)->LoadValue(5920.0f);
        measure()->SetDistanceFormat(QStringLiteral("%3.1f mm"));
        measure()->GetParam(CBaseMeasure::IndexAStart)->SetValue(10.0f);
        measure()->GetParam(CBaseMeasure::IndexAWidth)->SetValue(80.0f);
        measure()->GetParam(CBaseMeasure::IndexAThreshold)->SetValue(20.0f);
        measure()->SetParamValue(CBaseMeasure::IndexASwitch, 1.0f);
        buffers.Allocate(*setup->GetShots());
    }
    void TearDown() override
    {
        setup.reset();
        g_langDb.Clear();
        platform::RegistryStore::current().resetToMemory();
    }
    CBaseMeasure* measure() const { return dynamic_cast<CBaseMeasure*>(setup->GetMeasure()); }
    void echo(int shot, int sample) { buffers.Samples(shot)[static_cast<std::size_t>(sample)] = 300; }

    static constexpr int Shots = 5;
    static constexpr int Samples = 400;
    std::unique_ptr<CInstrumentSetup> setup;
    KrtShotBuffers buffers;
};

TEST_F(KrtMaxEchoSetup, PicksTheShotWhoseGateAEchoComesFirst)
{
    ASSERT_NE(measure(), nullptr);
    echo(0, 200);
    echo(1, 120);
    echo(2, 120);
    echo(3, 60);   // invalid ray: never evaluated
    echo(4, 20);   // before gate A
    EXPECT_EQ(SelectMaxEchoShot(*setup, buffers, Shots), 1);
    // Range follows each ray, the gate window is left as it was.
    EXPECT_FLOAT_EQ(setup->GetPulrec()->FindParam(CPulrec::IdRange)->GetValue(), 100.0f);
    EXPECT_FLOAT_EQ(measure()->FindParam(CBaseMeasure::IdAStart)->GetValue(), 10.0f);
    EXPECT_FLOAT_EQ(measure()->FindParam(CBaseMeasure::IdAWidth)->GetValue(), 80.0f);
    // Start elements of the last shot evaluated (4), counted from the cycle start.
    const int b = setup->GetScanParams()->GetCycleStart();
    EXPECT_EQ(dynamic_cast<CBaseFocalLaw*>(setup->GetFocalLaw())->GetEmitStart(), b + 4);

    buffers.Clear();
    EXPECT_EQ(SelectMaxEchoShot(*setup, buffers, Shots), -1);
}

TEST_F(KrtMaxEchoSetup, PictureGeometryAndScalingComeFromTheSetup)
{
    setup->GetFocalLaw()->FindParam(CFocalLawStraight::IdThickness)->LoadValue(50.0f);
    KrtImageBuilder b;
    ASSERT_TRUE(b.ComputeGeometry(*setup, Shots, 773, 343));
    EXPECT_EQ(b.Geometry().signX, 1);
    // The 40 mm rays end 40 mm deep, inside the 50 mm range.
    const auto& t = b.Transformer();
    EXPECT_EQ(b.Path(0).back().row, t.PhysToPixelY(-40.0f) - b.Geometry().surfaceRow);
    EXPECT_TRUE(b.Path(3).empty()); // invalid ray

    // Region of interest: the picture holds gate A's 80 mm, the first leg
    // of every ray runs from the surface to its bottom.
    setup->roiActive = 1;
    setup->flipped = 1;
    ASSERT_TRUE(b.ComputeGeometry(*setup, Shots, 773, 343));
    EXPECT_EQ(b.Geometry().signX, -1);
    EXPECT_NEAR(b.Path(0).back().row, b.Geometry().dataRows, 1);

    // RF display and the palette's linear limits reach the scaling.
    setup->GetPulrec()->FindParam(CPulrec::IdDisplay)->LoadValue(3.0f);
    setup->GetPalette()->MinDB = 0.2f;
    const KrtRenderSettings r = RenderSettingsOf(*setup);
    EXPECT_TRUE(r.rf);
    EXPECT_FLOAT_EQ(r.minDB, 0.2f);
}
