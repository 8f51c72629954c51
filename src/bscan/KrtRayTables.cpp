#include "bscan/KrtRayTables.h"

#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "common/RoundHalfAway.h"
#include "setup/RayRecord.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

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
    , m_rows(static_cast<std::size_t>(std::max(0, dataRows)))
{
}

std::span<const PixelEntry> PixelEntryTable::At(int column, int row) const
{
    if (!Inside(column, row))
        return {};
    const auto& runs = m_rows[static_cast<std::size_t>(row)].runs;
    auto after = std::upper_bound(runs.begin(), runs.end(), column,
                                  [](int c, const Run& run) { return c < run.column; });
    if (after == runs.begin())
        return {};
    return List(row, *(after - 1));
}

std::span<const PixelEntryTable::Run> PixelEntryTable::Runs(int row) const
{
    return row >= 0 && row < DataRows() ? std::span<const Run>(m_rows[static_cast<std::size_t>(row)].runs)
                                        : std::span<const Run>{};
}

std::span<const PixelEntry> PixelEntryTable::List(int row, const Run& run) const
{
    return std::span<const PixelEntry>(m_rows[static_cast<std::size_t>(row)].entries).subspan(run.first, run.count);
}

int PixelEntryTable::RunEnd(int row, std::size_t run) const
{
    const auto& runs = m_rows[static_cast<std::size_t>(row)].runs;
    return run + 1 < runs.size() ? runs[run + 1].column : m_stride;
}

void PixelEntryTable::SetRow(int row, std::vector<Run> runs, std::vector<PixelEntry> entries)
{
    if (row >= 0 && row < DataRows())
        m_rows[static_cast<std::size_t>(row)] = {std::move(runs), std::move(entries)};
}

namespace {

// Builds a row from its lists left to right, a run where the list changes.
class RowWriter
{
public:
    // The list from column on (columns ascending, the first 0).
    void Add(int column, std::span<const PixelEntry> list)
    {
        if (!m_runs.empty()) {
            const auto& last = m_runs.back();
            if (std::equal(list.begin(), list.end(), m_entries.begin() + last.first,
                           m_entries.begin() + last.first + last.count))
                return;
        }
        m_runs.push_back({column, static_cast<std::uint32_t>(m_entries.size()), static_cast<std::uint32_t>(list.size())});
        m_entries.insert(m_entries.end(), list.begin(), list.end());
    }
    // The same built in place: Open, Push the list's entries, Close.
    void Open() { m_open = m_entries.size(); }
    void Push(const PixelEntry& e) { m_entries.push_back(e); }
    // The last entry pushed since Open, or null.
    const PixelEntry* Top() const { return m_entries.size() > m_open ? &m_entries.back() : nullptr; }
    void Close(int column)
    {
        const std::size_t count = m_entries.size() - m_open;
        if (!m_runs.empty()) {
            const auto& last = m_runs.back();
            if (last.count == count
                && std::equal(m_entries.begin() + static_cast<std::ptrdiff_t>(m_open), m_entries.end(),
                              m_entries.begin() + last.first)) {
                m_entries.resize(m_open);
                return;
            }
        }
        m_runs.push_back({column, static_cast<std::uint32_t>(m_open), static_cast<std::uint32_t>(count)});
    }
    // The row, taking just the memory it needs; the writer starts again.
    void Finish(PixelEntryTable& table, int row)
    {
        table.SetRow(row, std::vector<PixelEntryTable::Run>(m_runs.begin(), m_runs.end()),
                     std::vector<PixelEntry>(m_entries.begin(), m_entries.end()));
        m_runs.clear();
        m_entries.clear();
    }

private:
    std::vector<PixelEntryTable::Run> m_runs;
    std::vector<PixelEntry> m_entries;
    std::size_t m_open = 0;
};

} // namespace

void PixelEntryTable::Set(int column, int row, const std::vector<PixelEntry>& list)
{
    if (!Inside(column, row))
        return;
    RowWriter writer;
    for (int c = 0; c < m_stride; ++c)
        writer.Add(c, c == column ? std::span<const PixelEntry>(list) : At(c, row));
    writer.Finish(*this, row);
}

