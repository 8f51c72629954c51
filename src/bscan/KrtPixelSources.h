#pragma once

#include "bscan/KrtImage.h"
#include "bscan/KrtRayTables.h"

#include <cstdint>
#include <vector>

namespace bscan {

// The pixel table reduced, for one state of the picture, to the path nodes
// that can give each pixel its colour.
//
// ComposeImage walks every pixel's entry list and decides on each frame
// which entries count: shots without values are skipped, a pixel whose
// first entry is a fill entry stays white without paint fill, fill entries
// end the list once an entry of its own has counted, the leg filter skips
// entries of other legs, entries past their shot's values are skipped. All
// of that depends only on which shots have values (and how many), the fill
// setting and the leg filter, not on the samples, as long as every value's
// colour is below 253 (the resampled values are 0 .. 32000, colours 0 .. 252).
// So it is decided once per state here, and a frame only looks up each
// node's colour and takes the smallest per pixel, the first one on a tie.
//
// Along a row whole runs of pixels have the same nodes (the fill between
// two rays, the empty margins): a row is kept as runs of pixels with the
// same node list, and a frame composes each run once.
class KrtPixelSources
{
public:
    // What the reduction depends on besides the table.
    struct State
    {
        bool paintFill = false;
        int legFilter = 0;
        std::vector<std::int32_t> valueCounts;  // values of each shot; 0: none this frame
        bool operator==(const State&) const = default;
    };

    // Reduces the table for a state. False, and no tables, when the table
    // is too large to index with 32 bits; Compose then refuses until the
    // next Build.
    bool Build(const PixelEntryTable& table, const State& state);
    void Clear();
    // True when the last Build was for this state (whether it succeeded).
    bool Holds(const State& state) const { return m_tried && m_state == state; }

    // Writes the colour image and the shot map of the visible region of p
    // (its fill and leg settings must be the state's) from the shots'
    // values, as ComposeImage does. values[i] must hold the state's count.
    // False, and nothing written, when a value's colour would be 253 or
    // above (a negative value): only ComposeImage is exact then.
    bool Compose(const std::vector<std::vector<std::int16_t>>& values, const ComposeParams& p,
                 std::vector<std::uint8_t>& image, std::vector<std::uint8_t>& shotMap);

    // Bytes held by the tables (not counting the picture).
    std::size_t MemoryBytes() const;

private:
    bool refuse();

    // Columns from column to the next run's (or the row's end) have the
    // same nodes: m_runNodes[first .. first + count); none: no data.
    struct Run
    {
        std::int32_t column = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    bool m_tried = false;
    bool m_built = false;
    State m_state;
    int m_stride = 0;
    int m_rows = 0;
    std::vector<std::uint16_t> m_nodeKeys;      // per frame: colour | shot << 8 of each node
    std::vector<Run> m_runs;                    // row by row
    std::vector<std::uint32_t> m_rowRuns;       // first run of each row; one more at the end
    std::vector<std::uint32_t> m_runNodes;
};

} // namespace bscan
