// The 4096-point real FFT against a direct DFT, and the scaling of its
// magnitudes into screen heights.

#include "ascan/Spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

using namespace ascan;

namespace {

constexpr double Pi = 3.14159265358979323846;
using Cplx = std::complex<double>;

// Direct DFT X_k = sum_j x_j e^(-2 pi i j k / n) in double precision.
std::vector<Cplx> directDft(const std::vector<Cplx>& x)
{
    // The n roots of unity are tabulated once and looked up by j * k modulo n, since the factor
    // repeats after n steps. With n = 8, j = 3 and k = 5 the product 15 takes w[7]. The reduced
    // index keeps the angle below one turn.
    const std::size_t n = x.size();
    std::vector<Cplx> w(n), X(n);
    for (std::size_t m = 0; m < n; ++m)
        w[m] = std::polar(1.0, -2.0 * Pi * double(m) / double(n));
    for (std::size_t k = 0; k < n; ++k) {
        Cplx sum;
        for (std::size_t j = 0; j < n; ++j)
            sum += x[j] * w[(j * k) % n];
        X[k] = sum;
    }
    return X;
}

// A transform array holding x_j in element j + 1, element 0 a sentinel.
std::vector<float> realInput(const std::function<double(int)>& f)
{
    // One element more than the transform length, because the FFT counts from 1: x_0 lies in d[1]
    // and the last sample in d[RealFftSize]. The odd value in d[0] lets a test see a write below
    // the data.
    std::vector<float> d(RealFftSize + 1, 0.0f);
    d[0] = 12345.0f;
    for (int j = 0; j < RealFftSize; ++j)
        d[j + 1] = static_cast<float>(f(j));
    return d;
}

// Repeatable noise: the product wraps in unsigned arithmetic, and the bits above the low 16 are
// cut to 0 .. 1023 and shifted to -512 .. 511. For j = 0 those bits give 40503, modulo 1024 that
// is 567, and the result is 55.
int pseudoRandom(int j)
{
    unsigned v = 2654435761u * unsigned(j + 1);
    return int((v >> 16) % 1024) - 512;
}

// A transform whose magnitudes are mags[k] (real parts only).
std::vector<float> transformWithMagnitudes(const std::vector<double>& mags)
{
    // Bin k keeps its real part in t[2k + 1] and its imaginary part, left 0 here, in t[2k + 2], so
    // bin 21 sits in t[43]. mags[0] is not used.
    std::vector<float> t(RealFftSize + 1, 0.0f);
    for (int k = 1; k < ComplexFftSize; ++k)
        t[2 * k + 1] = static_cast<float>(mags[k]);
    // X_0 and X_2048 are never part of the spectrum.
    t[1] = 1.0e6f;
    t[2] = 1.0e6f;
    return t;
}

std::vector<std::int16_t> spectrum(const std::vector<float>& t, double fs, double fe, double r, int h)
{
    // No height is negative, so an element that ComputeSpectrum leaves unwritten shows up as -7 in
    // the comparisons.
    std::vector<std::int16_t> out(SpectrumOutputCount, std::int16_t(-7));
    ComputeSpectrum(t.data(), out.data(), fs, fe, r, h);
    return out;
}

} // namespace

