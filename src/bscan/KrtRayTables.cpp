#include "bscan/KrtRayTables.h"

#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "common/RoundHalfAway.h"
#include "setup/RayRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace bscan {

namespace {

int towards(int from, int to)
{
    return to < from ? -1 : 1;
}

// Slope-accumulator walk from (c, r) to (F, G), appending one node per step.
void walk(int c, int r, int F, int G, int leg, std::vector<RayPixel>& path, std::size_t maxNodes)
{
    const double s = F == c ? 10000.0 : std::abs(static_cast<double>(G - r) / (F - c));
    double a = s;
    // A walk never needs more than the Manhattan distance plus the one step
    // of a zero-length leg; the bound keeps rounding from looping for ever.
    const long long limit = std::llabs(static_cast<long long>(F) - c) + std::llabs(static_cast<long long>(G) - r) + 2;
    for (long long n = 0; n < limit && path.size() < maxNodes; ++n) {
        const bool wasEnd = c == F && r == G;
        if (a < 1.0) {
            c += towards(c, F);
            a += s;
        } else {
            r += towards(r, G);
            a -= 1.0;
        }
        path.push_back({c, r, leg});
        if (wasEnd || (c == F && r == G))
            break;
    }
}

} // namespace

std::size_t MaxPathNodes(int W, int H)
{
    return 8 * (static_cast<std::size_t>(std::max(W, 0)) + static_cast<std::size_t>(std::max(H, 0))) + 1024;
}

std::vector<RayPixel> TraceRayPath(const RayRecord* ray, const PathGeometry& g)
{
    std::vector<RayPixel> path;
    if (!IsRayUsable(ray) || ray->points.size() < 3 || !g.transformer || g.W < 2 || g.H < 2
        || !(g.worldWidth > 0.0) || !(g.worldHeight > 0.0))
        return path;
    const CViewTransformer& t = *g.transformer;
    auto px = [&](float x) { return RoundHalfAway(static_cast<float>(g.W - 1) * x / static_cast<float>(g.worldWidth)); };
    auto py = [&](float y) { return RoundHalfAway(static_cast<float>(g.H - 1) * y / static_cast<float>(g.worldHeight)); };
    const auto& p = ray->points;

    // Pixel coordinates are kept within +-2^28 so that damaged points far
    // outside the picture cannot overflow the sums below; such a path ends
    // at its node bound long before.
    auto bound = [](long long v) { return static_cast<int>(std::clamp<long long>(v, -(1LL << 28), 1LL << 28)); };
    const long long E = bound(t.PhysToPixelX(g.mirrored ? g.r0x - p[1].x : p[1].x));
    long long D = bound(static_cast<long long>(t.PhysToPixelY(p[1].z)) - g.surfaceRow);
    const long long dX = bound(static_cast<long long>(t.signX) * (static_cast<long long>(px(p[2].x)) - px(p[1].x)));
    long long dY = bound(static_cast<long long>(t.signY) * (static_cast<long long>(py(p[2].z)) - py(p[1].z)));
    if (g.regionOfInterest) {
        D = 0;
        dY = bound(static_cast<long long>(t.signY) * RoundHalfAway(-(g.H - 1) * g.roiDepth / g.worldHeight));
    }
    // A damaged ray point far outside the picture would make a path of
    // billions of pixels; a real ray, legs and all, stays far below this.
    const std::size_t maxNodes = MaxPathNodes(g.W, g.H);
    walk(bound(E), bound(D), bound(E + dX), bound(D + dY), 1, path, maxNodes);
    for (std::size_t i = 3; i < p.size() && path.size() < maxNodes; ++i) {
        const RayPixel last = path.back();
        const int F = bound(last.column + bound(static_cast<long long>(t.signX) * (static_cast<long long>(px(p[i].x)) - px(p[i - 1].x))));
        const int G = bound(last.row + bound(static_cast<long long>(t.signY) * (static_cast<long long>(py(p[i].z)) - py(p[i - 1].z))));
        walk(last.column, last.row, F, G, static_cast<int>(i) - 1, path, maxNodes);
    }
    return path;
}

std::vector<std::int32_t> BuildSampleMap(int n, int d)
{
    std::vector<std::int32_t> map;
    if (n <= 0 || d <= 0)
        return map;
    map.resize(static_cast<std::size_t>(n));
    if (d <= n) {
        for (int i = 0; i < n; ++i)
            map[i] = n == 1 ? 0 : RoundHalfAway(static_cast<double>(i) / (n - 1) * (d - 1));
        return map;
    }
    const int last = std::min(d - 1, RayRecord::CurvePoints - 1);
    const double r = static_cast<double>(d) / n;
    const int e = static_cast<int>(r);
    map[0] = std::min(e, last);
    for (int i = 1; i < n; ++i) {
        const int next = map[i - 1] + e + 1;
        const int v = next <= (i + 1) * r ? next : map[i - 1] + e;
        map[i] = std::min(v, last);
    }
    return map;
}

PixelEntryTable::PixelEntryTable(int rowStride, int dataRows)
    : m_stride(std::max(0, rowStride))
    , m_rows(std::max(0, dataRows))
    , m_lists(static_cast<std::size_t>(m_stride) * m_rows)
{
}

void RegisterRayPixels(int shot, const std::vector<RayPixel>& path, PixelEntryTable& table)
{
    for (std::size_t k = 0; k < path.size(); ++k) {
        const RayPixel& node = path[k];
        if (table.Inside(node.column, node.row))
            table.At(node.column, node.row).push_back({shot, static_cast<std::int32_t>(k), 0, node.leg});
    }
}

