#include "defects/NearDefectPairs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <utility>

namespace defects {

namespace {

// The smallest bucket edge. Most boxes of a noisy volume span a cell or
// two: buckets of 8 cells keep the grid of the smallest boxes within the
// cache and take few more boxes per look-up than buckets of 4.
constexpr int BaseBucket = 8;

// A box widened on each axis by half its extent, as a closed interval
// [lo, hi] clamped to [0, limit]. Two boxes can only be near when their
// widened boxes overlap on every axis: 2g <= e_p means g <= e_p / 2.
struct Widened
{
    std::array<int, 3> lo{};
    std::array<int, 3> hi{};
};

Widened widen(const NearBox& b, const std::array<int, 3>& limit)
{
    Widened w;
    for (int a = 0; a < 3; ++a) {
        const AxisSpan& s = b.axis[a];
        const int half = std::max<int>(s.extent, 0) / 2;
        w.lo[a] = std::clamp(s.start - half, 0, limit[a]);
        w.hi[a] = std::clamp(s.end + half, w.lo[a], limit[a]);
    }
    return w;
}

int levelOf(const Widened& w)
{
    const int span = std::max({w.hi[0] - w.lo[0], w.hi[1] - w.lo[1], w.hi[2] - w.lo[2]});
    int level = 0;
    for (int size = BaseBucket; size < span; size *= 2)
        ++level;
    return level;
}

// A box in its bucket: its index and the box itself, so that the nearness
// test reads the bucket alone and not the box list in scattered places.
struct Entry
{
    std::int32_t index;
    NearBox box;
};

struct Level
{
    int size = 0;                   // bucket edge in cells
    std::array<int, 3> dims{};      // buckets per axis
    std::vector<std::int32_t> start; // first entry of each bucket; one more at the end
    std::vector<Entry> boxes;        // per bucket, from the latest box in list order back
    int widening = 0;                // largest widening of its boxes on the first axis

