/*
 * Keeps a vector of rays and carries it to and from a binary stream. Store and Load walk the same
 * field order with the same presence flags, so a change to one needs the matching change in the
 * other. Load builds its rays in a local vector and moves them in at the very end, so a damaged
 * section leaves the held rays as they were. Whatever replaces the vector also passes the current
 * index through SetCurrentRay again, which keeps it inside the new count.
 */
#include "setup/CRaysManager.h"

#include "common/Units.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "setup/CInstrumentSetup.h"

#include <algorithm>

namespace {

// Takes 0 or 1 only. Another value, say 2, sets the reader's error and returns false, so Load
// skips the optional block and rejects the section at a later check.
bool readFlag(platform::BinaryReader& r)
{
    const std::int32_t flag = r.i32();
    if (r.ok() && flag != 0 && flag != 1)
        r.setError();
    return flag == 1;
}

} // namespace

CRaysManager::CRaysManager(CInstrumentSetup* setup)
    : CParamCollection(setup)
{
    SetRayCount(1);
}

CRaysManager::~CRaysManager() = default;

void CRaysManager::SetRayCount(int n)
{
    n = std::clamp(n, 0, MaxRays);
    // Clearing first makes all n rays fresh; resize alone would keep the old contents of those
    // that remain.
    m_rays.clear();
    m_rays.resize(static_cast<std::size_t>(n));
    SetCurrentRay(m_currentRay);
}

void CRaysManager::SetCurrentRay(int n)
{
    // The inner max keeps the upper bound at 0 for an empty store, since clamp needs a low bound
    // not above the high one. Index 0 then names no ray and GetRay returns null.
    m_currentRay = static_cast<std::int16_t>(std::clamp(n, 0, std::max(0, GetRayCount() - 1)));
}

RayRecord* CRaysManager::GetRay(int i)
{
    return i >= 0 && i < GetRayCount() ? &m_rays[static_cast<std::size_t>(i)] : nullptr;
}

const RayRecord* CRaysManager::GetRay(int i) const
{
    return i >= 0 && i < GetRayCount() ? &m_rays[static_cast<std::size_t>(i)] : nullptr;
}

float CRaysManager::GetRayLength(int i) const
{
    const RayRecord* ray = GetRay(i);
    if (!ray)
        return 0.0f;
    const bool inch = GetSetup() && GetSetup()->IsInch();
    return units::FromMm(ray->length, inch);
}

const std::int16_t* CRaysManager::GetRayAScan(int i) const
{
    const RayRecord* ray = GetRay(i);
    // Points into the ray's own storage, so it must not be kept across SetRayCount or Load.
    return ray && ray->HasAScan() ? ray->ascan.data() : nullptr;
}

void CRaysManager::Store(int withSteps, platform::BinaryWriter& w)
{
    (void)withSteps;   // no parameters
    w.i16(static_cast<std::int16_t>(m_rays.size()));
    for (const RayRecord& ray : m_rays) {
        const std::int32_t n = ray.PointCount();
        w.i32(n);
        // A ray without points ends with its count; its length and curves are not written, and
        // Load marks it invalid.
        if (n < 1)
            continue;
        for (const RayPoint& p : ray.points) {
            w.f32(p.x);
            w.f32(p.z);
            w.f32(p.y);
        }
        w.f32(ray.length);
        const bool segments = !ray.segmentLengths.empty();
        w.i32(segments ? 1 : 0);
        if (segments) {
            // Writes exactly n values because Load reads n: with 5 points and 4 stored lengths the
            // fifth goes out as 0.
            for (std::int32_t i = 0; i < n; ++i)
                w.f32(i < static_cast<std::int32_t>(ray.segmentLengths.size()) ? ray.segmentLengths[static_cast<std::size_t>(i)] : 0.0f);
        }
        w.i32(ray.HasAScan() ? 1 : 0);
        if (ray.HasAScan()) {
            for (std::int16_t s : ray.ascan)
                w.i16(s);
        }
        w.i32(ray.HasGainCurve() ? 1 : 0);
        if (ray.HasGainCurve()) {
            for (float f : ray.gainCurve)
                w.f32(f);
        }
        for (float v : ray.values)
            w.f32(v);
        w.i32(ray.invalid);
    }
}

bool CRaysManager::Load(platform::BinaryReader& r, int version)
{
    (void)version;   // one layout so far
    // Every ray takes at least its 4-byte point count.
    const qint64 count = r.readCount<std::int16_t>(MaxRays, 4);
    if (count < 0)
        return false;
    std::vector<RayRecord> rays(static_cast<std::size_t>(count));
    for (RayRecord& ray : rays) {
        const std::int32_t n = r.i32();
        if (!r.ok())
            return false;
        if (n < 1) {   // stored without points: nothing further
            ray.invalid = 1;
            continue;
        }
        if (!r.checkCount(n, 12, MaxRayPoints))
            return false;
        ray.points.resize(static_cast<std::size_t>(n));
        for (RayPoint& p : ray.points) {
            p.x = r.f32();
            p.z = r.f32();
            p.y = r.f32();
        }
        ray.length = r.f32();
        if (readFlag(r)) {
            if (!r.checkCount(n, 4, MaxRayPoints))
                return false;
            ray.segmentLengths.resize(static_cast<std::size_t>(n));
            for (float& s : ray.segmentLengths)
                s = r.f32();
        }
        if (readFlag(r)) {
            if (!r.checkCount(RayRecord::CurvePoints, 2, RayRecord::CurvePoints))
                return false;
            ray.ascan.resize(RayRecord::CurvePoints);
            for (std::int16_t& s : ray.ascan)
                s = r.i16();
        }
        if (readFlag(r)) {
            if (!r.checkCount(RayRecord::CurvePoints, 4, RayRecord::CurvePoints))
                return false;
            ray.gainCurve.resize(RayRecord::CurvePoints);
            for (float& f : ray.gainCurve)
                f = r.f32();
        }
        for (float& v : ray.values)
            v = r.f32();
        ray.invalid = r.i32();
        if (!r.ok())
            return false;
    }
    m_rays = std::move(rays);
    SetCurrentRay(m_currentRay);
    return true;
}