void FillGapsBetweenRays(const std::vector<std::vector<RayPixel>>& paths, const std::function<const RayRecord*(int)>& rays,
                         const GapGeometry& g, PixelEntryTable& table)
{
    if (!rays || g.W < 2 || !(g.worldWidth > 0.0))
        return;
    const int shots = static_cast<int>(paths.size());
    const bool m = g.fliped != g.mirrored;
    const double maxWalk = static_cast<double>(table.RowStride()) + table.DataRows() + 2.0;
    for (int i = 0; i < shots; ++i) {
        const RayRecord* ray = rays(i);
        const auto& path = paths[i];
        if (!IsRayUsable(ray) || path.size() < 2)
            continue;
        const RayRecord* side[2] = {i > 0 ? rays(i - 1) : nullptr, i + 1 < shots ? rays(i + 1) : nullptr};
        bool on[2] = {IsRayUsable(side[0]), IsRayUsable(side[1])};
        if (!on[0] && !on[1])
            continue;
        const int n = static_cast<int>(path.size());
        const auto& p = ray->points;
        int counter = 0;
        double t = 0.0;
        double len[2] = {0.0, 0.0};
        for (int k = 0; k <= n - 2; ++k) {
            const RayPixel& node = path[k];
            if (node.leg > counter) {
                counter = node.leg;
                const int L = counter;
                for (int sd = 0; sd < 2; ++sd) {
                    if (!on[sd])
                        continue;
                    if (side[sd]->PointCount() < L + 2 || ray->PointCount() < L + 2) {
                        on[sd] = false;
                        continue;
                    }
                    const auto& q = side[sd]->points;
                    const double h = std::abs(p[L].x - q[L].x) * g.W / g.worldWidth * 0.5 + 1.0;
                    float tf = std::atan2(p[L + 1].z - p[L].z, p[L + 1].x - p[L].x) + 1.5707963f;
                    if (g.mirrored)
                        tf = g.fliped ? 3.1415925f : -3.1415925f;
                    t = tf;
                    len[sd] = std::cos(t) * h;
                }
            }
            const int pathIndex = std::min(k, n - 1);
            for (int sd = 0; sd < 2; ++sd) {
                if (!on[sd])
                    continue;
                // Between two neighbouring rays of the picture the half gap is
                // at most half the picture wide; a longer (or non-finite) one
                // comes from damaged ray points and would walk far outside.
                if (!std::isfinite(len[sd]) || !std::isfinite(t))
                    continue;
                const double l = std::clamp(len[sd], -maxWalk, maxWalk);
                const double dc = std::cos(t) * l;
                const double dr = std::sin(t) * l;
                int ec, er;
                if (sd == 0) {
                    ec = RoundHalfAway(m ? node.column - dc : node.column + dc);
                    er = RoundHalfAway(node.row - dr);
                } else {
                    ec = RoundHalfAway(m ? node.column + dc : node.column - dc);
                    er = RoundHalfAway(node.row + dr);
                }
                // The walk stays within the box of its two ends: when that box
                // misses the table (a node far outside the picture), it would
                // add nothing.
                if (std::max(ec, node.column) < 0 || std::min(ec, node.column) >= table.RowStride()
                    || std::max(er, node.row) < 0 || std::min(er, node.row) >= table.DataRows())
                    continue;
                const double s = ec == node.column ? 10000.0 : std::abs(static_cast<double>(node.row - er) / (static_cast<double>(node.column) - ec));
                double a = s;
                int c = ec, r = er;
                const long long limit = std::llabs(static_cast<long long>(node.column) - c) + std::llabs(static_cast<long long>(node.row) - r) + 2;
                for (long long step = 0; step < limit; ++step) {
                    if (c == node.column && r == node.row)
                        break;
                    if (a < 1.0) {
                        c += towards(c, node.column);
                        a += s;
                    } else {
                        r += towards(r, node.row);
                        a -= 1.0;
                    }
                    if (table.Inside(c, r)) {
                        auto& list = table.At(c, r);
                        // This node's own entry can only be on its own pixel
                        // (the ray's registration) or, from the other side's
                        // walk, the last one of the list: nothing else appends
                        // in between. Checking just those keeps the walk linear
                        // when damaged rays pile many nodes onto few pixels.
                        const auto same = [&](const PixelEntry& e) { return e.shot == i && e.pathIndex == pathIndex; };
                        const bool has = c == node.column && r == node.row ? std::any_of(list.begin(), list.end(), same)
                                                                           : !list.empty() && same(list.back());
                        if (!has)
                            list.push_back({i, pathIndex, 1, node.leg});
                    }
                    if (c == node.column && r == node.row)
                        break;
                }
            }
        }
    }
}

void FillHoles(PixelEntryTable& table)
{
    const int stride = table.RowStride();
    const int rows = table.DataRows();
    for (int c = 1; c < stride - 2; ++c) {
        for (int r = 1; r < rows - 2; ++r) {
            if (!table.At(c, r).empty())
                continue;
            const std::vector<PixelEntry>* covered[4];
            int n = 0;
            for (auto [dc, dr] : {std::pair{1, 0}, {-1, 0}, {0, -1}, {0, 1}}) {
                const auto& list = table.At(c + dc, r + dr);
                if (!list.empty())
                    covered[n++] = &list;
            }
            if (n < 3)
                continue;
            std::vector<PixelEntry> made;
            for (int i = 0; i < n; ++i) {
                PixelEntry e = covered[i]->front();
                e.fill = 1;
                const bool dup = std::any_of(made.begin() + (made.empty() ? 0 : 1), made.end(), [&](const PixelEntry& x) {
                    return x.shot == e.shot && x.pathIndex == e.pathIndex;
                });
                if (i == 0 || !dup)
                    made.push_back(e);
            }
            table.At(c, r) = std::move(made);
        }
    }
}

} // namespace bscan
