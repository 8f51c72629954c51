#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace defects {

// One axis of a defect's box for the nearness test: half-open start..end and
// the extent the test compares with (the record's extent field).
struct AxisSpan
{
    std::int16_t start = 0;
    std::int16_t end = 0;
    std::int16_t extent = 0;
};

struct NearBox
{
    AxisSpan axis[3];   // length, width, depth
};

// On one axis two boxes are near when their gap g (empty cells between them,
// negative when they overlap) satisfies 2g <= the larger of the two extents.
// Counted in int: a 16-bit 2g wraps to a negative value for gaps of 16384
// cells and more and would make far defects near.
inline bool NearOnAxis(const AxisSpan& p, const AxisSpan& q)
{
    int g = p.start - q.end;
    if (g < 0)
        g = q.start - p.end;
    return p.extent >= 2 * g || q.extent >= 2 * g;
}

inline bool Near(const NearBox& p, const NearBox& q)
{
    return NearOnAxis(p.axis[0], q.axis[0]) && NearOnAxis(p.axis[1], q.axis[1]) && NearOnAxis(p.axis[2], q.axis[2]);
}

// Calls `pair` for every pair (i, j), i < j, of boxes that are near on all
// three axes, in the order of a loop over i and then j, without building
// the list of pairs; `pair` returns false to end the walk there. Boxes are
// put into grids of buckets sized to them (8, 16, 32 ... cells), so the work
// follows the number of boxes that could be near each other instead of the
// square of the box count; the grids take at most about 0.01 bytes per cell
// of the space the boxes span and 24 bytes per box.
void ForEachNearPair(const std::vector<NearBox>& boxes, const std::function<bool(int, int)>& pair);

} // namespace defects
