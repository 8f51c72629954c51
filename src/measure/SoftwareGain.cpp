/*
 * Reads a setup's gain correction and applies it to A-scan samples. SoftwareGainFactor goes
 * through ActiveSoftwareGain and so honours the enabled state, whereas ScaleSamplesByGain uses the
 * value of whatever record it is given; passing null is the way to leave samples unscaled.
 */
#include "measure/SoftwareGain.h"

#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ascan {

namespace {

std::int16_t clampToI16(double v)
{
    // Casting a non-finite or out-of-range double to int16 is undefined, so NaN and minus infinity
    // become 0 and the rest is clamped first.
    if (!std::isfinite(v))
        return v > 0 ? INT16_MAX : 0;
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

} // namespace

std::optional<float> ActiveSoftwareGain(const CInstrumentSetup* setup)
{
    const CPulrecParam* p = setup ? setup->extraParam.get() : nullptr;
    if (!p || !p->IsEnabled())
        return std::nullopt;
    const float g = p->GetValue();
    // Written as a negation so that NaN also counts as inactive.
    if (!(g > 0.01f))
        return std::nullopt;
    return g;
}

float SoftwareGainFactor(const CInstrumentSetup* setup)
{
    const std::optional<float> g = ActiveSoftwareGain(setup);
    if (!g)
        return 1.0f;
    // 3 dB gives 1.41, rounded to 1.4.
    return static_cast<float>(std::round(10.0 * std::pow(10.0, *g / 20.0)) / 10.0);
}

} // namespace ascan

void ScaleSamplesByGain(const CPulrecParam* gain, std::int16_t* output, const std::int16_t* input, int displayMode,
                        int count)
{
    if (!output || !input || count <= 0)
        return;
    if (!gain) {
        if (output != input)
            std::memmove(output, input, static_cast<std::size_t>(count) * sizeof(std::int16_t));
        return;
    }
    const float g = gain->GetValue();
    const float factor = std::pow(10.0f, g / 20.0f);
    const bool rf = displayMode == 3 || displayMode == 4;
    const std::int16_t threshold = rf ? 3 : 12;
    const std::int16_t low = rf ? 256 : 512;
    // 20 dB gives 10230, or 5120 in RF; rectified values reach the int16 limit at about 30 dB.
    const std::int16_t high = ascan::clampToI16((rf ? 512.0f : 1023.0f) * factor);
    CPulrec::ScaleAScanSamples(output, input, g, static_cast<short>(displayMode), count, 0, threshold, low, high);
}
