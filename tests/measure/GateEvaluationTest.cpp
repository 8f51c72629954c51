// Gate windows, the evaluation of gates A and B, the interface-echo
// crossing and the echo list.

#include "MeasureTestSupport.h"

#include "measure/GateEvaluation.h"
#include "setup/CShotsManager.h"

#include <vector>

using namespace measuretest;
using M = CBaseMeasure;

namespace {

// The 101 samples span 100 intervals, so index 100 is position 1.0 and sample 20 is position 0.20.
// The amplitude and position checks below rely on this spacing.
constexpr int N = 101;   // positions are index / 100

// A rectified A-scan at 50 with an echo crossing 20 % (102) between
// samples 14 and 15, its first peak at 16 and its maximum at 25.
std::vector<std::int16_t> echoScan()
{
    // The baseline of 50 stays under the 20 % level of 102, so it cannot start a crossing. The
    // drop to 150 at sample 17 ends the first peak, which keeps the larger echo at 25 distinct
    // from it.
    std::vector<std::int16_t> s(N, 50);
    s[14] = 90;
    s[15] = 120;
    s[16] = 200;
    s[17] = 150;
    s[25] = 300;
    return s;
}

} // namespace

// One scan is evaluated three times with small changes in between. Each evaluation replaces the
// results of the one before, so the checks after a call describe only the samples as they stood at
// that call.
TEST_F(MeasureTest, RectifiedGateFindsCrossingFirstPeakAndMaximum)
{
    gate(0, 10, 20, 20);   // samples 10 ... 30
    auto s = echoScan();
    measure()->EvaluateGates(s.data(), N);
    const GateResult& a = measure()->GetGateResult(0);
    EXPECT_EQ(a.active, 1);
    // The crossing is interpolated between the samples around the level: (102 - 90) / (120 - 90) =
    // 0.4, which gives index 14.4.
    EXPECT_NEAR(a.crossingPosition, 14.4 / 100, 1e-6);
    // For an interpolated crossing the amplitude is the level itself, 20 % of 511 cut to 102, and
    // not the sample of 120 that follows it.
    EXPECT_NEAR(a.crossingAmplitude, 102.0 / 511, 1e-6);
    EXPECT_NEAR(a.firstPeakPosition, 0.16, 1e-6);
    EXPECT_NEAR(a.firstPeakAmplitude, 200.0 / 511, 1e-6);
    EXPECT_NEAR(a.maximumPosition, 0.25, 1e-6);
    EXPECT_NEAR(a.maximumAmplitude, 300.0 / 511, 1e-6);
    // Gate B was never switched on, so evaluating gate A must leave it inactive.
    EXPECT_EQ(measure()->GetGateResult(1).active, 0);
    // The evaluated A-scan is held by the pulser/receiver.
    EXPECT_EQ(pulrec()->GetLastAScanCount(), N);
    EXPECT_EQ(pulrec()->LastAScan()[16], 200);

    // A crossing on the window's first sample is not interpolated.
    s[10] = 300;
    measure()->EvaluateGates(s.data(), N);
    // There is no earlier sample inside the window to interpolate from, so the position is that of
    // sample 10. The amplitude is then the sample's own 300 and not the level.
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).crossingPosition, 0.1f);
    EXPECT_NEAR(measure()->GetGateResult(0).crossingAmplitude, 300.0 / 511, 1e-6);

    // A plateau reports its first sample as the maximum.
    s = std::vector<std::int16_t>(N, 50);
    s[20] = s[21] = s[22] = 400;
    measure()->EvaluateGates(s.data(), N);
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).maximumPosition, 0.20f);
    // The same plateau gives a different index for the first peak: it is taken at 22, the last
    // sample before the signal falls, while the maximum stays at 20 because equal samples do not
    // replace it.
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).firstPeakPosition, 0.22f);
}

