#pragma once

#include "setup/RayPoint.h"

#include <array>
#include <cstdint>
#include <vector>

// The ray of one shot: its polyline through delay line and part, with an
// optional stored A-scan and depth gain curve (400 points each) that the
// KRT B-scan page keeps with it.
struct RayRecord
{
    static constexpr int CurvePoints = 400;

    std::vector<RayPoint> points;       // a ray without points is invalid
    float length = 0.0f;                // millimetres
    std::vector<float> segmentLengths;  // empty (none) or one per point
    std::array<float, 5> values{};      // kept for the KRT B-scan page
    std::int32_t invalid = 0;
    std::vector<std::int16_t> ascan;    // empty (none) or CurvePoints
    std::vector<float> gainCurve;       // empty (none) or CurvePoints

    int PointCount() const { return static_cast<int>(points.size()); }
    bool HasAScan() const { return ascan.size() == CurvePoints; }
    bool HasGainCurve() const { return gainCurve.size() == CurvePoints; }
};
