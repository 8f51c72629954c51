#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Frees a slot's samples: a frame allocated on its own (as the recorder
// makes them) is deleted; a frame that lies in a block shared by many
// frames (as a loaded scan's) lets go of the block, which is freed with
// its last frame.
struct FrameSamplesDeleter
{
    FrameSamplesDeleter() = default;
    FrameSamplesDeleter(std::default_delete<std::int16_t[]>) {}
    explicit FrameSamplesDeleter(std::shared_ptr<char> sharedBlock) : block(std::move(sharedBlock)) {}
    void operator()(std::int16_t* samples)
    {
        if (block)
            block.reset();   // a frame put in later is one of its own
        else
            delete[] samples;
    }
    std::shared_ptr<char> block;
};

using FrameSamples = std::unique_ptr<std::int16_t[], FrameSamplesDeleter>;

// One probe line of one row in the frame store: a whole frame (every shot
// of the shot table one after another), peak-held over all frames stored
// here.
struct AScanSlot
{
    FrameSamples samples;
    std::int32_t present = 0;
    std::int32_t copied = 0;
};

namespace cscan {

// The cell of a grid of cells `step` long from 0 that holds `position`:
// the one that begins at or before it. Positions and steps are decimals
// held in binary (0.8 is 0.800000012), so a position within a hair of a
// grid line lies on it and belongs to the cell that begins there: 20 mm at
// a step of 0.8 mm is cell 25, not 24. Every place that puts a position of
// the scan into a row, a column or a depth cell goes through here. NaN for
// a step not above 0 or a quotient that is no number; the caller limits the
// cell to its grid.
double GridCell(double position, double step);

} // namespace cscan

// The recorded scan: colour indices cells[row][column][depth cell]
// (0 strongest echo ... 252, 253 no echo, 254 not scanned: no shot was
// recorded on that column of that row) with its geometry and the frame
// store. Cells are one contiguous block: row-major, then column, then
// depth, so the depth cells of one (row, column) are adjacent.
struct ScanVolume
{
    static constexpr std::uint8_t NoEcho = 253;
    static constexpr std::uint8_t NotScanned = 254;

    std::vector<std::uint8_t> cells;
    std::int16_t rows = 0;
    std::int16_t columns = 0;
    std::int16_t depthCells = 0;
    float stepX = 0.0f;
    float stepY = 0.0f;
    float stepDepth = 0.0f;
    float extentX = 0.0f;
    float extentY = 0.0f;
    float extentDepth = 0.0f;
    // rows x lines slots; index row + line x rows.
    std::vector<AScanSlot> frames;
    // rows x columns, row-major: 1 where the shot drawn on (row, column)
    // was recorded. A stored frame may hold shots that never were: the
    // part of a frame that straddles two lines fills only its share of the
    // second line's slot.
    std::vector<std::uint8_t> recorded;
    float viewStartX = 0.0f;
    float viewStartY = 0.0f;
    float originDepth = 0.0f;

    bool HasCells() const { return !cells.empty(); }
    // Depth cells of (row, column); the caller keeps both inside the grid.
    std::uint8_t* Cells(int row, int column)
    {
        return cells.data() + (static_cast<std::size_t>(row) * columns + column) * depthCells;
    }
    const std::uint8_t* Cells(int row, int column) const
    {
        return cells.data() + (static_cast<std::size_t>(row) * columns + column) * depthCells;
    }
    std::uint8_t Cell(int row, int column, int depth) const { return Cells(row, column)[depth]; }
    // The row, column and depth cell of a place of the scan (cscan::GridCell).
    double RowAt(double x) const { return cscan::GridCell(x, stepX); }
    double ColumnAt(double y) const { return cscan::GridCell(y, stepY); }
    double DepthCellAt(double depth) const { return cscan::GridCell(depth - originDepth, stepDepth); }
    bool Recorded(int row, int column) const
    {
        const std::size_t i = static_cast<std::size_t>(row) * columns + column;
        return row >= 0 && column >= 0 && row < rows && column < columns && i < recorded.size() && recorded[i] != 0;
    }
};

namespace cscan {

// Upper bounds for what a setup or a file may ask for: the cells are held
// at once, the frame store may fill up to its worst case during a scan.
constexpr long long MaxCellBytes = 1LL << 31;          // 2 GiB
constexpr long long MaxFrameStoreBytes = 1LL << 33;    // 8 GiB
constexpr int MaxCount16 = 32767;

// What sizes a new scan: the page's scan parameters and the setup's probe,
// focal law and gate A.
struct ScanGeometryInput
{
    float scanLength = 0.0f;       // L
    float scanWidth = 0.0f;        // W
    float scanStep = 0.0f;         // g_scan.scanStep
    float effectivePitch = 0.0f;   // probe pitch x extender factor
    bool twoRows = false;          // the focal law works with two rows
    float incidence = 0.0f;        // EmitIncidence, or the emit/receive mean in pitch-catch
    float thickness = 0.0f;        // focal law Thickness
    float gateStart = 0.0f;        // aStart
    float gateWidth = 0.0f;        // aWidth
    float unitFactor = 1.0f;       // 25.4 for an inch setup
};

// Number of depth cells for a depth window: at least 30, one per millimetre
// or less. 0 when the extent is not a finite size the 16-bit count holds.
int DepthCellsFor(float extent, float unitFactor);

// Fills the geometry of `volume` (extents, counts, steps, depth window,
// view starts 0); cells and frame store are left alone. Refuses (returns
// false with a message, volume unchanged) a geometry whose counts leave the
// 16-bit fields or whose storage would exceed the bounds above.
bool ComputeScanGeometry(const ScanGeometryInput& in, ScanVolume& volume, QString* error);

// Checks that the volume's counts and the frame store of `shots` shots of
// `frameSamples` samples each stay within the bounds; message on failure.
bool CheckVolumeSize(const ScanVolume& volume, int shots, long long frameSamples, QString* error);

} // namespace cscan
