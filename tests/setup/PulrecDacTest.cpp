// DAC curve, DAC points, spectrum limits and hold release of the
// pulser/receiver.

#include "PulrecTestSupport.h"

using namespace pulrectest;

namespace {

// At 2000 m/s k is 1: the range in mm is R / k in microseconds.
constexpr float Velocity = 2000.0f;

float rangeFor(float us)
{
    return us;
}

void twoPoints(CPulrec& p)
{
    p.DacPoints()[0] = {10.0f, 30.0f, 400, {0, 0}};
    p.DacPoints()[1] = {20.0f, 30.0f, 200, {0, 0}};
    p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    p.GetParam(CPulrec::DACPoints)->SetValue(2);
}

} // namespace

TEST_F(PulrecTest, DacCurveInterpolatesBetweenPointsAndGivesTcgFactors)
{
    CPulrec& p = make(false, Velocity);
    twoPoints(p);
    p.GetParam(CPulrec::DisplayDelay)->SetValue(10.0f);
    p.GetParam(CPulrec::Range)->SetValue(rangeFor(20.0f));
    p.ComputeDacCurve(2);
    const auto& c = p.GetDacCurve();
    EXPECT_EQ(c[0], 400);
    EXPECT_EQ(c[1], 399);
    EXPECT_EQ(c[100], 300);
    EXPECT_EQ(c[200], 200);   // 199.5 rounded away from zero
    EXPECT_EQ(c[399], 200);
    EXPECT_EQ(p.GetDacMaxAmplitude(), 400);
    EXPECT_FLOAT_EQ(p.GetTcgFactors()[0], 1.0f);
    EXPECT_FLOAT_EQ(p.GetTcgFactors()[399], 2.0f);

    // A display that starts after the last point: flat at its amplitude.
    p.GetParam(CPulrec::DisplayDelay)->SetValue(25.0f);
    p.ComputeDacCurve(2);
    EXPECT_EQ(p.GetDacCurve()[0], 200);
    EXPECT_EQ(p.GetDacCurve()[399], 200);
    EXPECT_FLOAT_EQ(p.GetTcgFactors()[5], 2.0f);

    // Fewer than two points leave curve and factors alone.
    p.ComputeDacCurve(1);
    EXPECT_EQ(p.GetDacCurve()[0], 200);
}

TEST_F(PulrecTest, CurvePointsNeverZeroSoFactorsStayFinite)
{
    CPulrec& p = make(false, Velocity);
    p.DacPoints()[0] = {0.0f, 30.0f, 1, {0, 0}};
    p.DacPoints()[1] = {20.0f, 30.0f, 0, {0, 0}};
    p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    p.GetParam(CPulrec::DACPoints)->SetValue(2);
    p.GetParam(CPulrec::DisplayDelay)->SetValue(0.0f);
    p.GetParam(CPulrec::Range)->SetValue(rangeFor(20.0f));
    p.ComputeDacCurve(2);
    for (int j = 0; j < CPulrec::CurvePoints; ++j) {
        ASSERT_GE(p.GetDacCurve()[j], 1) << j;
        ASSERT_TRUE(std::isfinite(p.GetTcgFactors()[j])) << j;
    }
}

TEST_F(PulrecTest, AttenuationPointsStartAtTheInterface)
{
    CPulrec& p = make(false);
    law()->SetProbeDelay(2.0f, 0);
    p.GetParam(CPulrec::DBMM)->SetValue(0.1f);
    p.GetParam(CPulrec::DisplayDelay)->SetValue(1.0f);
    p.GetParam(CPulrec::Range)->SetValue(39.0f);
    p.ComputeAttenuationPoints();
    const double k = 5920.0 / 2000.0;
    const double dt = 39.0 / (k * 39.0);
    // h = 2 (DD - PD) k is negative up to the first point past the probe delay.
    int first = -1;
    double h = 2.0 * (1.0 - 2.0) * k;
    for (int i = 0; i < 40; ++i, h += 2.0) {
        if (h >= 0.0) {
            first = i;
            break;
        }
        if (i + 1 < 40 && h + 2.0 < 0.0) {
            EXPECT_EQ(p.GetDacPoints()[i].amplitude, 511) << i;
        }
    }
    ASSERT_GT(first, 0);
    EXPECT_FLOAT_EQ(p.GetDacPoints()[first - 1].time, 2.0f);
    EXPECT_NEAR(p.GetDacPoints()[first].time, 1.0 + first * dt, 1e-4);
    EXPECT_EQ(p.GetDacPoints()[first].amplitude, std::lround(511.0 * std::pow(10.0, -0.1 * h / 20.0)));
    EXPECT_FLOAT_EQ(p.GetDacPoints()[first].gain, -0.1f);
}

