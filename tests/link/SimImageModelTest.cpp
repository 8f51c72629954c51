// The simulator's image model against delay laws computed here the way the
// program computes them: a right focal law must focus (a strong, narrow echo
// at the reflector's sound path) and a wrong one must blur.

#include "ImageModel.h"
#include "SimEcho.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using linktest::Echo;
using linktest::EchoIn;

namespace {

struct Law
{
    std::array<std::uint8_t, 335> record{};
    double probeDelayUs = 0.0;
    double startUs = 0.0;         // the window's first sample after the trigger
    double sampleStepUs = 0.0;    // the range's ticks over the samples
    double arrivalUs = 0.0;       // where every pair of the focused law meets
};

// Zero-incidence focal law of elements [start, start + aperture) focused at
// depth fd, with the entry points found from Snell's law by bisection, delays
// tmax - t, probe delay = protector + 2 x (delay-line time + spread / 2), the
// display delay following it, the range's timing words as the program works
// them out (400 samples from 400 ticks up, or a fixed sample count) and 30 dB.
//
// From first principles the echo of a point at the focus comes back, for
// every pair of elements, protector + 2 x tmax after the trigger.
Law MakeLaw(const sim::ProbeGeometry& p, const sim::PartModel& part, int start, int aperture, double fd,
            double rangeMm = 30.0, int fixedSamples = 0)
{
    auto x = [&](int i) { return p.ElementX(i); };
    const double x0 = (x(start - 1) + x(start + aperture - 2)) / 2.0;
    const double h = p.delayLine, vdl = p.delayVelocity, vp = part.velocity;
    const double fx = x0, fz = -fd;
    std::vector<double> t(64, -1.0);
    double tmax = 0.0, tmin = 1000.0;
    for (int i = 0; i < aperture; ++i) {
        const int e = start - 1 + i;
        const double ex = x(e);
        double a = std::min(ex, fx), b = std::max(ex, fx);
        auto ratio = [&](double xi) {
            const double sdl = std::abs(ex - xi) / std::hypot(xi - ex, h);
            const double sp = std::abs(xi - fx) / std::hypot(xi - fx, fz);
            return sdl / std::max(sp, 1e-12) - vdl / vp;
        };
        double xi = fx;
        if (b - a > 1e-9) {
            for (int k = 0; k < 200; ++k) {
                const double m = (a + b) / 2.0;
                ((ratio(m) > 0) == (ex < fx) ? b : a) = m;
            }
            xi = (a + b) / 2.0;
        }
        const double ti = std::hypot(ex - xi, h) * 1000.0 / vdl + std::hypot(fx - xi, fz) * 1000.0 / vp;
        t[static_cast<std::size_t>(e)] = ti;
        tmax = std::max(tmax, ti);
        tmin = std::min(tmin, ti);
    }
    Law law;
    const double oneWayDelayLine = h * 1000.0 / vdl;
    law.probeDelayUs = p.protector + 2.0 * (oneWayDelayLine + (tmax - tmin) * 0.5);
    law.arrivalUs = p.protector + 2.0 * tmax;
    auto put = [&](int offset, int value) {
        law.record[static_cast<std::size_t>(offset)] = static_cast<std::uint8_t>(value >> 8);
        law.record[static_cast<std::size_t>(offset) + 1] = static_cast<std::uint8_t>(value & 0xFF);
    };
    for (int e = 1; e <= 64; ++e) {
        const double ti = t[static_cast<std::size_t>(e - 1)];
        const int code = ti < 0 ? 0 : static_cast<int>(std::lround((tmax - ti) * 200.0)) + 1;
        const int b = (64 - e) / 16, k = (64 - 16 * b) - e;
        put(81 * b + 16 + 2 * k, code);
        put(81 * b + 49 + 2 * k, code);
    }
    const int n = static_cast<int>(std::lround(rangeMm * 2000.0 / vp * 100.0));
    const int pairs = fixedSamples > 0 ? (fixedSamples + 1) / 2 : 200;
    const int samples = fixedSamples > 0 ? fixedSamples : 400;
    const int delayCount = static_cast<int>(std::lround(law.probeDelayUs * 100.0));
    law.startUs = delayCount * 0.01;
    law.sampleStepUs = n * 0.01 / samples;
    put(329, delayCount);
    law.record[331] = static_cast<std::uint8_t>(n % pairs);
    law.record[332] = static_cast<std::uint8_t>(pairs);
    put(333, n / pairs - 1);
    law.record[326] = 0;
    law.record[327] = 175;
    law.record[328] = 78;   // 30 dB
    return law;
}

// Sample index of a time after the trigger in the law's window.
double SampleOf(const Law& law, double us)
{
    return (us - law.startUs) / law.sampleStepUs;
}

} // namespace

