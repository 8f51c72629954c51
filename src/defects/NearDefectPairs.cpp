#include "defects/NearDefectPairs.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace defects {

bool NearOnAxis(const AxisSpan& p, const AxisSpan& q)
{
    // In int: a 16-bit 2g wraps to a negative value for gaps of 16384 cells
    // and more and would make far defects near.
    int g = p.start - q.end;
    if (g < 0)
        g = q.start - p.end;
    return p.extent >= 2 * g || q.extent >= 2 * g;
}

bool Near(const NearBox& p, const NearBox& q)
{
    return NearOnAxis(p.axis[0], q.axis[0]) && NearOnAxis(p.axis[1], q.axis[1]) && NearOnAxis(p.axis[2], q.axis[2]);
}

namespace {

constexpr int BaseBucket = 4;
constexpr int NoBox = -1;

// A box widened on each axis by half its extent, as a closed interval
// [lo, hi] clamped to [0, limit]. Two boxes can only be near when their
// widened boxes overlap on every axis: 2g <= e_p means g <= e_p / 2.
struct Widened
{
    std::array<int, 3> lo{};
    std::array<int, 3> hi{};
    int level = 0;
};

struct Level
{
    int size = 0;                 // bucket edge in cells
    std::array<int, 3> dims{};    // buckets per axis
    std::vector<int> heads;       // first box of each bucket
    bool used = false;
    std::size_t bucket(int b0, int b1, int b2) const
    {
        return (static_cast<std::size_t>(b0) * static_cast<std::size_t>(dims[1]) + static_cast<std::size_t>(b1))
                   * static_cast<std::size_t>(dims[2])
               + static_cast<std::size_t>(b2);
    }
};

} // namespace

std::vector<std::pair<int, int>> FindNearPairs(const std::vector<NearBox>& boxes)
{
    std::vector<std::pair<int, int>> pairs;
    const int n = static_cast<int>(boxes.size());
    if (n < 2)
        return pairs;

    std::array<int, 3> limit{0, 0, 0};
    for (const NearBox& b : boxes)
        for (int a = 0; a < 3; ++a)
            limit[a] = std::max({limit[a], b.axis[a].end, b.axis[a].start});

    std::vector<Widened> wide(static_cast<std::size_t>(n));
    int topLevel = 0;
    for (int i = 0; i < n; ++i) {
        Widened& w = wide[static_cast<std::size_t>(i)];
        int span = 0;
        for (int a = 0; a < 3; ++a) {
            const AxisSpan& s = boxes[static_cast<std::size_t>(i)].axis[a];
            const int half = std::max(s.extent, 0) / 2;
            w.lo[a] = std::clamp(s.start - half, 0, limit[a]);
            w.hi[a] = std::clamp(s.end + half, 0, limit[a]);
            if (w.hi[a] < w.lo[a])   // a box with end before start: its own point
                w.hi[a] = w.lo[a];
            span = std::max(span, w.hi[a] - w.lo[a]);
        }
        int size = BaseBucket;
        while (size < span) {
            size *= 2;
            ++w.level;
        }
        topLevel = std::max(topLevel, w.level);
    }

    std::vector<Level> levels(static_cast<std::size_t>(topLevel) + 1);
    for (int l = 0; l <= topLevel; ++l)
        levels[static_cast<std::size_t>(l)].size = BaseBucket << l;
    for (const Widened& w : wide)
        levels[static_cast<std::size_t>(w.level)].used = true;
    std::vector<int> usedLevels;
    for (int l = 0; l <= topLevel; ++l) {
        Level& lv = levels[static_cast<std::size_t>(l)];
        if (!lv.used)
            continue;
        usedLevels.push_back(l);
        std::size_t buckets = 1;
        for (int a = 0; a < 3; ++a) {
            lv.dims[a] = limit[a] / lv.size + 1;
            buckets *= static_cast<std::size_t>(lv.dims[a]);
        }
        lv.heads.assign(buckets, NoBox);
    }

    // Each box goes into the bucket of its widened start corner.
    std::vector<int> nextInBucket(static_cast<std::size_t>(n), NoBox);
    for (int i = n - 1; i >= 0; --i) {
        const Widened& w = wide[static_cast<std::size_t>(i)];
        Level& lv = levels[static_cast<std::size_t>(w.level)];
        int& head = lv.heads[lv.bucket(w.lo[0] / lv.size, w.lo[1] / lv.size, w.lo[2] / lv.size)];
        nextInBucket[static_cast<std::size_t>(i)] = head;
        head = i;
    }

    // A box looks for partners among boxes of its own level and above: a
    // partner q of bucket size S has its start corner within [lo - S, hi],
    // which are at most three buckets per axis since the box is no larger
    // than S. Smaller partners find the box from their side.
    for (int p = 0; p < n; ++p) {
        const Widened& wp = wide[static_cast<std::size_t>(p)];
        const NearBox& bp = boxes[static_cast<std::size_t>(p)];
        for (int l : usedLevels) {
            if (l < wp.level)
                continue;
            const Level& lv = levels[static_cast<std::size_t>(l)];
            std::array<int, 3> b0{}, b1{};
            for (int a = 0; a < 3; ++a) {
                b0[a] = std::max(wp.lo[a] - lv.size, 0) / lv.size;
                b1[a] = std::min(wp.hi[a] / lv.size, lv.dims[a] - 1);
            }
            for (int x = b0[0]; x <= b1[0]; ++x)
                for (int y = b0[1]; y <= b1[1]; ++y)
                    for (int z = b0[2]; z <= b1[2]; ++z)
                        for (int q = lv.heads[lv.bucket(x, y, z)]; q != NoBox; q = nextInBucket[static_cast<std::size_t>(q)]) {
                            if (l == wp.level && q <= p)
                                continue;
                            if (Near(bp, boxes[static_cast<std::size_t>(q)]))
                                pairs.emplace_back(std::min(p, q), std::max(p, q));
                        }
        }
    }
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

} // namespace defects
