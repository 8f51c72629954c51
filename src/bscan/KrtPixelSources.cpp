/*
 * Speeds up composing by settling once which entries can colour each pixel. Build numbers every
 * value of every shot as a node and reduces the entry table to runs of neighbouring pixels that
 * share the same node list. Compose then turns a frame's values into one key per node and gives
 * each visible run the key with the smallest colour. A Build must have succeeded, and the value
 * counts must still match; otherwise Compose returns false before touching the image, and the
 * caller can use ComposeImage.
 */
#include "bscan/KrtPixelSources.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <span>

namespace bscan {

namespace {

constexpr int TopValue = 664;
constexpr std::uint16_t NoData = 0xFFFF;  // colour 255, shot 255

// ValueToColor for 0 .. TopValue; every value above is colour 0.
const std::array<std::uint8_t, TopValue + 1>& colourTable()
{
    // Computed on first use and then shared by all instances.
    static const auto table = [] {
        std::array<std::uint8_t, TopValue + 1> t{};
        for (int v = 0; v <= TopValue; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(ValueToColor(v));
        return t;
    }();
    return table;
}

// Runs are mostly a few pixels long: short ones without a library call.
void fillBytes(std::uint8_t* to, int n, std::uint8_t v)
{
    if (n >= 16) {
        std::memset(to, v, static_cast<std::size_t>(n));
    } else if (n >= 8) {
        // The multiplication repeats v in all eight bytes. Two writes that may overlap cover any
        // length from 8 to 15: for n = 11 they fill bytes 0 to 7 and 3 to 10. The next branch does
        // the same with four bytes for lengths 4 to 7.
        const std::uint64_t pattern = 0x0101010101010101ull * v;
        std::memcpy(to, &pattern, 8);
        std::memcpy(to + n - 8, &pattern, 8);
    } else if (n >= 4) {
        const std::uint32_t pattern = 0x01010101u * v;
        std::memcpy(to, &pattern, 4);
        std::memcpy(to + n - 4, &pattern, 4);
    } else {
        for (int i = 0; i < n; ++i)
            to[i] = v;
    }
}

} // namespace

bool KrtPixelSources::Build(const PixelEntryTable& table, const State& state)
{
    // Resets the whole object, so state must not refer to this object's own m_state.
    Clear();
    m_tried = true;
    m_state = state;
    const int shots = static_cast<int>(state.valueCounts.size());
    // Index of each shot's first node. Counts 3, 0, 2 give bases 0, 3, 3 and 5 nodes, so path
    // index 1 of shot 2 is node 4.
    std::vector<std::size_t> nodeBase(state.valueCounts.size(), 0);
    std::size_t nodes = 0;
    for (int i = 0; i < shots; ++i) {
        nodeBase[static_cast<std::size_t>(i)] = nodes;
        nodes += static_cast<std::size_t>(std::max(0, state.valueCounts[static_cast<std::size_t>(i)]));
    }
    constexpr std::size_t Limit = std::numeric_limits<std::uint32_t>::max();
    if (nodes > Limit)
        return refuse();

    m_stride = table.RowStride();
    m_rows = table.DataRows();
    m_rowRuns.reserve(static_cast<std::size_t>(m_rows) + 1);
    std::vector<std::uint32_t> found;
    // The nodes of the pixels from column on; a run when they differ from
    // the last run's. False when the tables would pass 32-bit indices.
    auto addRun = [&](int column, std::span<const PixelEntry> list) {
        // ComposeImage's walk with "an entry has counted" in place of
        // "the best colour is below 253": the same with every colour
        // at most 252.
        found.clear();
        // Taken from the first entry even when that entry's shot has no values.
        const bool firstFill = !list.empty() && list.front().fill != 0;
        for (const PixelEntry& e : list) {
            const int count = e.shot >= 0 && e.shot < shots ? state.valueCounts[static_cast<std::size_t>(e.shot)] : 0;
            // Skipped before the fill rules, so a fill entry of a shot without values does not end
            // the walk.
            if (count <= 0)
                continue;
            if (!state.paintFill && firstFill)
                break;  // white
            if (e.fill && !state.paintFill)
                break;
            // In a list that starts with a real entry, a fill entry counts only if nothing before
            // it did. For real A, fill B, fill C the result is A alone; if the leg filter drops A,
            // it is B alone. This test precedes the leg filter, so a fill entry of any leg ends
            // the walk.
            if (!firstFill && e.fill && !found.empty())
                break;
            if (state.legFilter != 0 && state.legFilter != e.leg)
                continue;
            if (e.pathIndex < 0 || e.pathIndex >= count)
                continue;
            found.push_back(static_cast<std::uint32_t>(nodeBase[static_cast<std::size_t>(e.shot)] + e.pathIndex));
        }
        // Column 0 always opens a new run, so runs are never merged across rows and m_runs.back()
        // belongs to the current row.
        if (column > 0) {
            const Run& last = m_runs.back();
            if (std::equal(found.begin(), found.end(), m_runNodes.begin() + last.first,
                           m_runNodes.begin() + last.first + last.count))
                return true;
        }
        if (m_runs.size() >= Limit || m_runNodes.size() + found.size() > Limit)
            return false;
        m_runs.push_back({column, static_cast<std::uint32_t>(m_runNodes.size()), static_cast<std::uint32_t>(found.size())});
        m_runNodes.insert(m_runNodes.end(), found.begin(), found.end());
        return true;
    };
    for (int r = 0; r < m_rows; ++r) {
        // Row r owns the runs from m_rowRuns[r] up to m_rowRuns[r + 1]; the entry added after the
        // loop closes the last row.
        m_rowRuns.push_back(static_cast<std::uint32_t>(m_runs.size()));
        if (m_stride == 0)
            continue;
        // The table's runs start at column 0; a row never set has none.
        const auto runs = table.Runs(r);
        // An empty run across the whole row makes Compose write 255 there instead of leaving old
        // pixels.
        if (runs.empty() && !addRun(0, {}))
            return refuse();
        for (const auto& run : runs)
            if (!addRun(run.column, table.List(r, run)))
                return refuse();
    }
    m_rowRuns.push_back(static_cast<std::uint32_t>(m_runs.size()));
    m_runs.shrink_to_fit();
    m_runNodes.shrink_to_fit();
    m_nodeKeys.assign(nodes, NoData);
    m_built = true;
    return true;
}

bool KrtPixelSources::refuse()
{
    // Clear also resets the state, so it is moved out first. Keeping it with m_tried records which
    // state was refused, while the partly built tables are dropped.
    State state = std::move(m_state);
    Clear();
    m_tried = true;
    m_state = std::move(state);
    return false;
}

void KrtPixelSources::Clear()
{
    // Swapping with empty vectors gives their memory back.
    *this = KrtPixelSources{};
}

std::size_t KrtPixelSources::MemoryBytes() const
{
    return m_nodeKeys.capacity() * sizeof(std::uint16_t) + m_runs.capacity() * sizeof(Run)
        + (m_rowRuns.capacity() + m_runNodes.capacity()) * sizeof(std::uint32_t);
}

bool KrtPixelSources::Compose(const std::vector<std::vector<std::int16_t>>& values, const ComposeParams& p,
                              std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap)
{
    if (!m_built || values.size() != m_state.valueCounts.size())
        return false;
    // Each node's colour and shot.
    const auto& colours = colourTable();
    std::uint16_t* key = m_nodeKeys.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& shot = values[i];
        // The keys are laid out by the counts given to Build; a different size would shift every
        // later shot or overrun the array.
        if (shot.size() != static_cast<std::size_t>(std::max(0, m_state.valueCounts[i])))
            return false;
        // The shot goes into the high byte and the colour into the low one: value 0 of shot 3
        // becomes 0x03FC. Shots from 254 on share 254, as 255 means none.
        const auto shotByte = static_cast<std::uint16_t>(std::min<std::size_t>(i, 254) << 8);
        for (const std::int16_t v : shot) {
            if (v < 0)
                return false;  // colour above 252
            *key++ = static_cast<std::uint16_t>(shotByte | (v > TopValue ? 0 : colours[static_cast<std::size_t>(v)]));
        }
    }

