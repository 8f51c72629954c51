#include "defects/DefectEvaluator.h"

#include "cscan/ScanVolume.h"
#include "defects/NearDefectPairs.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

using Box = std::array<std::int16_t, 6>;

Box boxOf(const DefectRecord& r)
{
    return {r.lengthStart, r.lengthEnd, r.widthStart, r.widthEnd, r.depthStart, r.depthEnd};
}

std::int32_t saturatedCount(long long n)
{
    return static_cast<std::int32_t>(std::min<long long>(n, std::numeric_limits<std::int32_t>::max()));
}

constexpr std::size_t PrefetchDistance = 8;

// The first index from `from` on whose cell is below the threshold
// (threshold >= 1), or `end`.
int nextBelow(const std::uint8_t* line, int from, int end, std::uint8_t threshold)
{
    int d = from;
#if defined(__SSE2__)
    const __m128i highest = _mm_set1_epi8(static_cast<char>(threshold - 1));
    for (; d + 16 <= end; d += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + d));
        const int below = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, highest), v));
        if (below)
            return d + __builtin_ctz(static_cast<unsigned>(below));
    }
#endif
    for (; d < end; ++d)
        if (line[d] < threshold)
            return d;
    return end;
}

// One cell of the flood fill's queue.
struct QueuedCell
{
    std::int16_t row;
    std::int16_t column;
    std::int16_t depth;
};

// The flood fill's first-in first-out queue. Statistics are taken when a
// cell is appended, in queue order, so a cell is dropped once its
// neighbours have been looked at and the ring holds only the frontier.
class CellRing
{
public:
    bool empty() const { return m_size == 0; }
    std::size_t size() const { return m_size; }
    void push(QueuedCell c)
    {
        if (m_size == m_cells.size())
            grow();
        m_cells[(m_head + m_size) & (m_cells.size() - 1)] = c;
        ++m_size;
    }
    // The cell k places behind the front; k < size().
    const QueuedCell& peek(std::size_t k) const { return m_cells[(m_head + k) & (m_cells.size() - 1)]; }
    QueuedCell pop()
    {
        const QueuedCell c = m_cells[m_head];
        m_head = (m_head + 1) & (m_cells.size() - 1);
        --m_size;
        return c;
    }

private:
    void grow()
    {
        std::vector<QueuedCell> bigger(std::max<std::size_t>(m_cells.size() * 2, 1024));
        for (std::size_t i = 0; i < m_size; ++i)
            bigger[i] = m_cells[(m_head + i) & (m_cells.size() - 1)];
        m_cells.swap(bigger);
        m_head = 0;
    }

    std::vector<QueuedCell> m_cells;
    std::size_t m_head = 0;
    std::size_t m_size = 0;
};

} // namespace

// What one collection works with: the volume's cells (read only), a visited
// mark per cell and the queue.
struct DefectEvaluator::Fill
{
    const std::uint8_t* cells = nullptr;
    int rows = 0, columns = 0, depths = 0;
    std::size_t rowStride = 0;    // cells of one row
    std::size_t total = 0;
    std::vector<std::uint64_t> visited;
    CellRing queue;
    std::size_t peak = 0;
    std::array<std::array<std::int8_t, 3>, 26> steps{};
    std::array<std::ptrdiff_t, 9> runOffsets{};   // (row, column) neighbours' cell at the same depth
    std::array<std::ptrdiff_t, 27> neighbourOffsets{};   // by 9 x row + 3 x column + depth step, each + 1

    std::size_t index(int r, int c, int d) const
    {
        return static_cast<std::size_t>(r) * rowStride + static_cast<std::size_t>(c) * static_cast<std::size_t>(depths)
               + static_cast<std::size_t>(d);
    }
    bool seen(std::size_t i) const { return (visited[i >> 6] >> (i & 63)) & 1u; }
    void mark(std::size_t i) { visited[i >> 6] |= std::uint64_t{1} << (i & 63); }
};

