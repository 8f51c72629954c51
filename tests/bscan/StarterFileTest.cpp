/*
 * Runs the bscan-setup-file tool as a separate process, loads the setup file it writes into a live
 * KRT setup and checks what arrives there. Control goes from runTool, through a path in a
 * temporary directory, to BScanFile::Load, which is given the setup, the shot buffers and the view
 * state; the tests then read parameters, rays and shot counts back. The tests share one registry
 * store, which also holds the measuring unit. The unit therefore has to be written before a setup
 * in that unit is constructed, and each test resets the store at its start and its end.
 */
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotAngle.h"
#include "bscan/KrtShotBuffers.h"
#include "cscan/ScanControl.h"
#include "measure/CBaseMeasure.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"

#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// The directory is read from the environment at run time, so the variable has to be set for the
// test process and the tool has to lie beneath it.
QString toolPath()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/bscan-setup-file/bscan-setup-file");
}

// Gives the tool's exit code, or -1 when it did not start, was still running after 60 seconds or
// crashed. A check for "not 0" is met by -1 too, so each test first makes a run that must return
// 0.
int runTool(const QStringList& args)
{
    QProcess p;
    p.start(toolPath(), args);
    if (!p.waitForFinished(60000))
        return -1;
    // The exit code means something only after a normal exit, so the status is asked first.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// A field the setup does not have reads as -1. No value expected through this helper is -1, so a
// missing field fails its comparison instead of dereferencing null.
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
    // A constructor cannot leave through an ASSERT, so the outcome is kept here and the test has
    // to check it before it reads the setup.
    bool loaded = false;

    // The value is written only if the key could be opened; false means that one of the two
    // failed.
    static bool setUnit(bool inch)
    {
        platform::RegKey key;
        return key.create(CInstrumentSetup::ProductKey()) && key.setDWord(u"MeasUnit", inch ? 1 : 0);
    }
    // The comma operator runs setUnit before its right-hand side is handed on as the setup's type.
    // The unit is thus in the registry before the setup's constructor runs; written in the body,
    // it would come too late for that.
    StarterIn(const QString& path, bool inch)
        : setup((setUnit(inch), CInstrumentSetup::TypeKrt), CInstrumentSetup::SubmodeLiveKrt, 0, false)
    {
        // The file object is a temporary: it works on the three members, which are all constructed
        // by now, and what it loaded stays in them.
        loaded = bscan::BScanFile(setup, shots, view).Load(path) == bscan::BScanFile::Loaded;
    }
};

TEST(StarterFile, OpensAsTheStarterKrtSetup)
{
    // A failed ASSERT leaves a test before its closing reset, so the reset at the start is the one
    // a test can count on.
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
    // The probe has a name: the live page's title shows it.
    ASSERT_NE(setup.GetProbe(), nullptr);
    EXPECT_EQ(setup.GetProbe()->GetName(), QStringLiteral("PA64-0.8"));
    ASSERT_NE(setup.GetRays(), nullptr);
    // An aperture of 16 elements stepped one at a time along 64 elements has 64 - 16 + 1 = 49
    // positions, one ray for each.
    EXPECT_EQ(setup.GetRays()->GetRayCount(), 49);
    for (int i = 0; i < 49; ++i)
        EXPECT_EQ(setup.GetRays()->GetRay(i)->invalid, 0) << i;
    EXPECT_EQ(shots.Count(), 49);

    // A file already there is kept unless the caller says otherwise.
    EXPECT_NE(runTool({path}), 0);
    // The path still holds the first run's file, so this run succeeds only because of the option.
    // The last run has no path at all and must fail.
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
    // From -20 to 20 in steps of 10 makes 40 / 10 + 1 = 5 angles. The cycle end of 20 agrees with
    // that: an aperture of 16 in five positions from element 1 ends at 16 + 4 = 20. The loop below
    // relies on this count for its indices.
    ASSERT_EQ(setup.GetRays()->GetRayCount(), 5);
    EXPECT_EQ(shots.Count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const RayRecord* ray = setup.GetRays()->GetRay(i);
        EXPECT_EQ(ray->invalid, 0);
        // All from the same elements: the fan starts at one point.
        EXPECT_FLOAT_EQ(ray->points[0].x, setup.GetRays()->GetRay(0)->points[0].x);
        // Shots 0 to 4 stand at -20, -10, 0, 10 and 20 degrees. The law's own field holds just the
        // first angle, so the others have to come from what is kept for each shot.
        EXPECT_FLOAT_EQ(bscan::ShotAngle(setup, i), -20.0f + 10.0f * float(i));
    }

    // Angles the tool cannot lay out are refused.
    for (const QStringList& bad : {QStringList{"20", "-20", "10"}, QStringList{"-20", "20", "0"},
                                   QStringList{"-85", "0", "5"}, QStringList{"-60", "60", "1"}}) {
        SCOPED_TRACE(qPrintable(bad.join(u' ')));
        // The path already holds a file, so without --force the tool would refuse for that reason
        // and the angles would go untested. The cases are a start above the end, a step of 0, a
        // start of -85 degrees with just 18 angles, and 121 angles.
        EXPECT_NE(runTool(QStringList{QStringLiteral("--force"), QStringLiteral("--sector")} + bad + QStringList{path}), 0);
    }
    platform::RegistryStore::current().resetToMemory();
}

} // namespace

