// What stepping the pulser/receiver's parameters couples.

#include "PulrecTestSupport.h"

using namespace pulrectest;

namespace {

// Point i lies 5 further out and 50 lower than the one before: n = 2 gives 10.0 with amplitude 400
// and 15.0 with amplitude 350. The number of valid points lives in the DACPoints parameter and not
// in the array, so both must be written together.
void setPoints(CPulrec& p, int n)
{
    for (int i = 0; i < n; ++i)
        p.DacPoints()[i] = {10.0f + 5.0f * i, 30.0f, static_cast<std::int16_t>(400 - 50 * i), {0, 0}};
    p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    p.GetParam(CPulrec::DACPoints)->SetValue(static_cast<float>(n));
}

} // namespace

TEST_F(PulrecTest, DacModeCyclesAndSkipsCurveModesWithoutTwoPoints)
{
    CPulrec& p = make(false);
    // One point is too few for modes 1 and 2, so a step up from 0 lands on 3 and the step down
    // from 3 lands on 0.
    setPoints(p, 1);
    p.IncreaseParam(CPulrec::DACMode);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACMode), 3);
    p.DecreaseParam(CPulrec::DACMode);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACMode), 0);

    setPoints(p, 2);
    std::vector<int> up;
    for (int i = 0; i < 4; ++i) {
        p.IncreaseParam(CPulrec::DACMode);
        up.push_back(p.GetIntValue(CPulrec::DACMode));
    }
    // With two points no mode is skipped. The fourth step up wraps from 3 to 0, which is also the
    // start of the way down, so the first step down wraps to 3.
    EXPECT_EQ(up, (std::vector<int>{1, 2, 3, 0}));
    std::vector<int> down;
    for (int i = 0; i < 4; ++i) {
        p.DecreaseParam(CPulrec::DACMode);
        down.push_back(p.GetIntValue(CPulrec::DACMode));
    }
    EXPECT_EQ(down, (std::vector<int>{3, 2, 1, 0}));
}

TEST_F(PulrecTest, ReferenceOffsetsAreParkedOutsideDacModeOne)
{
    CPulrec& p = make(false);
    setPoints(p, 2);
    p.IncreaseParam(CPulrec::DACMode);   // 1
    // The offset is written in mode 1, where it is in use. The step to mode 2 moves the 6 into
    // slot 0 of the saved offsets and zeroes the parameter; the step back copies it out again.
    p.GetParam(CPulrec::Curve1)->SetValue(6);
    p.IncreaseParam(CPulrec::DACMode);   // 2: parked
    EXPECT_EQ(p.GetIntValue(CPulrec::Curve1), 0);
    EXPECT_EQ(p.GetSavedCurveOffsets()[0], 6);
    p.DecreaseParam(CPulrec::DACMode);   // back to 1: restored
    EXPECT_EQ(p.GetIntValue(CPulrec::Curve1), 6);

    // DacCurve: at 1 it cannot step down; in DAC mode 0 not at all.
    p.GetParam(CPulrec::DacCurve)->SetValue(1);
    p.DecreaseParam(CPulrec::DacCurve);
    EXPECT_EQ(p.GetIntValue(CPulrec::DacCurve), 1);
    // SetValue changes the mode without running the step's couplings, so DacCurve still holds 1.
    // It is then enabled by hand, so that the refused step can only come from mode 0 and not from
    // a cleared enable flag.
    p.GetParam(CPulrec::DACMode)->SetValue(0);
    p.GetParam(CPulrec::DacCurve)->SetEnabled(true);
    p.IncreaseParam(CPulrec::DacCurve);
    EXPECT_EQ(p.GetIntValue(CPulrec::DacCurve), 1);
}

TEST_F(PulrecTest, RfDisplaysParkRejectAndTheSpectrumNeedsAShortRange)
{
    CPulrec& p = make(false);
    p.GetParam(CPulrec::Display)->SetValue(2);
    p.GetParam(CPulrec::Reject)->SetValue(20);
    // The step from 2 to 3 moves the reject value of 20 aside, shows 0 and locks the parameter.
    // The saved copy is needed because the parameter itself no longer holds the 20.
    p.IncreaseParam(CPulrec::Display);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 3);
    EXPECT_EQ(p.GetIntValue(CPulrec::Reject), 0);
    EXPECT_FALSE(p.GetParam(CPulrec::Reject)->IsEnabled());
    EXPECT_EQ(p.GetSavedReject(), 20);
    EXPECT_EQ(gates()->rfThresholds, 1);

    // 5000 samples: no spectrum, the display goes back to 0 with its reject.
    p.GetParam(CPulrec::Range)->SetValue(148.0f);
    p.IncreaseParam(CPulrec::Display);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 0);
    EXPECT_EQ(p.GetIntValue(CPulrec::Reject), 20);
    EXPECT_TRUE(p.GetParam(CPulrec::Reject)->IsEnabled());
    EXPECT_EQ(gates()->rfThresholds, 0);

    // 1000 samples: 3 steps on to the spectrum; down from 0 goes to 4.
    p.GetParam(CPulrec::Range)->SetValue(29.6f);
    p.GetParam(CPulrec::Display)->SetValue(3);
    p.IncreaseParam(CPulrec::Display);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 4);
    p.GetParam(CPulrec::Display)->SetValue(0);
    p.DecreaseParam(CPulrec::Display);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 4);
}

