/*
 * Keeps the outline of a part as straight boundaries in an x-z plane and answers two questions:
 * where a ray strikes next and how it leaves, and which boundary lies nearest to a point. TraceRay
 * keeps the closest crossing and turns the direction with reflect; a caller follows a path by
 * passing hit and direction back in with bounce raised by one. The last hit and bounce are
 * remembered between calls for this purpose, and NearestSegment leaves them alone.
 */
#include "setup/CPartProfile.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The angle constants the tracer has always used.
constexpr double Pi = 3.1415925;
constexpr double HalfPi = 1.5707963;
constexpr double TwoPi = 6.283185;

constexpr double ParallelTolerance = 0.0001;
constexpr double BoxTolerance = 0.001;
constexpr double Acceptance = 0.0005;
constexpr double AcceptanceAfterBounce = 0.05;
constexpr int MaxCapacity = std::numeric_limits<std::int16_t>::max();

struct Point2
{
    double x;
    double z;
};

// The box of a level or upright line has no height or width, so without the tolerance a crossing
// computed with a little rounding would fall outside it.
bool withinBox(const Point2& p, double xa, double za, double xb, double zb)
{
    return p.x >= std::min(xa, xb) - BoxTolerance && p.x <= std::max(xa, xb) + BoxTolerance
        && p.z >= std::min(za, zb) - BoxTolerance && p.z <= std::max(za, zb) + BoxTolerance;
}

// True when p lies beyond end point (xe, ze) on the side away from the
// other end (xo, zo).
bool beyondEnd(const Point2& p, double xe, double ze, double xo, double zo)
{
    if (xo > xe && p.x < xe - BoxTolerance)
        return true;
    if (xo < xe && p.x > xe + BoxTolerance)
        return true;
    if (zo > ze && p.z < ze - BoxTolerance)
        return true;
    if (zo < ze && p.z > ze + BoxTolerance)
        return true;
    return false;
}

// Intersection of the ray (xa, za)-(xb, zb) with a straight boundary.
bool intersect(const PartProfileSegment& s, double xa, double za, double xb, double zb, Point2& out)
{
    const double x1 = s.first.x;
    const double z1 = s.first.z;
    const double x2 = s.second.x;
    const double z2 = s.second.z;
    // An upright line has no finite slope, so an upright boundary and an upright ray each take
    // their own branch; two of them are parallel and never cross.
    const bool rayVertical = std::fabs(xb - xa) < ParallelTolerance;
    Point2 p{};
    if (std::fabs(x2 - x1) < ParallelTolerance) {
        if (rayVertical)
            return false;
        const double r = (zb - za) / (xb - xa);
        p.x = x1;
        p.z = za + r * (p.x - xa);
    } else {
        const double t = (z2 - z1) / (x2 - x1);
        if (rayVertical) {
            p.x = xa;
        } else {
            const double r = (zb - za) / (xb - xa);
            if (std::fabs(t - r) < ParallelTolerance)
                return false;
            // Both lines written as z = slope * x + offset and solved for x. A level boundary at z
            // = 10 (t = 0) and a ray from (0, 0) with r = 1 give -(10 / -1) = 10.
            p.x = -((z1 - t * x1 - za + r * xa) / (t - r));
        }
        p.z = t * (p.x - x1) + z1;
    }
    // The lines are endless up to here; this keeps only the stretch between the ray's start and
    // its far end, which drops crossings behind the start.
    if (!withinBox(p, xa, za, xb, zb))
        return false;
    // With one end bounded the boundary runs on past the other, and with neither bounded every
    // crossing on the ray counts.
    if (s.boundedFirst && s.boundedSecond) {
        if (!withinBox(p, x1, z1, x2, z2))
            return false;
    } else if (s.boundedFirst) {
        if (beyondEnd(p, x1, z1, x2, z2))
            return false;
    } else if (s.boundedSecond) {
        if (beyondEnd(p, x2, z2, x1, z1))
            return false;
    }
    out = p;
    return true;
}