TEST_F(MeasureTest, RfGateWithNegativeThresholdLooksDownwards)
{
    setRf();
    // In RF the levels lie around 511 and 20 % of the half scale 256 is 51, so the downward level
    // is 511 - 51 = 460.
    gate(0, 10, 20, -20);   // level 460: s <= -51
    std::vector<std::int16_t> s(N, 0);
    s[15] = -30;
    s[16] = -60;
    s[17] = -40;
    s[18] = 80;
    s[20] = -120;
    measure()->EvaluateGates(s.data(), N);
    const GateResult& a = measure()->GetGateResult(0);
    // Interpolating between -30 and -60 would give 15.7. The RF gate reports the first sample at
    // or beyond the level instead, which is 16.
    EXPECT_FLOAT_EQ(a.crossingPosition, 0.16f);
    // RF amplitudes are divided by 256, not 511, and keep their sign, so a gate looking downwards
    // yields negative amplitudes.
    EXPECT_NEAR(a.crossingAmplitude, -51.0 / 256, 1e-6);
    EXPECT_FLOAT_EQ(a.firstPeakPosition, 0.16f);
    EXPECT_NEAR(a.firstPeakAmplitude, -60.0 / 256, 1e-6);
    EXPECT_FLOAT_EQ(a.maximumPosition, 0.20f);
    EXPECT_NEAR(a.maximumAmplitude, -120.0 / 256, 1e-6);
}

TEST_F(MeasureTest, SaturatedSamplesCountAsThreeTimesTheGainFactor)
{
    gate(0, 10, 20, 20);
    std::vector<std::int16_t> s(N, 0);
    s[20] = 1023;
    measure()->EvaluateGates(s.data(), N);
    // A sample of 1023 counts as saturated and is reported as 3 x K, with K = 1 while no gain is
    // set. Without this rule it would read 1023 / 511, about 2.0.
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).maximumAmplitude, 3.0f);
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).firstPeakAmplitude, 3.0f);

    // 6 dB of software gain: K = 2.0, saturated from 2044.
    CParamDef def = numeric(0, 1300, 0, 40, 6.0f, 1);
    // This extra parameter carries the gain, and evaluations from here on use it. Samples are
    // multiplied by 10^(6 / 20) = 1.9953, while the saturation result uses K = 2.0 and so becomes
    // 3 x 2.0 = 6.0.
    setupObject->extraParam = std::make_unique<CPulrecParam>();
    setupObject->extraParam->Init(def);
    s[20] = 1021;   // scaled to 2037: a value
    measure()->EvaluateGates(s.data(), N);
    EXPECT_NEAR(measure()->GetGateResult(0).maximumAmplitude, 2037.0 / 511, 1e-5);
    s[20] = 2043;   // scaled to 4076: saturated
    measure()->EvaluateGates(s.data(), N);
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).maximumAmplitude, 6.0f);

    // The gain scales a working copy, or the caller's samples in submode 3.
    s[20] = 300;
    measure()->EvaluateGates(s.data(), N);
    // 300 x 1.9953 = 598.6 is rounded to 599 before the gate looks at it.
    EXPECT_NEAR(measure()->GetGateResult(0).maximumAmplitude, 599.0 / 511, 1e-5);
    EXPECT_EQ(s[20], 300);
    EXPECT_EQ(pulrec()->LastAScan()[20], 300);   // held as received
    setupObject->SetSubmode(3);
    measure()->EvaluateGates(s.data(), N);
    // In submode 3 the caller's buffer has been overwritten, so passing the same buffer again
    // would apply the gain a second time.
    EXPECT_EQ(s[20], 599);
    const std::vector<std::int16_t> fixed = s;
    // The cast picks the call for constant samples, which has to leave the buffer alone even in
    // submode 3. The buffer starts at the already scaled 599, so a write would show as about 1195.
    measure()->EvaluateGates(static_cast<const std::int16_t*>(fixed.data()), N);   // a copy is scaled instead
    EXPECT_EQ(fixed[20], 599);
}

