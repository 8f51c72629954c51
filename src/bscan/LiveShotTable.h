#pragma once

// The shot table of the live KRT B-scan: one shot per aperture position of
// the scan cycle (two per position with half steps), each with its gain
// (the saved gain plus the shot's gain correction), its elements, its range
// and display delay. The page sends the table to the instrument afterwards.

#include "bscan/LiveBScanRules.h"
#include "bscan/ShotAlignment.h"

#include <QString>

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

// The aligned shot table: numbers from ComputeAlignedShotNumbers with M
// image shots (the table must hold M x k shots). Each image shot gets its
// k - 1 sub-shots over the alignment window from the record's window delay
// on, then the shot itself from the window's end. The pulser/receiver's
// record is emptied and its window set. Returns false like FillLiveShots.
bool FillAlignedShots(CInstrumentSetup& setup, int imageShots, const AlignedShotNumbers& numbers, float savedGain,
                      bool computeRays);

// Writes each shot's gain into its record, without touching anything else.
// With k > 1 (aligned table of M image shots) each image shot's sub-shots
// get its gain before the image shot does.
void ApplyLiveShotGains(CInstrumentSetup& setup, float savedGain, int imageShots = 0, int k = 1);

// The skips a live page starts with. A page that makes its setup from the
// settings (the file page's, before the file is read) takes one leg at zero
// incidence: both skips 0.5, not applied. A setup handed on to the page (the
// one coming back from the C-scan page, or a stored scan's) keeps its own:
// its law, rays, range and delay stay those it was shown and recorded with.
// True when a skip was changed.
bool SetStartSkips(CInstrumentSetup& setup, bool madeFromSettings);
// Whether the page builds its table of imageShots shots on the rays the
// setup holds (not computed from its law): so does a setup handed on with a
// ray for every shot (a file's rays, a sector's fan among them). A setup
// made from the settings gets its rays computed.
bool KeepsItsRays(const CInstrumentSetup& setup, int imageShots, bool madeFromSettings);

// The page's five parameters as kept under keyPath + "\BScan": Gain's step
// (its value stays savedGain), gate A's switch, start and width (unless the
// setup's region-of-interest flag is set) and gate A's threshold, rounded
// to a whole number. False when that key does not open (nothing read).
bool LoadPageParams(CInstrumentSetup& setup, const QString& keyPath, float savedGain);

} // namespace bscan
