#include "views/VolumeMesh.h"

#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"

#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace views {

namespace {

constexpr std::int8_t Corners[6][4][3] = {
    {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}},   // top
    {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}},   // bottom
    {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},   // -x
    {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}},   // +x
    {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},   // -y
    {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}},   // +y
};
constexpr std::int8_t Normals[6][3] = {{0, 0, 1}, {0, 0, -1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

// Neighbour offsets in index space (row, column, depth cell) of each side:
// the top is the depth cell above, k - 1.
constexpr std::int8_t SideOffset[6][3] = {{0, 0, -1}, {0, 0, 1}, {-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}};

constexpr int cubeIndex(int di, int dj, int dk) { return (di + 1) * 9 + (dj + 1) * 3 + (dk + 1); }

// One of the 12 edges of a cell: where it starts (lattice offset from the
// cell's lower corner), its axis, and the three other cells around it as
// cube indices, with whether each comes before the cell in build order.
struct CellEdge
{
    std::int8_t start[3];
    std::uint8_t axis;
    std::uint8_t others[3];
    bool earlier[3];
};

constexpr bool before(int di, int dj, int dk)
{
    return di != 0 ? di < 0 : dj != 0 ? dj < 0 : dk < 0;
}

constexpr std::array<CellEdge, 12> makeEdges()
{
    std::array<CellEdge, 12> e{};
    int n = 0;
    // The lattice z grows upwards, the depth index downwards: a corner on
    // top (dz = 1) meets the depth cell k - 1.
    for (int a = 0; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const int sa = a ? 1 : -1;
            const int sb = b ? -1 : 1;   // for a z corner
            const int sbIdx = b ? 1 : -1; // for an x or y corner
            // Along x: corner (y = a, z = b).
            {
                CellEdge& c = e[n++];
                c.start[0] = 0; c.start[1] = std::int8_t(a); c.start[2] = std::int8_t(b);
                c.axis = 0;
                const int o[3][3] = {{0, sa, 0}, {0, 0, sb}, {0, sa, sb}};
                for (int t = 0; t < 3; ++t) {
                    c.others[t] = std::uint8_t(cubeIndex(o[t][0], o[t][1], o[t][2]));
                    c.earlier[t] = before(o[t][0], o[t][1], o[t][2]);
                }
            }
            // Along y: corner (x = a, z = b).
            {
                CellEdge& c = e[n++];
                c.start[0] = std::int8_t(a); c.start[1] = 0; c.start[2] = std::int8_t(b);
                c.axis = 1;
                const int o[3][3] = {{sa, 0, 0}, {0, 0, sb}, {sa, 0, sb}};
                for (int t = 0; t < 3; ++t) {
                    c.others[t] = std::uint8_t(cubeIndex(o[t][0], o[t][1], o[t][2]));
                    c.earlier[t] = before(o[t][0], o[t][1], o[t][2]);
                }
            }
            // Along z: corner (x = a, y = b).
            {
                CellEdge& c = e[n++];
                c.start[0] = std::int8_t(a); c.start[1] = std::int8_t(b); c.start[2] = 0;
                c.axis = 2;
                const int o[3][3] = {{sa, 0, 0}, {0, sbIdx, 0}, {sa, sbIdx, 0}};
                for (int t = 0; t < 3; ++t) {
                    c.others[t] = std::uint8_t(cubeIndex(o[t][0], o[t][1], o[t][2]));
                    c.earlier[t] = before(o[t][0], o[t][1], o[t][2]);
                }
            }
        }
    }
    return e;
}

constexpr std::array<CellEdge, 12> Edges = makeEdges();

// The same as bit masks over the cube indices: the three cells around the
// edge, and those of them that come before the cell.
struct EdgeMask
{
    std::uint32_t others = 0;
    std::uint32_t earlier = 0;
};

constexpr std::array<EdgeMask, 12> makeEdgeMasks()
{
    std::array<EdgeMask, 12> m{};
    for (std::size_t e = 0; e < 12; ++e)
        for (int o = 0; o < 3; ++o) {
            m[e].others |= 1u << Edges[e].others[o];
            if (Edges[e].earlier[o])
                m[e].earlier |= 1u << Edges[e].others[o];
        }
    return m;
}

constexpr std::array<EdgeMask, 12> EdgeMasks = makeEdgeMasks();

// The face and edge neighbours (those that meet an edge of the cell).
struct Offset
{
    std::int8_t di, dj, dk;
    std::uint8_t cube;
};

constexpr std::array<Offset, 18> makeNeighbours()
{
    std::array<Offset, 18> n{};
    std::size_t c = 0;
    for (int di = -1; di <= 1; ++di)
        for (int dj = -1; dj <= 1; ++dj)
            for (int dk = -1; dk <= 1; ++dk) {
                const int nonZero = (di != 0) + (dj != 0) + (dk != 0);
                if (nonZero == 1 || nonZero == 2)
                    n[c++] = {std::int8_t(di), std::int8_t(dj), std::int8_t(dk), std::uint8_t(cubeIndex(di, dj, dk))};
            }
    return n;
}

constexpr std::array<Offset, 18> Neighbours = makeNeighbours();

// The first index from `from` on whose value is at most limit, or end.
int nextAtMost(const std::uint8_t* p, int from, int end, std::uint8_t limit)
{
    int k = from;
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi8(static_cast<char>(limit + 1));
    for (; k + 16 <= end; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k));
        // Bytes equal to max(v, limit + 1) are above the limit.
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v));
        if (mask != 0xFFFF)
            return k + __builtin_ctz(static_cast<unsigned>(~mask & 0xFFFF));
    }
