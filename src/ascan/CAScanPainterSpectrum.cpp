// Spectrum display of the A-scan control (display mode 4).

#include "ascan/CAScanPainter.h"

#include "ascan/Spectrum.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Starts from the control's own values and lets the pulser/receiver override them. The band is
// replaced only when both limits exist, so the two never come from different sources; the rate is
// replaced on its own, and only by a positive value.
bool CAScanPainter::spectrumBand(float& start, float& end, float& rate) const
{
    start = m_bandStart;
    end = m_bandEnd;
    rate = m_samplingRate;
    // A setup's pulser/receiver holds the band (LowFFT, HighFFT) and the
    // frequency that bin 1024 stands for (its FFT upper limit).
    if (const auto* pulrec = ownerSetup ? dynamic_cast<const CPulrec*>(ownerSetup->GetPulrec()) : nullptr) {
        const CPulrecParam* lo = pulrec->GetParam(CPulrec::LowFFT);
        const CPulrecParam* hi = pulrec->GetParam(CPulrec::HighFFT);
        if (lo && hi) {
            start = lo->GetValue();
            end = hi->GetValue();
        }
        if (pulrec->GetLastNyquist() > 0.0f)
            rate = pulrec->GetLastNyquist();
    }
    // Callers divide by rate and by end - start, so both must be above zero. On false the outputs
    // are already written but must not be used.
    return std::isfinite(start) && std::isfinite(end) && std::isfinite(rate) && start < end
        && rate > 0.0f;
}

// Turns m_spectrumCopy into the 1024 values that DrawSpectrum reads from m_samples. Without a
// valid band or any input, m_samples keeps its old content.
void CAScanPainter::prepareSpectrum()
{
    float fs = 0.0f, fe = 0.0f, rate = 0.0f;
    if (!spectrumBand(fs, fe, rate) || m_spectrumCopy.empty())
        return;
    // A shorter copy is padded with zeros and a longer one is cut to the buffer. The transform
    // works in place, so m_spectrumCopy itself stays unchanged.
    std::vector<float> transform(ascan::RealFftSize + 1, 0.0f);
    const std::size_t n = std::min(m_spectrumCopy.size(), transform.size());
    for (std::size_t i = 0; i < n; ++i)
        transform[i] = m_spectrumCopy[i];
    ascan::RealFft(transform.data());
    const int fullHeight = ascan::RoundPixel(0.95 * (m_h - 46));
    std::array<std::int16_t, ascan::SpectrumOutputCount> out{};
    ascan::ComputeSpectrum(transform.data(), out.data(), fs, fe, rate, fullHeight);
    std::copy(out.begin(), out.begin() + 1024, m_samples.begin());
}

void DrawSpectrum(CAScanPainter* control, std::uint8_t* target)
{
    if (!control || !control->m_background)
        return;
    CAScanPainter& c = *control;
    if (!target)
        target = c.m_display;
    // Copying the background wipes the previous trace. With an invalid band the target is left
    // showing just this background.
    std::memcpy(target, c.m_background, static_cast<std::size_t>(c.m_h) * c.m_stride);
    float fs = 0.0f, fe = 0.0f, rate = 0.0f;
    if (!c.spectrumBand(fs, fe, rate))
        return;
    const ascan::Raster r = c.raster(target);
    const int k0 = std::clamp(ascan::RoundPixel(fs / rate * 1023.0), 0, 1023);
    // One bin more is taken so that the trace reaches the band's end. With a band of 0 to 20 and a
    // rate of 20 this gives 1023 + 1, which the clamp brings back to 1023, the last bin.
    const int k1 = std::clamp(ascan::RoundPixel(fe / rate * 1023.0) + 1, 0, 1023);
    int peak = 0;
    for (int k = k0; k <= k1; ++k)
        peak = std::max<int>(peak, c.m_samples[static_cast<std::size_t>(k)]);
    const int h2 = c.m_h - 55;
    const int W = c.m_w - 1;
    // A peak of zero would divide by zero in yAt, and a line needs at least two bins.
    if (peak > 0 && k0 < k1) {
        const double xScale = W / static_cast<double>(fe - fs);
        auto xAt = [&](int k) { return ascan::RoundPixel(xScale * (k * static_cast<double>(rate) / 1024.0 - fs)); };
        // Scales to the highest bin in the band. With m_h = 255, h2 is 200: the peak lands on row
        // 8, half the peak on row 108 and zero on row 208.
        auto yAt = [&](int k) {
            return h2 - ascan::RoundPixel(c.m_samples[static_cast<std::size_t>(k)] * static_cast<double>(h2) / peak) + 8;
        };
        int px = xAt(k0);
        int py = yAt(k0);
        for (int k = k0 + 1; k <= k1; ++k) {
            const int x = xAt(k);
            const int y = yAt(k);
            ascan::DrawLine(r, px, py, x, y, CAScanPainter::ColourTrace);
            px = x;
            py = y;
        }
    }
    if (c.cursorIndex >= 0 && c.cursorIndex < c.m_count) {
        // The cursor is placed by its share of m_count, not by frequency: index 512 of 1024 with W
        // = 600 gives column 300.
        const int x = ascan::RoundPixel(static_cast<double>(c.cursorIndex) * W / c.m_count);
        ascan::DrawLine(r, x, 1, x, h2 + 7, CAScanPainter::ColourCursor);
    }
}
