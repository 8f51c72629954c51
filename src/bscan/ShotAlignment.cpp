/*
 * Turns each frame's raw samples into shots that start at the interface echo. The numbers are
 * worked out first (sample counts, window, shots per image shot), then the record is sized from
 * the setup's shot table, and after that each frame is copied into it. AlignShots depends on the
 * table order given by AlignedSubShotIndex and on a record sized beforehand. AlignShotsOnThreshold
 * only gathers the table, window and crossing search from the setup and passes them on.
 */
#include "bscan/ShotAlignment.h"

#include "common/RoundHalfAway.h"
#include "measure/CBaseMeasure.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bscan {

// With 3000 m/s, thickness 3 and width 4: v is 1.5, s is 200, the window is floor(4 / 3 x 200) =
// 266, k is 2 + 1 = 3 and the pieces are 264 and 2. A width of 0 gives k = 1 and no pieces, still
// with ok set.
AlignedShotNumbers ComputeAlignedShotNumbers(double usVelocity, double thickness, double ieWidth, int imageShots)
{
    AlignedShotNumbers n;
    // Without a thickness or a velocity there is nothing to divide by: the
    // caller builds the plain table.
    if (!(usVelocity > 0.0) || !(thickness > 0.0) || !std::isfinite(usVelocity) || !std::isfinite(thickness)
        || !std::isfinite(ieWidth))
        return n;
    const double w = std::max(0.0, ieWidth);
    n.v = float(usVelocity / 2000.0);
    n.s = std::min(MaxSubShotSamples, RoundHalfAway(thickness / n.v * 100.0));
    const double windowReal = std::floor(w / thickness * n.s);
    int window = windowReal > MaxAlignmentWindow ? MaxAlignmentWindow + 1 : int(windowReal);
    if (window % 2 != 0)
        ++window;
    n.window = std::clamp(window, 0, MaxAlignmentWindow);
    const double k = std::ceil(w / thickness) + 1.0;
    // Also tested as doubles before k is converted. On this return ok stays false, although v, s
    // and window are already filled in.
    if (k > double(CShotsManager::MaxShots) || double(std::max(imageShots, 1)) * k > double(CShotsManager::MaxShots))
        return n;
    n.k = int(k);
    n.pieces = AlignedSubShotPieces(n.window, n.k);
    n.ok = true;
    return n;
}

// A window of 800 with k = 3 gives 400 and 400; a window of 400 gives 398 and 2, so the last
// sub-shot still has samples. An odd remainder is rounded up to an even piece.
std::vector<int> AlignedSubShotPieces(int window, int k)
{
    std::vector<int> pieces;
    if (k < 2)
        return pieces;
    pieces.reserve(std::size_t(k - 1));
    int rem = std::max(0, window);
    for (int j = 0; j <= k - 2; ++j) {
        int p = std::min(rem, MaxSubShotSamples);
        if (p % 2 != 0)
            ++p;
        if (rem - p == 0 && j + 1 < k - 1)
            p -= 2;
        // A window used up before the last sub-shot leaves empty pieces,
        // never negative ones.
        p = std::clamp(p, 0, MaxSubShotSamples);
        rem = std::max(0, rem - p);
        pieces.push_back(p);
    }
    return pieces;
}

// For 2 image shots and k = 3 the order is 2, 3, 0, 4, 5, 1.
std::vector<int> AlignedGainOrder(int imageShots, int k)
{
    std::vector<int> order;
    if (imageShots <= 0 || k < 1)
        return order;
    order.reserve(std::size_t(imageShots) * std::size_t(k));
    for (int i = 0; i < imageShots; ++i) {
        for (int j = 0; j + 1 < k; ++j)
            order.push_back(AlignedSubShotIndex(imageShots, k, i, j));
        order.push_back(i);
    }
    return order;
}

void AllocateAlignedShots(const CInstrumentSetup& setup, AlignedShotRecord& record, int imageShots)
{
    const CShotsManager* shots = setup.GetShots();
    // Without a shot table m is 0, so the loop below never touches the null pointer.
    const int m = std::clamp(imageShots, 0, shots ? shots->GetShotCount() : 0);
    record.count = std::int16_t(m);
    record.startIndices.assign(std::size_t(m), 0);
    record.lengths.assign(std::size_t(m), 0);
    std::int64_t total = 0;
    for (int i = 0; i < m; ++i) {
        // Lengths are stored in 16 bits and cut at 32767. AlignedRecordFitsTable compares with the
        // uncut length, so a longer shot makes the record not fit.
        const int len = std::min(shots->GetShotLength(i), int(std::numeric_limits<std::int16_t>::max()));
        record.lengths[std::size_t(i)] = std::int16_t(len);
        total += len;
    }
    total = std::min<std::int64_t>(total, std::numeric_limits<std::int32_t>::max());
    record.total = std::int32_t(total);
    record.samples.assign(std::size_t(total), 0);
}