namespace {

// One step of the table's building in the order the lists take it: a
// node's own pixel (fill 0), or a fill walk from (fromColumn, fromRow) to
// the node at (toColumn, toRow) that adds a fill entry on every pixel it
// steps on but the node's own.
struct TraceItem
{
    std::int32_t fromColumn = 0;
    std::int32_t fromRow = 0;
    std::int32_t toColumn = 0;
    std::int32_t toRow = 0;
    std::int32_t shot = 0;
    std::int32_t pathIndex = 0;
    std::int32_t leg = 0;
    bool walk = false;
};

// Slope-accumulator walk from an item's start to its node, the node's own
// pixel left out, as the columns it covers within the table row by row:
// take(row, first, last). The pixels of one row are side by side.
template <typename Take>
void walkToNode(const TraceItem& w, int stride, int rows, Take&& take)
{
    const double s = w.fromColumn == w.toColumn
                         ? 10000.0
                         : std::abs(static_cast<double>(w.toRow - w.fromRow) / (static_cast<double>(w.toColumn) - w.fromColumn));
    int c = w.fromColumn, r = w.fromRow;
    const int F = w.toColumn, G = w.toRow;
    if (s == 0.0) {
        // Level: every step is a column step, every column strictly between
        // the ends (the fill between upright rays).
        const int first = std::max(std::min(c, F) + 1, 0);
        const int last = std::min(std::max(c, F) - 1, stride - 1);
        if (first <= last && r >= 0 && r < rows)
            take(r, first, last);
        return;
    }
    double a = s;
    int row = r, first = std::numeric_limits<int>::max(), last = std::numeric_limits<int>::min();
    auto flush = [&] {
        if (first <= last && row >= 0 && row < rows)
            take(row, first, last);
        first = std::numeric_limits<int>::max();
        last = std::numeric_limits<int>::min();
    };
    const long long limit = std::llabs(static_cast<long long>(F) - c) + std::llabs(static_cast<long long>(G) - r) + 2;
    for (long long step = 0; step < limit; ++step) {
        if (c == F && r == G)
            break;
        if (a < 1.0) {
            c += towards(c, F);
            a += s;
        } else {
            r += towards(r, G);
            a -= 1.0;
        }
        if (c == F && r == G)
            break;
        if (r != row) {
            flush();
            row = r;
        }
        if (c >= 0 && c < stride) {
            first = std::min(first, c);
            last = std::max(last, c);
        }
    }
    flush();
}

// The fill walks between neighbouring rays, in the order they add entries.
template <typename Take>
void gapWalks(const std::vector<std::vector<RayPixel>>& paths, const std::function<const RayRecord*(int)>& rays,
              const GapGeometry& g, int stride, int rows, Take&& take)
{
    if (!rays || g.W < 2 || !(g.worldWidth > 0.0))
        return;
    const int shots = static_cast<int>(paths.size());
    const bool m = g.fliped != g.mirrored;
    const double maxWalk = static_cast<double>(stride) + rows + 2.0;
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
        double t = 0.0, cosT = 1.0, sinT = 0.0;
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
                    cosT = std::cos(t);
                    sinT = std::sin(t);
                    len[sd] = cosT * h;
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
                const double dc = cosT * l;
                const double dr = sinT * l;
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
                if (std::max(ec, node.column) < 0 || std::min(ec, node.column) >= stride || std::max(er, node.row) < 0
                    || std::min(er, node.row) >= rows)
                    continue;
                take(TraceItem{ec, er, node.column, node.row, i, pathIndex, node.leg, true});
            }
        }
    }
}

// The columns one item covers in one row, with its entry.
struct Segment
{
    std::int32_t row = 0;
    std::int32_t first = 0;  // columns first .. last
    std::int32_t last = 0;
    PixelEntry entry;
};

} // namespace

