#include "measure/MeasureTestSupport.h"

#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "link/CInstrumentSession.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/PulrecHooks.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

constexpr int Shots = 4;
constexpr int Samples = 100;

// Records what reaches a control bound to a parameter.
class BoundControl : public platform::MessageWindow
{
public:
    LRESULT WindowProc(UINT message, WPARAM, LPARAM) override
    {
        ++messages[message];
        return 0;
    }
    std::map<UINT, int> messages;
};

// A KRT setup of 4 shots of 100 samples over rays of 100 mm that step one
// pitch (1 mm) along the probe per shot, gate A over the whole trace at
// 50 %, and a 10 x 8 mm scan in steps of 1 mm.
class SetupEvaluator : public measuretest::MeasureTest
{
protected:
    void TearDown() override
    {
        setup::SetPulrecCommandSink(m_previousSink);
        setupObject.reset();
        if (m_session)
            DestroyThreadSession();
        MeasureTest::TearDown();
    }

    void makeKrtSetup(bool live)
    {
        setupObject.reset();
        if (live && !m_session)
            m_session = CreateThreadSession();
        setupObject = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan,
                                                         0, live);
        pulrec()->AttachWindow(page.GetSafeHwnd());
        setPulrec(CPulrec::IdDisplayDelay, 0.0f);
        setPulrec(CPulrec::IdDisplay, 0.0f);
        setLaw(CFocalLawStraight::IdProbeDelay, 0.0f);
        setLaw(CFocalLawStraight::IdUSVelocity, 5920.0f);
        setLaw(CFocalLawStraight::IdUseThickness, 0.0f);
        setLaw(CFocalLawStraight::IdEmitIncidence, 0.0f);
        setLaw(CFocalLawStraight::IdPulserMode, 0.0f);
        setupObject->GetProbe()->FindParam(CProbeStraight::IdProbePitch)->LoadValue(1.0f);
        setupObject->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(1.0f);

        setupObject->SetShotCount(Shots);
        CShotsManager* shots = setupObject->GetShots();
        for (int i = 0; i < Shots; ++i)
            shots->SetShotLength(i, Samples);
        shots->UpdateOffsets();
        CRaysManager* rays = setupObject->GetRays();
        for (int i = 0; i < Shots; ++i) {
            RayRecord* r = rays->GetRay(i);
            r->points = {RayPoint{50.0f - i, 5.0f, 0.0f}, RayPoint{50.0f - i, 0.0f, 0.0f},
                         RayPoint{50.0f - i, -100.0f, 0.0f}};
            r->length = 100.0f;
        }
        gate(0, 0.0f, 100.0f, 50.0f);
        page.changed.clear();
    }

    // Sizes the volume from the setup and starts an empty scan with 2 x 2
    // pixels per cell in the top view.
    void startScan()
    {
        QString error;
        ASSERT_TRUE(cscan::ComputeScanGeometry(cscan::GeometryInputFromSetup(*setupObject, 10.0f, 8.0f, 1.0f), volume,
                                               &error))
            << error.toStdString();
        ASSERT_TRUE(rec.SetShotLayout(cscan::ShotLayout::FromShots(*setupObject->GetShots()), &error));
        rec.Settings() = cscan::EvaluationSettingsFromSetup(*setupObject, false);
        ASSERT_TRUE(rec.StartScan(&error)) << error.toStdString();
        ASSERT_TRUE(rec.SetImageSize(20, 16, 100, true, false));
        evaluator = std::make_unique<cscan::SetupShotEvaluator>(*setupObject);
        ASSERT_TRUE(evaluator->IsUsable());
        rec.SetEvaluator(evaluator.get());
        rec.SetScanning(true);
    }

    // A frame with one echo of `amplitude` at `sample` of `shot`.
    static std::vector<std::int16_t> frameWithEcho(int shot, int sample, std::int16_t amplitude)
    {
        std::vector<std::int16_t> f(Shots * Samples, 0);
        f[static_cast<std::size_t>(shot * Samples + sample)] = amplitude;
        return f;
    }

    void add(float x, float y, const std::vector<std::int16_t>& frame)
    {
        ASSERT_EQ(rec.AddFrame(x, y, frame.data(), static_cast<long long>(frame.size())),
                  cscan::AddFrameResult::Stored);
    }

    // Cells of a row that hold an echo. (A frame also fills the rows the
    // probe passed over since the last one.)
    int echoCells(int row) const
    {
        int n = 0;
        for (int c = 0; c < volume.columns; ++c)
            for (int d = 0; d < volume.depthCells; ++d)
                n += volume.Cell(row, c, d) < ScanVolume::NoEcho;
        return n;
    }

    ScanVolume volume;
    cscan::ScanRecorder rec{volume};
    std::unique_ptr<cscan::SetupShotEvaluator> evaluator;
    CInstrumentSession* m_session = nullptr;
    setup::CommandSink m_previousSink;
};