#endif
    for (; k < end; ++k)
        if (p[k] <= limit)
            return k;
    return end;
}

// The last index before end, from `from` on, whose value is at most limit,
// or from - 1.
int lastAtMost(const std::uint8_t* p, int from, int end, std::uint8_t limit)
{
    int k = end;
#if defined(__SSE2__)
    const __m128i above = _mm_set1_epi8(static_cast<char>(limit + 1));
    for (; k - 16 >= from; k -= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + k - 16));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, above), v));
        if (mask != 0xFFFF)
            return k - 16 + 31 - __builtin_clz(static_cast<unsigned>(~mask & 0xFFFF));
    }
#endif
    for (--k; k >= from; --k)
        if (p[k] <= limit)
            return k;
    return from - 1;
}

} // namespace

const std::int8_t (&FaceCorners(int side))[4][3]
{
    return Corners[side];
}

const std::int8_t (&FaceNormal(int side))[3]
{
    return Normals[side];
}

int DistanceColour(int k, int depthCells)
{
    if (depthCells <= 1)
        return 0;
    return RoundHalfAway(double(k) * 252.0 / double(depthCells - 1));
}

VolumeMesh BuildVolumeMesh(const VolumeMeshInput& in)
{
    VolumeMesh mesh;
    mesh.threshold = std::clamp(in.threshold, 0, 252);
    const ScanVolume* vol = in.volume;
    if (!vol)
        return mesh;
    const int rows = vol->rows, columns = vol->columns, depth = vol->depthCells;
    if (rows <= 0 || columns <= 0 || depth <= 0
        || vol->cells.size() < std::size_t(rows) * std::size_t(columns) * std::size_t(depth))
        return mesh;
    const int r0 = std::clamp(std::min(in.rowStart, in.rowEnd), 0, int(rows));
    const int r1 = std::clamp(std::max(in.rowStart, in.rowEnd), 0, int(rows));
    mesh.rowStart = r0;
    mesh.rowEnd = r1;
    if (r0 >= r1)
        return mesh;

    const bool distance = in.mapping == 1;
    const std::uint8_t t = std::uint8_t(mesh.threshold);
    // Drawn: what gets a box. In the distance mapping every cell with data.
    const std::uint8_t drawnLimit = distance ? std::uint8_t(ScanVolume::NoEcho - 1) : t;
    const HighlightBox* box = in.highlight;

    std::vector<std::uint8_t> distanceColour;
    if (distance) {
        distanceColour.resize(std::size_t(depth));
        for (int k = 0; k < depth; ++k)
            distanceColour[std::size_t(k)] = std::uint8_t(DistanceColour(k, depth));
    }

    const std::uint8_t* cells = vol->cells.data();
    auto column = [&](int i, int j) {
        return cells + (std::size_t(i) * std::size_t(columns) + std::size_t(j)) * std::size_t(depth);
    };
    // A value above every index: what lies outside the range.
    constexpr int Outside = 256;

    // First the span of drawn cells of every depth column of the range, so
    // that the cells around a drawn one are read only where a neighbouring
    // column has drawn cells at that depth: outside its span every cell is
    // empty (above the threshold, and not drawn).
    struct Span
    {
        std::int16_t first, last;
    };
    const int rangeRows = r1 - r0;
    std::vector<Span> spans(std::size_t(rangeRows) * std::size_t(columns));
    std::size_t drawnColumns = 0;
    for (int i = r0; i < r1; ++i)
        for (int j = 0; j < columns; ++j) {
            const std::uint8_t* run = column(i, j);
            Span& sp = spans[std::size_t(i - r0) * std::size_t(columns) + std::size_t(j)];
            sp.first = std::int16_t(nextAtMost(run, 0, depth, drawnLimit));
            sp.last = sp.first < depth ? std::int16_t(lastAtMost(run, sp.first, depth, drawnLimit)) : std::int16_t(-1);
            drawnColumns += sp.first <= sp.last;
        }
    // Room for a lone cell per column with drawn cells (scattered echoes
    // are the common case), so that the lists rarely move while they grow.
    mesh.faces.reserve(drawnColumns * 6);
    if (in.withGrid)
        mesh.edges.reserve(drawnColumns * 12);

    for (int i = r0; i < r1; ++i) {
        for (int j = 0; j < columns; ++j) {
            const Span own = spans[std::size_t(i - r0) * std::size_t(columns) + std::size_t(j)];
            if (own.first > own.last)
                continue;
            const std::uint8_t* run = column(i, j);
            int k = own.first;
            // The nine depth columns around this one with their spans; an
            // empty span outside the range.
            const std::uint8_t* around[3][3];
            Span aroundSpan[3][3];
            for (int di = -1; di <= 1; ++di)
                for (int dj = -1; dj <= 1; ++dj) {
                    const int ni = i + di, nj = j + dj;
                    const bool inside = ni >= r0 && ni < r1 && nj >= 0 && nj < columns;
                    around[di + 1][dj + 1] = inside ? column(ni, nj) : nullptr;
                    aroundSpan[di + 1][dj + 1] =
                        inside ? spans[std::size_t(ni - r0) * std::size_t(columns) + std::size_t(nj)] : Span{0, -1};
                }
            for (; k <= own.last; k = nextAtMost(run, k + 1, own.last + 1, drawnLimit)) {
                auto at = [&](int di, int dj, int dk) -> int {
                    const Span& sp = aroundSpan[di + 1][dj + 1];
                    const int kk = k + dk;
                    return kk >= sp.first && kk <= sp.last ? around[di + 1][dj + 1][kk] : Outside;
                };
                const int v = run[k];
                const std::uint8_t colour = distance ? distanceColour[std::size_t(k)] : std::uint8_t(v);
                const std::uint8_t inBox = box && i >= box->lengthStart && i < box->lengthEnd && j >= box->widthStart
                                                   && j < box->widthEnd && k >= box->depthStart && k < box->depthEnd;
                const std::int16_t x = std::int16_t(i - r0), y = std::int16_t(j), z = std::int16_t(depth - k - 1);
                // The face and edge neighbours once: their values give the
                // shown faces and which of them are drawn.
                int around18[27];
                std::uint32_t drawn = 0;
                for (const Offset& o : Neighbours) {
                    const int nv = at(o.di, o.dj, o.dk);
                    around18[o.cube] = nv;
                    if (nv <= drawnLimit)
                        drawn |= 1u << o.cube;
                }
                for (int s = 0; s < 6; ++s)
                    if (around18[cubeIndex(SideOffset[s][0], SideOffset[s][1], SideOffset[s][2])] > t)
                        mesh.faces.push_back({x, y, z, std::uint8_t(s), colour, inBox});
                if (!in.withGrid)
                    continue;
                // An edge is drawn once, by the first drawn cell around it in
                // build order, and only when the cells around it are not all
                // drawn (then a visible face meets it).
                for (std::size_t e = 0; e < 12; ++e) {
                    const EdgeMask& m = EdgeMasks[e];
                    if ((drawn & m.others) == m.others || (drawn & m.earlier) != 0)
                        continue;
                    mesh.edges.push_back({std::int16_t(x + Edges[e].start[0]), std::int16_t(y + Edges[e].start[1]),
                                          std::int16_t(z + Edges[e].start[2]), Edges[e].axis, inBox});
                }
            }
        }
    }
    return mesh;
}

} // namespace views