PixelEntryTable TracePixelEntries(int rowStride, int dataRows, const std::vector<std::vector<RayPixel>>& paths,
                                  const std::function<const RayRecord*(int)>& rays, const GapGeometry& g)
{
    PixelEntryTable table(rowStride, dataRows);
    const int stride = table.RowStride();
    const int rows = table.DataRows();
    if (stride == 0 || rows == 0)
        return table;

    // Every node on the table, then the fill walks, in the order of the
    // lists, cut into the columns they cover row by row: a walk's pixels in
    // one row are side by side. Made once and kept by bands of rows, each
    // band in blocks so that growing never copies; a band's segments are
    // put in row order when its rows come, while they are at hand in the
    // cache.
    constexpr int BandRows = 32;
    constexpr std::size_t BlockSize = 2048;
    struct Band
    {
        std::vector<std::unique_ptr<Segment[]>> blocks;
        std::size_t size = 0;
    };
    std::vector<Band> bands(static_cast<std::size_t>((rows + BandRows - 1) / BandRows));
    auto add = [&](const Segment& x) {
        Band& band = bands[static_cast<std::size_t>(x.row / BandRows)];
        if (band.size % BlockSize == 0)
            band.blocks.push_back(std::make_unique_for_overwrite<Segment[]>(BlockSize));
        band.blocks.back()[band.size % BlockSize] = x;
        ++band.size;
    };
    for (std::size_t i = 0; i < paths.size(); ++i)
        for (std::size_t k = 0; k < paths[i].size(); ++k) {
            const RayPixel& node = paths[i][k];
            if (table.Inside(node.column, node.row))
                add(Segment{node.row, node.column, node.column,
                            {static_cast<std::int32_t>(i), static_cast<std::int32_t>(k), 0, node.leg}});
        }
    gapWalks(paths, rays, g, stride, rows, [&](const TraceItem& item) {
        walkToNode(item, stride, rows, [&](int row, int first, int last) {
            add(Segment{row, first, last, {item.shot, item.pathIndex, 1, item.leg}});
        });
    });

    // Each row swept left to right: where a segment starts or ends the list
    // changes to the segments covering the column, in order. A fill entry
    // of the node just before it in the list is the other side's walk over
    // the same pixel: each node once. The starts and ends are one sorted
    // list of keys: the column where the list changes above the segment's
    // place in the row. A segment starts at its first column and ends after
    // its last, never both at one column, so their order there is free.
    constexpr std::uint64_t StartBit = 1ull << 31;
    RowWriter writer;
    std::vector<Segment> inBand;
    std::vector<std::uint32_t> rowFirst(BandRows + 1);
    std::vector<std::uint64_t> events;
    std::vector<std::uint32_t> active;
    for (int r = 0; r < rows; ++r) {
        if (r % BandRows == 0) {
            Band& band = bands[static_cast<std::size_t>(r / BandRows)];
            auto each = [&](auto&& f) {
                for (std::size_t n = 0; n < band.size; ++n)
                    f(band.blocks[n / BlockSize][n % BlockSize]);
            };
            std::fill(rowFirst.begin(), rowFirst.end(), 0);
            each([&](const Segment& x) { ++rowFirst[static_cast<std::size_t>(x.row - r) + 1]; });
            for (int i = 0; i < BandRows; ++i)
                rowFirst[static_cast<std::size_t>(i) + 1] += rowFirst[static_cast<std::size_t>(i)];
            inBand.resize(band.size);
            std::vector<std::uint32_t> at(rowFirst.begin(), rowFirst.end() - 1);
            each([&](const Segment& x) { inBand[at[static_cast<std::size_t>(x.row - r)]++] = x; });
            band = Band{};
        }
        const std::size_t row = static_cast<std::size_t>(r % BandRows);
        const Segment* seg = inBand.data() + rowFirst[row];
        const std::uint32_t count = rowFirst[row + 1] - rowFirst[row];
        events.resize(2 * static_cast<std::size_t>(count));
        for (std::uint32_t i = 0; i < count; ++i) {
            events[2 * i] = static_cast<std::uint64_t>(seg[i].first) << 32 | StartBit | i;
            events[2 * i + 1] = static_cast<std::uint64_t>(seg[i].last + 1) << 32 | i;
        }
        std::sort(events.begin(), events.end());
        active.clear();
        std::size_t e = 0;
        int column = 0;
        while (column < stride) {
            for (; e < events.size() && static_cast<int>(events[e] >> 32) <= column; ++e) {
                const auto i = static_cast<std::uint32_t>(events[e] & (StartBit - 1));
                if (events[e] & StartBit)
                    active.insert(std::upper_bound(active.begin(), active.end(), i), i);
                else
                    active.erase(std::lower_bound(active.begin(), active.end(), i));
            }
            writer.Open();
            for (const std::uint32_t i : active) {
                const PixelEntry& x = seg[i].entry;
                const PixelEntry* top = writer.Top();
                if (x.fill && top && top->shot == x.shot && top->pathIndex == x.pathIndex)
                    continue;
                writer.Push(x);
            }
            writer.Close(column);
            column = e < events.size() ? static_cast<int>(events[e] >> 32) : stride;
        }
        writer.Finish(table, r);
    }
    return table;
}