TEST(RealFft, MatchesDirectDftWithPackedLayout)
{
    struct Case { const char* name; std::function<double(int)> f; };
    const Case cases[] = {
        {"noise", [](int j) { return pseudoRandom(j); }},
        {"sine at bin 37", [](int j) { return 300.0 * std::sin(2.0 * Pi * 37 * j / RealFftSize); }},
        {"DC", [](int) { return 211.0; }},
        {"alternating", [](int j) { return (j % 2) ? -90.0 : 90.0; }},
        {"one echo", [](int j) { return j == 700 ? 511.0 : 0.0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> d = realInput(c.f);
        std::vector<Cplx> x(RealFftSize);
        // The sum of |x_j| bounds every |X_k|, so the tolerance grows with the signal; the 1 keeps
        // it above 0 for a silent input. For the DC case the sum is 211 * 4096 = 864256 and the
        // tolerance about 8.6.
        double scale = 1.0;
        for (int j = 0; j < RealFftSize; ++j) {
            x[j] = d[j + 1];
            scale += std::abs(d[j + 1]);
        }
        // The reference works on x, copied from d beforehand, because RealFft overwrites d in
        // place.
        const std::vector<Cplx> X = directDft(x);
        RealFft(d.data());
        const double tol = scale * 1e-5;
        EXPECT_EQ(d[0], 12345.0f);
        EXPECT_NEAR(d[1], X[0].real(), tol);
        EXPECT_NEAR(d[2], X[2048].real(), tol);
        for (int k = 1; k < 2048; ++k) {
            ASSERT_NEAR(d[2 * k + 1], X[k].real(), tol) << "k=" << k;
            ASSERT_NEAR(d[2 * k + 2], X[k].imag(), tol) << "k=" << k;
        }
    }
}

TEST(RealFft, SineLandsInItsBinAndDcAndNyquistArePacked)
{
    std::vector<float> d = realInput([](int j) { return 20.0 + 100.0 * std::cos(2.0 * Pi * 250 * j / RealFftSize); });
    RealFft(d.data());
    EXPECT_NEAR(d[1], 20.0 * RealFftSize, 1.0);   // X_0
    EXPECT_NEAR(d[2], 0.0, 1.0);                  // X_2048
    int peak = 1;
    for (int k = 1; k < 2048; ++k)
        if (std::hypot(d[2 * k + 1], d[2 * k + 2]) > std::hypot(d[2 * peak + 1], d[2 * peak + 2]))
            peak = k;
    EXPECT_EQ(peak, 250);
    EXPECT_NEAR(d[2 * 250 + 1], 100.0 * RealFftSize / 2, 1.0);

    // Signs that alternate from sample to sample are the highest frequency the transform holds, so
    // the whole sum of 4096 lands in X_2048, packed into element 2.
    std::vector<float> nyq = realInput([](int j) { return (j % 2) ? -1.0 : 1.0; });
    RealFft(nyq.data());
    EXPECT_NEAR(nyq[1], 0.0, 1e-3);
    EXPECT_NEAR(nyq[2], double(RealFftSize), 1e-3);
}

TEST(ComplexFft, MatchesDirectDftForPowersOfTwoAndIgnoresOtherSizes)
{
    for (int n : {1, 2, 8, 64, 2048}) {
        SCOPED_TRACE(n);
        std::vector<float> d(2 * n + 1, 0.0f);
        std::vector<Cplx> x(n);
        for (int j = 0; j < n; ++j) {
            x[j] = Cplx(pseudoRandom(j), pseudoRandom(j + 5000));
            d[2 * j + 1] = float(x[j].real());
            d[2 * j + 2] = float(x[j].imag());
        }
        const std::vector<Cplx> X = directDft(x);
        ComplexFft(d.data(), n);
        const double tol = 1e-5 * 512.0 * n + 1e-3;
        for (int k = 0; k < n; ++k) {
            ASSERT_NEAR(d[2 * k + 1], X[k].real(), tol) << "k=" << k;
            ASSERT_NEAR(d[2 * k + 2], X[k].imag(), tol) << "k=" << k;
        }
    }
    // 6 and 0 are not powers of two, so both calls must leave the whole array alone, element 0
    // included.
    std::vector<float> d(2 * 6 + 1, 3.0f);
    const std::vector<float> before = d;
    ComplexFft(d.data(), 6);
    ComplexFft(d.data(), 0);
    EXPECT_EQ(d, before);
}

TEST(ComputeSpectrum, BandSetsFloorAndSpan)
{
    // m_k = k; rate 1024 makes kS = round(fs) and kE = round(fe) + 1.
    std::vector<double> mags(SpectrumOutputCount);
    for (int k = 0; k < SpectrumOutputCount; ++k)
        mags[k] = k;
    mags[21] = 1000.0;   // just past the band: must not raise hi
    const auto out = spectrum(transformWithMagnitudes(mags), 10.0, 20.0, 1024.0, 100);
    // Bins 11 .. 20: lo 11, hi 20, floor 12.8, span 7.2.
    EXPECT_EQ(out[0], 0);
    // The floor is 11 + 0.2 * (20 - 11) = 12.8, so bin 12 falls below it and bin 13 is the first
    // with a height.
    EXPECT_EQ(out[12], 0);
    EXPECT_EQ(out[13], 2);     // trunc(0.2 * 100 / 7.2)
    EXPECT_EQ(out[16], 44);    // trunc(3.2 * 100 / 7.2)
    EXPECT_EQ(out[20], 100);
    EXPECT_EQ(out[21], 100);   // limited to hi
    EXPECT_EQ(out[1500], 100);
    EXPECT_EQ(out[2048], 0);   // m_2048 counts as 0
}

TEST(ComputeSpectrum, BandEndStopsBelowBin1023)
{
    // If bin 1023 counted, hi would be 50 and bin 500 would fall below the floor. With lo 1 and hi
    // 5 the floor is 1.8 and the span 3.2, so bin 500 gets (5 - 1.8) * 200 / 3.2 = 200.
    std::vector<double> mags(SpectrumOutputCount, 1.0);
    mags[500] = 5.0;
    mags[1023] = 50.0;
    const auto out = spectrum(transformWithMagnitudes(mags), 0.0, 5000.0, 1024.0, 200);
    // hi = 5 from bin 500; bin 1023 is outside and only limited.
    EXPECT_EQ(out[500], 200);
    EXPECT_EQ(out[1023], 200);
    EXPECT_EQ(out[10], 0);
}

TEST(ComputeSpectrum, InputsWithoutSpectrumGiveZeros)
{
    std::vector<double> ramp(SpectrumOutputCount);
    for (int k = 0; k < SpectrumOutputCount; ++k)
        ramp[k] = k % 37;
    const auto rampT = transformWithMagnitudes(ramp);
    const auto flatT = transformWithMagnitudes(std::vector<double>(SpectrumOutputCount, 3.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    struct Case { const char* name; const std::vector<float>* t; double fs, fe, r; int h; };
    // The band 5.0 .. 5.2 rounds to kS = 5 and kE = 6 with no bin strictly between them. The flat
    // band has hi equal to lo, so its span is 0 and cannot serve as a divisor.
    const Case cases[] = {
        {"nothing set", &rampT, 0.0, 0.0, 0.0, 100},
        {"start above end", &rampT, 20.0, 10.0, 1024.0, 100},
        {"rate 0", &rampT, 0.0, 10.0, 0.0, 100},
        {"negative rate", &rampT, 0.0, 10.0, -5.0, 100},
        {"NaN band", &rampT, nan, 10.0, 1024.0, 100},
        {"infinite end", &rampT, 0.0, inf, 1024.0, 100},
        {"tiny rate", &rampT, 1.0, 2.0, 1e-300, 100},
        {"no bin inside", &rampT, 5.0, 5.2, 1024.0, 100},
        {"height 0", &rampT, 0.0, 100.0, 1024.0, 0},
        {"flat band", &flatT, 0.0, 100.0, 1024.0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = spectrum(*c.t, c.fs, c.fe, c.r, c.h);
        EXPECT_EQ(out, std::vector<std::int16_t>(SpectrumOutputCount, 0));
    }
}

TEST(ComputeSpectrum, EchoSpectrumPeaksAtItsFrequency)
{
    // A burst at bin 96 of the 4096-point transform; rate 4096 and the band
    // 0 .. 1024 take bins 1 .. 256 into the range.
    std::vector<float> d = realInput([](int j) {
        // The envelope falls off over about 300 samples to either side, so the spectrum is a few
        // bins wide around 96, and bins 20 and 200 stay below the floor.
        const double env = std::exp(-std::pow((j - 2048) / 300.0, 2.0));
        return 400.0 * env * std::sin(2.0 * Pi * 96 * j / RealFftSize);
    });
    RealFft(d.data());
    std::vector<std::int16_t> out(SpectrumOutputCount);
    ComputeSpectrum(d.data(), out.data(), 0.0, 1024.0, 4096.0, 150);
    EXPECT_EQ(out[96], 150);
    EXPECT_EQ(out[200], 0);
    EXPECT_EQ(out[20], 0);
    for (std::int16_t v : out)
        ASSERT_TRUE(v >= 0 && v <= 150);
}