// Mirrors the direction f at the boundary's normal e, in radians. For a level boundary e is 90
// degrees, so a ray at 45 degrees leaves at 2 * 90 - 45 - 180 = -45 degrees. The result is not
// brought back into one turn, which the loops on f make up for at the next bounce.
double reflect(const PartProfileSegment& s, double f)
{
    const double x1 = s.first.x;
    const double z1 = s.first.z;
    const double x2 = s.second.x;
    const double z2 = s.second.z;
    double e;
    if (std::fabs(z1 - z2) <= BoxTolerance)
        e = HalfPi;
    else if (std::fabs(x1 - x2) <= BoxTolerance)
        e = 0.0;
    else
        e = std::atan2(z1 - z2, x1 - x2) - HalfPi;
    if (e < 0.0)
        e += TwoPi;
    while (f < 0.0)
        f += TwoPi;
    while (f >= TwoPi)
        f -= TwoPi;
    double d = std::fabs(e - f);
    if (d > Pi)
        d = TwoPi - d;
    // A normal has two senses; the one within a quarter turn of the ray is taken, so the outcome
    // does not depend on the order of the boundary's end points.
    if (d > HalfPi) {
        e += Pi;
        if (e > TwoPi)
            e -= TwoPi;
    }
    return 2.0 * e - f - Pi;
}

bool isStraight(const PartProfileSegment& s)
{
    return s.kind == PartProfileSegment::Segment || s.kind == PartProfileSegment::Line;
}

} // namespace

CPartProfile::CPartProfile(int capacity)
{
    Reserve(capacity);
}

void CPartProfile::Reserve(int n)
{
    // Count and capacity are 16-bit, so the room stops at 32767. Growing may move the boundaries,
    // which makes pointers from GetSegment invalid.
    n = std::min(n, MaxCapacity);
    if (m_capacity >= n)
        return;
    m_segments.resize(static_cast<std::size_t>(n));
    m_capacity = static_cast<std::int16_t>(n);
}

void CPartProfile::AddSegment(const RayPoint& first, const RayPoint& second, bool bounded, int id)
{
    // The room doubles, and the lower limit of 1 gets a cleared profile with capacity 0 growing
    // again.
    if (m_count >= m_capacity)
        Reserve(std::max(2 * static_cast<int>(m_capacity), 1));
    if (m_count >= m_capacity)
        return;   // the profile is full
    PartProfileSegment& s = m_segments[static_cast<std::size_t>(m_count)];
    // After SetCount a slot can still hold an earlier boundary, whose excluded flag would
    // otherwise carry over.
    s = PartProfileSegment{};
    s.kind = PartProfileSegment::Segment;
    s.first = first;
    s.second = second;
    s.boundedFirst = bounded ? 1 : 0;
    s.boundedSecond = bounded ? 1 : 0;
    s.id = id;
    ++m_count;
}

void CPartProfile::AddSurfaceLine(float x1, float z1, float x2, float z2)
{
    if (m_count >= m_capacity)
        Reserve(std::max(2 * static_cast<int>(m_capacity), 1));
    if (m_count >= m_capacity)
        return;
    PartProfileSegment& s = m_segments[static_cast<std::size_t>(m_count)];
    // The fresh record leaves both ends unbounded and the id at 0, so the line runs on past both
    // points and TraceRay answers 0 for it.
    s = PartProfileSegment{};
    s.kind = PartProfileSegment::Line;
    s.first.x = x1;
    s.first.z = z1;
    s.second.x = x2;
    s.second.z = z2;
    ++m_count;
}

void CPartProfile::Copy(const CPartProfile& other)
{
    if (&other == this)
        return;
    m_segments = other.m_segments;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
}

void CPartProfile::Clear()
{
    m_segments.clear();
    m_segments.shrink_to_fit();
    m_count = 0;
    m_capacity = 0;
}

void CPartProfile::SetCount(int n)
{
    // The count can only shrink: with 5 boundaries, 0 empties the profile and 9 leaves 5.
    m_count = static_cast<std::int16_t>(std::clamp(n, 0, static_cast<int>(m_count)));
}

const PartProfileSegment* CPartProfile::GetSegment(int i) const
{
    return i >= 0 && i < m_count ? &m_segments[static_cast<std::size_t>(i)] : nullptr;
}

PartProfileSegment* CPartProfile::GetSegment(int i)
{
    return i >= 0 && i < m_count ? &m_segments[static_cast<std::size_t>(i)] : nullptr;
}