void FillHoles(PixelEntryTable& table)
{
    const int stride = table.RowStride();
    const int rows = table.DataRows();
    if (stride < 4 || rows < 4)
        return;
    // Row by row, left to right: a pixel sees its left and upper neighbours
    // as this pass left them and its right and lower ones as before, just as
    // column by column, top to bottom. Only empty pixels change, and inside
    // a run of them a pixel has an empty right neighbour: it needs its left
    // one filled, so only a chain from the run's start and its last pixel
    // can fill.
    std::vector<PixelEntry> made;
    struct Filled
    {
        int column;
        std::size_t first;
        std::size_t count;
    };
    std::vector<Filled> filled;
    RowWriter writer;
    for (int r = 1; r < rows - 2; ++r) {
        const auto runs = table.Runs(r);
        made.clear();
        filled.clear();
        for (std::size_t i = 0; i < runs.size(); ++i) {
            if (runs[i].count != 0)
                continue;
            const int runEnd = table.RunEnd(r, i);
            const int from = std::max(runs[i].column, 1);
            const int to = std::min(runEnd, stride - 2);
            bool leftFilled = false;
            for (int c = from; c < to;) {
                const std::span<const PixelEntry> left =
                    c - 1 >= runs[i].column ? (leftFilled ? std::span<const PixelEntry>(made).subspan(filled.back().first, filled.back().count)
                                                          : std::span<const PixelEntry>{})
                                            : table.List(r, runs[i - 1]);
                const std::span<const PixelEntry> right =
                    c + 1 < runEnd ? std::span<const PixelEntry>{} : table.List(r, runs[i + 1]);
                if (left.empty() && right.empty()) {
                    // Nothing can fill before the run's last pixel.
                    c = std::max(c + 1, runEnd - 1);
                    continue;
                }
                const std::span<const PixelEntry> up = table.At(c, r - 1);
                const std::span<const PixelEntry> down = table.At(c, r + 1);
                const std::span<const PixelEntry>* covered[4];
                int n = 0;
                for (const auto* list : {&right, &left, &up, &down})
                    if (!list->empty())
                        covered[n++] = list;
                leftFilled = false;
                if (n >= 3) {
                    const std::size_t first = made.size();
                    for (int k = 0; k < n; ++k) {
                        PixelEntry e = covered[k]->front();
                        e.fill = 1;
                        const bool dup = std::any_of(made.begin() + static_cast<std::ptrdiff_t>(first) + (made.size() == first ? 0 : 1),
                                                     made.end(), [&](const PixelEntry& x) {
                                                         return x.shot == e.shot && x.pathIndex == e.pathIndex;
                                                     });
                        if (k == 0 || !dup)
                            made.push_back(e);
                    }
                    filled.push_back({c, first, made.size() - first});
                    leftFilled = true;
                    ++c;
                } else {
                    // Left unfilled: again only the run's last pixel can.
                    c = std::max(c + 1, runEnd - 1);
                }
            }
        }
        if (filled.empty())
            continue;
        // The row again with the filled pixels cut into its empty runs.
        std::size_t f = 0;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const int runEnd = table.RunEnd(r, i);
            int column = runs[i].column;
            while (f < filled.size() && filled[f].column < runEnd) {
                if (filled[f].column > column)
                    writer.Add(column, {});
                writer.Add(filled[f].column, std::span<const PixelEntry>(made).subspan(filled[f].first, filled[f].count));
                column = filled[f].column + 1;
                ++f;
            }
            if (column < runEnd)
                writer.Add(column, table.List(r, runs[i]));
        }
        writer.Finish(table, r);
    }
}

} // namespace bscan