void DefectEvaluator::SetThreshold(int threshold)
{
    m_threshold = std::clamp(threshold, 0, NoEchoThreshold);
}

bool DefectEvaluator::DetectsAtOpening(const ScanVolume& volume)
{
    const long long cells = static_cast<long long>(volume.rows) * volume.columns * volume.depthCells;
    return cells < OpeningDetectionCells;
}

bool DefectEvaluator::volumeUsable() const
{
    if (!m_volume || m_volume->rows < 0 || m_volume->columns < 0 || m_volume->depthCells < 0)
        return false;
    const std::size_t cells = static_cast<std::size_t>(m_volume->rows) * static_cast<std::size_t>(m_volume->columns)
                              * static_cast<std::size_t>(m_volume->depthCells);
    return m_volume->cells.size() >= cells;
}

void DefectEvaluator::setBoxExtents(DefectRecord& r) const
{
    r.widthExtent = static_cast<std::int16_t>(r.widthEnd - r.widthStart);
    r.lengthExtent = static_cast<std::int16_t>(r.lengthEnd - r.lengthStart);
    const float stepX = m_volume ? m_volume->stepX : 0.0f;
    const float stepY = m_volume ? m_volume->stepY : 0.0f;
    r.area = static_cast<float>(r.widthExtent) * stepY * (static_cast<float>(r.lengthExtent) * stepX);
}

void DefectEvaluator::DetectDefects(bool recalculate)
{
    // Only the records of this run are new.
    for (DefectRecord& r : m_list)
        r.isNew = 0;
    // The defects found are kept compact until the merge has left the
    // survivors: a noisy volume has millions of them, merged into few.
    std::deque<Found> found;
    collect([&found](const Found& f) { found.push_back(f); });
    mergeNearAndAppend(found);
    if (recalculate) {
        // New defects whose box an older record has are dropped; the
        // survivors are numbered 1..n in list order again, as one deletion
        // after another would leave them.
        std::vector<Box> older;
        for (const DefectRecord& r : m_list)
            if (!r.isNew)
                older.push_back(boxOf(r));
        std::sort(older.begin(), older.end());
        DefectRecord* r = m_list.head();
        bool dropped = false;
        while (r) {
            DefectRecord* next = r->next;
            if (r->isNew && std::binary_search(older.begin(), older.end(), boxOf(*r))) {
                m_list.Unlink(r);
                dropped = true;
            }
            r = next;
        }
        if (dropped)
            m_list.Renumber();
    }
    for (DefectRecord& r : m_list)
        r.isNew = 0;
}

// A defect as the collection finds it: its box (ends exclusive), cells and
// amplitudes.
struct DefectEvaluator::Found
{
    std::int16_t lengthStart = 0;
    std::int16_t lengthEnd = 0;
    std::int16_t widthStart = 0;
    std::int16_t widthEnd = 0;
    std::int16_t depthStart = 0;
    std::int16_t depthEnd = 0;
    std::int32_t voxelCount = 0;
    float maxAmplitude = 0.0f;
    float meanAmplitude = 0.0f;
};

namespace {

// The record of a defect found: new, not edited.
std::unique_ptr<DefectRecord> newRecord(const auto& f)
{
    auto record = std::make_unique<DefectRecord>();
    record->lengthStart = f.lengthStart;
    record->lengthEnd = f.lengthEnd;
    record->widthStart = f.widthStart;
    record->widthEnd = f.widthEnd;
    record->depthStart = f.depthStart;
    record->depthEnd = f.depthEnd;
    record->voxelCount = f.voxelCount;
    record->maxAmplitude = f.maxAmplitude;
    record->meanAmplitude = f.meanAmplitude;
    record->edited = 0;
    record->status = 0;
    record->isNew = 1;
    return record;
}

// Amplitudes, cells and box of removed taken into kept.
template <typename Defect>
void mergeCells(Defect& kept, const Defect& removed)
{
    kept.maxAmplitude = std::max(kept.maxAmplitude, removed.maxAmplitude);
    const long long total = static_cast<long long>(kept.voxelCount) + removed.voxelCount;
    kept.meanAmplitude = total != 0 ? (static_cast<float>(kept.voxelCount) * kept.meanAmplitude
                                       + static_cast<float>(removed.voxelCount) * removed.meanAmplitude)
                                          / static_cast<float>(total)
                                    : 0.0f;
    kept.lengthStart = std::min(kept.lengthStart, removed.lengthStart);
    kept.widthStart = std::min(kept.widthStart, removed.widthStart);
    kept.depthStart = std::min(kept.depthStart, removed.depthStart);
    kept.lengthEnd = std::max(kept.lengthEnd, removed.lengthEnd);
    kept.widthEnd = std::max(kept.widthEnd, removed.widthEnd);
    kept.depthEnd = std::max(kept.depthEnd, removed.depthEnd);
    kept.voxelCount = saturatedCount(total);
}

} // namespace

