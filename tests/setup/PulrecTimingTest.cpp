// Timing of the current shot, its 335-byte record and the A-scan scaler.

#include "PulrecTestSupport.h"

#include "setup/CShotsManager.h"

#include <array>

using namespace pulrectest;

TEST_F(PulrecTest, TimingFollowsRangeDelayAndVelocity)
{
    CPulrec& p = make(false);
    struct Case { float range; int samples; int pairs; int perPairMinus1; int leftover; };
    const Case cases[] = {
        {50.0f, 400, 200, 7, 89},   // N = 1689
        {5.0f, 168, 84, 1, 1},      // N = 169
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        p.SetRange(c.range, 1);
        EXPECT_EQ(p.GetSamplesPerShot(), c.samples);
        EXPECT_EQ(p.GetPairCount(), c.pairs);
        EXPECT_EQ(p.GetTicksPerPairMinus1(), c.perPairMinus1);
        EXPECT_EQ(p.GetLeftoverTicks(), c.leftover);
        EXPECT_EQ(m_setup->GetShots()->GetShotLength(0), c.samples);
    }
    EXPECT_NEAR(p.GetRangeTime(), 1.689f, 0.001f);

    // The display delay of 0.15 us is 15 ticks, big-endian in bytes 329-330;
    // the shot table receives the same record.
    p.SetDisplayDelay(0.15f, 1);
    EXPECT_EQ(p.GetDelayCount(), 15);
    const ShotSetupRecord& staged = p.GetStagedRecord();
    EXPECT_EQ(staged.bytes[329], 0x00);
    EXPECT_EQ(staged.bytes[330], 0x0F);
    EXPECT_EQ(staged.bytes[331], 1);
    EXPECT_EQ(staged.bytes[332], 84);
    EXPECT_EQ(staged.GetU16(333), 1);
    EXPECT_EQ(m_setup->GetShots()->GetRecord(0)->bytes, staged.bytes);

    // A fixed sample count from the B-scan page.
    p.fixedSamplesOn = 1;
    p.fixedSampleCount = 101;
    p.SetRange(50.0f, 1);
    EXPECT_EQ(p.GetSamplesPerShot(), 101);
    EXPECT_EQ(p.GetPairCount(), 51);
    EXPECT_EQ(p.GetTicksPerPairMinus1(), 1689 / 51 - 1);
    EXPECT_EQ(p.GetLeftoverTicks(), 1689 % 51);
}

TEST_F(PulrecTest, FrozenTableKeepsItsShotButTheStagedRecordFollows)
{
    CPulrec& p = make(false);
    p.SetRange(50.0f, 1);
    m_setup->GetShots()->SetFrozen(true);
    p.SetRange(5.0f, 1);
    EXPECT_EQ(p.GetSamplesPerShot(), 168);
    EXPECT_EQ(m_setup->GetShots()->GetShotLength(0), 400);
    EXPECT_EQ(p.GetStagedRecord().bytes[332], 84);
    EXPECT_EQ(m_setup->GetShots()->GetRecord(0)->bytes[332], 200);
}

TEST_F(PulrecTest, GainBytesOfTheRecord)
{
    CPulrec& p = make(false);
    struct Case { float gain; int b326; int b327; int b328; };
    const Case cases[] = {
        {20.0f, 0, 30, 103}, {33.0f, 0, 175, 93}, {50.0f, 1, 30, 52}, {75.0f, 1, 175, 103}, {40.5f, 1, 30, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        p.GetParam(CPulrec::Gain)->SetValue(c.gain);
        p.EncodeShotSettings();
        const auto& b = p.GetStagedRecord().bytes;
        EXPECT_EQ(b[324], 0);
        EXPECT_EQ(b[325], 0);
        EXPECT_EQ(b[326], c.b326);
        EXPECT_EQ(b[327], c.b327);
        EXPECT_EQ(b[328], c.b328);
    }
}

TEST_F(PulrecTest, ShotRecordCarriesDelayCodesAndPulseWidth)
{
    CPulrec& p = make(false);
    for (auto [width, code] : {std::pair{100.0f, 16}, std::pair{40.0f, 4}, std::pair{600.0f, 116}}) {
        SCOPED_TRACE(width);
        p.GetParam(CPulrec::PulseWidth)->SetValue(width);
        p.BuildShotRecord();
        for (int block = 0; block < 4; ++block)
            EXPECT_EQ(p.GetStagedRecord().bytes[81 * block + 48], code);
    }
    // The record's codes are those of the law's delays: -1 off, else
    // round(delay x 200) + 1.
    const ShotSetupRecord& r = p.GetStagedRecord();
    for (int e = 1; e <= 64; ++e) {
        SCOPED_TRACE(e);
        EXPECT_EQ(r.GetEmitCode(e), ShotSetupRecord::DelayCode(law()->GetEmitDelays()[e - 1]));
        EXPECT_EQ(r.GetReceiveCode(e), ShotSetupRecord::DelayCode(law()->GetRcvDelays()[e - 1]));
    }
    EXPECT_EQ(ShotSetupRecord::DelayCode(-1.0f), 0);
    EXPECT_EQ(ShotSetupRecord::DelayCode(0.0f), 1);
    EXPECT_EQ(ShotSetupRecord::DelayCode(1.2345f), 248);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(r.bytes[i], 0);
    EXPECT_EQ(m_setup->GetShots()->GetRecord(0)->bytes, r.bytes);
}

TEST(PulrecScaling, RectifiedAndRfRulesWithSaturation)
{
    struct Case { float gain; short mode; std::int16_t in; std::int16_t out; short threshold; };
    const Case cases[] = {
        {6.0f, 0, 1022, 2039, 0},    // saturated: no high clamp
        {6.0f, 0, 600, 1023, 0},     // unsaturated above the top: high
        {6.0f, 0, -5, 0, 0},         // negative becomes 0
        {-20.0f, 0, 1022, 512, 0},   // saturated and lowered: raised to low
        {6.0f, 0, 30, 30, 40},       // below the reject threshold: unchanged
        {6.0f, 0, 50, 100, 40},
        {-12.0f, 3, 512, 256, 0},    // saturated 129 raised to 256
        {-12.0f, 3, -511, -255, 0},  // saturated -128 lowered to -255
        {-12.0f, 3, 300, 75, 0},
        {6.0f, 4, 400, 512, 0},      // unsaturated RF clamped into -511..512
        {6.0f, 3, -30, -30, 40},     // |s| below the threshold: unchanged
        {60.0f, 0, 1022, 32767, 0},  // beyond the sample range: saturated
        {60.0f, 3, -512, -32768, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gain << " dB, mode " << c.mode << ", " << c.in);
        std::int16_t s = c.in;
        CPulrec::ScaleAScanSamples(&s, &s, c.gain, c.mode, 1, 0, c.threshold, 0, 0);
        EXPECT_EQ(s, c.out);
    }

    // Only start..end changes; dst may differ from src.
    const std::array<std::int16_t, 4> src{100, 100, 100, 100};
    std::array<std::int16_t, 4> dst{7, 7, 7, 7};
    CPulrec::ScaleAScanSamples(dst.data(), src.data(), 6.0f, 0, 3, 1, 0, 0, 0);
    EXPECT_EQ(dst, (std::array<std::int16_t, 4>{7, 200, 200, 7}));
}
