#pragma once

#include <cstdint>

// The markers of the C-scan display filter without their window: the
// amplitude marker (threshold colour index 0..253) and the two distance
// markers, in bar-bitmap x; the bands a drag may move them in.
namespace palette::filter {

inline constexpr int BarLeft = 20;
inline constexpr int BarRight = 536;

int16_t AmpX(int threshold);                 // 2 t + 25
int ThresholdFromX(int x);                   // 0..253
// A distance range that is empty or reversed has no distance markers:
// HasDistanceScale is false and the positions sit at the bar's left.
bool HasDistanceScale(float rangeMin, float rangeMax);
int16_t DistanceX(float distance, float rangeMin, float rangeMax);
float DistanceFromX(int x, float rangeMin, float rangeMax);

// Marker x a drag may reach (inclusive), from the confinement rectangles.
struct Band { int lo, hi; };
Band AmpBand();
Band MinBand(int xMaxMarker);
Band MaxBand(int xMin);
inline int Clamp(int x, Band b) { return x < b.lo ? b.lo : (x > b.hi ? b.hi : x); }

} // namespace palette::filter
