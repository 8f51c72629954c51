#pragma once

#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"

#include <cstdint>
#include <vector>

// The end view's picture: the volume seen along X, Y up and depth across
// with the depth start at the right edge. Rows are stored bottom-up (row 0
// is the bottom of the picture), `stride` bytes each.
namespace cscan {

struct EndViewImage
{
    static constexpr std::uint8_t Background = 254;

    int width = 0;    // W, depth pixels
    int height = 0;   // H, Y pixels of the full picture
    int stride = 0;
    std::vector<std::uint8_t> pixels;
    // Two-colour thickness picture (0 above the first echo, 1 from it, 2 not
    // built); empty when the setup keeps none.
    std::vector<std::uint8_t> thickness;
    std::vector<int> rowEnds;     // columns over H
    std::vector<int> depthEnds;   // depth cells over W

    // New empty buffers of width x height; false (and nothing allocated)
    // for a size the view would never show.
    bool Reset(int w, int h, bool keepThickness);
    // Boundary tables for the volume's columns and depth cells.
    void BuildPixelMaps(const ScanVolume& volume);
};

// Fills the picture from the volume: each pixel the strongest echo of the
// cells that cover it, over all rows or (slice mode 0) in the row under
// the cursor. threshold is the view's colour threshold (for the thickness
// picture).
void BuildEndViewImage(const ScanVolume& volume, const SliceCursor& cursor, int threshold, EndViewImage& image);

} // namespace cscan
