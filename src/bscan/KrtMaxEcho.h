#pragma once

#include "bscan/KrtGeometry.h"

#include <functional>

class CInstrumentSetup;

namespace bscan {

class KrtShotBuffers;

// The max-echo rule: among the shots with a valid ray, the one whose gate-A
// sound path s is the shortest with 0 <= s < limit; on equal paths the
// earlier shot. -1 when no shot qualifies.
int SelectMaxEchoShot(int shotCount, const RayLookup& rays, float limit,
                      const std::function<float(int shot)>& soundPathOf);

// Makes shot s current in the setup's focal law the way a selected shot is
// applied: start elements b + s (b = KrtCycleStart, or 1 without KRT cycle
// parameters), or with the half-step shot table s / 2 + b and, for odd s,
// one more for reception. apply recomputes the law.
void ApplyShotStartElements(CInstrumentSetup& setup, int shot, bool apply);

// Max echo on a setup: for every shot with a valid ray, makes it current
// (ray store, shot table, Range from its ray unless in region-of-interest
// mode, start elements), evaluates the gates on its samples and reads s(A);
// the limit is the end of gate A. The gate A parameters' controls are
// detached meanwhile so that none repaints per shot. Returns the shot to
// select, or -1.
int SelectMaxEchoShot(CInstrumentSetup& setup, const KrtShotBuffers& shots, int shotCount);

} // namespace bscan