void DefectEvaluator::CollectDefects()
{
    collect([this](const Found& f) {
        auto record = newRecord(f);
        setBoxExtents(*record);
        record->number = m_list.count() + 1;
        m_list.Append(std::move(record));
    });
}

template <typename Take>
void DefectEvaluator::collect(Take&& take)
{
    m_peakFrontier = 0;
    if (!volumeUsable() || m_threshold <= 0)
        return;
    Fill fill;
    fill.cells = m_volume->cells.data();
    fill.rows = m_volume->rows;
    fill.columns = m_volume->columns;
    fill.depths = m_volume->depthCells;
    fill.rowStride = static_cast<std::size_t>(fill.columns) * static_cast<std::size_t>(fill.depths);
    const std::size_t total = static_cast<std::size_t>(fill.rows) * fill.rowStride;
    fill.total = total;
    if (total == 0)
        return;
    fill.visited.assign((total + 63) / 64, 0);
    int k = 0;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dc = -1; dc <= 1; ++dc)
            for (int dd = -1; dd <= 1; ++dd) {
                if (dr == 0 && dc == 0 && dd == 0)
                    continue;
                fill.steps[k] = {static_cast<std::int8_t>(dr), static_cast<std::int8_t>(dc), static_cast<std::int8_t>(dd)};
                ++k;
            }
    for (int run = 0; run < 9; ++run) {
        fill.runOffsets[static_cast<std::size_t>(run)] = (run / 3 - 1) * static_cast<std::ptrdiff_t>(fill.rowStride)
                                                         + (run % 3 - 1) * static_cast<std::ptrdiff_t>(fill.depths);
        for (int k = 0; k < 3; ++k)
            fill.neighbourOffsets[static_cast<std::size_t>(3 * run + k)] = fill.runOffsets[static_cast<std::size_t>(run)] + k - 1;
    }

    const std::uint8_t threshold = static_cast<std::uint8_t>(m_threshold);
    const std::size_t ahead = fill.rowStride + 2 * static_cast<std::size_t>(fill.depths);
    std::size_t i = 0;
    for (int r = 0; r < fill.rows; ++r)
        for (int c = 0; c < fill.columns; ++c) {
            const std::uint8_t* line = fill.cells + i;
            // The fills of this line's defects reach into the next row; fetch
            // it ahead of them as the scan goes along.
            for (std::size_t next = i + ahead; next + static_cast<std::size_t>(fill.depths) <= total && next <= i + ahead + fill.rowStride;
                 next += fill.rowStride) {
                for (int d = 0; d < fill.depths; d += 64)
                    __builtin_prefetch(fill.cells + next + d);
                __builtin_prefetch(&fill.visited[next >> 6]);
            }
            for (int d = 0; d < fill.depths;) {
                // Most cells are no defect: pass them sixteen at a time.
                const int next = nextBelow(line, d, fill.depths, threshold);
                if (next >= fill.depths)
                    break;
                d = next + 1;
                if (fill.seen(i + static_cast<std::size_t>(next)))
                    continue;
                DefectRecord record;
                record.maxAmplitude = m_scale.StartValue();
                FloodFillDefect(fill, r, c, next, record);
                // The ends held the last cell; they become exclusive.
                take(Found{record.lengthStart, static_cast<std::int16_t>(record.lengthEnd + 1), record.widthStart,
                           static_cast<std::int16_t>(record.widthEnd + 1), record.depthStart,
                           static_cast<std::int16_t>(record.depthEnd + 1), record.voxelCount, record.maxAmplitude,
                           record.meanAmplitude});
            }
            i += static_cast<std::size_t>(fill.depths);
        }
    m_peakFrontier = fill.peak;
}