TEST_F(SetupEvaluator, EchoOfAShotLandsInItsCellWithItsColour)
{
    makeKrtSetup(false);
    startScan();
    ASSERT_EQ(volume.rows, 10);
    ASSERT_EQ(volume.columns, 8);
    ASSERT_EQ(volume.depthCells, 100);   // gate A 0 .. 100 mm, one cell per millimetre

    // Sample 33 of 99 over a range of 100 mm: 33.3 mm deep. Shot 2 lies two
    // pitches beyond the frame's first column (4), so in column 6.
    add(2.5f, 4.0f, frameWithEcho(2, 33, 400));
    EXPECT_EQ(volume.Cell(2, 6, 33), 99);   // 400 of 511 on the linear scale 0.01 .. 1.3
    EXPECT_EQ(echoCells(2), 1);
    // Row 2 = x pixels 4..5, column 6 = y pixels 12..13.
    EXPECT_EQ(rec.Images().amplitude[12 * 20 + 4], 99);
    EXPECT_EQ(rec.Images().distance[13 * 20 + 5], 84);   // first crossing at 33.3 of 100 mm

    // The evaluation follows the gates of the setup: above the echo, nothing.
    gate(0, 0.0f, 100.0f, 90.0f);
    add(5.5f, 4.0f, frameWithEcho(2, 33, 400));
    EXPECT_EQ(echoCells(5), 0);

    // A ray marked invalid gives nothing; the others still do.
    gate(0, 0.0f, 100.0f, 50.0f);
    setupObject->GetRays()->GetRay(1)->invalid = 1;
    std::vector<std::int16_t> f = frameWithEcho(1, 50, 400);
    f[3 * Samples + 50] = 400;
    add(7.5f, 0.0f, f);
    EXPECT_EQ(volume.Cell(7, 1, 50), 253);
    EXPECT_EQ(volume.Cell(7, 3, 50), 99);
    EXPECT_EQ(echoCells(7), 1);
}

TEST_F(SetupEvaluator, ShotTableLongerThanTheRecordedFrameIsNotReadPastItsEnd)
{
    makeKrtSetup(false);
    startScan();
    // The table grows after the scan started: the frames keep their layout.
    CShotsManager* shots = setupObject->GetShots();
    for (int i = 0; i < Shots; ++i)
        shots->SetShotLength(i, 3 * Samples);
    shots->UpdateOffsets();
    add(1.5f, 0.0f, frameWithEcho(3, 90, 400));
    EXPECT_EQ(echoCells(1), 1);   // 90 of 299 samples over 100 mm: 30.1 mm
    EXPECT_EQ(volume.Cell(1, 3, 30), 99);
}

TEST_F(SetupEvaluator, LiveSetupStaysAsItWasAndNothingIsSent)
{
    makeKrtSetup(true);
    ASSERT_TRUE(setupObject->IsLive());
    std::vector<std::uint32_t> sent;
    m_previousSink = setup::SetPulrecCommandSink([&](std::uint32_t code, const QByteArray&) { sent.push_back(code); });

    // An incidence makes every shot change gate A's width as well; region
    // mode the display delay.
    gate(0, 5.0f, 95.0f, 50.0f);
    page.changed.clear();
    setLaw(CFocalLawStraight::IdEmitIncidence, 20.0f);
    setLaw(CFocalLawStraight::IdThickness, 40.0f);
    setupObject->shotTableMode = 1;
    setupObject->SelectShot(1);
    startScan();

    BoundControl control;
    CPulrecParam* range = pulrec()->FindParam(CPulrec::IdRange);
    range->AttachWindow(control.GetSafeHwnd());
    control.messages.clear();

    std::map<std::pair<int, int>, float> before;
    for (int slot = 0; slot < CInstrumentSetup::SlotCount; ++slot) {
        if (const CParamCollection* set = setupObject->GetComponent(slot))
            for (int i = 0; i < set->GetParamCount(); ++i)
                before[{slot, i}] = set->GetParam(i)->GetValue();
    }
    const GateWindow windowA = measure()->GetGateWindow(0);
    const int sessionSetups = m_session->GetSetupCount();

    for (int row = 0; row < 3; ++row)
        add(row + 0.5f, 4.0f, frameWithEcho(row, 20 + row, 400));
    EXPECT_GT(echoCells(2), 0);

    for (const auto& [key, value] : before)
        EXPECT_EQ(setupObject->GetComponent(key.first)->GetParam(key.second)->GetValue(), value)
            << "slot " << key.first << " parameter " << key.second;
    EXPECT_EQ(setupObject->GetShots()->GetCurrentShot(), 1);
    EXPECT_EQ(setupObject->GetRays()->GetCurrentRay(), 1);
    EXPECT_EQ(measure()->GetGateWindow(0).start, windowA.start);
    EXPECT_EQ(measure()->GetGateWindow(0).width, windowA.width);
    EXPECT_EQ(measure()->GetGateWindow(0).on, windowA.on);
    EXPECT_TRUE(control.messages.empty());   // the copy notifies none of the live controls
    EXPECT_TRUE(page.changed.empty());
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(m_session->GetSetupCount(), sessionSetups);
    EXPECT_FALSE(evaluator->EvaluationSetup().IsLive());

    // The sink does see what the live setup itself sends.
    pulrec()->FindParam(CPulrec::IdPRF)->SetValue(pulrec()->FindParam(CPulrec::IdPRF)->GetValue() + 10.0f);
    EXPECT_FALSE(sent.empty());
    range->AttachWindow(0);
}

