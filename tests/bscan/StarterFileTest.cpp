#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotAngle.h"
#include "bscan/KrtShotBuffers.h"
#include "cscan/ScanControl.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QString toolPath()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file");
}

int runTool(const QStringList& args)
{
    QProcess p;
    p.start(toolPath(), args);
    if (!p.waitForFinished(60000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

float param(const CInstrumentSetup& s, int id)
{
    const CPulrecParam* p = s.FindParam(id);
    return p ? p->GetValue() : -1.0f;
}

// The starter file written in a unit, loaded as the file page loads it in
// that unit.
struct StarterIn
{
    CInstrumentSetup setup{CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false};
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;
    bool loaded = false;

    static bool setUnit(bool inch)
    {
        platform::RegKey key;
        return key.create(CInstrumentSetup::ProductKey()) && key.setDWord(u"MeasUnit", inch ? 1 : 0);
    }
    StarterIn(const QString& path, bool inch)
        : setup((setUnit(inch), CInstrumentSetup::TypeKrt), CInstrumentSetup::SubmodeLiveKrt, 0, false)
    {
        loaded = bscan::BScanFile(setup, shots, view).Load(path) == bscan::BScanFile::Loaded;
    }
};

TEST(StarterFile, OpensAsTheStarterKrtSetup)
{
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SAB00001.sab"));
    ASSERT_EQ(runTool({path}), 0);

    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;
    bscan::BScanFile file(setup, shots, view);
    ASSERT_EQ(file.Load(path), bscan::BScanFile::Loaded);
    EXPECT_FLOAT_EQ(param(setup, CFocalLawStraight::IdThickness), 40.0f);
    EXPECT_FLOAT_EQ(param(setup, CFocalLawStraight::IdEmitAperture), 16.0f);
    EXPECT_FLOAT_EQ(param(setup, CFocalLawStraight::IdEmitFocalDepth), 20.0f);
    EXPECT_FLOAT_EQ(param(setup, CFocalLawStraight::IdEmitIncidence), 0.0f);
    ASSERT_NE(setup.GetRays(), nullptr);
    EXPECT_EQ(setup.GetRays()->GetRayCount(), 49);
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(setup.GetRays()->GetRay(i)->invalid, 0) << i;
    EXPECT_EQ(shots.Count(), 49);

    // A file already there is kept unless the caller says otherwise.
    EXPECT_NE(runTool({path}), 0);
    EXPECT_EQ(runTool({QStringLiteral("--force"), path}), 0);
    EXPECT_NE(runTool({}), 0);
    platform::RegistryStore::current().resetToMemory();
}


TEST(StarterFile, SectorKeepsEachShotsRayAtItsAngle)
{
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("SAB00002.sab"));
    ASSERT_EQ(runTool({QStringLiteral("--sector"), QStringLiteral("-20"), QStringLiteral("20"), QStringLiteral("10"), path}), 0);

    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;
    bscan::BScanFile file(setup, shots, view);
    ASSERT_EQ(file.Load(path), bscan::BScanFile::Loaded);
    // One aperture position of the cycle per angle; the law at the first.
    EXPECT_FLOAT_EQ(param(setup, CScanParamsKrt::IdKrtCycleEnd), 20.0f);
    EXPECT_FLOAT_EQ(param(setup, CFocalLawStraight::IdEmitIncidence), -20.0f);
    ASSERT_NE(setup.GetRays(), nullptr);
    ASSERT_EQ(setup.GetRays()->GetRayCount(), 5);
    EXPECT_EQ(shots.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const RayRecord* ray = setup.GetRays()->GetRay(i);
        EXPECT_EQ(ray->invalid, 0);
        // All from the same elements: the fan starts at one point.
        EXPECT_FLOAT_EQ(ray->points[0].x, setup.GetRays()->GetRay(0)->points[0].x);
        EXPECT_FLOAT_EQ(bscan::ShotAngle(setup, i), -20.0f + 10.0f * float(i));
    }

    // Angles the tool cannot lay out are refused.
    for (const QStringList& bad : {QStringList{"20", "-20", "10"}, QStringList{"-20", "20", "0"},
                                   QStringList{"-85", "0", "5"}, QStringList{"-60", "60", "1"}}) {
        SCOPED_TRACE(qPrintable(bad.join(u' ')));
        EXPECT_NE(runTool(QStringList{QStringLiteral("--force"), QStringLiteral("--sector")} + bad + QStringList{path}), 0);
    }
    platform::RegistryStore::current().resetToMemory();
}

} // namespace

TEST(StarterFile, InInchesIsTheMillimetreProbeAndPlateConverted)
{
    // The simulator's probe has a pitch of 0.8 mm: the inch starter holds
    // that probe (0.031496 in, not the inch default of 0.031 in), so its
    // elements, and the picture and the C-scan width built on them, are
    // where the millimetre starter has them.
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString mmPath = dir.filePath(QStringLiteral("mm.sab"));
    const QString inchPath = dir.filePath(QStringLiteral("inch.sab"));
    ASSERT_EQ(runTool({QStringLiteral("--units"), QStringLiteral("mm"), mmPath}), 0);
    ASSERT_EQ(runTool({QStringLiteral("--units"), QStringLiteral("inch"), inchPath}), 0);
    const StarterIn mm(mmPath, false);
    const StarterIn inch(inchPath, true);
    ASSERT_TRUE(mm.loaded && inch.loaded);
    ASSERT_TRUE(inch.setup.IsInch());
    const int lengths[] = {CProbeStraight::IdProbePitch,      CProbeStraight::IdProbeOffset,
                           CProbeStraight::IdProbeWidth,      CProbeStraight::IdDelayLineHeight,
                           CProbeStraight::IdDelayLineVel,    CFocalLawStraight::IdThickness,
                           CFocalLawStraight::IdEmitFocalDepth, CFocalLawStraight::IdUSVelocity};
    for (const int id : lengths) {
        SCOPED_TRACE(id);
        EXPECT_NEAR(param(inch.setup, id) * 25.4f, param(mm.setup, id), 1e-4f * param(mm.setup, id));
    }
    const auto* mmProbe = dynamic_cast<const CProbeStraight*>(mm.setup.GetProbe());
    const auto* inchProbe = dynamic_cast<const CProbeStraight*>(inch.setup.GetProbe());
    ASSERT_TRUE(mmProbe && inchProbe);
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(inchProbe->GetElementX(i), mmProbe->GetElementX(i), 1e-3f) << "element " << i + 1;
    // The C-scan width of the 49 shots: 39.2 mm, 1.543 in.
    ASSERT_EQ(inch.setup.GetRays()->GetRayCount(), 49);
    EXPECT_EQ(QString::number(cscan::LineWidth(mmProbe->GetEffectivePitch(), 49, false), 'f', 1), QStringLiteral("39.2"));
    EXPECT_EQ(QString::number(cscan::LineWidth(inchProbe->GetEffectivePitch(), 49, false), 'f', 3),
              QStringLiteral("1.543"));
    platform::RegistryStore::current().resetToMemory();
}
