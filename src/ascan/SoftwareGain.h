#pragma once

// The software gain correction of a setup (its extra parameter record, in
// dB) and the scaling of A-scan samples by it for the gate evaluation.

#include <cstdint>
#include <optional>

class CInstrumentSetup;
class CPulrecParam;

namespace ascan {

// The correction's gain in dB while it is active: the setup's record exists,
// is switched on (enabled) and its value is above 0.01 dB.
std::optional<float> ActiveSoftwareGain(const CInstrumentSetup* setup);

// K: 1, or 10^(g/20) rounded to one decimal while the correction is active.
float SoftwareGainFactor(const CInstrumentSetup* setup);

// The sample scaler of the pulser/receiver (ScaleAScanSamples): for every
// index from start up to end (excluded) dst[i] = src[i] scaled by gainDb with
// the reject threshold and saturation values of the display mode; dst and
// src may be the same array.
using SampleScaler = void (*)(std::int16_t* dst, const std::int16_t* src, float gainDb, std::int16_t mode,
                              int end, int start, std::int16_t threshold, std::int16_t low, std::int16_t high);
// Until the pulser/receiver provides its scaler none is set and the
// samples pass unscaled. Returns the previous one.
SampleScaler SetSampleScaler(SampleScaler scaler);
SampleScaler GetSampleScaler();

} // namespace ascan

// Scales count samples by the gain record's value (dB) for the gate
// evaluation: display modes 3 and 4 with reject 3, low 256 and high
// round(512 x 10^(g/20)); the others with reject 12, low 512 and high
// round(1023 x 10^(g/20)). output and input may be the same array.
void ScaleSamplesByGain(const CPulrecParam* gain, std::int16_t* output, const std::int16_t* input, int displayMode,
                        int count);