TEST_F(SetupEvaluator, GeometryInputFromTheSetup)
{
    makeKrtSetup(false);
    CProbeStraight* probe = setupObject->GetProbe();
    probe->FindParam(CProbeStraight::IdProbePitch)->LoadValue(0.6f);
    probe->SetExtenderType(CBaseProbe::ExtenderVTH);   // two elements per position: 1.2
    setLaw(CFocalLawStraight::IdThickness, 25.0f);
    gate(0, 4.0f, 12.5f, 50.0f);

    // Pulse-echo: the emit incidence; the mean of both in pitch-catch.
    setLaw(CFocalLawStraight::IdEmitIncidence, 30.0f);
    setLaw(CFocalLawStraight::IdRcvIncidence, 40.0f);
    cscan::ScanGeometryInput in = cscan::GeometryInputFromSetup(*setupObject, 300.0f, 48.0f, 0.5f);
    EXPECT_FLOAT_EQ(in.incidence, 30.0f);
    setLaw(CFocalLawStraight::IdPulserMode, 1.0f);
    in = cscan::GeometryInputFromSetup(*setupObject, 300.0f, 48.0f, 0.5f);
    EXPECT_FLOAT_EQ(in.incidence, 35.0f);
    EXPECT_FLOAT_EQ(in.scanLength, 300.0f);
    EXPECT_FLOAT_EQ(in.scanWidth, 48.0f);
    EXPECT_FLOAT_EQ(in.scanStep, 0.5f);
    EXPECT_FLOAT_EQ(in.effectivePitch, 1.2f);
    EXPECT_FLOAT_EQ(in.thickness, 25.0f);
    EXPECT_FLOAT_EQ(in.gateStart, 4.0f);
    EXPECT_FLOAT_EQ(in.gateWidth, 12.5f);
    EXPECT_FLOAT_EQ(in.unitFactor, 1.0f);
    EXPECT_FALSE(in.twoRows);
    EXPECT_FLOAT_EQ(cscan::LineWidthOf(*setupObject), 4 * 1.2f);
    // Gate A as a scan keeps it from its START.
    const cscan::GateA g = cscan::GateAOf(*setupObject);
    EXPECT_FLOAT_EQ(g.start, 4.0f);
    EXPECT_FLOAT_EQ(g.width, 12.5f);
    EXPECT_EQ(g.threshold, 50);

    // Two rows halve the column pitch and count (shots + 1) / 2 pitches per line.
    law()->SetHalfStep(1);
    setupObject->SetShotCount(5);
    in = cscan::GeometryInputFromSetup(*setupObject, 300.0f, 48.0f, 0.5f);
    EXPECT_TRUE(in.twoRows);
    EXPECT_FLOAT_EQ(cscan::LineWidthOf(*setupObject), 3 * 1.2f);
    ScanVolume v;
    ASSERT_TRUE(cscan::ComputeScanGeometry(in, v, nullptr));
    EXPECT_EQ(v.rows, 600);
    EXPECT_EQ(v.columns, 80);                  // 48 / 0.6
    EXPECT_FLOAT_EQ(v.extentDepth, 25.0f);     // with an incidence: the thickness
    EXPECT_EQ(v.depthCells, 30);

    // Without an incidence the depth window is gate A.
    setLaw(CFocalLawStraight::IdEmitIncidence, 0.0f);
    setLaw(CFocalLawStraight::IdRcvIncidence, 0.0f);
    ASSERT_TRUE(cscan::ComputeScanGeometry(cscan::GeometryInputFromSetup(*setupObject, 300.0f, 48.0f, 0.5f), v,
                                           nullptr));
    EXPECT_FLOAT_EQ(v.originDepth, 4.0f);
    EXPECT_FLOAT_EQ(v.extentDepth, 12.5f);
}

