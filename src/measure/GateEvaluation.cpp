/*
 * Finds where an echo crosses a gate's threshold, where it first peaks and where it is largest,
 * then picks one of these points for the marker. ScanGate collects sample indices in one pass and
 * converts them to fractions of trace and screen height. SelectPoint only names a point;
 * ApplySelectedPoint copies it and must run after ScanGate, which resets the selected fields to
 * -1. RF samples are shifted by RfZero for comparison, and the shift is taken out again for
 * amplitudes.
 */
#include "measure/GateEvaluation.h"

#include <cmath>
#include <cstdlib>

namespace ascan {

int RectifiedLevel(double percent)
{
    return static_cast<int>(std::lround(percent * 5.11));
}

// -50 % gives -128 + 511 = 383 and +50 % gives 639, so the threshold's sign decides the side of
// the zero line and with it the search direction.
int RfLevel(double percent)
{
    return static_cast<int>(std::lround(percent * 2.56 + RfZero));
}

namespace {

// Crossing and peak stay -1 when not found, while extreme and largest start at the window's first
// sample and so have a value after any scan.
struct RawScan
{
    int crossing = -1;   // c
    int peak = -1;       // p
    int peakLevel = 0;   // L (compared scale)
    int extreme = 0;     // e
    int extremeValue = 0; // E (compared scale)
    int largest = 0;     // a (RF: largest |s|)
};

// One pass over the window. Up: the echo rises to the level (rectified, or
// RF with a level at or above the zero line).
template <bool Rf, bool Relative>
RawScan scanWindow(const GateScan& g, bool up)
{
    const std::int16_t* s = g.samples;
    const int offset = Rf ? RfZero : 0;
    RawScan r;
    r.extreme = g.first;
    r.extremeValue = s[g.first] + offset;
    int largestMagnitude = std::abs(static_cast<int>(s[g.first]));
    r.largest = g.first;
    for (int i = g.first; i <= g.last; ++i) {
        const int v = s[i] + offset;
        if (r.crossing < 0) {
            int level = g.level;
            if constexpr (Relative)
                level = Rf ? std::abs(static_cast<int>(g.curve[i])) : g.curve[i];
            if (up ? v >= level : v <= level)
                r.crossing = i;
        }
        // The first peak needs a crossing and then a sample that turns back. With level 255 and
        // samples 100, 300, 300, 200 the crossing is index 1 and the peak index 2, the end of the
        // plateau. An echo still rising at the window's end has none.
        if (r.crossing >= 0 && r.peak < 0 && (up ? v < r.extremeValue : v > r.extremeValue)) {
            r.peak = i - 1;
            r.peakLevel = r.extremeValue;
        }
        // The strict comparison keeps the first of several equal extremes.
        if (up ? v > r.extremeValue : v < r.extremeValue) {
            r.extremeValue = v;
            r.extreme = i;
        }
        // The extreme follows only the search direction, so RF tracks the largest swing to either
        // side separately.
        if constexpr (Rf) {
            const int magnitude = std::abs(static_cast<int>(s[i]));
            if (magnitude > largestMagnitude) {
                largestMagnitude = magnitude;
                r.largest = i;
            }
        }
    }
    return r;
}

} // namespace

void ScanGate(const GateScan& g, GateResult& out)
{
    out.Reset();
    // Two samples are the minimum because positions are divided by count - 1. A window outside the
    // trace leaves the result reset and inactive.
    if (!g.samples || g.count < 2 || g.first < 0 || g.last >= g.count || g.first > g.last)
        return;
    out.active = 1;

    const bool up = !g.rf || g.level >= RfZero;
    RawScan r;
    if (g.rf)
        r = g.curve ? scanWindow<true, true>(g, up) : scanWindow<true, false>(g, up);
    else
        r = g.curve ? scanWindow<false, true>(g, up) : scanWindow<false, false>(g, up);

    const std::int16_t* s = g.samples;
    const double m = g.count - 1;
    const double k = g.gainFactor;
    const float saturatedAmplitude = static_cast<float>(3.0 * k);
    // With K = 2 a rectified sample counts as saturated from 2044 on, and its amplitude is stored
    // as 6.0 instead of the measured value.
    auto saturated = [&](int i) {
        const double v = s[i];
        return g.rf ? (v >= 511.0 * k || v <= -511.0 * k) : v >= 1022.0 * k;
    };
    auto levelAt = [&](int i) {
        if (!g.curve)
            return g.level;
        return g.rf ? std::abs(static_cast<int>(g.curve[i])) : static_cast<int>(g.curve[i]);
    };

    if (r.crossing >= 0) {
        const int c = r.crossing;
        // A crossing inside the window reports the threshold as its amplitude. At the first sample
        // the echo was already beyond the level, so that sample's own position and amplitude are
        // used.
        if (c > g.first) {
            const int level = levelAt(c);
            if (g.rf) {
                out.crossingPosition = static_cast<float>(c / m);
                out.crossingAmplitude = static_cast<float>((level - RfZero) / 256.0);
            } else {
                // Linear between samples c - 1 and c at the threshold level.
                const double slope = (static_cast<double>(s[c]) - s[c - 1]) * m;
                // With m = 100, s[9] = 200, s[10] = 300 and level 255, the slope is 10000 and the
                // position (255 - (300 - 1000)) / 10000 = 0.0955, which is index 9.55. Without a
                // rising slope, possible with a relative curve, c / m stays.
                double position = c / m;
                if (slope > 0)
                    position = (level - (s[c] - slope * c / m)) / slope;
                out.crossingPosition = static_cast<float>(position);
                out.crossingAmplitude = static_cast<float>(level / 511.0);
            }
        } else {
            out.crossingPosition = static_cast<float>(c / m);
            out.crossingAmplitude = saturated(c) ? saturatedAmplitude
                                                 : static_cast<float>(s[c] / (g.rf ? 256.0 : 511.0));
        }
    }
    if (r.peak >= 0) {
        out.firstPeakPosition = static_cast<float>(r.peak / m);
        out.firstPeakAmplitude = saturated(r.peak) ? saturatedAmplitude
                                 : g.rf            ? static_cast<float>((r.peakLevel - RfZero) / 256.0)
                                                   : static_cast<float>(r.peakLevel / 511.0);
    }
    if (g.rf) {
        // The sign is kept: if -200 is the largest swing, the amplitude is -200 / 256, about
        // -0.78.
        out.maximumPosition = static_cast<float>(r.largest / m);
        out.maximumAmplitude = saturated(r.largest) ? saturatedAmplitude : static_cast<float>(s[r.largest] / 256.0);
    } else {
        out.maximumPosition = static_cast<float>(r.extreme / m);
        out.maximumAmplitude = saturated(r.extreme) ? saturatedAmplitude
                                                    : static_cast<float>(r.extremeValue / 511.0);
    }
}

SelectedPoint SelectPoint(int gate, int measMode, int v)
{
    // These ranges follow the order of the MeasValue list: 1 to 6 and 9 to 14 are the first six
    // entries of gates A and B, and 17 to 20 are differences that concern both gates.
    const bool times = (v >= 1 && v <= 6) || (v >= 17 && v <= 20);
    const bool timesB = (v >= 9 && v <= 14) || (v >= 17 && v <= 20);
    bool timeColumn = false;
    bool amplitudeColumn = false;
    if (gate == 0) {
        timeColumn = times;
        amplitudeColumn = v == 7 || v == 8 || v == 21 || v == 22;
    } else if (gate == 1) {
        timeColumn = timesB;
        amplitudeColumn = v == 15 || v == 16 || v == 21 || v == 23;
    }
    if (timeColumn) {
        switch (measMode) {
        case 0: return SelectedPoint::Crossing;
        case 1: return SelectedPoint::Maximum;
        case 2: return SelectedPoint::Crossing;
        case 3: return SelectedPoint::FirstPeak;
        default: return SelectedPoint::None;
        }
    }
    // Mode 2 is the mixed case: time entries take the crossing, but amplitude entries take the
    // first peak.
    if (amplitudeColumn) {
        switch (measMode) {
        case 0:
        case 1: return SelectedPoint::Maximum;
        case 2:
        case 3: return SelectedPoint::FirstPeak;
        default: return SelectedPoint::None;
        }
    }
    return SelectedPoint::None;
}

void ApplySelectedPoint(GateResult& r, SelectedPoint point)
{
    switch (point) {
    case SelectedPoint::Crossing:
        r.selectedPosition = r.crossingPosition;
        r.selectedAmplitude = r.crossingAmplitude;
        break;
    case SelectedPoint::Maximum:
        r.selectedPosition = r.maximumPosition;
        r.selectedAmplitude = r.maximumAmplitude;
        break;
    case SelectedPoint::FirstPeak:
        r.selectedPosition = r.firstPeakPosition;
        r.selectedAmplitude = r.firstPeakAmplitude;
        break;
    // The selected fields stay as they were, which is -1 straight after ScanGate.
    case SelectedPoint::None:
        break;
    }
}

// Searches the trace from its start instead of a gate window, with the same direction rule as
// ScanGate; null samples also give 0.
int FirstCrossing(const std::int16_t* samples, int count, bool rf, int level)
{
    if (!samples)
        return 0;
    const int offset = rf ? RfZero : 0;
    const bool up = !rf || level >= RfZero;
    for (int i = 0; i < count; ++i) {
        const int v = samples[i] + offset;
        if (up ? v >= level : v <= level)
            return i;
    }
    return 0;
}

} // namespace ascan
