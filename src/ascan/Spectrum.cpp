#include "ascan/Spectrum.h"

#include "common/RoundHalfAway.h"
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace ascan {

namespace {

constexpr double Pi = 3.14159265358979323846;

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

} // namespace

void ComplexFft(float* data, int complexCount)
{
    if (!data || !isPowerOfTwo(complexCount))
        return;
    const int n = 2 * complexCount;   // floats, data[1 .. n]

    // Bit-reversal reordering of the complex values.
    for (int i = 1, j = 1; i < n; i += 2) {
        if (j > i) {
            std::swap(data[j], data[i]);
            std::swap(data[j + 1], data[i + 1]);
        }
        int m = complexCount;
        while (m >= 2 && j > m) {
            j -= m;
            m >>= 1;
        }
        j += m;
    }

    // Butterflies; the twiddle factors come from a recurrence in double so
    // that 11 stages keep single-precision accuracy.
    for (int span = 2; span < n; span <<= 1) {
        const int step = span << 1;
        const double theta = -2.0 * Pi / span;   // span floats = complex block length
        const double s = std::sin(0.5 * theta);
        const double wpr = -2.0 * s * s;
        const double wpi = std::sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 1; m < span; m += 2) {
            for (int i = m; i <= n; i += step) {
                const int j = i + span;
                const double tr = wr * data[j] - wi * data[j + 1];
                const double ti = wr * data[j + 1] + wi * data[j];
                data[j] = static_cast<float>(data[i] - tr);
                data[j + 1] = static_cast<float>(data[i + 1] - ti);
                data[i] = static_cast<float>(data[i] + tr);
                data[i + 1] = static_cast<float>(data[i + 1] + ti);
            }
            const double t = wr;
            wr += wr * wpr - wi * wpi;
            wi += wi * wpr + t * wpi;
        }
    }
}

void RealFft(float* data)
{
    if (!data)
        return;
    constexpr int N = ComplexFftSize;   // the 4096 reals as 2048 complex values z_j = x_2j + i x_2j+1
    ComplexFft(data, N);

    // Split: with Z the transform of z, E = (Z_k + conj Z_N-k) / 2 and
    // O = (Z_k - conj Z_N-k) / 2i are the transforms of the even and odd
    // reals, X_k = E + W^k O and X_N-k = conj(E - W^k O), W = e^(-2 pi i / 2N).
    const double theta = -Pi / N;
    const double s = std::sin(0.5 * theta);
    const double wpr = -2.0 * s * s;
    const double wpi = std::sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;
    for (int k = 1; k <= N / 2; ++k) {
        const int a = 2 * k + 1;           // Z_k
        const int b = 2 * (N - k) + 1;     // Z_N-k
        const double er = 0.5 * (data[a] + data[b]);
        const double ei = 0.5 * (data[a + 1] - data[b + 1]);
        // (Z_k - conj Z_N-k) / 2i
        const double or_ = 0.5 * (data[a + 1] + data[b + 1]);
        const double oi = -0.5 * (data[a] - data[b]);
        const double pr = wr * or_ - wi * oi;   // W^k O
        const double pi = wr * oi + wi * or_;
        data[a] = static_cast<float>(er + pr);
        data[a + 1] = static_cast<float>(ei + pi);
        if (b != a) {
            data[b] = static_cast<float>(er - pr);
            data[b + 1] = static_cast<float>(-(ei - pi));
        }
        const double t = wr;
        wr += wr * wpr - wi * wpi;
        wi += wi * wpr + t * wpi;
    }

    // X_0 and X_N are real: the sum and the difference of Re Z_0 and Im Z_0.
    const float z0r = data[1];
    const float z0i = data[2];
    data[1] = z0r + z0i;
    data[2] = z0r - z0i;
}

void ComputeSpectrum(const float* transform, std::int16_t* out, double bandStart,
                     double bandEnd, double samplingRate, int fullHeight)
{
    if (!out)
        return;
    std::fill(out, out + SpectrumOutputCount, std::int16_t{0});
    if (!transform || !std::isfinite(bandStart) || !std::isfinite(bandEnd)
        || !std::isfinite(samplingRate) || samplingRate <= 0.0 || bandStart >= bandEnd
        || fullHeight <= 0)
        return;

    constexpr int Last = ComplexFftSize;   // 2048
    double mag[SpectrumOutputCount];
    mag[0] = 0.0;
    mag[Last] = 0.0;
    for (int k = 1; k < Last; ++k) {
        const double re = transform[2 * k + 1];
        const double im = transform[2 * k + 2];
        const double m = std::sqrt(re * re + im * im);
        mag[k] = std::isfinite(m) ? m : 0.0;
    }

    // Bins kS < k < kE; kE never above 1023.
    const int kS = std::clamp(RoundHalfAway(bandStart / samplingRate * 1024.0), -1, Last);
    const int kE = std::min(RoundHalfAway(bandEnd / samplingRate * 1024.0), 1022) + 1;
    const int first = kS + 1;
    double hi = 0.0;
    double lo = 1.0e8;
    bool any = false;
    for (int k = first; k < kE; ++k) {
        hi = std::max(hi, mag[k]);
        lo = std::min(lo, mag[k]);
        any = true;
    }
    if (!any)
        return;
    const double floor = lo + 0.2 * (hi - lo);
    const double span = hi - floor;
    if (!(span > 0.0) || !std::isfinite(span))
        return;

    const double h = std::min(fullHeight, int(std::numeric_limits<std::int16_t>::max()));
    for (int k = 0; k <= Last; ++k) {
        const double v = std::clamp(mag[k], floor, hi);
        out[k] = static_cast<std::int16_t>(std::trunc((v - floor) * h / span));
    }
}

} // namespace ascan