int CPartProfile::TraceRay(int bounce, const RayPoint& start, double& direction, RayPoint& hit)
{
    const double xa = start.x;
    const double za = start.z;
    // The ray is a stretch of 10000 units; a boundary farther away counts as not met.
    const double xb = xa + 10000.0 * std::cos(direction);
    const double zb = za + 10000.0 * std::sin(direction);
    const bool nextBounce = bounce == m_lastBounce + 1;

    int best = -1;
    double bestDistance2 = 0.0;
    Point2 bestPoint{};
    for (int i = 0; i < m_count; ++i) {
        const PartProfileSegment& s = m_segments[static_cast<std::size_t>(i)];
        if (s.excluded || !isStraight(s))
            continue;
        // A bounce starts on the boundary just hit, but hit was rounded to float, so that boundary
        // may be crossed again a tiny way off. It needs more than 0.05 of distance there, the
        // others 0.0005.
        const double acceptance = (nextBounce && i == m_lastHit) ? AcceptanceAfterBounce : Acceptance;
        Point2 p{};
        if (!intersect(s, xa, za, xb, zb, p))
            continue;
        const double d2 = (p.x - xa) * (p.x - xa) + (p.z - za) * (p.z - za);
        if (d2 <= acceptance * acceptance)
            continue;
        if (best < 0 || d2 < bestDistance2) {
            best = i;
            bestDistance2 = d2;
            bestPoint = p;
        }
    }
    m_lastHit = best;
    m_lastBounce = bounce;
    if (best < 0) {
        hit.x = 0.0f;
        hit.z = 0.0f;
        return -1;
    }
    const PartProfileSegment& s = m_segments[static_cast<std::size_t>(best)];
    hit.x = static_cast<float>(bestPoint.x);
    hit.z = static_cast<float>(bestPoint.z);
    direction = reflect(s, direction);
    return s.id;
}

int CPartProfile::NearestSegment(const RayPoint& point, float third, RayPoint& nearest, float& distance,
                                 bool horizontal, float width, int idFilter) const
{
    const double x = point.x;
    const double z = point.z;
    double best = std::max(std::sqrt(x * x + z * z), 99999.0);
    int found = -1;
    double foundXs = 0.0;
    for (int i = 0; i < m_count; ++i) {
        const PartProfileSegment& s = m_segments[static_cast<std::size_t>(i)];
        if (s.excluded || !isStraight(s))
            continue;
        // The filter compares the last decimal digit of the id, so 3 lets 13 and 23 through; -1
        // turns it off.
        if (idFilter != -1 && s.id % 10 != idFilter)
            continue;
        const double x1 = s.first.x;
        const double z1 = s.first.z;
        const double x2 = s.second.x;
        const double z2 = s.second.z;
        double u;
        double xs = x1;
        bool qualifies = true;
        if (std::fabs(x2 - x1) < 0.01) {
            u = std::fabs(x - x1);
            qualifies = x >= x1 || i == 0;
        } else if (horizontal) {
            const double slope = (z2 - z1) / (x2 - x1);
            // A boundary level with the point's depth has no crossing there.
            if (std::fabs(slope) < 1e-9)
                continue;
            xs = x1 + (z - z1) / slope;
            u = std::fabs(xs - x);
            // In horizontal mode a boundary has to lie at or left of the point; the first boundary
            // is exempt, as is a sloping one within half the width.
            qualifies = x >= xs || i == 0 || width * 0.5 >= u;
        } else {
            const double dx = x2 - x1;
            const double dz = z2 - z1;
            u = std::fabs(dz * (x - x1) - dx * (z - z1)) / std::sqrt(dx * dx + dz * dz);
        }
        // A distance below 0.001 counts as touching and is accepted even when best is already 0,
        // so of several touched boundaries the last one wins.
        if ((u < best || u < 0.001) && (!horizontal || qualifies)) {
            best = u < 0.001 ? 0.0 : u;
            found = i;
            foundXs = xs;
        }
    }
    if (found < 0) {
        nearest.x = point.x;
        nearest.z = point.z;
        nearest.y = third;
        distance = static_cast<float>(best);
        return -1;
    }
    const PartProfileSegment& s = m_segments[static_cast<std::size_t>(found)];
    distance = static_cast<float>(best);
    nearest.y = third;
    if (horizontal) {
        nearest.x = static_cast<float>(foundXs);
        nearest.z = point.z;
    } else {
        // Foot of the perpendicular, found by projecting onto the boundary's
        // direction (the signed projection also finds a foot that lies
        // behind the first point).
        const double a = std::atan2(static_cast<double>(s.second.z) - s.first.z,
                                    static_cast<double>(s.second.x) - s.first.x);
        const double d = (x - s.first.x) * std::cos(a) + (z - s.first.z) * std::sin(a);
        nearest.x = static_cast<float>(s.first.x + d * std::cos(a));
        nearest.z = static_cast<float>(s.first.z + d * std::sin(a));
    }
    return s.id;
}