TEST_F(SetupEvaluator, InchSetupGivesTheInchUnitFactor)
{
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
        key.setDWord(u"MeasUnit", 1);
    }
    makeKrtSetup(false);
    ASSERT_TRUE(setupObject->IsInch());
    setLaw(CFocalLawStraight::IdEmitIncidence, 45.0f);
    setLaw(CFocalLawStraight::IdThickness, 2.0f);
    const cscan::ScanGeometryInput in = cscan::GeometryInputFromSetup(*setupObject, 4.0f, 2.0f, 0.25f);
    EXPECT_FLOAT_EQ(in.unitFactor, 25.4f);
    ScanVolume v;
    ASSERT_TRUE(cscan::ComputeScanGeometry(in, v, nullptr));
    EXPECT_EQ(v.depthCells, 51);   // 2 in = 50.8 mm: one cell per millimetre
    EXPECT_EQ(v.rows, 16);
}

TEST_F(SetupEvaluator, EachShotSetsRangeGateAndApertureOnTheCopy)
{
    makeKrtSetup(false);
    setupObject->GetScanParams()->FindParam(CScanParamsKrt::IdKrtCycleStart)->LoadValue(3.0f);
    setupObject->GetRays()->GetRay(2)->length = 80.0f;
    setLaw(CFocalLawStraight::IdProbeDelay, 2.0f);
    setLaw(CFocalLawStraight::IdEmitStart, 5.0f);
    setLaw(CFocalLawStraight::IdRcvStart, 9.0f);
    gate(0, 10.0f, 50.0f, 50.0f);

    struct Case { const char* what; bool twoRows; int pulserMode; int shot; int emitStart; int rcvStart; };
    const Case cases[] = {
        {"pulse-echo", false, 0, 2, 3 + 2, 9},          // G + j; reception left alone
        {"pitch-catch", false, 1, 2, 3 + 2, 3 + 2 + 4}, // the pair moves, its distance kept
        {"two rows, even", true, 0, 2, 3 + 1, 3 + 1},
        {"two rows, odd", true, 0, 3, 3 + 1, 3 + 2},
    };
    for (const Case& c : cases) {
        law()->SetHalfStep(c.twoRows ? 1 : 0);
        setLaw(CFocalLawStraight::IdPulserMode, static_cast<float>(c.pulserMode));
        cscan::SetupShotEvaluator e(*setupObject);
        e.BeginFrame();
        e.PrepareShot(c.shot);
        const CInstrumentSetup& copy = e.EvaluationSetup();
        EXPECT_EQ(copy.GetFocalLaw()->FindParam(CFocalLawStraight::IdEmitStart)->GetValue(), c.emitStart) << c.what;
        EXPECT_EQ(copy.GetFocalLaw()->FindParam(CFocalLawStraight::IdRcvStart)->GetValue(), c.rcvStart) << c.what;
        EXPECT_EQ(copy.GetShots()->GetCurrentShot(), c.shot) << c.what;
        e.EndFrame();
    }

    // Range = the ray's path and gate A unchanged without an incidence; with
    // one gate A reaches to the end of the ray.
    law()->SetHalfStep(0);
    setLaw(CFocalLawStraight::IdPulserMode, 0.0f);
    auto copyValue = [](const cscan::SetupShotEvaluator& e, int slot, int id) {
        return e.EvaluationSetup().GetComponent(slot)->FindParam(id)->GetValue();
    };
    {
        cscan::SetupShotEvaluator e(*setupObject);
        e.BeginFrame();
        e.PrepareShot(2);
        EXPECT_FLOAT_EQ(copyValue(e, CInstrumentSetup::SlotPulrec, CPulrec::IdRange), 80.0f);
        EXPECT_FLOAT_EQ(copyValue(e, CInstrumentSetup::SlotPulrec, CPulrec::IdDisplayDelay), 2.0f);
        EXPECT_FLOAT_EQ(copyValue(e, CInstrumentSetup::SlotMeasure, CBaseMeasure::IdAWidth), 50.0f);
        setLaw(CFocalLawStraight::IdEmitIncidence, 10.0f);
        e.BeginFrame();
        e.PrepareShot(2);
        EXPECT_FLOAT_EQ(copyValue(e, CInstrumentSetup::SlotMeasure, CBaseMeasure::IdAWidth), 80.0f - 10.0f);
    }
    // Region mode: the range is gate A's width, the display delay reaches
    // down to the gate start (10 mm at 5920 m/s: 3.378 us).
    setupObject->shotTableMode = 1;
    setLaw(CFocalLawStraight::IdEmitIncidence, 0.0f);
    cscan::SetupShotEvaluator e(*setupObject);
    e.BeginFrame();
    e.PrepareShot(2);
    EXPECT_FLOAT_EQ(copyValue(e, CInstrumentSetup::SlotPulrec, CPulrec::IdRange), 50.0f);
    EXPECT_NEAR(copyValue(e, CInstrumentSetup::SlotPulrec, CPulrec::IdDisplayDelay), 2.0f + 10.0f * 2000.0f / 5920.0f,
                1e-3);
    const cscan::EvaluationSettings settings = cscan::EvaluationSettingsFromSetup(*setupObject, true);
    EXPECT_TRUE(settings.regionMode);
    EXPECT_FLOAT_EQ(settings.gateStart, 10.0f);
    EXPECT_TRUE(settings.dacNormalised);
}

