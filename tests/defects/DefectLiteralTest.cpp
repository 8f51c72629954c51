// Detection compared with a plain, step-by-step version of the same rules:
// a byte copy of the volume that takes the visited marks, a queue that keeps
// every cell and is walked a second time for the statistics, every pair of
// new defects tested in list order in 16-bit arithmetic, each merge renaming
// the removed number in the whole pair list, one deletion at a time.
#include "defects/DefectEvaluator.h"

#include "DefectTestVolumes.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <list>
#include <random>
#include <vector>

namespace {

// Keeps its list between runs, so a second detect works on top of the records of the first. The
// volume is only pointed to and must be set, and outlive this object, before detect is called.
struct Plain
{
    const ScanVolume* volume = nullptr;
    int threshold = 253;
    bool dac = true;
    float minDBDAC = -40, maxDBDAC = 42, minDB = 0.01f, maxDB = 1.3f;
    std::list<DefectRecord> list;   // prev/next unused: std::list links them

    // A smaller cell value is a stronger echo. On the DAC scale 253 maps to minDBDAC and 0 to
    // maxDBDAC. On the logarithmic scale, with the default limits, 253 gives 20*log10(0.01)+40 = 0
    // dB, and 0 gives about 42.3 dB, which the cap brings down to 42.
    float amplitude(int v) const
    {
        const float a = static_cast<float>(253 - v);
        if (dac)
            return a * (maxDBDAC - minDBDAC) / 253.0f + minDBDAC;
        return std::min(20.0f * std::log10((maxDB - minDB) * (a / 253.0f) + minDB) + 40.0f, 42.0f);
    }

    // Relies on exclusive ends, so a box of 2 columns and 3 rows at steps 1.25 and 0.5 has the
    // area 2.5 * 1.5 = 3.75. The area is later compared exactly, so the order of the float
    // products matters.
    void area(DefectRecord& r) const
    {
        r.widthExtent = static_cast<std::int16_t>(r.widthEnd - r.widthStart);
        r.lengthExtent = static_cast<std::int16_t>(r.lengthEnd - r.lengthStart);
        r.area = r.widthExtent * volume->stepY * (r.lengthExtent * volume->stepX);
    }