TEST_F(MeasureTest, LongAScansAreIgnoredAndGatesOffGiveNoResult)
{
    gate(0, 10, 20, 20);
    auto s = echoScan();
    measure()->EvaluateGates(s.data(), N);
    // This is a copy, not a reference as in the other tests, so it keeps the old values even if
    // the next evaluation changes the stored result.
    const GateResult before = measure()->GetGateResult(0);
    display.points.clear();

    // One sample more than the 400 of a full curve is enough for the whole call to be ignored: the
    // held scan, the results and the markers all stay. The value 900 would otherwise have moved
    // the maximum.
    std::vector<std::int16_t> big(401, 900);
    measure()->EvaluateGates(big.data(), 401);
    EXPECT_EQ(pulrec()->GetLastAScanCount(), N);
    EXPECT_EQ(pulrec()->LastAScan()[16], 200);
    EXPECT_FLOAT_EQ(measure()->GetGateResult(0).maximumPosition, before.maximumPosition);
    EXPECT_TRUE(display.points.empty());

    // Both gates off: every result -1, and both markers are told so.
    measure()->SetParamValue(M::IndexASwitch, 0);
    measure()->EvaluateGates(s.data(), N);
    for (int g = 0; g < 2; ++g) {
        const GateResult& r = measure()->GetGateResult(g);
        EXPECT_EQ(r.active, 0);
        for (float v : {r.crossingPosition, r.crossingAmplitude, r.firstPeakPosition, r.firstPeakAmplitude,
                        r.maximumPosition, r.maximumAmplitude, r.selectedPosition, r.selectedAmplitude})
            EXPECT_EQ(v, -1.0f);
    }
    // Both markers are reported after an evaluation, gate A first, even when there is nothing to
    // show. That is how an old marker gets removed.
    ASSERT_EQ(display.points.size(), 2u);
    EXPECT_EQ(display.points[0].gate, 0);
    EXPECT_EQ(display.points[1].gate, 1);
    EXPECT_EQ(display.points[0].position, -1.0f);
    EXPECT_EQ(display.points[1].amplitude, -1.0f);

    // A window beyond the trace leaves the gate inactive.
    gate(0, 200, 20, 20);
    // A start of 200 on a range of 100 is fraction 2.0, past the last position 1.0. The gate is
    // switched on again here, so only its window makes it inactive.
    measure()->EvaluateGates(s.data(), N);
    EXPECT_EQ(measure()->GetGateResult(0).active, 0);
}

TEST_F(MeasureTest, SelectedPointFollowsMeasModeAndMeasValue)
{
    // Both gates get the same window, so they find the same three points and any difference
    // between them comes from the selection alone.
    gate(0, 10, 20, 20);
    gate(1, 10, 20, 20);
    auto s = echoScan();
    const float crossing = 0.144f, peak = 0.16f, maximum = 0.25f, none = -1.0f;
    struct Case { int mode; int v; float a; float b; };
    // Time and path values use the crossing in modes 0 and 2, the maximum in 1 and the first peak
    // in 3. Amplitude values use the maximum in modes 0 and 1 and the first peak in 2 and 3. A
    // value of one gate leaves the other at -1, while the delta values select a point in both.
    const Case cases[] = {
        {0, M::MeasTA, crossing, none}, {1, M::MeasTA, maximum, none},
        {2, M::MeasTA, crossing, none}, {3, M::MeasTA, peak, none},
        {0, M::MeasVA, maximum, none},  {1, M::MeasHA, maximum, none},
        {2, M::MeasVA, peak, none},     {3, M::MeasHA, peak, none},
        {0, M::MeasSB, none, crossing}, {1, M::MeasSB, none, maximum},
        {2, M::MeasVB, none, peak},     {0, M::MeasHB, none, maximum},
        {0, M::MeasDeltaT, crossing, crossing}, {3, M::MeasDeltaS, peak, peak},
        {0, M::MeasDeltaV, maximum, maximum},   {2, M::MeasDeltaV, peak, peak},
        {0, M::MeasVCA, maximum, none}, {2, M::MeasVCB, none, peak},
        {1, M::MeasOff, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " value " << c.v);
        param(M::IndexMeasMode)->SetValue(c.mode);
        param(M::IndexMeasValue)->SetValue(c.v);
        // Each evaluation adds two points, so without clearing them the size check and the indices
        // below would see those of the previous case.
        display.points.clear();
        measure()->EvaluateGates(s.data(), N);
        EXPECT_NEAR(measure()->GetGateResult(0).selectedPosition, c.a, 1e-6);
        EXPECT_NEAR(measure()->GetGateResult(1).selectedPosition, c.b, 1e-6);
        ASSERT_EQ(display.points.size(), 2u);
        EXPECT_NEAR(display.points[0].position, c.a, 1e-6);
        EXPECT_NEAR(display.points[1].position, c.b, 1e-6);
    }
}

