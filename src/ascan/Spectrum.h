#pragma once

// Amplitude spectrum of one A-scan: a 4096-point real FFT and its scaling to
// screen heights.
//
// Layout: the arrays are addressed from 1, as the spectrum display fills them.
// A transform array holds 4097 floats; element 0 is not used by any of these
// functions, elements 1 .. 4096 hold the data.

#include <cstdint>

namespace ascan {

// Number of real values in one transform and number of spectrum outputs.
inline constexpr int RealFftSize = 4096;
inline constexpr int ComplexFftSize = RealFftSize / 2;   // 2048 complex values
inline constexpr int SpectrumOutputCount = ComplexFftSize + 1;   // bins 0 .. 2048

// In-place forward complex FFT, X_k = sum_j z_j e^(-2 pi i j k / n).
// data[1 .. 2n]: z_j has its real part in data[2j + 1] and its imaginary part
// in data[2j + 2] (j = 0 .. n - 1); the result has the same layout. n must
// be a power of two (default 2048, i.e. data[1 .. 4096]); other n leave the
// data unchanged.
void ComplexFft(float* data, int complexCount = ComplexFftSize);

// In-place forward transform of the 4096 real values x_j = data[j + 1]
// (data has 4097 elements; data[0] is left alone). Afterwards:
//   data[1] = X_0, data[2] = X_2048 (both real),
//   data[2k + 1] = Re X_k, data[2k + 2] = Im X_k for k = 1 .. 2047.
void RealFft(float* data);

// Scales the magnitudes of a transform left by RealFft (same 1-based layout,
// 4097 floats) into out[0 .. 2048], 0 .. fullHeight.
// The band (bandStart .. bandEnd) selects the bins kS < k < kE that set the
// range, kS = round(bandStart / samplingRate * 1024) and
// kE = min(round(bandEnd / samplingRate * 1024) + 1, 1023): bin k stands for
// the frequency k * samplingRate / 1024, the display's x axis uses the same
// rule. The lowest 20 % of that range is cut off; magnitudes outside it are
// limited to it.
// All 2049 outputs are 0 when the inputs cannot give a spectrum: rate <= 0,
// bandStart >= bandEnd, a non-finite argument, fullHeight <= 0, no bin inside
// the band, or a flat band (all its magnitudes equal).
void ComputeSpectrum(const float* transform, std::int16_t* out, double bandStart,
                     double bandEnd, double samplingRate, int fullHeight);

}   // namespace ascan