TEST(StarterFile, InInchesIsTheMillimetreSetupConverted)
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
    // Both objects write the same registry value, so each is built and loaded completely before
    // the next one changes the unit.
    const StarterIn mm(mmPath, false);
    const StarterIn inch(inchPath, true);
    ASSERT_TRUE(mm.loaded && inch.loaded);
    ASSERT_TRUE(inch.setup.IsInch());
    // Every field both files write, by what it holds: a length (or a
    // velocity in mm/ms or in/ms) is the millimetre value / 25.4 within the
    // inch field's decimals (the gates' defaults are such rounded values);
    // dB per length is x 25.4; anything else (times, angles, counts, gains,
    // choices) is the same number.
    enum Kind { Same, Length, PerLength };
    struct Field
    {
        const char* name;
        int id;
        Kind kind;
    };
    using Law = CFocalLawStraight;
    using Probe = CProbeStraight;
    using Gates = CBaseMeasure;
    // The kind is set by hand for each row and decides which conversion is expected. A parameter
    // added to one of the setup's sections needs a row here, or the loop over the sections fails.
    const Field fields[] = {
        {"probe width", Probe::IdProbeWidth, Length},
        {"delay line height", Probe::IdDelayLineHeight, Length},
        {"delay line velocity", Probe::IdDelayLineVel, Length},
        {"probe offset", Probe::IdProbeOffset, Length},
        {"pitch", Probe::IdProbePitch, Length},
        {"elements", Probe::IdNumOfElem, Same},
        {"protector delay", Probe::IdProtectorDelay, Same},
        {"range", CPulrec::IdRange, Length},
        {"dB per length", CPulrec::IdDBMM, PerLength},
        {"gain", CPulrec::IdGain, Same},
        {"display delay", CPulrec::IdDisplayDelay, Same},
        {"display", CPulrec::IdDisplay, Same},
        {"attenuation display", CPulrec::IdAttDisp, Same},
        {"DAC curve", CPulrec::IdDacCurve, Same},
        {"DAC mode", CPulrec::IdDACMode, Same},
        {"DAC points", CPulrec::IdDACPoints, Same},
        {"filter", CPulrec::IdFilter, Same},
        {"frequency max", CPulrec::IdFrequencyMax, Same},
        {"frequency min", CPulrec::IdFrequencyMin, Same},
        {"firing level", CPulrec::IdFiringLevel, Same},
        {"PRF", CPulrec::IdPRF, Same},
        {"pulse width", CPulrec::IdPulseWidth, Same},
        {"reject", CPulrec::IdReject, Same},
        {"low FFT", CPulrec::IdLowFFT, Same},
        {"high FFT", CPulrec::IdHighFFT, Same},
        {"curve 1", CPulrec::IdCurve1, Same},
        {"curve 2", CPulrec::IdCurve2, Same},
        {"curve 3", CPulrec::IdCurve3, Same},
        {"gate A start", Gates::IdAStart, Length},
        {"gate A width", Gates::IdAWidth, Length},
        {"gate B start", Gates::IdBStart, Length},
        {"gate B width", Gates::IdBWidth, Length},
        {"IE gate width", Gates::IdIEWidth, Length},
        {"gate A on", Gates::IdASwitch, Same},
        {"gate B on", Gates::IdBSwitch, Same},
        {"IE gate on", Gates::IdIESwitch, Same},
        {"gate A threshold", Gates::IdAThreshold, Same},
        {"gate B threshold", Gates::IdBThreshold, Same},
        {"IE threshold", Gates::IdIEThreshold, Same},
        {"relative gate A threshold", Gates::IdRelativeGateAThreshold, Same},
        {"relative gate B threshold", Gates::IdRelativeGateBThreshold, Same},
        {"alarm logic A", Gates::IdAlarmLogicA, Same},
        {"alarm logic B", Gates::IdAlarmLogicB, Same},
        {"alarm A", Gates::IdAlarmSwitchA, Same},
        {"alarm B", Gates::IdAlarmSwitchB, Same},
        {"measuring mode", Gates::IdMeasMode, Same},
        {"measured value", Gates::IdMeasValue, Same},
        {"setup gate", Gates::IdSetupGate, Same},
        {"emission focal depth", Law::IdEmitFocalDepth, Length},
        {"reception focal depth", Law::IdRcvFocalDepth, Length},
        {"thickness", Law::IdThickness, Length},
        {"sound velocity", Law::IdUSVelocity, Length},
        {"emission start", Law::IdEmitStart, Same},
        {"emission aperture", Law::IdEmitAperture, Same},
        {"emission angle", Law::IdEmitIncidence, Same},
        {"emission skip", Law::IdEmitSkip, Same},
        {"reception start", Law::IdRcvStart, Same},
        {"reception aperture", Law::IdRcvAperture, Same},
        {"reception angle", Law::IdRcvIncidence, Same},
        {"reception skip", Law::IdRcvSkip, Same},
        {"probe delay", Law::IdProbeDelay, Same},
        {"pulser mode", Law::IdPulserMode, Same},
        {"use thickness", Law::IdUseThickness, Same},
        {"cycle start", CScanParamsKrt::IdKrtCycleStart, Same},
        {"cycle end", CScanParamsKrt::IdKrtCycleEnd, Same},
        {"cycle increment", CScanParamsKrt::IdKrtCycleInc, Same},
    };
    // The pointers are borrowed from the setup, which has to outlive the list. A section may be
    // null, so the loop asserts each one before using it.
    const auto sections = [](const CInstrumentSetup& s) {
        return std::vector<const CParamCollection*>{s.GetProbe(), s.GetPulrec(), s.GetMeasure(), s.GetFocalLaw(),
                                                    s.GetScanParams(), s.GetRays()};
    };
    // The table holds every field the files write.
    QSet<int> listed;
    for (const Field& f : fields)
        listed.insert(f.id);
    // Both setups are walked, so a field present in just one unit is found as well. The loop after
    // this one checks the other direction: each row must exist in both.
    for (const auto* setup : {&mm.setup, &inch.setup})
        for (const CParamCollection* section : sections(*setup)) {
            ASSERT_NE(section, nullptr);
            for (int i = 0; i < section->GetParamCount(); ++i)
                EXPECT_TRUE(listed.contains(section->GetParam(i)->GetId()))
                    << qPrintable(section->GetParam(i)->GetName()) << " (" << section->GetParam(i)->GetId()
                    << ") is not in the table";
        }
    for (const Field& f : fields) {
        SCOPED_TRACE(f.name);
        const CPulrecParam* inMm = mm.setup.FindParam(f.id);
        const CPulrecParam* inInch = inch.setup.FindParam(f.id);
        ASSERT_TRUE(inMm && inInch) << "not in both files";
        const double m = inMm->GetValue();
        const double i = inInch->GetValue();
        // Half a unit of the field's last decimal, and float rounding.
        const double precision = 0.5 * std::pow(10.0, -inInch->GetDecimals()) + 1e-6 * std::fabs(i);
        // A field without decimals gets a tolerance of about 0.5, so a count or choice that is off
        // by 1 still fails.
        switch (f.kind) {
        case Same:
            EXPECT_NEAR(i, m, precision) << "inch " << i << ", mm " << m;
            break;
        case Length:
            // For example, 40 mm is 1.5748 in; a field of three decimals holding 1.575 is 0.0002
            // off, within its 0.0005.
            EXPECT_NEAR(i, m / 25.4, precision) << "inch " << i << ", mm " << m;
            break;
        case PerLength:
            // An inch holds 25.4 mm, so the loss per inch is the larger number: 0.5 dB/mm is 12.7
            // dB/in.
            EXPECT_NEAR(i, m * 25.4, precision) << "inch " << i << ", mm " << m;
            break;
        }
    }
    const auto* mmProbe = dynamic_cast<const CProbeStraight*>(mm.setup.GetProbe());
    const auto* inchProbe = dynamic_cast<const CProbeStraight*>(inch.setup.GetProbe());
    ASSERT_TRUE(mmProbe && inchProbe);
    // The positions are compared without a factor, so both probes must give them in the same unit.
    // This is stricter than the pitch row: 0.031 in differs from 0.031496 in by less than half a
    // thousandth, but it is 0.7874 mm, and the missing 0.0126 mm adds up to about 0.79 mm over 63
    // pitches.
    for (int i = 0; i < 64; ++i)
        EXPECT_NEAR(inchProbe->GetElementX(i), mmProbe->GetElementX(i), 1e-3f) << "element " << i + 1;
    // The C-scan width of the 49 shots: 39.2 mm, 1.543 in.
    ASSERT_EQ(inch.setup.GetRays()->GetRayCount(), 49);
    // 49 shots x 0.8 mm = 39.2 mm.
    EXPECT_EQ(QString::number(cscan::LineWidth(mmProbe->GetEffectivePitch(), 49, false), 'f', 1), QStringLiteral("39.2"));
    // 49 x 0.031496 = 1.5433, shown as 1.543; a pitch of 0.031 would show 1.519.
    EXPECT_EQ(QString::number(cscan::LineWidth(inchProbe->GetEffectivePitch(), 49, false), 'f', 3),
              QStringLiteral("1.543"));
    platform::RegistryStore::current().resetToMemory();
}