    std::size_t bucket(int b0, int b1, int b2) const
    {
        return (static_cast<std::size_t>(b0) * static_cast<std::size_t>(dims[1]) + static_cast<std::size_t>(b1))
                   * static_cast<std::size_t>(dims[2])
               + static_cast<std::size_t>(b2);
    }
    std::size_t bucketOf(const Widened& w) const { return bucket(w.lo[0] / size, w.lo[1] / size, w.lo[2] / size); }
};

} // namespace

void ForEachNearPair(const std::vector<NearBox>& boxes, const std::function<bool(int, int)>& pair)
{
    const int n = static_cast<int>(boxes.size());
    if (n < 2)
        return;

    std::array<int, 3> limit{0, 0, 0};
    for (const NearBox& b : boxes)
        for (int a = 0; a < 3; ++a)
            limit[a] = std::max({limit[a], static_cast<int>(b.axis[a].end), static_cast<int>(b.axis[a].start)});
    // Boxes listed in the order of their first-axis start (as a scan row by
    // row finds them): a later box starts no earlier, so its widened box
    // starts at most its level's widening before this one's start.
    bool startsInOrder = true;
    for (int i = 1; i < n && startsInOrder; ++i)
        startsInOrder = boxes[static_cast<std::size_t>(i - 1)].axis[0].start <= boxes[static_cast<std::size_t>(i)].axis[0].start;

    std::vector<std::uint8_t> level(static_cast<std::size_t>(n));
    int topLevel = 0;
    for (int i = 0; i < n; ++i) {
        level[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(levelOf(widen(boxes[static_cast<std::size_t>(i)], limit)));
        topLevel = std::max<int>(topLevel, level[static_cast<std::size_t>(i)]);
    }
    std::vector<Level> levels(static_cast<std::size_t>(topLevel) + 1);
    for (std::uint8_t l : level)
        levels[l].size = BaseBucket << l;
    std::vector<Level*> used;
    for (Level& lv : levels) {
        if (lv.size == 0)
            continue;
        std::size_t buckets = 1;
        for (int a = 0; a < 3; ++a) {
            lv.dims[a] = limit[a] / lv.size + 1;
            buckets *= static_cast<std::size_t>(lv.dims[a]);
        }
        lv.start.assign(buckets + 1, 0);
        used.push_back(&lv);
    }

    // Each box goes into the bucket of its widened start corner. Counted
    // first, then placed from each bucket's end backwards, so a bucket's
    // boxes lie together, the latest in list order first.
    for (int i = 0; i < n; ++i) {
        Level& lv = levels[level[static_cast<std::size_t>(i)]];
        ++lv.start[lv.bucketOf(widen(boxes[static_cast<std::size_t>(i)], limit))];
    }
    for (Level* lv : used) {
        std::int32_t end = 0;
        for (std::int32_t& s : lv->start) {
            end += s;
            s = end;
        }
        lv->boxes.resize(static_cast<std::size_t>(end));
    }
    for (int i = 0; i < n; ++i) {
        Level& lv = levels[level[static_cast<std::size_t>(i)]];
        const Widened w = widen(boxes[static_cast<std::size_t>(i)], limit);
        const std::int32_t at = --lv.start[lv.bucketOf(w)];
        lv.widening = std::max(lv.widening, boxes[static_cast<std::size_t>(i)].axis[0].start - w.lo[0]);
        lv.boxes[static_cast<std::size_t>(at)] = {i, boxes[static_cast<std::size_t>(i)]};
    }
    level = {};

    // The partners of box p that come after it: a box q of bucket size S has
    // its widened start corner within [lo - S, hi] of p's widened box.
    std::vector<int> partners;
    std::vector<std::uint64_t> marks;
    for (int p = 0; p < n; ++p) {
        const NearBox& bp = boxes[static_cast<std::size_t>(p)];
        const Widened wp = widen(bp, limit);
        partners.clear();
        int last = p;
        for (const Level* lv : used) {
            std::array<int, 3> b0{}, b1{};
            for (int a = 0; a < 3; ++a) {
                b0[a] = std::max(wp.lo[a] - lv->size, 0) / lv->size;
                b1[a] = std::min(wp.hi[a] / lv->size, lv->dims[a] - 1);
            }
            if (startsInOrder)
                b0[0] = std::max(b0[0], std::max(bp.axis[0].start - lv->widening, 0) / lv->size);
            for (int x = b0[0]; x <= b1[0]; ++x)
                for (int y = b0[1]; y <= b1[1]; ++y)
                    for (int z = b0[2]; z <= b1[2]; ++z) {
                        const std::size_t b = lv->bucket(x, y, z);
                        const Entry* q = lv->boxes.data() + lv->start[b];
                        const Entry* end = lv->boxes.data() + lv->start[b + 1];
                        for (; q != end && q->index > p; ++q)
                            if (Near(bp, q->box)) {
                                partners.push_back(q->index);
                                last = std::max(last, q->index);
                            }
                    }
        }
        if (partners.size() < 64 || partners.size() * 16 < static_cast<std::size_t>(last - p)) {
            std::sort(partners.begin(), partners.end());
            for (int q : partners)
                if (!pair(p, q))
                    return;
            continue;
        }
        // A large box has many partners, close together in the list: put in
        // order through a mark per box up to the last partner rather than
        // sorted, each word cleared as it is read.
        if (marks.empty())
            marks.assign((static_cast<std::size_t>(n) + 63) / 64, 0);
        for (int q : partners)
            marks[static_cast<std::size_t>(q) >> 6] |= std::uint64_t{1} << (q & 63);
        bool going = true;
        for (std::size_t word = static_cast<std::size_t>(p + 1) >> 6; word <= static_cast<std::size_t>(last) >> 6; ++word)
            for (std::uint64_t bits = std::exchange(marks[word], 0); bits && going; bits &= bits - 1)
                going = pair(p, static_cast<int>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
        if (!going)
            return;
    }
}

} // namespace defects
