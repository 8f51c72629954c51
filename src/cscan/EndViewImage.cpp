/*
 * Renders a scan volume as a picture seen along X, with depth running from the right edge to the
 * left. Reset sizes the buffers, BuildPixelMaps then divides that size among the volume's columns
 * and depth cells, and BuildEndViewImage paints through those tables, so the three must run in
 * this order. A smaller cell value is a stronger echo, so wherever several cells meet on a pixel
 * the minimum wins. The thickness picture, when kept, is derived last from the finished pixels.
 */
#include "cscan/EndViewImage.h"

#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanEvaluation.h"
#include "cscan/ScanRecorder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace cscan {

// A refused size leaves both buffers empty but the clamped sizes stored. The boundary tables are
// not touched, so BuildPixelMaps has to follow a change of size.
bool EndViewImage::Reset(int w, int h, bool keepThickness)
{
    pixels.clear();
    thickness.clear();
    width = std::clamp(w, 0, ScanImages::MaxSide);
    height = std::clamp(h, 0, ScanImages::MaxSide);
    stride = ImageStride(width);
    if (width < 1 || height < 1)
        return false;
    const std::size_t size = static_cast<std::size_t>(stride) * height;
    pixels.assign(size, Background);
    if (keepThickness)
        thickness.assign(size, 2);
    return true;
}

void EndViewImage::BuildPixelMaps(const ScanVolume& volume)
{
    rowEnds = BuildPixelMap(volume.columns, height);
    depthEnds = BuildPixelMap(volume.depthCells, width);
}

namespace {

// Pixel span of cell i from a boundary table, widened to two pixels.
void span(const std::vector<int>& ends, int i, int limit, int& begin, int& end)
{
    // The table holds exclusive ends, so a cell begins where the one before it ended. With ends 4
    // and 5, cell 1 owns pixel 4 only and is widened to 4..5, sharing pixel 5 with its neighbour;
    // at the picture's limit it is cut off instead.
    begin = i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)];
    end = ends[static_cast<std::size_t>(i)];
    if (end - begin < 2)
        end = std::min(begin + 2, limit);
}

} // namespace

void BuildEndViewImage(const ScanVolume& volume, const SliceCursor& cursor, int threshold, EndViewImage& image)
{
    const int W = image.width;
    const int H = image.height;
    if (image.pixels.size() != static_cast<std::size_t>(image.stride) * H || W < 1 || H < 1)
        return;
    std::fill(image.pixels.begin(), image.pixels.end(), EndViewImage::Background);
    if (!image.thickness.empty())
        std::fill(image.thickness.begin(), image.thickness.end(), 2);

    const int columns = volume.columns;
    const int depthCells = volume.depthCells;
    const int rows = volume.rows;
    const bool haveCells = rows > 0 && columns > 0 && depthCells > 0
        && volume.cells.size() >= static_cast<std::size_t>(rows) * columns * depthCells;
    // Tables built for other cell counts would be indexed wrongly, so on a mismatch the picture
    // stays plain background.
    if (haveCells && image.rowEnds.size() == static_cast<std::size_t>(columns)
        && image.depthEnds.size() == static_cast<std::size_t>(depthCells)) {
        int cursorRow = -1;
        if (cursor.mode == 0) {
            const double r = volume.RowAt(cursor.x);
            // A position that is not finite falls back to row 0, and one outside the scan to the
            // nearest end row.
            cursorRow = static_cast<int>(std::clamp(std::isfinite(r) ? r : 0.0, 0.0, rows - 1.0));
        }
        // The cells of the cursor's row, or the smallest of every row: the
        // volume read once, row after row, in memory order.
        const std::size_t plane = static_cast<std::size_t>(columns) * depthCells;
        std::vector<std::uint8_t> minima(plane, ScanVolume::NotScanned);
        if (cursorRow >= 0) {
            const std::uint8_t* c = volume.Cells(cursorRow, 0);
            std::copy(c, c + plane, minima.begin());
        } else {
            std::uint8_t* m = minima.data();
            for (int r = 0; r < rows; ++r) {
                const std::uint8_t* c = volume.Cells(r, 0);
                for (std::size_t k = 0; k < plane; ++k)
                    m[k] = std::min(m[k], c[k]);
            }
        }
        std::vector<std::pair<int, int>> depthSpans(static_cast<std::size_t>(depthCells));
        for (int j = 0; j < depthCells; ++j)
            span(image.depthEnds, j, W, depthSpans[static_cast<std::size_t>(j)].first,
                 depthSpans[static_cast<std::size_t>(j)].second);
        for (int i = 0; i < columns; ++i) {
            const std::uint8_t* values = minima.data() + static_cast<std::size_t>(i) * depthCells;
            int y0 = 0, y1 = 0;
            span(image.rowEnds, i, H, y0, y1);
            for (int y = y0; y < y1; ++y) {
                std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
                for (int j = 0; j < depthCells; ++j) {
                    const std::uint8_t v = values[static_cast<std::size_t>(j)];
                    const auto [l0, l1] = depthSpans[static_cast<std::size_t>(j)];
                    for (int l = l0; l < l1; ++l) {
                        // Depth pixel 0 lands on W - 1, the right edge. Widened spans overlap, so
                        // a plain assignment would let a weak neighbour hide a strong echo.
                        std::uint8_t& p = row[W - 1 - l];
                        p = std::min(p, v);
                    }
                }
            }
        }
    }

    if (image.thickness.empty())
        return;
    // Capped so that the values 253 and 254 never pass as an echo, however high the threshold is.
    const int limit = std::min(threshold, 252);
    for (int y = 0; y < H; ++y) {
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.stride;
        std::uint8_t* dst = image.thickness.data() + static_cast<std::size_t>(y) * image.stride;
        int k = W - 1;
        while (k >= 0 && src[k] > limit)
            --k;
        // Shallower than the first echo dark, from it on grey; a row without
        // echo grey throughout, a row never scanned left white.
        if (k < 0 && std::all_of(src, src + W, [](std::uint8_t v) { return v >= EndViewImage::Background; }))
            continue;
        // With W = 10 and the first echo at depth pixel 3, k is 6: bytes 0..6 become 1 and bytes
        // 7..9 become 0.
        std::fill(dst, dst + (k >= 0 ? k + 1 : W), 1);
        if (k >= 0)
            std::fill(dst + k + 1, dst + W, 0);
    }
}

} // namespace cscan