TEST_F(PulrecTest, DacPointsAreRecordedFromGateAWithinTheRules)
{
    CPulrec& p = make(false, Velocity);
    p.GetParam(CPulrec::DisplayDelay)->SetValue(0.0f);
    p.GetParam(CPulrec::Range)->SetValue(rangeFor(20.0f));
    p.GetParam(CPulrec::DACMode)->SetValue(3);
    GateSet* g = gates();

    g->echoPosition = 0.5f;   // 10 us
    g->echoAmplitude = 0.5f;
    ASSERT_TRUE(p.AddDacPoint());
    p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    p.GetParam(CPulrec::DACPoints)->SetValue(1);
    EXPECT_FLOAT_EQ(p.GetDacPoints()[0].time, 10.0f);
    EXPECT_EQ(p.GetDacPoints()[0].amplitude, 256);   // 255.5 away from zero

    struct Refused { const char* why; float position; float amplitude; };
    const Refused refused[] = {
        {"0.04 us from a point", 0.502f, 0.5f},
        {"before the first point", 0.2f, 0.5f},
        {"amplitude 0.05 rectified", 0.8f, 0.05f},
        {"negative rectified", 0.8f, -0.5f},
        {"full screen", 0.8f, 1.0f},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.why);
        g->echoPosition = r.position;
        g->echoAmplitude = r.amplitude;
        EXPECT_FALSE(p.AddDacPoint());
    }
    // A negative echo counts in RF; a new gain is brought to the first point's.
    p.SetDisplayMode(3, 0);
    g->echoPosition = 0.75f;
    g->echoAmplitude = -0.5f;
    p.GetParam(CPulrec::Gain)->SetValue(36.0f);   // 6 dB above the first point
    ASSERT_TRUE(p.AddDacPoint());
    EXPECT_EQ(p.GetDacPoints()[1].amplitude, std::lround(std::pow(10.0, -6.0 / 20.0) * 0.5 * 511.0));
    p.GetParam(CPulrec::DACPoints)->SetValue(2);
    // A point between two others is inserted in time order.
    g->echoPosition = 0.6f;
    ASSERT_TRUE(p.AddDacPoint());
    EXPECT_NEAR(p.GetDacPoints()[1].time, 12.0f, 1e-4);
    EXPECT_NEAR(p.GetDacPoints()[2].time, 15.0f, 1e-4);

    g->gateA = false;
    g->echoPosition = 0.9f;
    EXPECT_FALSE(p.AddDacPoint());
}

TEST_F(PulrecTest, SpectrumLimitSwitchesAbove4096Samples)
{
    // 2000 m/s: k = 1, so N = Range x 100.
    CPulrec& p = make(false, 2000.0f);
    p.SetRange(40.96f, 1);
    EXPECT_FLOAT_EQ(p.GetLastNyquist(), 25.0f);
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::HighFFT)->GetMax(), 25.0f);
    EXPECT_FALSE(p.IsFftAvailable());   // 4096 is above 4095
    p.SetRange(40.97f, 1);
    EXPECT_FLOAT_EQ(p.GetLastNyquist(), 12.5f);
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::HighFFT)->GetMax(), 12.5f);
    // Unchanged limit: nothing is touched.
    p.GetParam(CPulrec::HighFFT)->SetMaxLimit(20.0f, false);
    p.UpdateFftLimits();
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::HighFFT)->GetMax(), 20.0f);

    p.SetRange(40.95f, 1);
    EXPECT_TRUE(p.IsFftAvailable());
    p.GetParam(CPulrec::DACMode)->SetValue(2);
    EXPECT_FALSE(p.IsFftAvailable());
}

TEST_F(PulrecTest, ReleasingAHoldTellsTheInstrumentOnce)
{
    CPulrec& p = make();
    p.ReleaseHold();
    EXPECT_TRUE(sent.empty());   // nothing held
    p.SetHoldState(1, 30.0f);
    p.ReleaseHold();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1019u);
    EXPECT_EQ(sent[0].payload, QByteArray(2, '\0'));
    EXPECT_EQ(p.GetHoldState(), 0);

    // A held A-scan re-scaled by a gain change, saturated samples kept up.
    p.SetHoldState(1, 30.0f);
    p.SetLastAScanCount(3);
    p.HeldSource()[0] = 100;
    p.HeldSource()[1] = 600;
    p.HeldSource()[2] = 1022;
    p.GetParam(CPulrec::Gain)->SetValue(24.0f);
    p.ApplyHeldGain();
    EXPECT_EQ(p.LastAScan()[0], 50);
    EXPECT_EQ(p.LastAScan()[1], 301);
    EXPECT_EQ(p.LastAScan()[2], 512);
}