TEST_F(MeasureTest, GatesConvertBetweenParametersAndTraceFractions)
{
    setPulrec(CPulrec::IdDisplayDelay, 1.0f);
    setLaw(CFocalLawStraight::IdProbeDelay, 0.5f);
    M* m = measure();
    m->GetParam(M::IndexAStart)->SetValue(20);
    m->GetParam(M::IndexAWidth)->SetValue(30);
    m->SetParamValue(M::IndexASwitch, 1);
    // ((0.5 + 20 / 2.96) - 1) x 2.96 / 100
    EXPECT_NEAR(display.gates[0].start, 0.1852, 1e-5);
    // The delays shift the start by 0.5 x 2.96 = 1.48, from 20 to 18.52. The width is a difference
    // between two positions, so they cancel out and it is simply 30 / 100.
    EXPECT_NEAR(display.gates[0].width, 0.3, 1e-6);
    EXPECT_EQ(display.gates[0].on, 1);
    EXPECT_EQ(display.gates[0].threshold, 20);
    EXPECT_NEAR(m->GetGateWindow(0).start, 0.1852, 1e-5);

    // Dragged back: the same fractions give the same parameters.
    m->DraggedGateToParams(0, 0.3f, 0.25f, 35);
    // The way back adds the delay part again: 0.3 x 100 + 1.48 = 31.48.
    EXPECT_NEAR(m->GetParam(M::IndexAStart)->GetValue(), 31.48f, 1e-4);
    EXPECT_NEAR(m->GetParam(M::IndexAWidth)->GetValue(), 25.0f, 1e-4);
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 35);
    EXPECT_NEAR(display.gates[0].start, 0.3, 1e-5);
    // A moved gate keeps its width; a start before the trace becomes 0.
    m->DraggedGateToParams(0, -0.5f, -1.0f, 35);
    // The negative width marks a move without a change of size. The start works out at -50 + 1.48
    // = -48.52 and is limited to the parameter's minimum of 0.
    EXPECT_FLOAT_EQ(m->GetParam(M::IndexAStart)->GetValue(), 0.0f);
    EXPECT_NEAR(m->GetParam(M::IndexAWidth)->GetValue(), 25.0f, 1e-4);
    // The control gets the fraction as it is, the window keeps it within 0..1.
    EXPECT_LT(display.gates[0].start, 0.0f);
    // A start parameter of 0 lies at -1.48 / 100 = -0.0148 of the trace because of the delays. The
    // evaluation window cannot begin before the first sample, so it uses 0.
    EXPECT_FLOAT_EQ(m->GetGateWindow(0).start, 0.0f);
    m->DraggedGateToParams(2, 0.5f, 0.5f, 50);   // no such gate
    EXPECT_EQ(m->GetIntValue(M::IndexAThreshold), 35);

    // Without a window the control draws no gate; the windows still follow.
    display.window = false;
    const int calls = display.gateCalls;
    m->UpdateGates(3);
    EXPECT_EQ(display.gateCalls, calls);
    // The echo list's window is gate A, on whatever aSwitch says.
    m->SetParamValue(M::IndexASwitch, 0);
    EXPECT_EQ(m->GetGateWindow(0).on, 0);
    m->UpdateGateAFractions();
    EXPECT_EQ(m->GetGateWindow(0).on, 1);
}

