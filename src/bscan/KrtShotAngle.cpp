#include "bscan/KrtShotAngle.h"

#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CRaysManager.h"
#include "setup/RayRecord.h"

#include <cmath>

namespace bscan {

bool RayAngleInPart(const RayRecord& ray, float& degrees)
{
    // Point 1 is where the ray enters the part, point 2 the end of its
    // first leg in it; the ray runs down at the angle a from the normal,
    // along (-sin a, -cos a).
    if (ray.invalid || ray.points.size() < 3)
        return false;
    const double dx = double(ray.points[2].x) - ray.points[1].x;
    const double dz = double(ray.points[2].z) - ray.points[1].z;
    if (!(dz < 0.0))
        return false;
    const double a = std::atan2(-dx, -dz) * 180.0 / 3.14159265358979323846;
    // To the hundredth, and no "-0.0" for a straight beam.
    degrees = float(std::round(a * 100.0) / 100.0) + 0.0f;
    return std::isfinite(degrees);
}

float ShotAngle(const CInstrumentSetup& setup, int shot)
{
    if (const CRaysManager* rays = setup.GetRays()) {
        float degrees = 0.0f;
        if (const RayRecord* ray = rays->GetRay(shot); ray && RayAngleInPart(*ray, degrees))
            return degrees;
    }
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(setup.GetFocalLaw());
    if (!law)
        return 0.0f;
    if (law->GetPulserMode())
        return (law->GetEmitIncidence() + law->GetRcvIncidence()) / 2.0f;
    return law->GetEmitIncidence();
}

} // namespace bscan
