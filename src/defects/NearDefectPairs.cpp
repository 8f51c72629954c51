#include "defects/NearDefectPairs.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace defects {

namespace {

constexpr int BaseBucket = 4;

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

// A box in its bucket: its index and its widened box, so that most boxes
// that cannot be near are passed over without reading the box itself.
struct Entry
{
    std::int32_t index;
    std::array<std::int16_t, 3> lo;
    std::array<std::int16_t, 3> hi;
};

struct Level
{
    int size = 0;                   // bucket edge in cells
    std::array<int, 3> dims{};      // buckets per axis
    std::vector<std::int32_t> start; // first entry of each bucket; one more at the end
    std::vector<Entry> boxes;        // per bucket, from the latest box in list order back

    std::size_t bucket(int b0, int b1, int b2) const
    {
        return (static_cast<std::size_t>(b0) * static_cast<std::size_t>(dims[1]) + static_cast<std::size_t>(b1))
                   * static_cast<std::size_t>(dims[2])
               + static_cast<std::size_t>(b2);
    }
    std::size_t bucketOf(const Widened& w) const { return bucket(w.lo[0] / size, w.lo[1] / size, w.lo[2] / size); }
};

} // namespace

void ForEachNearPair(const std::vector<NearBox>& boxes, const std::function<void(int, int)>& pair)
{
    const int n = static_cast<int>(boxes.size());
    if (n < 2)
        return;

    std::array<int, 3> limit{0, 0, 0};
    for (const NearBox& b : boxes)
        for (int a = 0; a < 3; ++a)
            limit[a] = std::max({limit[a], static_cast<int>(b.axis[a].end), static_cast<int>(b.axis[a].start)});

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
        Entry& e = lv.boxes[static_cast<std::size_t>(at)];
        e.index = i;
        for (int a = 0; a < 3; ++a) {
            e.lo[static_cast<std::size_t>(a)] = static_cast<std::int16_t>(w.lo[static_cast<std::size_t>(a)]);
            e.hi[static_cast<std::size_t>(a)] = static_cast<std::int16_t>(w.hi[static_cast<std::size_t>(a)]);
        }
    }
    level = {};

    // The partners of box p that come after it: a box q of bucket size S has
    // its widened start corner within [lo - S, hi] of p's widened box.
    std::vector<int> partners;
    for (int p = 0; p < n; ++p) {
        const NearBox& bp = boxes[static_cast<std::size_t>(p)];
        const Widened wp = widen(bp, limit);
        partners.clear();
        for (const Level* lv : used) {
            std::array<int, 3> b0{}, b1{};
            for (int a = 0; a < 3; ++a) {
                b0[a] = std::max(wp.lo[a] - lv->size, 0) / lv->size;
                b1[a] = std::min(wp.hi[a] / lv->size, lv->dims[a] - 1);
            }
            for (int x = b0[0]; x <= b1[0]; ++x)
                for (int y = b0[1]; y <= b1[1]; ++y)
                    for (int z = b0[2]; z <= b1[2]; ++z) {
                        const std::size_t b = lv->bucket(x, y, z);
                        const Entry* q = lv->boxes.data() + lv->start[b];
                        const Entry* end = lv->boxes.data() + lv->start[b + 1];
                        for (; q != end && q->index > p; ++q) {
                            const bool overlap = q->lo[0] <= wp.hi[0] && wp.lo[0] <= q->hi[0] && q->lo[1] <= wp.hi[1]
                                                 && wp.lo[1] <= q->hi[1] && q->lo[2] <= wp.hi[2] && wp.lo[2] <= q->hi[2];
                            if (overlap && Near(bp, boxes[static_cast<std::size_t>(q->index)]))
                                partners.push_back(q->index);
                        }
                    }
        }
        std::sort(partners.begin(), partners.end());
        for (int q : partners)
            pair(p, q);
    }
}

} // namespace defects