TEST_F(MeasureTest, HeldAScanIsEvaluatedAgainWhenTheGatesChange)
{
    auto s = echoScan();
    // The scan has to be held before the gate is set. The test never calls the evaluation itself,
    // so the results below can only come from the gate change evaluating the held samples.
    hold(s);
    setupObject->SetSubmode(3);
    gate(0, 10, 20, 20);
    EXPECT_NEAR(measure()->GetGateResult(0).maximumPosition, 0.25, 1e-6);
    ASSERT_FALSE(display.ascans.empty());
    EXPECT_EQ(display.ascans.back(), N);
    EXPECT_EQ(pulrec()->LastAScan()[25], 300);
}

TEST_F(MeasureTest, RelativeGatesFollowTheDacCurve)
{
    setDacCurve(200);
    measure()->SetRelativeGateState(1);
    gate(0, 10, 20, 90);   // the fixed threshold no longer applies
    std::vector<std::int16_t> s(N, 0);
    s[20] = 150;
    measure()->EvaluateGates(s.data(), N);
    EXPECT_LT(measure()->GetGateResult(0).crossingPosition, 0.0f);
    // At 0 dB the level is the curve's 200 and the sample of 150 stays under it. At -6 dB the
    // level is 100, reached two thirds of the way from sample 19 (0) to sample 20 (150), at
    // 19.667. A fixed threshold of 90 % would still find nothing here.
    measure()->GetParam(M::IndexRelativeGateAThreshold)->SetValue(-6);   // 200 x 0.501 = 100
    measure()->EvaluateGates(s.data(), N);
    EXPECT_NEAR(measure()->GetGateResult(0).crossingPosition, 0.2 - 50.0 / 150.0 / 100.0, 1e-6);

    // The work curve for the control: source x 10^(dB / 20), flag 7 on.
    measure()->SetRelativeCurve(pulrec()->GetDacCurve().data());
    measure()->GetParam(M::IndexRelativeGateBThreshold)->SetValue(6);
    measure()->UpdateRelativeGateCurves(1);
    EXPECT_EQ(display.flags[ascan::CurveFlagRelativeGates], 1);
    ASSERT_EQ(display.relative[1].size(), 400u);
    EXPECT_EQ(display.relative[1][0], 399);   // round(200 x 1.9953)
    EXPECT_GT(display.invalidated, 0);
}

TEST_F(MeasureTest, InterfaceEchoCrossing)
{
    struct Case { bool rf; std::vector<std::int16_t> s; int expected; };
    // An index of 0 stands both for no crossing and for a signal already above the level at the
    // first sample. In the second case the later rise to 300 is not reported either. In RF only
    // the positive side counts, so -200 is passed over.
    const Case cases[] = {
        {false, {0, 50, 101, 102, 300}, 3},   // level 102
        {false, {200, 0, 300}, 0},            // already above at sample 0
        {false, {10, 20, 30}, 0},             // never
        {true, {0, -200, 50, 51, 0}, 3},      // level 562: s >= 51
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        setPulrec(CPulrec::IdDisplay, c.rf ? 3 : 0);
        EXPECT_EQ(measure()->FindIECrossing(c.s.data(), int(c.s.size())), c.expected);
    }
}