TEST_F(SetupEvaluator, StoredScanGainChangeAppliesToTheEvaluatedSamples)
{
    setupObject.reset();
    setupObject = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 1,
                                                     false);
    ASSERT_TRUE(setupObject->IsStoredScan());
    setPulrec(CPulrec::IdDisplay, 0.0f);
    setLaw(CFocalLawStraight::IdEmitIncidence, 0.0f);
    setupObject->SetShotCount(1);
    setupObject->GetShots()->SetShotLength(0, Samples);
    setupObject->GetShots()->UpdateOffsets();
    setupObject->GetRays()->GetRay(0)->points = {RayPoint{0, 0, 0}, RayPoint{0, -100.0f, 0}};
    setupObject->GetRays()->GetRay(0)->length = 100.0f;
    gate(0, 0.0f, 100.0f, 50.0f);

    std::vector<std::int16_t> samples(Samples, 0);
    samples[40] = 200;   // below the 50 % threshold (256)
    std::array<EchoItem, 199> items{};
    for (bool gainOn : {false, true}) {
        pulrec()->postGainOn = gainOn ? 1 : 0;
        pulrec()->postGainDb = 6.0f;
        cscan::SetupShotEvaluator e(*setupObject);
        e.BeginFrame();
        e.PrepareShot(0);
        const int n = e.ExtractEchoes(0, samples.data(), Samples, items.data(), 199);
        EXPECT_EQ(n, gainOn ? 2 : 0);
        if (n == 2) {
            EXPECT_EQ(items[1].value, 399.0f);   // 200 x 10^(6/20)
        }
    }
    EXPECT_EQ(samples[40], 200);   // the stored frame itself is left alone
}

} // namespace

TEST(DialogLineWidth, ShotsAlignedOnTheInterfaceEchoCountTheirProbePositions)
{
    struct Case
    {
        const char* what;
        cscan::DialogLineWidthInput in;
        float expected;
    };
    const Case cases[] = {
        {"the shot count", {0.6f, 16, false, false, 30.0f, 40.0f}, 16 * 0.6f},
        {"two rows: (n + 1) / 2 pitches", {0.6f, 15, true, false, 0.0f, 40.0f}, 8 * 0.6f},
        // A window of 30 over a range of 40: one sub-shot and one more per shot.
        {"aligned: 16 / (ceil(30 / 40) + 1)", {0.6f, 16, false, true, 30.0f, 40.0f}, 8 * 0.6f},
        {"aligned, window over two ranges", {0.6f, 18, false, true, 50.0f, 40.0f}, 6 * 0.6f},
        {"aligned, two rows", {0.6f, 18, true, true, 50.0f, 40.0f}, 3 * 0.6f},
        {"aligned without a range counts the shots", {0.6f, 16, false, true, 30.0f, 0.0f}, 16 * 0.6f},
        {"never below one position", {0.6f, 2, false, true, 500.0f, 40.0f}, 0.6f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(cscan::DialogLineWidth(c.in), c.expected) << c.what;
}