void DefectEvaluator::FloodFillDefect(Fill& fill, int row, int column, int depth, DefectRecord& record)
{
    const std::uint8_t threshold = static_cast<std::uint8_t>(m_threshold);
    int lo[3] = {row, column, depth};
    int hi[3] = {row, column, depth};
    long long count = 0;
    double sum = 0.0;
    float maxAmplitude = record.maxAmplitude;

    auto take = [&](int r, int c, int d, std::size_t i) {
        fill.mark(i);
        fill.queue.push({static_cast<std::int16_t>(r), static_cast<std::int16_t>(c), static_cast<std::int16_t>(d)});
        const float a = m_scale.Amplitude(fill.cells[i]);
        ++count;
        lo[0] = std::min(lo[0], r);
        hi[0] = std::max(hi[0], r);
        lo[1] = std::min(lo[1], c);
        hi[1] = std::max(hi[1], c);
        lo[2] = std::min(lo[2], d);
        hi[2] = std::max(hi[2], d);
        if (a > maxAmplitude)
            maxAmplitude = a;
        sum += a;
    };

    const std::size_t seed = fill.index(row, column, depth);
    const bool innerSeed = row > 0 && row < fill.rows - 1 && column > 0 && column < fill.columns - 1 && depth > 0
                           && depth < fill.depths - 1;
    if (innerSeed) {
        // Nothing before the seed in scan order touches it; when nothing
        // after it does either, it is a defect of one cell, which no later
        // fill or seed can reach, so it needs no mark.
        bool alone = fill.cells[seed + 1] >= threshold;
        for (std::size_t run = 5; alone && run < 9; ++run) {
            const std::uint8_t* v = fill.cells + seed + static_cast<std::size_t>(fill.runOffsets[run]) - 1;
            alone = v[0] >= threshold && v[1] >= threshold && v[2] >= threshold;
        }
        if (alone) {
            const float a = m_scale.Amplitude(fill.cells[seed]);
            record.lengthStart = record.lengthEnd = static_cast<std::int16_t>(row);
            record.widthStart = record.widthEnd = static_cast<std::int16_t>(column);
            record.depthStart = record.depthEnd = static_cast<std::int16_t>(depth);
            record.voxelCount = 1;
            if (a > record.maxAmplitude)
                record.maxAmplitude = a;
            record.meanAmplitude = static_cast<float>(static_cast<double>(a));
            return;
        }
    }
    take(row, column, depth, seed);
    while (!fill.queue.empty()) {
        fill.peak = std::max(fill.peak, fill.queue.size());
        const QueuedCell cell = fill.queue.pop();
        // A large fill wanders over the whole volume: fetch the neighbourhood
        // of a cell some places behind while this one is looked at.
        if (fill.queue.size() > PrefetchDistance) {
            const QueuedCell& later = fill.queue.peek(PrefetchDistance);
            const std::size_t j = fill.index(later.row, later.column, later.depth);
            for (std::ptrdiff_t offset : fill.runOffsets) {
                const std::size_t n = j + static_cast<std::size_t>(offset);
                if (n < fill.total) {
                    __builtin_prefetch(fill.cells + n);
                    __builtin_prefetch(&fill.visited[n >> 6]);
                }
            }
        }
        const int r = cell.row, c = cell.column, d = cell.depth;
        const std::size_t i = fill.index(r, c, d);
        const bool inner = r > 0 && r < fill.rows - 1 && c > 0 && c < fill.columns - 1 && d > 0 && d < fill.depths - 1;
        if (inner) {
            // The 26 neighbours as nine runs of three depth cells, each run
            // tested at once. Every defect cell before the seed in scan
            // order belongs to a defect found before and so touches none of
            // this one: in the seed's row, the row before holds nothing.
            std::uint32_t below = 0;
            for (int run = r == row ? 3 : 0; run < 9; ++run) {
                const std::uint8_t* v = fill.cells + i + fill.runOffsets[static_cast<std::size_t>(run)] - 1;
                below |= (static_cast<std::uint32_t>(v[0] < threshold) | static_cast<std::uint32_t>(v[1] < threshold) << 1
                          | static_cast<std::uint32_t>(v[2] < threshold) << 2)
                         << (3 * run);
            }
            below &= ~(std::uint32_t{1} << 13);   // the cell itself
            // In the order of the 26 neighbours: row, then column, then depth.
            while (below) {
                const int bit = __builtin_ctz(below);
                below &= below - 1;
                const std::size_t n = i + static_cast<std::size_t>(fill.neighbourOffsets[static_cast<std::size_t>(bit)]);
                if (!fill.seen(n))
                    take(r + bit / 9 - 1, c + bit / 3 % 3 - 1, d + bit % 3 - 1, n);
            }
        } else {
            for (int k = 0; k < 26; ++k) {
                const auto& s = fill.steps[static_cast<std::size_t>(k)];
                const int nr = r + s[0], nc = c + s[1], nd = d + s[2];
                if (nr < 0 || nr >= fill.rows || nc < 0 || nc >= fill.columns || nd < 0 || nd >= fill.depths)
                    continue;
                const std::size_t n = fill.index(nr, nc, nd);
                if (fill.cells[n] < threshold && !fill.seen(n))
                    take(nr, nc, nd, n);
            }
        }
    }

    record.lengthStart = static_cast<std::int16_t>(lo[0]);
    record.lengthEnd = static_cast<std::int16_t>(hi[0]);
    record.widthStart = static_cast<std::int16_t>(lo[1]);
    record.widthEnd = static_cast<std::int16_t>(hi[1]);
    record.depthStart = static_cast<std::int16_t>(lo[2]);
    record.depthEnd = static_cast<std::int16_t>(hi[2]);
    record.voxelCount = saturatedCount(count);
    record.maxAmplitude = maxAmplitude;
    record.meanAmplitude = count >= 1 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

void DefectEvaluator::mergeInto(DefectRecord& kept, const DefectRecord& removed) const
{
    mergeCells(kept, removed);
    setBoxExtents(kept);
}

void DefectEvaluator::mergeNearAndAppend(std::deque<Found>& found)
{
    // The nearness test compares the extents the records have when found.
    std::vector<defects::NearBox> boxes(found.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
        const Found& f = found[i];
        boxes[i].axis[0] = {f.lengthStart, f.lengthEnd, static_cast<std::int16_t>(f.lengthEnd - f.lengthStart)};
        boxes[i].axis[1] = {f.widthStart, f.widthEnd, static_cast<std::int16_t>(f.widthEnd - f.widthStart)};
        boxes[i].axis[2] = {f.depthStart, f.depthEnd, static_cast<std::int16_t>(f.depthEnd - f.depthStart)};
    }

    // Walking the pairs in order and merging the second of a pair into the
    // first, with the removed number renamed in all later pairs, is a
    // union-find whose root is the pair's first: a pair whose two sides
    // already share a root names one defect twice and is passed over. The
    // pairs come in order and are used as they come.
    std::vector<int> root(found.size());
    for (std::size_t i = 0; i < root.size(); ++i)
        root[i] = static_cast<int>(i);
    auto find = [&root](int x) {
        while (root[static_cast<std::size_t>(x)] != x) {
            root[static_cast<std::size_t>(x)] = root[static_cast<std::size_t>(root[static_cast<std::size_t>(x)])];
            x = root[static_cast<std::size_t>(x)];
        }
        return x;
    };
    // Once every defect has been merged into one, every later pair names
    // that one twice: the walk ends there.
    std::size_t defectsLeft = found.size();
    defects::ForEachNearPair(boxes, [&](int first, int second) {
        const int keep = find(first);
        const int remove = find(second);
        if (keep == remove)
            return true;
        mergeCells(found[static_cast<std::size_t>(keep)], found[static_cast<std::size_t>(remove)]);
        root[static_cast<std::size_t>(remove)] = keep;
        return --defectsLeft > 1;
    });
    boxes = {};
    // The survivors, the roots, in the order they were found.
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (root[i] != static_cast<int>(i))
            continue;
        auto record = newRecord(found[i]);
        setBoxExtents(*record);
        m_list.Append(std::move(record));
    }
    m_list.Renumber();
}

