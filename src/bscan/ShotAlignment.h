#pragma once

// Shot alignment on the interface echo: every image shot of the live KRT
// B-scan is preceded in the shot table by short sub-shots that record the
// window in which the interface echo is expected. Each frame, the window is
// searched for the echo's first crossing and the shot is taken from there,
// so the picture stays put when the water gap or delay line changes.
//
// Shot table order: the M image shots first, then k - 1 sub-shots per image
// shot; sub-shot j of image shot i is shot M + i(k - 1) + j.

#include "setup/AlignedShotRecord.h"

#include <cstdint>
#include <functional>
#include <vector>

class CInstrumentSetup;

namespace bscan {

// Largest window and largest sub-shot, in samples.
inline constexpr int MaxAlignmentWindow = 1200;
inline constexpr int MaxSubShotSamples = 400;

// The numbers the aligned shot table is built from.
struct AlignedShotNumbers
{
    bool ok = false;      // false: thickness or velocity unusable, or too many shots
    float v = 0.0f;       // millimetres per microsecond of round trip
    int s = 0;            // samples across the thickness (at most 400)
    int window = 0;       // W, even, 0 ... 1200
    int k = 1;            // shots per image shot, the image shot included
    std::vector<int> pieces;   // the k - 1 sub-shots' sample counts
};

// usVelocity in m/s, thickness (the range) and ieWidth in the setup's unit;
// imageShots M: the table must hold M x k shots.
AlignedShotNumbers ComputeAlignedShotNumbers(double usVelocity, double thickness, double ieWidth, int imageShots);

// The window cut into k - 1 pieces of at most 400 samples; a piece that
// would use up the window before the last sub-shot leaves it 2 samples.
std::vector<int> AlignedSubShotPieces(int window, int k);

// Index in the shot table of sub-shot j of image shot i.
constexpr int AlignedSubShotIndex(int imageShots, int k, int i, int j)
{
    return imageShots + i * (k - 1) + j;
}

// The order gains are written in with an aligned table: each image shot's
// sub-shots, then the image shot.
std::vector<int> AlignedGainOrder(int imageShots, int k);

// Sizes the record for M image shots with the lengths of the setup's first
// M shots: start indices and samples zeroed.
void AllocateAlignedShots(const CInstrumentSetup& setup, AlignedShotRecord& record, int imageShots);

// The record's shot lengths are the table's first count shots'.
bool AlignedRecordFitsTable(const CInstrumentSetup& setup, const AlignedShotRecord& record, int imageShots);

// First sample of a window at or above the interface-echo threshold, 0 when
// none is.
using CrossingFinder = std::function<int(const std::int16_t* samples, int count)>;

// Fills the record from one frame: per image shot i the window (W samples
// from the offset of its first sub-shot) is searched and the shot's length
// copied from the crossing on (window and shot read as one run). offsets:
// the shot table's data offsets, shotCount entries. Returns false, and
// leaves the record, when the record does not match the table or any read
// would leave the frame.
bool AlignShots(const std::int16_t* frame, std::int64_t frameSamples, const std::int32_t* offsets, int shotCount,
                int window, int k, AlignedShotRecord& record, const CrossingFinder& findCrossing);

// The same with the setup's shot table, its alignment window and its
// interface-echo threshold.
bool AlignShotsOnThreshold(const std::int16_t* frame, std::int64_t frameSamples, CInstrumentSetup& setup,
                           AlignedShotRecord& record, int k);

} // namespace bscan
