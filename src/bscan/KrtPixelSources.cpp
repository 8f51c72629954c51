#include "bscan/KrtPixelSources.h"

#include <algorithm>
#include <array>
#include <limits>

namespace bscan {

namespace {

constexpr int TopValue = 664;
constexpr std::uint16_t NoData = 0xFFFF;  // colour 255, shot 255

// ValueToColor for 0 .. TopValue; every value above is colour 0.
const std::array<std::uint8_t, TopValue + 1>& colourTable()
{
    static const auto table = [] {
        std::array<std::uint8_t, TopValue + 1> t{};
        for (int v = 0; v <= TopValue; ++v)
            t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(ValueToColor(v));
        return t;
    }();
    return table;
}

} // namespace

bool KrtPixelSources::Build(const PixelEntryTable& table, const State& state)
{
    Clear();
    m_tried = true;
    m_state = state;
    const int shots = static_cast<int>(state.valueCounts.size());
    std::vector<std::size_t> nodeBase(state.valueCounts.size(), 0);
    std::size_t nodes = 0;
    for (int i = 0; i < shots; ++i) {
        nodeBase[static_cast<std::size_t>(i)] = nodes;
        nodes += static_cast<std::size_t>(std::max(0, state.valueCounts[static_cast<std::size_t>(i)]));
    }
    constexpr std::size_t Limit = std::numeric_limits<std::uint32_t>::max() - 1;
    const std::size_t pixels = static_cast<std::size_t>(table.RowStride()) * table.DataRows();
    if (nodes > Limit || pixels > Limit)
        return refuse();
    m_noNode = static_cast<std::uint32_t>(nodes);
    m_nodeShot.resize(nodes);
    for (int i = 0; i < shots; ++i)
        std::fill_n(m_nodeShot.begin() + static_cast<std::ptrdiff_t>(nodeBase[static_cast<std::size_t>(i)]),
                    std::max(0, state.valueCounts[static_cast<std::size_t>(i)]), static_cast<std::uint8_t>(std::min(i, 254)));

    m_stride = table.RowStride();
    m_rows = table.DataRows();
    m_rowRuns.reserve(static_cast<std::size_t>(m_rows) + 1);
    m_longOffsets.push_back(0);
    std::vector<std::uint32_t> found;
    for (int r = 0; r < m_rows; ++r) {
        m_rowRuns.push_back(static_cast<std::uint32_t>(m_runs.size()));
        for (int c = 0; c < m_stride; ++c) {
            const auto& list = table.At(c, r);
            // ComposeImage's walk with "an entry has counted" in place of
            // "the best colour is below 253": the same with every colour
            // at most 252.
            found.clear();
            const bool firstFill = !list.empty() && list.front().fill != 0;
            for (const PixelEntry& e : list) {
                const int count = e.shot >= 0 && e.shot < shots ? state.valueCounts[static_cast<std::size_t>(e.shot)] : 0;
                if (count <= 0)
                    continue;
                if (!state.paintFill && firstFill)
                    break;  // white
                if (e.fill && !state.paintFill)
                    break;
                if (!firstFill && e.fill && !found.empty())
                    break;
                if (state.legFilter != 0 && state.legFilter != e.leg)
                    continue;
                if (e.pathIndex < 0 || e.pathIndex >= count)
                    continue;
                found.push_back(static_cast<std::uint32_t>(nodeBase[static_cast<std::size_t>(e.shot)] + e.pathIndex));
            }
            const std::uint32_t first = found.empty() ? m_noNode : found[0];
            const std::uint32_t second = found.size() > 1 ? found[1] : first;
            if (c == 0 || m_runs.back().first != first || m_runs.back().second != second) {
                if (m_runs.size() >= Limit)
                    return refuse();
                m_runs.push_back({first, second, c});
            }
            if (found.size() > 2) {
                const std::size_t at = static_cast<std::size_t>(r) * m_stride + c;
                if (m_longNodes.size() + found.size() > Limit)
                    return refuse();
                m_longPixels.push_back(static_cast<std::uint32_t>(at));
                m_longNodes.insert(m_longNodes.end(), found.begin(), found.end());
                m_longOffsets.push_back(static_cast<std::uint32_t>(m_longNodes.size()));
            }
        }
    }
    m_rowRuns.push_back(static_cast<std::uint32_t>(m_runs.size()));
    m_runs.shrink_to_fit();
    m_nodeKeys.assign(nodes + 1, NoData);
    m_built = true;
    return true;
}

bool KrtPixelSources::refuse()
{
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
    return m_nodeShot.capacity() + m_nodeKeys.capacity() * sizeof(std::uint16_t) + m_runs.capacity() * sizeof(Run)
        + m_rowRuns.capacity() * sizeof(std::uint32_t)
        + (m_longPixels.capacity() + m_longOffsets.capacity() + m_longNodes.capacity()) * sizeof(std::uint32_t);
}

bool KrtPixelSources::Compose(const std::vector<std::vector<std::int16_t>>& values, const ComposeParams& p,
                              std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap)
{
    if (!m_built || values.size() != m_state.valueCounts.size())
        return false;
    // Each node's colour and shot; the node after the last is "no data".
    const auto& colours = colourTable();
    std::uint16_t* key = m_nodeKeys.data();
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& shot = values[i];
        if (shot.size() != static_cast<std::size_t>(std::max(0, m_state.valueCounts[i])))
            return false;
        const auto shotByte = static_cast<std::uint16_t>(std::min<std::size_t>(i, 254) << 8);
        for (const std::int16_t v : shot) {
            if (v < 0)
                return false;  // colour above 252
            *key++ = static_cast<std::uint16_t>(shotByte | (v > TopValue ? 0 : colours[static_cast<std::size_t>(v)]));
        }
    }
    *key = NoData;