void DefectEvaluator::MergeDefects(int keepNumber, int removeNumber, std::vector<std::pair<int, int>>& pairs)
{
    DefectRecord* kept = nullptr;
    DefectRecord* removed = nullptr;
    for (DefectRecord& r : m_list) {
        if (!kept && r.number == keepNumber)
            kept = &r;
        if (!removed && r.number == removeNumber)
            removed = &r;
    }
    if (!kept || !removed || kept == removed)
        return;
    const std::unique_ptr<DefectRecord> gone = m_list.Unlink(removed);
    mergeInto(*kept, *gone);
    for (auto& [a, b] : pairs) {
        if (a == removeNumber)
            a = keepNumber;
        if (b == removeNumber)
            b = keepNumber;
    }
}

bool DefectEvaluator::DeleteDefect(DefectRecord* record)
{
    bool member = false;
    for (const DefectRecord& r : m_list)
        if (&r == record) {
            member = true;
            break;
        }
    if (!member)
        return false;
    const std::int32_t number = record->number;
    m_list.Unlink(record);
    for (DefectRecord& r : m_list)
        if (r.number > number)
            --r.number;
    return true;
}

bool DefectEvaluator::FindDefectWithSameBox(const DefectRecord* record) const
{
    if (!record)
        return false;
    const Box box = boxOf(*record);
    for (const DefectRecord& r : m_list)
        if (&r != record && !r.isNew && boxOf(r) == box)
            return true;
    return false;
}

