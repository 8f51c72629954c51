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

} // namespace ascan

// Scales count samples by the gain record's value (dB) for the gate
// evaluation: display modes 3 and 4 with reject 3, low 256 and high
// round(512 x 10^(g/20)); the others with reject 12, low 512 and high
// round(1023 x 10^(g/20)), through the pulser/receiver's sample scaler.
// output and input may be the same array; without a record the input is
// copied as it is.
void ScaleSamplesByGain(const CPulrecParam* gain, std::int16_t* output, const std::int16_t* input, int displayMode,
                        int count);