    const std::size_t size = static_cast<std::size_t>(m_stride) * m_rows;
    if (image.size() != size)
        image.assign(size, 255);
    if (shotMap.size() != size)
        shotMap.assign(size, 255);
    const int c0 = std::max(0, p.column0), c1 = std::min(p.columnEnd, m_stride);
    const int r0 = std::max(0, p.row0), r1 = std::min(p.rowEnd, m_rows);
    const std::uint16_t* keys = m_nodeKeys.data();
    const int threshold = p.thresholdEnd;
    auto colourOf = [threshold](std::uint16_t k) {
        const int colour = k & 0xFF;
        return static_cast<std::uint8_t>(colour != 255 && colour > threshold ? 253 : colour);
    };
    for (int r = r0; r < r1 && c0 < c1; ++r) {
        const std::size_t row = static_cast<std::size_t>(r) * m_stride;
        std::uint8_t* out = image.data() + row;
        std::uint8_t* shotsOut = shotMap.data() + row;
        const Run* run = m_runs.data() + m_rowRuns[static_cast<std::size_t>(r)];
        const Run* runEnd = m_runs.data() + m_rowRuns[static_cast<std::size_t>(r) + 1];
        for (; run != runEnd && run->column < c1; ++run) {
            const int end = std::min(run + 1 != runEnd ? run[1].column : m_stride, c1);
            const int begin = std::max(run->column, c0);
            if (begin >= end)
                continue;
            const std::uint16_t a = keys[run->first];
            const std::uint16_t b = keys[run->second];
            const std::uint16_t k = (b & 0xFF) < (a & 0xFF) ? b : a;
            std::fill(out + begin, out + end, colourOf(k));
            std::fill(shotsOut + begin, shotsOut + end, static_cast<std::uint8_t>(k >> 8));
        }
    }
    // Pixels with more than two nodes: the pass above saw their first two.
    for (std::size_t i = 0; i < m_longPixels.size(); ++i) {
        const std::uint32_t at = m_longPixels[i];
        const int r = static_cast<int>(at / static_cast<std::uint32_t>(m_stride));
        const int c = static_cast<int>(at % static_cast<std::uint32_t>(m_stride));
        if (r < r0 || r >= r1 || c < c0 || c >= c1)
            continue;
        std::uint16_t k = keys[m_longNodes[m_longOffsets[i]]];
        for (std::uint32_t n = m_longOffsets[i] + 1; n < m_longOffsets[i + 1]; ++n) {
            const std::uint16_t next = keys[m_longNodes[n]];
            if ((next & 0xFF) < (k & 0xFF))
                k = next;
        }
        image[at] = colourOf(k);
        shotMap[at] = static_cast<std::uint8_t>(k >> 8);
    }
    return true;
}

} // namespace bscan
