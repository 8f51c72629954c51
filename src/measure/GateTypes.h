#pragma once

#include <cstdint>

// The result of one gate on the last evaluated A-scan. Positions are
// fractions of the evaluated trace (sample index / (count - 1)), amplitudes
// fractions of full screen height (1.0 = 100 %); -1 means none. A saturated
// amplitude is stored as 3 x the software gain factor.
struct GateResult
{
    float crossingPosition = -1.0f;
    float crossingAmplitude = 0.0f;
    float firstPeakPosition = -1.0f;
    float firstPeakAmplitude = 0.0f;
    float maximumPosition = -1.0f;
    float maximumAmplitude = 0.0f;
    // The point the current MeasMode and MeasValue pick (the A-scan marker).
    float selectedPosition = 0.0f;
    float selectedAmplitude = 0.0f;
    std::int32_t active = 0;   // the gate is on and its window overlaps the trace

    // Every position and amplitude -1, inactive.
    void Reset()
    {
        crossingPosition = crossingAmplitude = -1.0f;
        firstPeakPosition = firstPeakAmplitude = -1.0f;
        maximumPosition = maximumAmplitude = -1.0f;
        selectedPosition = selectedAmplitude = -1.0f;
        active = 0;
    }
};

// A gate window as fractions of the displayed trace.
struct GateWindow
{
    std::int32_t on = 0;
    float start = 0.0f;
    float width = 0.0f;
    std::int16_t threshold = 0;   // percent of full screen height
};

// One entry of the echo list of an A-scan.
struct EchoItem
{
    enum Kind : std::int16_t { Peak = 1, Start = 2 };

    float value = 0.0f;            // start: the depth; peak: the peak sample
    std::int16_t sampleIndex = 0;
    std::int16_t kind = 0;
    float depth = 0.0f;
    float surfaceDistance = 0.0f;
};

// What a MeasValue entry needs to be offered.
struct MeasValueAvailability
{
    std::int32_t needsA = 0;         // gate A on
    std::int32_t needsB = 0;         // gate B on
    std::int32_t pulseEchoOnly = 0;  // the focal law's PulserMode is 0
    std::int32_t pitchCatchOnly = 0; // PulserMode is not 0
    std::int32_t dac = 0;            // the pulser/receiver's DACMode is 1
};
