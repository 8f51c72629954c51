#pragma once

// The beam angle of one shot of a KRT setup, as the read-out and the
// reports show it: the angle in the part of the shot's own ray, so that on
// a setup whose shots lean differently (a sector) each shot reads its own.
// A ray without a leg in the part gives the focal law's angle (the mean of
// emission and reception in pitch-catch).

class CInstrumentSetup;
struct RayRecord;

namespace bscan {

// Degrees from the normal, positive towards smaller x (higher element
// numbers), rounded to the hundredth the focal law keeps; false when the
// ray has no leg in the part.
bool RayAngleInPart(const RayRecord& ray, float& degrees);

// The angle of shot `shot` (0 without a focal law).
float ShotAngle(const CInstrumentSetup& setup, int shot);

} // namespace bscan
