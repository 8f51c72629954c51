#pragma once

// The sample-level rules of the gate evaluation, free of any setup: the
// threshold levels, the scan of one gate window and the selected point.

#include "measure/GateTypes.h"

#include <cstdint>

namespace ascan {

// Rectified samples run 0 ... 1023 with 511 = 100 %; RF samples are signed
// with 256 = 100 % and are compared as s + 511 (511 = the zero line).
constexpr int RfZero = 511;

// Threshold level of p percent: round(p x 5.11) rectified,
// round(p x 2.56 + 511) in RF (below 511 looks for a negative-going echo).
int RectifiedLevel(double percent);
int RfLevel(double percent);

// One gate window over an A-scan.
struct GateScan
{
    const std::int16_t* samples = nullptr;
    int count = 0;               // n; positions are index / (n - 1)
    int first = 0;               // window, both ends included, 0 <= first <= last < n
    int last = 0;
    bool rf = false;
    int level = 0;               // RectifiedLevel or RfLevel of the threshold
    // Relative gates: the threshold at sample i is curve[i] (its magnitude
    // in RF); null for the fixed level. Needs count entries.
    const std::int16_t* curve = nullptr;
    float gainFactor = 1.0f;     // K: saturated at 1022 K (RF: +-511 K), stored as 3 K
};

// Scans the window and fills the crossing, first peak and maximum of the
// result (positions and amplitudes; -1 where there is none). Sets active.
void ScanGate(const GateScan& scan, GateResult& result);

// Which point of a gate a MeasMode (0 ... 3) and MeasValue entry (0 ... 24)
// select for the marker.
enum class SelectedPoint { None, Crossing, Maximum, FirstPeak };
SelectedPoint SelectPoint(int gate, int measMode, int measValue);

// Copies the selected point of the result into its selected fields.
void ApplySelectedPoint(GateResult& result, SelectedPoint point);

// Index of the first sample of an interface echo at or beyond the level
// (RF levels below 511 look downwards), or 0 when none reaches it.
int FirstCrossing(const std::int16_t* samples, int count, bool rf, int level);

} // namespace ascan