    void detect(bool recalculate)
    {
        const int R = volume->rows, C = volume->columns, D = volume->depthCells;
        // The marks go into this copy because the statistics pass still needs the original cell
        // values.
        std::vector<std::uint8_t> copy = volume->cells;
        auto at = [&](int r, int c, int d) -> std::uint8_t& {
            return copy[(static_cast<std::size_t>(r) * C + c) * D + d];
        };
        for (int r = 0; r < R; ++r)
            for (int c = 0; c < C; ++c)
                for (int d = 0; d < D; ++d) {
                    if (at(r, c, d) >= threshold)
                        continue;
                    DefectRecord rec;
                    // The maximum starts at a fixed floor, not at the first cell. With minDBDAC at
                    // -55.5 a defect of weak echoes only, such as value 252 at about -55.1 dB,
                    // therefore keeps the maximum -40.
                    rec.maxAmplitude = dac ? -40.0f : 0.0f;
                    rec.meanAmplitude = 0;
                    // Starts begin at the last index and ends at 0, so the first cell visited
                    // replaces them through min and max.
                    rec.depthStart = static_cast<std::int16_t>(D - 1);
                    rec.depthEnd = 0;
                    rec.widthStart = static_cast<std::int16_t>(C - 1);
                    rec.widthEnd = 0;
                    rec.lengthStart = static_cast<std::int16_t>(R - 1);
                    rec.lengthEnd = 0;
                    rec.isNew = 1;
                    // flood fill
                    std::vector<std::array<std::int16_t, 3>> queue;
                    queue.push_back({static_cast<std::int16_t>(r), static_cast<std::int16_t>(c), static_cast<std::int16_t>(d)});
                    // A cell is marked when it is queued, not when it is taken out, so no cell
                    // enters the queue twice. The mark 255 works because it is not below any
                    // threshold used here, 253 at most.
                    at(r, c, d) = 255;
                    for (std::size_t i = 0; i < queue.size(); ++i) {
                        // Taken by value, since push_back below can reallocate the queue and would
                        // leave a reference dangling.
                        const auto cell = queue[i];
                        // All 26 neighbours count, so cells touching only at a corner belong to
                        // the same defect.
                        for (int dr = -1; dr <= 1; ++dr)
                            for (int dc = -1; dc <= 1; ++dc)
                                for (int dd = -1; dd <= 1; ++dd) {
                                    if (dr == 0 && dc == 0 && dd == 0)
                                        continue;
                                    const int nr = cell[0] + dr, nc = cell[1] + dc, nd = cell[2] + dd;
                                    if (nr < 0 || nr >= R || nc < 0 || nc >= C || nd < 0 || nd >= D)
                                        continue;
                                    if (at(nr, nc, nd) < threshold) {
                                        queue.push_back({static_cast<std::int16_t>(nr), static_cast<std::int16_t>(nc),
                                                         static_cast<std::int16_t>(nd)});
                                        at(nr, nc, nd) = 255;
                                    }
                                }
                    }
                    // Summed in double and narrowed to float only after the division; the mean is
                    // compared exactly, so this precision is part of the rule.
                    double sum = 0;
                    for (const auto& cell : queue) {
                        const float a = amplitude(volume->Cell(cell[0], cell[1], cell[2]));
                        ++rec.voxelCount;
                        rec.lengthStart = std::min(rec.lengthStart, cell[0]);
                        rec.lengthEnd = std::max(rec.lengthEnd, cell[0]);
                        rec.widthStart = std::min(rec.widthStart, cell[1]);
                        rec.widthEnd = std::max(rec.widthEnd, cell[1]);
                        rec.depthStart = std::min(rec.depthStart, cell[2]);
                        rec.depthEnd = std::max(rec.depthEnd, cell[2]);
                        if (a > rec.maxAmplitude)
                            rec.maxAmplitude = a;
                        sum += a;
                    }
                    rec.meanAmplitude = rec.voxelCount >= 1 ? static_cast<float>(sum / rec.voxelCount) : 0.0f;
                    // The ends turn from last index into one past it: a single cell in column 4
                    // gives 4..5 and an extent of 1. This has to come before area and mergeNear,
                    // which both take end minus start.
                    ++rec.widthEnd;
                    ++rec.lengthEnd;
                    ++rec.depthEnd;
                    area(rec);
                    // Numbers equal list positions here, as every earlier run leaves the list
                    // numbered from 1 without gaps.
                    rec.number = static_cast<std::int32_t>(list.size()) + 1;
                    list.push_back(rec);
                }
        mergeNear();
        // Runs after merging, so it is the merged box that is compared with the old ones, not the
        // boxes of its parts.
        if (recalculate) {
            for (auto it = list.begin(); it != list.end();) {
                auto next = std::next(it);
                if (it->isNew && sameBox(*it))
                    remove(it);
                it = next;
            }
        }
        // Cleared last, because merging and the box comparison both tell new records from old ones
        // by this mark.
        for (DefectRecord& r : list)
            r.isNew = 0;
    }

    // Near means that twice the gap is no more than the extent of either box. Boxes 0..4 and 6..8
    // have gap 2, and the extent 4 reaches 2 * 2, so they are near; at gap 3 they would not be.
    // Overlapping boxes give a negative gap and always pass.
    static bool axisNear(std::int16_t ps, std::int16_t pe, std::int16_t qs, std::int16_t qe, std::int16_t pext, std::int16_t qext)
    {
        std::int16_t g = static_cast<std::int16_t>(ps - qe);
        if (g < 0)
            g = static_cast<std::int16_t>(qs - pe);
        const std::int16_t t = static_cast<std::int16_t>(2 * g);
        return pext >= t || qext >= t;
    }

