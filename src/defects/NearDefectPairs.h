#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace defects {

// One axis of a defect's box for the nearness test: half-open start..end and
// the extent the test compares with (the record's extent field).
struct AxisSpan
{
    int start = 0;
    int end = 0;
    int extent = 0;
};

struct NearBox
{
    AxisSpan axis[3];   // length, width, depth
};

// On one axis two boxes are near when their gap g (empty cells between them,
// negative when they overlap) satisfies 2g <= the larger of the two extents.
bool NearOnAxis(const AxisSpan& p, const AxisSpan& q);
bool Near(const NearBox& p, const NearBox& q);

// Every pair (i, j), i < j, of boxes that are near on all three axes, in the
// order of a loop over i and then j. Boxes are put into grids of buckets
// sized to them (4, 8, 16 ... cells), so the work follows the number of
// pairs that could be near instead of the square of the box count; the
// grids together take at most about 0.07 bytes per cell the boxes span.
std::vector<std::pair<int, int>> FindNearPairs(const std::vector<NearBox>& boxes);

} // namespace defects
