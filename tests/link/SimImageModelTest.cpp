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
    double sampleStepUs = 0.0;
};

// Zero-incidence focal law of elements [start, start + aperture) focused at
// depth fd, with the entry points found from Snell's law by bisection, delays
// tmax - t, probe delay = protector + 2 x (delay-line time + spread / 2), the
// display delay following it and a 30 mm range at 30 dB.
Law MakeLaw(const sim::ProbeGeometry& p, const sim::PartModel& part, int start, int aperture, double fd)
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
    const double range = 30.0;
    const int n = static_cast<int>(std::lround(range * 2000.0 / vp * 100.0));
    const int ticksPerPairMinus1 = n / 200 - 1;
    law.sampleStepUs = (ticksPerPairMinus1 + 1) * 0.01 / 2.0;
    put(329, static_cast<int>(std::lround(law.probeDelayUs * 100.0)));
    law.record[331] = static_cast<std::uint8_t>(n % 200);
    law.record[332] = 200;
    put(333, ticksPerPairMinus1);
    law.record[326] = 0;
    law.record[327] = 175;
    law.record[328] = 78;   // 30 dB
    return law;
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
    // The echo lies 2 x depth / v after the probe delay.
    const double expected = 2.0 * depth * 1000.0 / part.velocity / right.sampleStepUs;
    const Echo focused = EchoIn(out, 100, 300);
    EXPECT_NEAR(focused.peakIndex, expected, 3.0);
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