TEST_F(PulrecTest, FrequencyLimitsKeepTheirSpacingAndSendOnce)
{
    CPulrec& p = make();
    CPulrecParam* lo = p.GetParam(CPulrec::FrequencyMin);
    // A step of 0.5 from 19.8 would reach 20.3, past the upper limit. The lower limit is held 0.1
    // below 20.0 instead, and the clamped value is what goes out, in one message.
    lo->SetValue(19.8f);
    lo->SetStepIndex(1);   // 0.5 MHz
    sent.clear();
    p.IncreaseParam(CPulrec::FrequencyMin);
    EXPECT_NEAR(lo->GetValue(), 19.9f, 1e-5);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1013u);
    // The payload is compared byte for byte, unlike the value above, which is allowed a small
    // tolerance.
    EXPECT_EQ(sent[0].payload, f32(20.0f - 0.1f));

    CPulrecParam* hi = p.GetParam(CPulrec::FrequencyMax);
    sent.clear();
    p.DecreaseParam(CPulrec::FrequencyMax);
    EXPECT_NEAR(hi->GetValue(), 20.0f, 1e-5);   // 19.9 + 0.1
    // The value is held at its bound, yet the step still sends exactly one message.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, 0x1014u);
}

TEST_F(PulrecTest, AttenuationStepsAndDisplayDelayStep)
{
    CPulrec& p = make(false);
    gates()->gateA = false;
    p.GetParam(CPulrec::AttDisp)->SetValue(1);
    p.IncreaseParam(CPulrec::DisplayDelay);
    EXPECT_EQ(p.GetIntValue(CPulrec::AttDisp), 0);

    // Leaving 0 for 0.01 fills the DAC with 40 points, selects DacCurve 1 and locks the point
    // count. The step back to 0 undoes this: count, limit and curve all return to 0.
    p.IncreaseParam(CPulrec::DBMM);
    EXPECT_NEAR(p.GetParam(CPulrec::DBMM)->GetValue(), 0.01f, 1e-6);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACPoints), 40);
    EXPECT_EQ(p.GetIntValue(CPulrec::DacCurve), 1);
    EXPECT_FALSE(p.GetParam(CPulrec::DACPoints)->IsEnabled());
    EXPECT_EQ(p.GetDacMaxAmplitude(), 511);

    p.DecreaseParam(CPulrec::DBMM);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACPoints), 0);
    EXPECT_FLOAT_EQ(p.GetParam(CPulrec::DACPoints)->GetMax(), 0.0f);
    EXPECT_EQ(p.GetIntValue(CPulrec::DacCurve), 0);
}

TEST_F(PulrecTest, TcgModeLeavesTheSpectrumAndTellsTheInstrument)
{
    CPulrec& p = make();
    setPoints(p, 2);
    p.GetParam(CPulrec::DACMode)->SetValue(1);
    // The second argument 0 stores display 4 without sending. The two messages counted after the
    // step therefore belong to the switch to display 0, and the DAC mode adds none of its own.
    p.SetDisplayMode(4, 0);
    sent.clear();
    p.IncreaseParam(CPulrec::DACMode);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACMode), 2);
    EXPECT_EQ(p.GetIntValue(CPulrec::Display), 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].code, 0x1008u);
    EXPECT_EQ(sent[1].code, 0x1015u);
    EXPECT_EQ(sent[1].payload, u16(0));
}

TEST_F(PulrecTest, DacPointsStepRecordsFromGateA)
{
    CPulrec& p = make(false, 2000.0f);
    p.GetParam(CPulrec::DisplayDelay)->SetValue(0.0f);
    p.GetParam(CPulrec::Range)->SetValue(20.0f);
    p.GetParam(CPulrec::DACMode)->SetValue(3);
    p.GetParam(CPulrec::DACPoints)->SetEnabled(true);
    // Mode 3 was set with SetValue, which skips what a step into mode 3 does. The enable flag and
    // the limit of 40 have to be set by hand before points can be recorded.
    p.GetParam(CPulrec::DACPoints)->SetMaxLimit(40, false);
    gates()->echoPosition = 0.25f;
    p.IncreaseParam(CPulrec::DACPoints);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACPoints), 1);
    p.IncreaseParam(CPulrec::DACPoints);   // same place: refused
    EXPECT_EQ(p.GetIntValue(CPulrec::DACPoints), 1);
    // Moving the echo gives the second point a place of its own. At the old place the step was
    // refused and the count stayed at 1.
    gates()->echoPosition = 0.75f;
    p.IncreaseParam(CPulrec::DACPoints);
    EXPECT_EQ(p.GetIntValue(CPulrec::DACPoints), 2);
    EXPECT_EQ(p.GetIntValue(CPulrec::DacCurve), 1);
    EXPECT_EQ(p.GetDacCurve()[0], 256);
}
