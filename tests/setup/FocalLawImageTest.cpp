// The focal law's delays in the simulated instrument's delay-and-sum image
// model: the law that aims at a reflector must focus its echo (strong and
// narrow, at the reflector's sound path after the probe delay); a law aimed
// elsewhere must blur it.

#include "FocalLawTestSupport.h"

#include "setup/ShotSetupRecord.h"

#include "ImageModel.h"
#include "SimEcho.h"

#include <cmath>

using focaltest::FocalLawTest;
using linktest::Echo;
using linktest::EchoIn;

namespace {

constexpr double RangeMm = 30.0;

// The shot record of the law's delays, with the window starting at
// displayDelay, 30 mm of range at the part's velocity and 30 dB.
std::array<std::uint8_t, 335> recordOf(const CFocalLawStraight& law, double displayDelay, double& sampleStepUs)
{
    ShotSetupRecord r;
    for (int e = 1; e <= 64; ++e) {
        r.SetEmitCode(e, ShotSetupRecord::DelayCode(law.GetEmitDelay(e - 1)));
        r.SetReceiveCode(e, ShotSetupRecord::DelayCode(law.GetRcvDelay(e - 1)));
    }
    // 400 samples over the range's ticks, leftover ticks included.
    const int n = static_cast<int>(std::lround(RangeMm * 2000.0 / law.GetUSVelocity() * 100.0));
    const int ticksPerPairMinus1 = n / 200 - 1;
    sampleStepUs = n * 0.01 / 400.0;
    r.SetTiming(static_cast<int>(std::lround(displayDelay * 100.0)), n % 200, 200, ticksPerPairMinus1);
    r.SetGain(30.0f);
    std::array<std::uint8_t, 335> out{};
    std::copy(r.bytes.begin(), r.bytes.end(), out.begin());
    return out;
}

} // namespace

TEST_F(FocalLawTest, TheAimedLawFocusesInTheSimulatedInstrumentAndOthersBlur)
{
    // The probe's defaults are the simulator's: 64 elements at 0.8 mm on a
    // 20 mm delay line at 2772 m/s.
    CFocalLawStraight& law = make();
    const sim::ProbeGeometry simProbe;
    ASSERT_EQ(probe()->GetElementCount(), simProbe.elements);
    ASSERT_NEAR(probe()->GetElementX(63), simProbe.ElementX(63), 1e-4);
    ASSERT_FLOAT_EQ(probe()->GetDelayLineVelocity(), static_cast<float>(simProbe.delayVelocity));
    const sim::PartModel part;

    law.SetUseThickness(0, 1);
    law.SetEmitAperture(32, 1);
    law.SetEmitStart(17, 1);
    const double path = 16.0;

    const struct { float angle; float distance; } laws[] = {{0, 16}, {20, 16}, {20, 6}, {20, 40}, {-20, 16}};
    for (const auto& aimed : {laws[0], laws[1]}) {
        SCOPED_TRACE(testing::Message() << "aimed " << aimed.angle << " deg");
        law.SetEmitIncidence(aimed.angle, 1);
        law.SetEmitFocalDepth(aimed.distance, 1);
        ASSERT_EQ(law.IsValid(), 1);
        const RayPoint focus = law.GetCentralRayPoints(1)[2];
        sim::ImageModel model(simProbe, part, {{focus.x, -focus.z, 0.5}}, 5.0, 0.0, 1);
        const double window = law.GetProbeDelay();
        double step = 0.0;
        model.SetShots({recordOf(law, window, step)}, {400});
        std::vector<std::int16_t> out;
        model.RenderFrame(0, 0, false, out);
        ASSERT_EQ(out.size(), 400u);
        const Echo focused = EchoIn(out, 60, 320);
        EXPECT_GT(focused.peak, 150);
        // Unsteered, the echo lies 2 x 16 mm of part time after the probe
        // delay; the law's spread puts it a little deep (up to 1.8 mm with
        // 32 elements), never shallow.
        if (aimed.angle == 0) {
            const double mmPerSample = step * part.velocity / 2000.0;
            const double deepMm = focused.peakIndex * mmPerSample - path;
            EXPECT_GE(deepMm, -mmPerSample);
            EXPECT_LE(deepMm, 1.8 + mmPerSample);
        }

        for (const auto& w : laws) {
            if (w.angle == aimed.angle && w.distance == aimed.distance)
                continue;
            SCOPED_TRACE(testing::Message() << "wrong " << w.angle << " deg, " << w.distance << " mm");
            law.SetEmitIncidence(w.angle, 1);
            law.SetEmitFocalDepth(w.distance, 1);
            double s = 0.0;
            model.SetShots({recordOf(law, window, s)}, {400});
            model.RenderFrame(0, 0, false, out);
            const Echo blurred = EchoIn(out, 60, 320);
            EXPECT_LT(blurred.peak * 3, focused.peak * 2);
        }
    }
}