TEST(SimImageModel, ARightFocalLawFocusesAtTheReflectorAndAWrongOneBlurs)
{
    const sim::ProbeGeometry probe;
    const sim::PartModel part;
    const int start = 17, aperture = 32;
    const double u = (probe.ElementX(start - 1) + probe.ElementX(start + aperture - 2)) / 2.0;
    const double depth = 15.0;
    sim::ImageModel model(probe, part, {{u, depth, 0.5}}, 5.0, 0.0, 1);

    const Law right = MakeLaw(probe, part, start, aperture, depth);
    model.SetShots({right.record}, {400});
    std::vector<std::int16_t> out;
    model.RenderFrame(0, 0, false, out);
    ASSERT_EQ(out.size(), 400u);
    // Every pair meets protector + 2 x tmax after the trigger.
    const Echo focused = EchoIn(out, 100, 300);
    EXPECT_NEAR(focused.peakIndex, SampleOf(right, right.arrivalUs), 1.0);
    EXPECT_GT(focused.peak, 150);   // 0.5 x 80 % of full screen at the reference gain

    for (const double wrongDepth : {5.0, 40.0}) {
        SCOPED_TRACE(wrongDepth);
        Law wrong = MakeLaw(probe, part, start, aperture, wrongDepth);
        wrong.record[329] = right.record[329];   // the same window
        wrong.record[330] = right.record[330];
        model.SetShots({wrong.record}, {400});
        model.RenderFrame(0, 0, false, out);
        const Echo blurred = EchoIn(out, 100, 300);
        EXPECT_LT(blurred.peak * 2, focused.peak);
        EXPECT_GT(blurred.width, focused.width);
    }
}

TEST(SimImageModel, EveryElementOffGivesNoEchoAndTheGainScales)
{
    const sim::ProbeGeometry probe;
    const sim::PartModel part;
    sim::ImageModel model(probe, part, {{32.0, 15.0, 0.5}}, 5.0, 0.0, 1);
    model.SetShots({std::array<std::uint8_t, 335>{}}, {200});
    std::vector<std::int16_t> out;
    model.RenderFrame(0, 0, false, out);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);

    Law law = MakeLaw(probe, part, 17, 32, 15.0);
    model.SetShots({law.record}, {400});
    model.RenderFrame(0, 0, false, out);
    const int at30 = EchoIn(out, 100, 300).peak;
    law.record[328] = 47;   // 24 dB: half the amplitude
    model.SetShots({law.record}, {400});
    model.RenderFrame(0, 0, false, out);
    EXPECT_NEAR(EchoIn(out, 100, 300).peak * 2.0, at30, at30 * 0.05);
}

// The window covers the ticks of the range, its leftover ticks included, and
// a focused echo comes back where the trigger, the delays and the paths put
// it: deep against the probe delay by the law's spread, never shallow.
TEST(SimImageModel, TheWindowCoversTheRangesTicksAndTheFocusComesBackAtTwiceTheLongestPath)
{
    const sim::ProbeGeometry probe;
    sim::PartModel part;
    part.backWall = 0.0;   // only the point in the window
    part.interface = 0.0;
    const struct
    {
        int aperture;
        double depth;
        double rangeMm;
        int fixedSamples;
        double maxDeepMm;
    } cases[] = {
        {16, 10.0, 30.0, 0, 0.6},    // 1019 ticks: 200 pairs of 5, 19 left over
        {16, 25.0, 50.0, 0, 0.6},    // 1698 ticks: 200 pairs of 8, 98 left over
        {16, 25.0, 80.0, 0, 0.6},    // 2716 ticks: 200 pairs of 13, 116 left over
        {32, 15.0, 50.0, 256, 1.8},  // a fixed 256 samples: 128 pairs of 13, 34 left over
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.aperture << " elements, " << c.depth << " mm deep, range " << c.rangeMm
                                        << " mm, " << c.fixedSamples << " fixed samples");
        const int start = 33 - c.aperture / 2;
        const double u = (probe.ElementX(start - 1) + probe.ElementX(start + c.aperture - 2)) / 2.0;
        sim::ImageModel model(probe, part, {{u, c.depth, 0.5}}, 5.0, 0.0, 1);
        const Law law = MakeLaw(probe, part, start, c.aperture, c.depth, c.rangeMm, c.fixedSamples);
        const int samples = c.fixedSamples > 0 ? c.fixedSamples : 400;
        model.SetShots({law.record}, {samples});
        std::vector<std::int16_t> out;
        model.RenderFrame(0, 0, false, out);
        ASSERT_EQ(out.size(), static_cast<std::size_t>(samples));
        const Echo echo = EchoIn(out, 1, samples - 1);
        EXPECT_GT(echo.peak, 150);
        EXPECT_NEAR(echo.peakIndex, SampleOf(law, law.arrivalUs), 1.0);
        // Read as the program reads it: the probe delay, then the part.
        const double mmPerSample = law.sampleStepUs * part.velocity / 2000.0;
        const double deepMm = (echo.peakIndex - SampleOf(law, law.probeDelayUs)) * mmPerSample - c.depth;
        EXPECT_GE(deepMm, -mmPerSample);
        EXPECT_LE(deepMm, c.maxDeepMm + mmPerSample);
    }
}
