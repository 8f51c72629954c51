#pragma once

#include <cstdint>
#include <functional>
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

// Entry lists of the data rows, row stride wide, stored flat.
class PixelEntryTable
{
public:
    PixelEntryTable(int rowStride, int dataRows);

    int RowStride() const { return m_stride; }
    int DataRows() const { return m_rows; }
    bool Inside(int column, int row) const
    {
        return column >= 0 && column < m_stride && row >= 0 && row < m_rows;
    }
    std::vector<PixelEntry>& At(int column, int row) { return m_lists[static_cast<std::size_t>(row) * m_stride + column]; }
    const std::vector<PixelEntry>& At(int column, int row) const
    {
        return m_lists[static_cast<std::size_t>(row) * m_stride + column];
    }

private:
    int m_stride;
    int m_rows;
    std::vector<std::vector<PixelEntry>> m_lists;
};

// Appends shot's own entries; nodes outside the table still count in k.
void RegisterRayPixels(int shot, const std::vector<RayPixel>& path, PixelEntryTable& table);

// Fill entries from each valid ray towards half the distance to its valid
// neighbours, leg by leg. paths[i] is shot i's path; a shot without a ray
// counts as invalid.
struct GapGeometry
{
    int W = 0;
    double worldWidth = 0.0;
    bool fliped = false;
    bool mirrored = false;  // submode 5
};
void FillGapsBetweenRays(const std::vector<std::vector<RayPixel>>& paths, const std::function<const RayRecord*(int)>& rays,
                         const GapGeometry& g, PixelEntryTable& table);

// One pass: empty pixels with three of four neighbours covered get copies
// of the neighbours' first entries (column-major, new lists count).
void FillHoles(PixelEntryTable& table);

} // namespace bscan