    // All pairs are found on the boxes as detected, before any merge, so a box that grows by
    // merging gains no new partners. Chains still join: with pairs (1,2) and (2,3), merging 2 into
    // 1 turns the second pair into (1,3), which is merged next.
    void mergeNear()
    {
        std::vector<std::pair<int, int>> pairs;
        for (auto p = list.begin(); p != list.end(); ++p) {
            if (!p->isNew)
                continue;
            for (auto q = std::next(p); q != list.end(); ++q) {
                if (!q->isNew)
                    continue;
                if (axisNear(p->widthStart, p->widthEnd, q->widthStart, q->widthEnd, p->widthExtent, q->widthExtent)
                    && axisNear(p->lengthStart, p->lengthEnd, q->lengthStart, q->lengthEnd, p->lengthExtent, q->lengthExtent)
                    && axisNear(p->depthStart, p->depthEnd, q->depthStart, q->depthEnd,
                                static_cast<std::int16_t>(p->depthEnd - p->depthStart),
                                static_cast<std::int16_t>(q->depthEnd - q->depthStart)))
                    pairs.emplace_back(p->number, q->number);
            }
        }
        // Pairs whose two numbers have become equal through renaming are already one defect and
        // are skipped.
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (pairs[i].first != pairs[i].second)
                merge(pairs[i].first, pairs[i].second, pairs);
        int n = 0;
        for (DefectRecord& r : list)
            r.number = ++n;
    }

    // Both numbers are passed by value on purpose: the caller reads them from the pair list, which
    // is rewritten below while they are still needed.
    void merge(int keep, int removeNumber, std::vector<std::pair<int, int>>& pairs)
    {
        auto k = std::find_if(list.begin(), list.end(), [&](const DefectRecord& r) { return r.number == keep; });
        auto x = std::find_if(list.begin(), list.end(), [&](const DefectRecord& r) { return r.number == removeNumber; });
        if (k == list.end() || x == list.end())
            return;
        const DefectRecord gone = *x;
        list.erase(x);
        k->maxAmplitude = std::max(k->maxAmplitude, gone.maxAmplitude);
        // Mean weighted by voxel count: 3 voxels at 10 dB and 1 at 2 dB give 32 / 4 = 8 dB. It
        // needs the old count of the kept record, so voxelCount is raised only afterwards.
        k->meanAmplitude = (static_cast<float>(k->voxelCount) * k->meanAmplitude
                            + static_cast<float>(gone.voxelCount) * gone.meanAmplitude)
                           / static_cast<float>(k->voxelCount + gone.voxelCount);
        k->lengthStart = std::min(k->lengthStart, gone.lengthStart);
        k->widthStart = std::min(k->widthStart, gone.widthStart);
        k->depthStart = std::min(k->depthStart, gone.depthStart);
        k->lengthEnd = std::max(k->lengthEnd, gone.lengthEnd);
        k->widthEnd = std::max(k->widthEnd, gone.widthEnd);
        k->depthEnd = std::max(k->depthEnd, gone.depthEnd);
        k->voxelCount += gone.voxelCount;
        // The area follows the joint box, including the gap between the parts: widths 0..4 and
        // 6..8 become 0..8, extent 8.
        area(*k);
        for (auto& [a, b] : pairs) {
            if (a == removeNumber)
                a = keep;
            if (b == removeNumber)
                b = keep;
        }
    }

    // Compares only with records of earlier runs, so a new record never matches itself. The six
    // box limits decide; amplitudes and voxel counts play no part.
    bool sameBox(const DefectRecord& r) const
    {
        for (const DefectRecord& o : list)
            if (!o.isNew && o.lengthStart == r.lengthStart && o.lengthEnd == r.lengthEnd && o.widthStart == r.widthStart
                && o.widthEnd == r.widthEnd && o.depthStart == r.depthStart && o.depthEnd == r.depthEnd)
                return true;
        return false;
    }