    const std::size_t size = static_cast<std::size_t>(m_stride) * m_rows;
    if (image.size() != size)
        image.assign(size, 255);
    if (shotMap.size() != size)
        shotMap.assign(size, 255);
    const int c0 = std::max(0, p.column0), c1 = std::min(p.columnEnd, m_stride);
    const int r0 = std::max(0, p.row0), r1 = std::min(p.rowEnd, m_rows);
    const std::uint16_t* keys = m_nodeKeys.data();
    const std::uint32_t* nodes = m_runNodes.data();
    const int threshold = p.thresholdEnd;
    for (int r = r0; r < r1 && c0 < c1; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * m_stride;
        std::uint8_t* out = image.data() + row;
        std::uint8_t* shotsOut = shotMap.data() + row;
        const Run* run = m_runs.data() + m_rowRuns[static_cast<std::size_t>(r)];
        const Run* runEnd = m_runs.data() + m_rowRuns[static_cast<std::size_t>(r) + 1];
        for (; run != runEnd && run->column < c1; ++run) {
            // A run reaches to the next run's column or to the row's end. With runs at 0, 40 and
            // 90, a stride of 128 and visible columns 50 to 99, the first is skipped and the
            // others fill 50 to 89 and 90 to 99.
            const int end = std::min(run + 1 != runEnd ? run[1].column : m_stride, c1);
            const int begin = std::max(run->column, c0);
            if (begin >= end)
                continue;
            // The first node with the smallest colour gives the pixel its
            // colour and its shot.
            std::uint16_t k = NoData;
            if (run->count > 0) {
                const std::uint32_t* n = nodes + run->first;
                k = keys[n[0]];
                for (std::uint32_t i = 1; i < run->count; ++i) {
                    const std::uint16_t next = keys[n[i]];
                    // Only the colour bytes are compared, and strictly, so on equal colours the
                    // earlier entry keeps the pixel. A smaller colour stands for a higher value.
                    if ((next & 0xFF) < (k & 0xFF))
                        k = next;
                }
            }
            const int colour = k & 0xFF;
            // With a threshold of 100, colour 100 stays and 120 becomes 253, while 255 remains no
            // data. The shot map still names the shot of a pixel cut this way.
            fillBytes(out + begin, end - begin, static_cast<std::uint8_t>(colour != 255 && colour > threshold ? 253 : colour));
            fillBytes(shotsOut + begin, end - begin, static_cast<std::uint8_t>(k >> 8));
        }
    }
    return true;
}

} // namespace bscan