DefectRecord* DefectEvaluator::AppendDefect(std::unique_ptr<DefectRecord> record)
{
    if (!record)
        return nullptr;
    record->number = m_list.count() + 1;
    return m_list.Append(std::move(record));
}

void DefectEvaluator::RecomputeDefect(DefectRecord& record) const
{
    record.voxelCount = 0;
    record.maxAmplitude = m_scale.StartValue();
    double sum = 0.0;
    long long count = 0;
    if (volumeUsable()) {
        auto inside = [](std::int16_t& start, std::int16_t& end, int cells) {
            start = static_cast<std::int16_t>(std::clamp<int>(start, 0, cells));
            end = static_cast<std::int16_t>(std::clamp<int>(end, start, cells));
        };
        inside(record.lengthStart, record.lengthEnd, m_volume->rows);
        inside(record.widthStart, record.widthEnd, m_volume->columns);
        inside(record.depthStart, record.depthEnd, m_volume->depthCells);
        for (int r = record.lengthStart; r < record.lengthEnd; ++r)
            for (int c = record.widthStart; c < record.widthEnd; ++c) {
                const std::uint8_t* line = m_volume->Cells(r, c);
                for (int d = record.depthStart; d < record.depthEnd; ++d) {
                    if (line[d] >= m_threshold)
                        continue;
                    const float a = m_scale.Amplitude(line[d]);
                    ++count;
                    if (a > record.maxAmplitude)
                        record.maxAmplitude = a;
                    sum += a;
                }
            }
    }
    record.voxelCount = saturatedCount(count);
    record.meanAmplitude = count >= 1 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
    setBoxExtents(record);
}