    // Closes the gap in the numbering: after removing 3, the former 4 becomes 3.
    void remove(std::list<DefectRecord>::iterator it)
    {
        const int number = it->number;
        list.erase(it);
        for (DefectRecord& r : list)
            if (r.number > number)
                --r.number;
    }
};

void expectSameLists(const DefectList& ours, const std::list<DefectRecord>& plain)
{
    // Must stop here on different counts, because p advances in step with the other list and would
    // run past its end.
    ASSERT_EQ(ours.count(), static_cast<int>(plain.size()));
    auto p = plain.begin();
    for (const DefectRecord& r : ours) {
        SCOPED_TRACE(testing::Message() << "defect " << p->number);
        EXPECT_EQ(r.number, p->number);
        EXPECT_EQ(r.widthExtent, p->widthExtent);
        EXPECT_EQ(r.lengthExtent, p->lengthExtent);
        EXPECT_EQ(r.area, p->area);
        // Floats are compared exactly, so both sides have to compute in the same order and
        // precision.
        EXPECT_EQ(r.maxAmplitude, p->maxAmplitude);
        EXPECT_EQ(r.meanAmplitude, p->meanAmplitude);
        EXPECT_EQ(r.depthStart, p->depthStart);
        EXPECT_EQ(r.depthEnd, p->depthEnd);
        EXPECT_EQ(r.widthStart, p->widthStart);
        EXPECT_EQ(r.widthEnd, p->widthEnd);
        EXPECT_EQ(r.lengthStart, p->lengthStart);
        EXPECT_EQ(r.lengthEnd, p->lengthEnd);
        EXPECT_EQ(r.voxelCount, p->voxelCount);
        EXPECT_EQ(r.edited, p->edited);
        EXPECT_EQ(r.isNew, p->isNew);
        EXPECT_EQ(r.status, p->status);
        ++p;
    }
}

TEST(DefectDetection, SmallRandomVolumesMatchTheStepByStepRules)
{
    std::mt19937 rng(20261214);
    std::uniform_int_distribution<int> size(1, 20);   // depth runs past the 16-cell steps of the scan
    std::uniform_real_distribution<double> density(0.02, 0.6);
    // At 1 only cells of value 0 count as echoes; at 253 every value RandomVolume draws does.
    std::uniform_int_distribution<int> threshold(1, 253);
    std::uniform_int_distribution<int> coin(0, 1);
    int defectsSeen = 0, mergesSeen = 0;
    for (int run = 0; run < 200; ++run) {
        SCOPED_TRACE(testing::Message() << "volume " << run);
        ScanVolume v = defects_test::RandomVolume(rng, size(rng), size(rng), size(rng), density(rng));
        Plain plain;
        plain.volume = &v;
        plain.threshold = threshold(rng);
        plain.dac = coin(rng) == 1;
        // The lower limit -55.5 lies below the -40 at which the maximum starts, so that floor gets
        // tested too.
        plain.minDBDAC = coin(rng) ? -40.0f : -55.5f;
        plain.maxDB = coin(rng) ? 1.3f : 0.8f;
        DefectEvaluator ours;
        ours.SetVolume(&v);
        ours.SetThreshold(plain.threshold);
        ours.SetAmplitudeScale(defects::AmplitudeScale(plain.dac, plain.minDBDAC, plain.maxDBDAC, plain.minDB, plain.maxDB));
        // Takes number 1 in both lists, so detected defects have to be numbered from 2 on.
        if (coin(rng)) {   // a hand-drawn record in front
            DefectRecord hand;
            hand.lengthEnd = 1;
            hand.widthEnd = 1;
            hand.depthEnd = 1;
            hand.edited = 1;
            hand.status = 1;
            hand.number = 1;
            plain.list.push_back(hand);
            ours.AppendDefect(std::make_unique<DefectRecord>(hand));
        }

        ours.DetectDefects(false);
        plain.detect(false);
        expectSameLists(ours.list(), plain.list);

        // Change a few cells and recalculate: new defects whose box is
        // already listed are dropped, the others added.
        std::uniform_int_distribution<std::size_t> cell(0, v.cells.size() - 1);
        // 0 is below every threshold drawn and 253 below none, so each change sets or clears an
        // echo whatever the threshold.
        for (int k = 0; k < 3; ++k)
            v.cells[cell(rng)] = static_cast<std::uint8_t>(coin(rng) ? 0 : 253);
        ours.DetectDefects(true);
        plain.detect(true);
        expectSameLists(ours.list(), plain.list);

        DefectEvaluator unmerged;
        unmerged.SetVolume(&v);
        unmerged.SetThreshold(plain.threshold);
        unmerged.CollectDefects();
        defectsSeen += unmerged.list().count();
        // Starts from an empty list, so neither the hand-drawn record nor earlier results enter
        // the merge count.
        Plain again = plain;
        again.list.clear();
        again.detect(false);
        // Each merge removes one record, so 5 collected defects that end as 3 add 2.
        mergesSeen += unmerged.list().count() - static_cast<int>(again.list.size());
    }
    // The volumes exercise both finding and merging.
    EXPECT_GT(defectsSeen, 1000);
    // Without these lower bounds the comparisons could pass on volumes that hold hardly any
    // defects or merges.
    EXPECT_GT(mergesSeen, 100);
}

} // namespace
