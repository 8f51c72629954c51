#pragma once

#include "defects/DefectAmplitude.h"
#include "defects/DefectRecord.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

struct ScanVolume;

// The defect list of the defect list dialog and the operations on it:
// detection in the scan volume, merging of near defects, deletion with
// renumbering, appending and recomputing hand-drawn boxes. The dialog holds
// one and forwards its operations here; nothing here draws.
class DefectEvaluator
{
public:
    // Detection at opening is only for volumes of fewer cells than this.
    static constexpr long long OpeningDetectionCells = 100000;
    static constexpr int NoEchoThreshold = 253;

    DefectEvaluator() = default;

    // The volume is borrowed and must outlive its use here; null or a volume
    // whose cells do not match its counts finds nothing.
    void SetVolume(const ScanVolume* volume) { m_volume = volume; }
    const ScanVolume* volume() const { return m_volume; }
    // A cell is a defect cell when its colour index is below the threshold.
    // Whatever the source, the threshold is kept within 0..253: 253 is "no
    // echo" and never a defect.
    void SetThreshold(int threshold);
    int threshold() const { return m_threshold; }
    void SetAmplitudeScale(const defects::AmplitudeScale& scale) { m_scale = scale; }
    const defects::AmplitudeScale& amplitudeScale() const { return m_scale; }

    DefectList& list() { return m_list; }
    const DefectList& list() const { return m_list; }

    // Whether the dialog detects on opening: rows x columns x depth cells
    // below 100000, counted in 64 bits.
    static bool DetectsAtOpening(const ScanVolume& volume);

    // Appends the defects found in the volume, merges the near ones among
    // them, renumbers; with recalculate, drops new defects whose box an
    // older record already has.
    void DetectDefects(bool recalculate);
    // The first steps of a detection alone: every group of connected defect
    // cells (26-neighbourhood) appended as a new record (isNew = 1), in the
    // order of their first cell, row outermost and depth innermost.
    void CollectDefects();
    // Merges the record numbered removeNumber into the one numbered
    // keepNumber and renames removeNumber to keepNumber in every pair; does
    // nothing when either is missing.
    void MergeDefects(int keepNumber, int removeNumber, std::vector<std::pair<int, int>>& pairs);
    // Removes a record of the list and lowers the numbers above it; false
    // (nothing changed) for a record not in the list.
    bool DeleteDefect(DefectRecord* record);
    // True when an older record (isNew = 0) has the record's box.
    bool FindDefectWithSameBox(const DefectRecord* record) const;
    DefectRecord* AppendDefect(std::unique_ptr<DefectRecord> record);
    // Counts every cell of the box below the threshold, connected or not; a
    // box reaching outside the volume is first brought inside it.
    void RecomputeDefect(DefectRecord& record) const;

    // Largest number of cells the flood fill's queue held at once in the
    // last collection; the queue holds only the frontier of a fill.
    std::size_t peakFrontier() const { return m_peakFrontier; }

private:
    struct Fill;
    struct Found;
    // Every group of connected defect cells in scan order, handed to take
    // as a record without list links (number, extents and area unset).
    template <typename Take>
    void collect(Take&& take);
    // Merges the near ones among defects just found, in the order a merge
    // of list records would, and appends the survivors as new records.
    void mergeNearAndAppend(std::deque<Found>& found);
    void FloodFillDefect(Fill& fill, int row, int column, int depth, DefectRecord& record);
    bool volumeUsable() const;
    void mergeInto(DefectRecord& kept, const DefectRecord& removed) const;
    void setBoxExtents(DefectRecord& record) const;

    const ScanVolume* m_volume = nullptr;
    int m_threshold = NoEchoThreshold;
    defects::AmplitudeScale m_scale;
    DefectList m_list;
    std::size_t m_peakFrontier = 0;
};
