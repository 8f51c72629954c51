/*
 * Checks the rules for changing the gain: the limits around a recorded gain, when a change counts,
 * and what is kept for the next time. CreateGainParam builds the local value, the pulser's present
 * gain is put into it, and Apply compares the two, writes the choice back and answers IDOK or
 * IDCANCEL. The registry store is shared, so the fixture resets it before and after a test and a
 * kept step cannot reach the next one.
 */
#include "ui/GainChangeLogic.h"

#include "platform/RegistryStore.h"
#include "platform/WinTypes.h"
#include "setup/CPulrecParam.h"

#include <gtest/gtest.h>

namespace {

using platform::RegistryStore;

class GainChange : public ::testing::Test
{
protected:
    void SetUp() override { RegistryStore::current().resetToMemory(); }
    void TearDown() override { RegistryStore::current().resetToMemory(); }

    // The pulser's gain: 0..100 dB.
    static CPulrecParam pulserGain(float value)
    {
        CPulrecParam gain;
        gainchange::CreateGainParam(gain, 50.0f);
        // The limits are widened before the value is set: built around 50 the range is 44 to 56,
        // and a gain of 40 would be held at 44.
        gain.SetMinLimit(0.0f, false);
        gain.SetMaxLimit(100.0f, false);
        gain.SetValue(value);
        return gain;
    }
};

TEST_F(GainChange, RangeLiesWithinSixDecibelsOfTheRecordedGainAndInsideZeroToHundred)
{
    struct Case {
        float recorded, min, max;
    } cases[] = {{40.0f, 34.0f, 46.0f}, {3.0f, 0.0f, 9.0f}, {97.0f, 91.0f, 100.0f}};
    for (const Case& c : cases) {
        CPulrecParam p;
        gainchange::CreateGainParam(p, c.recorded);
        EXPECT_EQ(p.GetId(), 1037);
        EXPECT_EQ(p.GetValue(), c.recorded);
        EXPECT_EQ(p.GetStep(), 1.0f);
        p.SetValue(-5.0f);
        EXPECT_EQ(p.GetValue(), c.min) << c.recorded;
        p.SetValue(200.0f);
        EXPECT_EQ(p.GetValue(), c.max) << c.recorded;
    }
}

TEST_F(GainChange, PulserGainOutsideTheRangeIsShownAtItsEdgeAndApplied)
{
    CPulrecParam local;
    gainchange::CreateGainParam(local, 40.0f);
    CPulrecParam gain = pulserGain(50.0f);
    local.SetValue(gain.GetValue());
    // 50 lies above 40 + 6, so 46 is shown; that is 4 away from the pulser's gain, enough for
    // Apply to write it back.
    EXPECT_EQ(local.GetValue(), 46.0f);
    EXPECT_EQ(gainchange::Apply(local, gain), IDOK);
    EXPECT_EQ(gain.GetValue(), 46.0f);
}

TEST_F(GainChange, ApplyNeedsADifferenceOfAtLeastTheSinglePrecisionTenth)
{
    struct Case {
        float gain, chosen;
        int result;
    } cases[] = {
        {40.0f, 40.0f, IDCANCEL},
        {40.0f, 40.1f, IDCANCEL},   // 0.0999985 apart
        {0.0f, 0.1f, IDOK},         // exactly the threshold
        {40.0f, 40.5f, IDOK},
    };
    for (const Case& c : cases) {
        CPulrecParam local;
        gainchange::CreateGainParam(local, c.gain);
        local.SetValue(c.chosen);
        CPulrecParam gain = pulserGain(c.gain);
        EXPECT_EQ(gainchange::Apply(local, gain), c.result) << c.gain << " " << c.chosen;
        EXPECT_EQ(gain.GetValue(), c.result == IDOK ? c.chosen : c.gain);
    }
}

TEST_F(GainChange, StepIndexSurvivesReopeningButTheValueDoesNot)
{
    {
        CPulrecParam local;
        gainchange::CreateGainParam(local, 40.0f);
        local.SetStepIndex(3);
        local.SetValue(44.0f);
        CPulrecParam gain = pulserGain(40.0f);
        gainchange::Apply(local, gain);
    }
    // A new object, so the step index must come from what was stored; the value is taken from the
    // pulser's present gain, 41, not from the 44 chosen before.
    CPulrecParam again;
    gainchange::CreateGainParam(again, 40.0f);
    gainchange::LoadStep(again);
    EXPECT_EQ(again.GetStepIndex(), 3);
    EXPECT_EQ(again.GetStep(), 6.0f);
    again.SetValue(pulserGain(41.0f).GetValue());
    EXPECT_EQ(again.GetValue(), 41.0f);
}

} // namespace
