#pragma once

// The shot table of the live KRT B-scan: one shot per aperture position of
// the scan cycle (two per position with half steps), each with its gain
// (the saved gain plus the shot's gain correction), its elements, its range
// and display delay. The page sends the table to the instrument afterwards.

#include "bscan/LiveBScanRules.h"

class CInstrumentSetup;

namespace bscan {

// The shot count's inputs as the setup holds them.
ShotTableShape ShotTableShapeOf(CInstrumentSetup& setup);

// The gain shot i is sent with.
float LiveShotGainOf(const CInstrumentSetup& setup, int shot, float savedGain);

// Fills the setup's shots 0..count-1 (the shot table and, with computeRays,
// the ray store must already hold count entries). computeRays: the rays
// are computed (at start); without it the rays already held are used (they
// came with a file). With the setup's region-of-interest flag every shot
// covers gate A only. Returns false when the setup has no focal law, no
// pulser/receiver or no shot table.
bool FillLiveShots(CInstrumentSetup& setup, int count, float savedGain, bool computeRays);

// Writes each shot's gain into its record, without touching anything else.
void ApplyLiveShotGains(CInstrumentSetup& setup, float savedGain);

} // namespace bscan