bool AlignedRecordFitsTable(const CInstrumentSetup& setup, const AlignedShotRecord& record, int imageShots)
{
    const CShotsManager* shots = setup.GetShots();
    if (!shots || record.count != imageShots || imageShots > shots->GetShotCount()
        || record.startIndices.size() != std::size_t(imageShots) || record.lengths.size() != std::size_t(imageShots))
        return false;
    std::int64_t total = 0;
    for (int i = 0; i < imageShots; ++i) {
        if (record.lengths[std::size_t(i)] != shots->GetShotLength(i))
            return false;
        total += record.lengths[std::size_t(i)];
    }
    return total == record.total && record.samples.size() == std::size_t(total);
}

bool AlignShots(const std::int16_t* frame, std::int64_t frameSamples, const std::int32_t* offsets, int shotCount,
                int window, int k, AlignedShotRecord& record, const CrossingFinder& findCrossing)
{
    const int m = record.count;
    if (!frame || !offsets || m < 0 || k < 1 || window < 0 || record.startIndices.size() != std::size_t(m)
        || record.lengths.size() != std::size_t(m))
        return false;
    // Without sub-shots there is no window to read.
    const int w = k > 1 ? window : 0;
    // M x k shots in 64 bits. This bound keeps every AlignedSubShotIndex used below inside the
    // offsets table.
    const std::int64_t needed = std::int64_t(m) + std::int64_t(m) * (k - 1);
    if (needed > shotCount)
        return false;
    // Everything is checked before anything is written.
    std::int64_t total = 0;
    for (int i = 0; i < m; ++i) {
        const int len = record.lengths[std::size_t(i)];
        if (len < 0)
            return false;
        const std::int64_t shotAt = offsets[i];
        if (shotAt < 0 || shotAt + len > frameSamples)
            return false;
        if (w > 0) {
            // Only the first sub-shot's offset is used: the window is read as one run, so the
            // sub-shots must lie one after another in the frame.
            const std::int64_t windowAt = offsets[AlignedSubShotIndex(m, k, i, 0)];
            if (windowAt < 0 || windowAt + w > frameSamples)
                return false;
        }
        total += len;
    }
    if (total != record.total || std::int64_t(record.samples.size()) < total)
        return false;

    std::int16_t* out = record.samples.data();
    for (int i = 0; i < m; ++i) {
        const int len = record.lengths[std::size_t(i)];
        const std::int16_t* shot = frame + offsets[i];
        int e = 0;
        if (w > 0) {
            const std::int16_t* win = frame + offsets[AlignedSubShotIndex(m, k, i, 0)];
            // The clamp keeps at least one window sample and holds the copy inside the window
            // whatever the search returns.
            e = std::clamp(findCrossing(win, w), 0, w - 1);
            // The window from the crossing on, then the shot: the run
            // window + shot read from e.
            const int fromWindow = std::min(w - e, len);
            // With w = 10, e = 7 and a length of 8, three samples come from the window and five
            // from the start of the shot.
            std::memcpy(out, win + e, std::size_t(fromWindow) * sizeof(std::int16_t));
            std::memcpy(out + fromWindow, shot, std::size_t(len - fromWindow) * sizeof(std::int16_t));
        } else {
            std::memcpy(out, shot, std::size_t(len) * sizeof(std::int16_t));
        }
        record.startIndices[std::size_t(i)] = std::int16_t(e);
        out += len;
    }
    return true;
}

// Returns false when the setup has no shot table, or its pulser or measure record is of another
// type.
bool AlignShotsOnThreshold(const std::int16_t* frame, std::int64_t frameSamples, CInstrumentSetup& setup,
                           AlignedShotRecord& record, int k)
{
    const CShotsManager* shots = setup.GetShots();
    const auto* pulrec = dynamic_cast<const CPulrec*>(setup.GetPulrec());
    auto* measure = dynamic_cast<CBaseMeasure*>(setup.GetMeasure());
    if (!shots || !pulrec || !measure)
        return false;
    const CrossingFinder find = [measure](const std::int16_t* s, int n) { return int(measure->FindIECrossing(s, n)); };
    return AlignShots(frame, frameSamples, shots->Offsets(), shots->GetShotCount(), pulrec->alignmentWindow, k, record,
                      find);
}

} // namespace bscan
