#pragma once

#include "setup/RayPoint.h"

#include <cstdint>
#include <vector>

// One boundary of a part profile.
struct PartProfileSegment
{
    enum Kind : std::int16_t { Segment = 0, Line = 1, Arc = 2, Circle = 3 };

    std::int16_t kind = Segment;
    std::int32_t id = 0;
    std::int32_t excluded = 0;
    std::int32_t boundedFirst = 0;
    std::int32_t boundedSecond = 0;
    RayPoint first;
    RayPoint second;
    // Arcs and circles; no part of the program creates them, and the tracer
    // leaves them out.
    RayPoint centre;
    double radius = 0.0;
    double startAngle = 0.0;
    double endAngle = 0.0;
    std::int32_t longArc = 0;
};

// The boundaries of the inspected part in the plane of the probe, as straight
// segments and lines, with the ray tracer that follows a ray through them.
class CPartProfile
{
public:
    explicit CPartProfile(int capacity = 20);

    void AddSegment(const RayPoint& first, const RayPoint& second, bool bounded, int id);
    void AddSurfaceLine(float x1, float z1, float x2, float z2);
    void Reserve(int n);
    void Copy(const CPartProfile& other);
    void Clear();
    // Empties the profile for a rebuild, keeping the room.
    void SetCount(int n);

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }
    const PartProfileSegment* GetSegment(int i) const;
    PartProfileSegment* GetSegment(int i);
    int GetLastHitSegment() const { return m_lastHit; }
    int GetLastBounce() const { return m_lastBounce; }

    // Follows the ray from start at angle direction (radians) to the nearest
    // boundary; answers its id and reflects direction there, or -1 with hit
    // (0, 0) when the ray meets nothing.
    int TraceRay(int bounce, const RayPoint& start, double& direction, RayPoint& hit);

    // Id of the straight boundary nearest to point (x, z), or -1; writes the
    // nearest point on it and the distance. In horizontal mode the distance
    // is measured along x at the point's depth.
    int NearestSegment(const RayPoint& point, float third, RayPoint& nearest, float& distance,
                       bool horizontal, float width, int idFilter) const;

private:
    std::vector<PartProfileSegment> m_segments;   // size() == capacity
    std::int16_t m_count = 0;
    std::int16_t m_capacity = 0;
    std::int32_t m_lastHit = -1;
    std::int32_t m_lastBounce = -1;
};
