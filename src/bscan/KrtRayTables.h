#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct RayRecord;
class CViewTransformer;

namespace bscan {

// One node of a shot's pixel path; leg 1 runs from ray point 1 to point 2.
struct RayPixel
{
    std::int32_t column = 0;
    std::int32_t row = 0;   // data row: 0 is the surface row
    std::int32_t leg = 0;
};

// One entry of a pixel's list. Counts are 32-bit: long rays at high zoom
// pass the 16-bit range.
struct PixelEntry
{
    std::int32_t shot = 0;
    std::int32_t pathIndex = 0;
    std::uint8_t fill = 0;  // 1 for entries added by gap or hole filling
    std::int32_t leg = 0;
    bool operator==(const PixelEntry&) const = default;
};

// What the path tracing needs of the picture's geometry.
struct PathGeometry
{
    const CViewTransformer* transformer = nullptr;
    int W = 0;
    int H = 0;
    double worldWidth = 0.0;
    double worldHeight = 0.0;
    int surfaceRow = 0;
    bool mirrored = false;       // submode 5: x replaced by r0x - x
    float r0x = 0.0f;            // point 0 of the first ray
    bool regionOfInterest = false;
    double roiDepth = 0.0;       // aWidth in millimetres
};

// Longest path traced in a W x H picture.
std::size_t MaxPathNodes(int W, int H);

// Pixel path of a ray with at least three points; empty otherwise. A path
// ends after MaxPathNodes(W, H) pixels.
std::vector<RayPixel> TraceRayPath(const RayRecord* ray, const PathGeometry& g);

// Last sample read by each of n path pixels from a shot of d samples. Never
// past sample d - 1 (nor 399); empty when n or d is not positive.
std::vector<std::int32_t> BuildSampleMap(int n, int d);

// Entry lists of the data rows, row stride wide. Along a row whole runs of
// pixels have the same list (the fill between two rays, the empty margins),
// so each row keeps its runs and one list per run: a zoomed picture of
// millions of pixels takes a few bytes per pixel instead of a list each.
class PixelEntryTable
{
public:
    // Columns from column up to the next run's (or the row's end) have the
    // row's entries [first, first + count).
    struct Run
    {
        std::int32_t column = 0;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };

    PixelEntryTable(int rowStride, int dataRows);

    int RowStride() const { return m_stride; }
    int DataRows() const { return static_cast<int>(m_rows.size()); }
    bool Inside(int column, int row) const
    {
        return column >= 0 && column < m_stride && row >= 0 && row < DataRows();
    }
    // A pixel's list; empty outside the table.
    std::span<const PixelEntry> At(int column, int row) const;
    // Replaces a pixel's list (its row is built again).
    void Set(int column, int row, const std::vector<PixelEntry>& list);
    // Replaces a row: runs from column 0 on, each with a list unlike the
    // run's before it, into entries.
    void SetRow(int row, std::vector<Run> runs, std::vector<PixelEntry> entries);

    // A row's runs, left to right, and a run's list.
    std::span<const Run> Runs(int row) const;
    std::span<const PixelEntry> List(int row, const Run& run) const;
    // The column after a run: the next run's first, or the row stride.
    int RunEnd(int row, std::size_t run) const;

private:
    struct Row
    {
        std::vector<Run> runs;
        std::vector<PixelEntry> entries;
    };
    int m_stride;
    std::vector<Row> m_rows;
};

// The rays' own pixels and the fill from each valid ray towards half the
// distance to its valid neighbours, leg by leg. paths[i] is shot i's path;
// a shot without a ray (or without rays at all) counts as invalid. A
// pixel's list holds the nodes on it in shot and path order, then the fill
// entries that reach it in the same order, each node once; nodes outside
// the table are still counted in the path index.
struct GapGeometry
{
    int W = 0;
    double worldWidth = 0.0;
    bool fliped = false;
    bool mirrored = false;  // submode 5
};
PixelEntryTable TracePixelEntries(int rowStride, int dataRows, const std::vector<std::vector<RayPixel>>& paths,
                                  const std::function<const RayRecord*(int)>& rays, const GapGeometry& g);

// One pass: empty pixels with three of four neighbours covered get copies
// of the neighbours' first entries (column-major, new lists count).
void FillHoles(PixelEntryTable& table);

} // namespace bscan