// Every echo yields two items, the crossing (kind 2) with its position as value and then the peak
// (kind 1) with its amplitude. The list has its own window and limits and does not use the results
// of the gate evaluation.
TEST_F(MeasureTest, EchoListOfGateA)
{
    // The extraction is given no sample count, so the length of the current shot has to match the
    // buffer that is passed in.
    setupObject->GetShots()->SetShotLength(0, N);
    M* m = measure();
    m->GetParam(M::IndexAStart)->SetValue(10);
    m->GetParam(M::IndexAWidth)->SetValue(20);   // samples 10 ... 29
    // Gate A is still switched off here. This call is what turns its parameters into the window
    // the list uses.
    m->UpdateGateAFractions();
    std::vector<EchoItem> items(M::MaxEchoItems);

    std::vector<std::int16_t> s(N, 50);
    EXPECT_EQ(m->ExtractEchoes(s.data(), items.data(), M::MaxEchoItems, -1, -1, -1), 0);

    s[12] = 150;
    s[13] = 180;
    s[20] = 300;
    for (int i = 25; i < N; ++i)
        s[i] = 200;   // lasts beyond the window
    ASSERT_EQ(m->ExtractEchoes(s.data(), items.data(), M::MaxEchoItems, -1, -1, -1), 6);
    struct Expect { int kind; int index; float value; };
    // Crossings are not interpolated here: the level lies at about 11.5 between samples 11 and 12,
    // yet 12 is listed. Range 100 over 100 intervals makes one sample one millimetre, so index,
    // depth and value agree. The last echo is still above the level when the window ends and is
    // closed with the first sample of its plateau as peak.
    const Expect expected[] = {{2, 12, 12.0f}, {1, 13, 180}, {2, 20, 20.0f}, {1, 20, 300}, {2, 25, 25.0f}, {1, 25, 200}};
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(items[std::size_t(k)].kind, expected[k].kind);
        EXPECT_EQ(items[std::size_t(k)].sampleIndex, expected[k].index);
        EXPECT_FLOAT_EQ(items[std::size_t(k)].value, expected[k].value);
        EXPECT_FLOAT_EQ(items[std::size_t(k)].depth, float(expected[k].index));   // 0 degrees, Range 100
        EXPECT_FLOAT_EQ(items[std::size_t(k)].surfaceDistance, 0.0f);
    }
    // Narrower limits inside the window.
    EXPECT_EQ(m->ExtractEchoes(s.data(), items.data(), M::MaxEchoItems, 15, 22, -1), 2);
    EXPECT_EQ(items[0].sampleIndex, 20);

    // RF compares twice the magnitude with the threshold's magnitude.
    setPulrec(CPulrec::IdDisplay, 3);
    std::fill(s.begin(), s.end(), 0);
    s[15] = -60;   // 120 >= 102
    ASSERT_EQ(m->ExtractEchoes(s.data(), items.data(), M::MaxEchoItems, -1, -1, -1), 2);
    EXPECT_FLOAT_EQ(items[1].value, -60.0f);
}

TEST_F(MeasureTest, EchoListNeverOutgrowsItsCapacity)
{
    setupObject->GetShots()->SetShotLength(0, 400);
    M* m = measure();
    m->GetParam(M::IndexAStart)->SetValue(0);
    m->GetParam(M::IndexAWidth)->SetValue(100);
    m->UpdateGateAFractions();
    std::vector<std::int16_t> s(400, 0);
    // The zeros in between end each echo after one sample. At two items per echo this offers about
    // 400 items, more than the smaller capacities can take.
    for (int i = 0; i < 400; i += 2)
        s[std::size_t(i)] = 500;   // 200 echoes

    for (int capacity : {M::MaxEchoItems, 200, 7}) {
        SCOPED_TRACE(capacity);
        // The additional element lies just past the capacity handed to the call. Its kind of 99 is
        // used by no item, so any write beyond the capacity would show.
        std::vector<EchoItem> items(std::size_t(capacity) + 1);
        items.back().kind = 99;
        const int n = m->ExtractEchoes(s.data(), items.data(), capacity, -1, -1, -1);
        EXPECT_LE(n, capacity);
        // Items come in pairs, so a capacity of 7 may leave its last place empty: 6 items or 7 are
        // both accepted, as long as the list ends with a peak.
        EXPECT_GE(n, capacity - 1);
        EXPECT_EQ(items.back().kind, 99);
        EXPECT_EQ(items[std::size_t(n) - 1].kind, EchoItem::Peak);   // an open echo is closed
    }
    // An empty shot table has no current shot and gives no echoes.
    setupObject->GetShots()->SetShotCount(0);
    std::vector<EchoItem> items(M::MaxEchoItems);
    // The window and samples would still give echoes, so the 0 comes from the empty shot table
    // alone.
    EXPECT_EQ(m->ExtractEchoes(s.data(), items.data(), M::MaxEchoItems, -1, -1, -1), 0);
}
