/*
 * Stores the frames of a moving probe in a grid of rows and columns and turns them into colour
 * index images. Each slot holds the samples of one row and one line, a line being as many columns
 * as a frame has shots. AddFrame finds the row and column of a position, merges the samples into
 * the slots and hands them to AddScanRow, which writes depth cells and the distance image;
 * ProjectCells then reduces the cells to the top view and the depth strip. A smaller index is a
 * stronger echo, so cells and pixels are merged by minimum. The shot layout and the volume's
 * dimensions must be set before StartScan, or before AllocateVolume when the slots are already
 * filled.
 */
#include "cscan/ScanRecorder.h"

#include "cscan/ScanEvaluation.h"
#include "setup/CShotsManager.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace cscan {

// Cell minima are copied into the images unchanged, so both must use the same value for "nothing
// here"; otherwise cells never scanned would show up as a colour.
static_assert(ScanVolume::NotScanned == ScanImages::Background, "a cell never scanned draws as the background");

ShotLayout ShotLayout::FromShots(const CShotsManager& table)
{
    ShotLayout l;
    l.shots = table.GetShotCount();
    l.total = table.GetTotal();
    for (int i = 0; i < l.shots; ++i) {
        l.offsets.push_back(table.GetShotOffset(i));
        l.lengths.push_back(table.GetShotLength(i));
    }
    return l;
}

// The recorder uses the offsets as split points inside a frame of total samples, so each shot must
// end within the frame and the offsets must not go down. With offsets 0 and 100 and lengths of
// 100, a total of 200 passes and 199 fails.
bool ShotLayout::IsValid() const
{
    if (shots < 1 || total < 0 || static_cast<int>(offsets.size()) != shots
        || static_cast<int>(lengths.size()) != shots)
        return false;
    for (int i = 0; i < shots; ++i) {
        // The sum is formed in 64 bits, so large offsets and lengths from a damaged table cannot
        // wrap round and pass the test.
        if (offsets[i] < 0 || lengths[i] < 0 || static_cast<long long>(offsets[i]) + lengths[i] > total)
            return false;
        if (i > 0 && offsets[i] < offsets[i - 1])
            return false;
    }
    return true;
}

QString ScanDateText(const QDateTime& local)
{
    // The C locale keeps the month name in English whatever language the system is set to.
    return QLocale::c().toString(local, QStringLiteral("d-MMM-yyyy HH:mm"));
}

ScanRecorder::ScanRecorder(ScanVolume& volume) : m_volume(volume), m_echoes(199) {}

bool ScanRecorder::SetShotLayout(const ShotLayout& layout, QString* error)
{
    // A refused layout leaves the one in use untouched.
    if (!layout.IsValid()) {
        if (error)
            *error = QStringLiteral("The shot table is damaged.");
        return false;
    }
    m_layout = layout;
    return true;
}

void ScanRecorder::SetDepthWindow(float start, float end)
{
    m_windowStart = start;
    m_windowEnd = end;
}

// Checks the sizes before changing anything, so a refusal keeps the old images. On success all
// images start empty and have to be drawn again from the cells or the stored frames.
bool ScanRecorder::SetImageSize(int stride, int height, int stripHeight, bool thicknessStrip, bool chosenLength)
{
    if (stride < 0 || height < 0 || stripHeight < 0 || stride > ScanImages::MaxSide || height > ScanImages::MaxSide
        || stripHeight > ScanImages::MaxSide)
        return false;
    m_images.stride = stride;
    m_images.height = height;
    m_images.stripHeight = stripHeight;
    m_images.hasThickness = thicknessStrip;
    m_images.chosenLength = chosenLength;
    // The cast comes first so that the product is formed as size_t and not as int.
    const std::size_t top = static_cast<std::size_t>(stride) * height;
    const std::size_t strip = static_cast<std::size_t>(stride) * stripHeight;
    m_images.amplitude.assign(top, ScanImages::Background);
    m_images.distance.assign(top, ScanImages::Background);
    m_images.depthStrip.assign(strip, ScanImages::Background);
    // In the thickness profile 2 stands for not scanned. Without a thickness strip the vector is
    // empty, so hasThickness has to be tested before it is written.
    m_images.thickness.assign(thicknessStrip ? strip : 0, 2);
    BuildPixelMaps();
    return true;
}

// The maps depend on both the volume's dimensions and the image sizes, so they must be rebuilt
// when either changes and before anything is drawn. They hold exclusive end pixels: cell k runs
// from entry k - 1 to entry k, and 4 columns over 10 pixels get 2 or 3 pixels each.
void ScanRecorder::BuildPixelMaps()
{
    const ScanVolume& v = m_volume;
    if (v.rows > 0 && LastRowIsPartial(v.rows, v.stepX, v.extentX))
        m_images.rowEnds = BuildPartialRowMap(v.rows, v.stepX, v.extentX, m_images.stride);
    else
        m_images.rowEnds = BuildPixelMap(v.rows, m_images.stride);
    m_images.columnEnds = BuildPixelMap(v.columns, m_images.height);
    m_images.depthEnds = BuildPixelMap(v.depthCells, m_images.stripHeight);
}

// Keeps the image sizes and sets only the contents back to not scanned.
void ScanRecorder::resetImages()
{
    std::fill(m_images.amplitude.begin(), m_images.amplitude.end(), ScanImages::Background);
    std::fill(m_images.distance.begin(), m_images.distance.end(), ScanImages::Background);
    std::fill(m_images.depthStrip.begin(), m_images.depthStrip.end(), ScanImages::Background);
    std::fill(m_images.thickness.begin(), m_images.thickness.end(), std::uint8_t{2});
}

// Sizes the cells and the work buffers for the current dimensions and layout. The drawing code
// indexes m_depthMin by depth cell and m_columnMin by column without further checks, so it relies
// on this having run.
bool ScanRecorder::allocateCells(QString* error)
{
    const std::size_t n = static_cast<std::size_t>(m_volume.rows) * m_volume.columns * m_volume.depthCells;
    try {
        m_volume.cells.assign(n, ScanVolume::NotScanned);
        // Asks for the spare capacity of an earlier, larger volume to be given back.
        m_volume.cells.shrink_to_fit();
        m_depthMin.assign(m_volume.depthCells, ScanVolume::NotScanned);
        m_columnMin.assign(m_volume.columns, ScanVolume::NotScanned);
        m_frameBuffer.assign(static_cast<std::size_t>(m_layout.total), 0);
    } catch (const std::bad_alloc&) {
        // A failure drops the stored frames as well, so the scan ends up empty and not half
        // allocated.
        FreeScan();
        if (error)
            *error = QStringLiteral("Not enough memory for the scan volume.");
        return false;
    }
    return true;
}

// The old scan is released before the new size is checked, so it is gone even when StartScan
// returns false.
bool ScanRecorder::StartScan(QString* error)
{
    FreeScan();
    if (!CheckVolumeSize(m_volume, m_layout.shots, m_layout.total, error))
        return false;
    m_lastRow = m_lastColumn = -1;
    m_lastStored = {};
    m_volume.viewStartX = m_volume.viewStartY = 0.0f;
    // FreeScan sets m_lines to 0, so it is worked out after that call. 64 columns with 16 shots
    // give 4 lines.
    m_lines = m_volume.columns / m_layout.shots;
    try {
        m_volume.frames = std::vector<AScanSlot>(static_cast<std::size_t>(SlotCount()));
        m_volume.recorded.assign(static_cast<std::size_t>(m_volume.rows) * m_volume.columns, 0);
    } catch (const std::bad_alloc&) {
        FreeScan();
        if (error)
            *error = QStringLiteral("Not enough memory for the frame store.");
        return false;
    }
    if (!allocateCells(error))
        return false;
    resetImages();
    // Echoes outside the depth window are dropped in AddScanRow; a new scan starts with the window
    // over the whole depth extent.
    SetDepthWindow(m_volume.originDepth, m_volume.originDepth + m_volume.extentDepth);
    m_scanDate = ScanDateText(QDateTime::currentDateTime());
    BuildPixelMaps();
    return true;
}

// Prepares the cells for a volume whose slots are already filled and leaves those frames alone.
// The images are only cleared here; RebuildImages has to run before the stored frames show.
bool ScanRecorder::AllocateVolume(QString* error)
{
    if (!CheckVolumeSize(m_volume, m_layout.shots, m_layout.total, error))
        return false;
    m_lines = m_volume.columns / m_layout.shots;
    // slot() computes its index from rows and lines, so a store of another size would pair frames
    // with the wrong places.
    if (static_cast<long long>(m_volume.frames.size()) != SlotCount()) {
        if (error)
            *error = QStringLiteral("The frame store does not match the scan.");
        return false;
    }
    // markLoadedShots goes through slot(), which finds nothing until m_lines has been set above.
    if (!allocateCells(error) || !markLoadedShots(error))
        return false;
    resetImages();
    m_lastRow = m_lastColumn = -1;
    m_lastStored = {};
    SetDepthWindow(m_volume.originDepth, m_volume.originDepth + m_volume.extentDepth);
    BuildPixelMaps();
    return true;
}

// A file keeps which slots hold a frame, not which of a frame's shots were
// recorded. A shot from the instrument always carries something (noise,
// the initial pulse, an interface or back-wall echo); a shot whose samples
// are all zero is one the slot was never given.
bool ScanRecorder::markLoadedShots(QString* error)
{
    const int shots = m_layout.shots;
    try {
        m_volume.recorded.assign(static_cast<std::size_t>(m_volume.rows) * m_volume.columns, 0);
    } catch (const std::bad_alloc&) {
        FreeScan();
        if (error)
            *error = QStringLiteral("Not enough memory for the scan volume.");
        return false;
    }
    for (int line = 0; line < m_lines; ++line) {
        for (int r = 0; r < m_volume.rows; ++r) {
            const AScanSlot* s = slot(r, line);
            if (!s || !s->present || !s->samples)
                continue;
            const std::int16_t* frame = s->samples.get();
            for (int k = 0; k < shots; ++k) {
                const std::int16_t* from = frame + m_layout.offsets[k];
                const std::int16_t* to = from + m_layout.lengths[k];
                if (std::any_of(from, to, [](std::int16_t v) { return v != 0; }))
                    m_volume.recorded[static_cast<std::size_t>(r) * m_volume.columns + line * shots + k] = 1;
            }
        }
    }
    return true;
}

// Marks columns firstColumn up to but not including endColumn. Columns outside the grid are cut
// off, and nothing happens when the marks are not allocated for the current grid.
void ScanRecorder::markRecorded(int row, int firstColumn, int endColumn)
{
    ScanVolume& v = m_volume;
    if (v.recorded.size() != static_cast<std::size_t>(v.rows) * v.columns || row < 0 || row >= v.rows)
        return;
    std::uint8_t* marks = v.recorded.data() + static_cast<std::size_t>(row) * v.columns;
    std::fill(marks + std::clamp(firstColumn, 0, static_cast<int>(v.columns)),
              marks + std::clamp(endColumn, 0, static_cast<int>(v.columns)), std::uint8_t{1});
}

// Releases the cells, frames and marks but keeps the dimensions, the layout and the image sizes.
// With m_lines at 0, slot() returns null for every position, so later reads find no frames.
void ScanRecorder::FreeScan()
{
    m_volume.cells.clear();
    m_volume.cells.shrink_to_fit();
    m_volume.frames.clear();
    m_volume.frames.shrink_to_fit();
    m_volume.recorded.clear();
    m_volume.recorded.shrink_to_fit();
    m_frameBuffer.clear();
    m_frameBuffer.shrink_to_fit();
    m_lines = 0;
    resetImages();
}

// Changes the depth grid of an existing scan. The stored samples stay as they are, and the cells
// and images are worked out from them again.
bool ScanRecorder::SetDepthRange(float origin, float extent, float unitFactor, QString* error)
{
    const int cells = DepthCellsFor(extent, unitFactor);
    // Written as a negated comparison so that a NaN extent is refused too.
    if (!(extent > 0.0f) || cells == 0 || !std::isfinite(origin)) {
        if (error)
            *error = QStringLiteral("The depth window is not valid.");
        return false;
    }
    // The new size is tried on a separate volume, so a refusal leaves the current cells and images
    // as they were.
    ScanVolume probe = {};
    probe.rows = m_volume.rows;
    probe.columns = m_volume.columns;
    probe.depthCells = static_cast<std::int16_t>(cells);
    if (!CheckVolumeSize(probe, m_layout.shots, m_layout.total, error))
        return false;
    m_volume.cells.clear();
    m_volume.originDepth = origin;
    m_volume.extentDepth = extent;
    m_volume.depthCells = static_cast<std::int16_t>(cells);
    // The step comes from the whole number of cells, so that the cells fill the extent exactly: an
    // extent of 50 with 200 cells gives 0.25.
    m_volume.stepDepth = extent / static_cast<float>(cells);
    SetDepthWindow(origin, origin + extent);
    if (!allocateCells(error))
        return false;
    // The depth map must match the new cell count before RebuildImages draws with it.
    BuildPixelMaps();
    RebuildImages();
    return true;
}

AScanSlot* ScanRecorder::slot(int row, int line)
{
    if (row < 0 || row >= m_volume.rows || line < 0 || line >= m_lines)
        return nullptr;
    const std::size_t i = static_cast<std::size_t>(row) + static_cast<std::size_t>(line) * m_volume.rows;
    return i < m_volume.frames.size() ? &m_volume.frames[i] : nullptr;
}

bool ScanRecorder::createSlot(AScanSlot& s)
{
    // The samples start at zero because a frame may fill only some of the slot's shots, and the
    // rest must read as empty. The nothrow form turns lack of memory into a false result.
    std::int16_t* p = new (std::nothrow) std::int16_t[static_cast<std::size_t>(m_layout.total)]();
    if (!p)
        return false;
    s.samples.reset(p);
    s.present = 1;
    s.copied = 0;
    return true;
}

// Keeps the peak of every sample over repeated passes. For an RF display the larger magnitude wins
// with its sign, so -50 stays against 40; otherwise the larger value wins and 40 replaces -50.
// Holding the same frame a second time changes nothing, which AddFrame relies on.
void ScanRecorder::holdInto(std::int16_t* stored, const std::int16_t* incoming, long long n) const
{
    if (m_settings.rfDisplay) {
        for (long long i = 0; i < n; ++i)
            if (std::abs(static_cast<int>(incoming[i])) > std::abs(static_cast<int>(stored[i])))
                stored[i] = incoming[i];
    } else {
        for (long long i = 0; i < n; ++i)
            stored[i] = std::max(stored[i], incoming[i]);
    }
}

// A frame at column c covers shots c .. c + shots - 1. With d = c mod shots
// above 0 it is the tail of line c div shots (shots d onwards) followed by
// the head of the next line; a next line past the store reads as zeros.
// Reading creates nothing: a part whose slot holds no frame reads as zeros.
int ScanRecorder::ReadFrame(int row, int column, std::int16_t* buffer, long long capacity)
{
    const long long total = m_layout.total;
    // -1 marks a bad request, apart from 0, which means that no frame is stored there. In both the
    // 0 and the 1 case the buffer is filled.
    if (!buffer || capacity < total || m_layout.shots < 1 || column < 0 || column >= m_volume.columns)
        return -1;
    const int line = column / m_layout.shots;
    const int d = column % m_layout.shots;
    const long long split = d == 0 ? total : total - m_layout.offsets[d];

    auto part = [&](const AScanSlot* s, long long from, long long n, std::int16_t* out) -> bool {
        if (!s || !s->present || !s->samples) {
            std::fill(out, out + n, std::int16_t{0});
            return false;
        }
        std::memcpy(out, s->samples.get() + from, static_cast<std::size_t>(n) * sizeof(std::int16_t));
        return true;
    };

    const bool first = part(slot(row, line), total - split, split, buffer);
    if (d == 0)
        return first ? 1 : 0;
    const bool second = part(slot(row, line + 1), 0, total - split, buffer + split);
    return (second || first) ? 1 : 0;
}

// Finds a frame that covers the column and lies wholly inside the grid. Where possible it starts
// at the column itself; near the end it is held back. With 64 columns and 16 shots, column 10
// gives frame 10 and shot 0, and column 60 gives frame 48 and shot 12.
ScanRecorder::CursorRay ScanRecorder::RayUnderColumn(int column, int columns, int shots)
{
    if (shots < 1 || columns < 1 || column < 0 || column >= columns)
        return {};
    CursorRay r;
    r.frameColumn = std::clamp(column, 0, std::max(columns - shots, 0));
    r.shot = column - r.frameColumn;
    return r.shot < shots ? r : CursorRay{};
}

// Fills the buffer with the whole frame and returns which of its shots lies under the column, or
// -1 when there is none.
int ScanRecorder::ReadCursorFrame(int row, int column, std::int16_t* buffer, long long capacity)
{
    const CursorRay ray = RayUnderColumn(column, m_volume.columns, m_layout.shots);
    // The frame read may hold shots that were never recorded (a frame
    // stored on one of the two lines it straddles, or a line's slot filled
    // only in part): the shot counts only when its own column was recorded.
    if (ray.shot < 0 || !m_volume.Recorded(row, column) || ReadFrame(row, ray.frameColumn, buffer, capacity) < 0)
        return -1;
    return ray.shot;
}

bool ScanRecorder::MergeFrame(int row, int column, long long count, const std::int16_t* samples)
{
    const long long total = m_layout.total;
    // The count must match the layout exactly, because the copy ranges below come from the layout
    // and not from count.
    if (!samples || count != total || m_layout.shots < 1 || column < 0 || column >= m_volume.columns)
        return false;
    const int line = column / m_layout.shots;
    const int d = column % m_layout.shots;
    const long long split = d == 0 ? total : total - m_layout.offsets[d];
    // Shots d .. shots - 1 go to the frame's own line, shots 0 .. d - 1 of
    // the next line take the rest; the columns a part is stored on become
    // recorded.
    const int shots = m_layout.shots;
    auto part = [&](int ln, long long from, long long n, const std::int16_t* in, int firstColumn, int endColumn) {
        AScanSlot* s = slot(row, ln);
        // A part beyond the store is dropped and still counts as success, matching ReadFrame,
        // which reads it as zeros. For valid arguments, false therefore means that a slot could
        // not be allocated.
        if (!s || n == 0)
            return true;
        if (!(s->present && s->samples) && !createSlot(*s))
            return false;
        holdInto(s->samples.get() + from, in, n);
        markRecorded(row, firstColumn, endColumn);
        return true;
    };
    // With 16 shots and column 20, the first part marks columns 20 to 31 and the second columns 32
    // to 35.
    const int next = (line + 1) * shots;
    if (!part(line, total - split, split, samples, column, next))
        return false;
    // If the second part fails, the first stays stored and marked.
    return d == 0 || part(line + 1, 0, total - split, samples + split, next, next + d);
}

// Places one frame in the grid. The rows passed since the last frame get the same samples, so a
// fast probe leaves no gaps. NotStored means that the position lies outside the grid or only
// partly in it; the cursor and the last row are updated all the same.
AddFrameResult ScanRecorder::AddFrame(float x, float y, const std::int16_t* samples, long long count)
{
    if (!m_scanning || !m_volume.HasCells())
        return AddFrameResult::NotScanning;
    if (!samples || count != m_layout.total || !std::isfinite(x) || !std::isfinite(y))
        return AddFrameResult::BadFrame;
    const ScanVolume& v = m_volume;
    const int shots = m_layout.shots;
    // The cursor may stand at most 1 outside the extent, so -1 or extent + 1 shows that the probe
    // has left the grid.
    m_cursorX = std::clamp(x, -1.0f, v.extentX + 1.0f);
    m_cursorY = std::clamp(y, -1.0f, v.extentY + 1.0f);

    const double cy = v.ColumnAt(y);
    // The value is limited before the cast, since converting a double that does not fit into an
    // integer is undefined.
    long long c = std::isfinite(cy) ? static_cast<long long>(std::clamp(cy, -2.0, 40000.0)) : -2;
    // A probe less than half a step before the first column still counts as being on it: with a
    // step of 1, column -1 becomes 0 at y = -0.3 but not at y = -0.7.
    if (c == -1 && y > -v.stepY / 2.0f)
        c = 0;

    // The probe was already outside this end of the scan and still is, so it has crossed no row. A
    // probe that has only just left goes on below, so that the rows up to the edge are still
    // filled.
    if ((x < 0.0f && m_lastRow < 0) || (x > v.extentX && m_lastRow >= v.rows)) {
        m_lastColumn = c >= 0 ? static_cast<int>(c) : -1;
        if (c < 0)
            m_cursorY = -1.0f;
        else if (c + shots > v.columns)
            m_cursorY = v.extentY + 1.0f;
        m_lastRow = x < 0.0f ? -1 : v.rows;
        return AddFrameResult::NotStored;
    }

    int row;
    if (x < 0.0f)
        row = -1;
    else if (x > v.extentX)
        row = v.rows;
    else {
        const double cell = v.RowAt(x);
        // A row that cannot be computed counts as past the end, and the limit again comes before
        // the cast.
        row = std::isfinite(cell) ? static_cast<int>(std::clamp<double>(cell, 0, v.rows)) : v.rows;
    }
    int first;
    int last;
    // The last row itself is left out because it was handled by the previous frame. Going from row
    // 4 to row 7 fills 5, 6 and 7; going back from 7 to 4 fills 6, 5 and 4. Only a probe that
    // stays on its row stores there again.
    if (row > m_lastRow) {
        first = m_lastRow + 1;
        last = std::min(row, v.rows - 1);
    } else if (row < m_lastRow) {
        first = std::max(row, 0);
        last = m_lastRow - 1;
    } else {
        first = last = row;
    }
    const int clampedRow = std::clamp(row, 0, v.rows - 1);

    // Beside the grid nothing is stored, but m_lastRow moves along, so the rows passed out there
    // are not filled when the probe comes back in.
    if (c < 0) {
        m_lastColumn = -1;
        m_cursorY = -1.0f;
        m_lastRow = clampedRow;
        return AddFrameResult::NotStored;
    }
    // All shots of a frame must fit: with 64 columns and 16 shots, the last column a frame can
    // start on is 48.
    if (c + shots > v.columns) {
        m_lastColumn = v.columns - shots;
        m_lastRow = clampedRow;
        m_cursorY = v.extentY + 1.0f;
        return AddFrameResult::NotStored;
    }

    m_cursorY = std::clamp(static_cast<float>(c) * v.stepY, -1.0f, v.extentY + 1.0f);
    m_lastColumn = static_cast<int>(c);
    // Holding both ends to the grid also turns an empty range at an edge into the edge row. With
    // 100 rows, going from row 99 to past the end gives first 100 and last 99, and both become 99.
    first = std::clamp(first, 0, v.rows - 1);
    last = std::clamp(last, 0, v.rows - 1);
    AddFrameResult result = AddFrameResult::Stored;
    for (int r = first; r <= last; ++r) {
        std::int16_t* buf = m_frameBuffer.data();
        // The stored samples are read first and the new ones held into them, so that the
        // evaluation below sees the peaks of all passes and not only this frame.
        ReadFrame(r, m_lastColumn, buf, static_cast<long long>(m_frameBuffer.size()));
        holdInto(buf, samples, count);
        // Rows handled before the failure stay stored and drawn.
        if (!MergeFrame(r, m_lastColumn, count, buf)) {
            result = AddFrameResult::OutOfMemory;
            break;
        }
        AddScanRow(r, m_lastColumn, buf);
        // The probe stands on the clamped row; the rows it passed lie behind it.
        if (r == clampedRow)
            m_lastStored = {r, m_lastColumn};
    }
    std::fill(m_frameBuffer.begin(), m_frameBuffer.end(), std::int16_t{0});
    // The row is kept unclamped: -1 or the row count records on which side the probe left, which
    // the test for a probe still outside needs on the next frame.
    m_lastRow = row;
    return result;
}

ScanRecorder::Cell ScanRecorder::ScanEndCell() const
{
    // The finished scan ends where the probe last recorded: the cell the
    // last stored frame went to, which is the probe's own cell held to the
    // grid when it stored there. A probe gone on past an edge, beside its
    // line or back over the scan on a line the width does not hold, stands
    // on cells recorded long before.
    const ScanVolume& v = m_volume;
    if (m_lastStored.row < 0 || v.rows < 1 || v.columns < 1)
        return {};
    // FreeScan clears the marks but not m_lastStored, so the cell counts only while its mark still
    // stands.
    return v.Recorded(m_lastStored.row, m_lastStored.column) ? m_lastStored : Cell{};
}

// Gives the pixel columns begin up to but not including end, and an empty range for a row outside
// the map. With a chosen length, a row that got no pixel of its own is widened to one and shares
// it with a neighbour: a range of 7 to 7 becomes 7 to 8.
void ScanRecorder::RowPixels(int row, int& begin, int& end) const
{
    const auto& e = m_images.rowEnds;
    if (row < 0 || row >= static_cast<int>(e.size())) {
        begin = end = 0;
        return;
    }
    begin = row == 0 ? 0 : e[row - 1];
    end = e[row];
    if (end <= begin && m_images.chosenLength && begin < m_images.stride)
        end = begin + 1;
}

// Unlike rows, columns are not widened, so a column without a pixel is simply not drawn.
void ScanRecorder::columnPixels(int column, int& begin, int& end) const
{
    const auto& e = m_images.columnEnds;
    if (column < 0 || column >= static_cast<int>(e.size())) {
        begin = end = 0;
        return;
    }
    begin = column == 0 ? 0 : e[column - 1];
    end = e[column];
}

// A depth exactly on the lower edge of the extent would fall one past the end, so it is held to
// the last cell.
int ScanRecorder::depthCellOf(float depth) const
{
    const ScanVolume& v = m_volume;
    const double cell = v.DepthCellAt(depth);
    if (!std::isfinite(cell))
        return 0;
    return static_cast<int>(std::clamp<double>(cell, 0, v.depthCells - 1));
}

// Evaluates one frame, which must already be merged, because the slot and the recorded marks
// decide what counts. Cells are only ever lowered here, so results from earlier frames survive;
// starting afresh requires the cells to be reset first, as RebuildImages does.
void ScanRecorder::AddScanRow(int row, int c, const std::int16_t* frame)
{
    ScanVolume& v = m_volume;
    const int shots = m_layout.shots;
    if (!frame || !v.HasCells() || shots < 1 || row < 0 || row >= v.rows || c < 0 || c >= v.columns)
        return;
    const AScanSlot* s = slot(row, c / shots);
    if (!s || !s->present)
        return;

    int x0, x1;
    RowPixels(row, x0, x1);
    const int stride = m_images.stride;
    // Only the frame's recorded shots are evaluated: their columns become
    // scanned (no echo until an echo lands), the others stay not scanned.
    const int endColumn = std::min(c + shots, static_cast<int>(v.columns));
    for (int k = c; k < endColumn; ++k) {
        if (!v.Recorded(row, k))
            continue;
        // The minimum turns a not scanned cell into one without echo, while a cell that already
        // holds an index such as 40 keeps it.
        std::uint8_t* cells = v.Cells(row, k);
        for (int d = 0; d < v.depthCells; ++d)
            cells[d] = std::min(cells[d], ScanVolume::NoEcho);
        if (m_images.distance.empty())
            continue;
        // The distance pixels of these columns are set back to no echo before the evaluation, so
        // old crossings do not mix with those of the frame being drawn.
        int y0, y1;
        columnPixels(k, y0, y1);
        y1 = std::min(y1, m_images.height);
        for (int y = y0; y < y1; ++y)
            std::fill(m_images.distance.begin() + static_cast<std::size_t>(y) * stride + x0,
                      m_images.distance.begin() + static_cast<std::size_t>(y) * stride + x1, std::uint8_t{253});
    }

    if (m_evaluator) {
        m_evaluator->BeginFrame();
        bool haveH = false;
        float H = 0.0f;
        for (int j = 0; j < shots; ++j) {
            const ShotRay ray = m_evaluator->PrepareShot(j);
            if (ray.skip)
                continue;
            // H comes from the first shot that is not skipped, even if that shot was not recorded.
            // This is why the test for recorded shots comes only afterwards; otherwise the lateral
            // positions would shift with whichever shots happen to be stored.
            if (!haveH) {
                H = ray.secondX;
                haveH = true;
            }
            if (!v.Recorded(row, c + j))
                continue;
            const int n = m_evaluator->ExtractEchoes(j, frame + m_layout.offsets[j], m_layout.lengths[j],
                                                     m_echoes.data(), static_cast<int>(m_echoes.size()));
            for (int i = 0; i < std::clamp(n, 0, static_cast<int>(m_echoes.size())); ++i) {
                const EchoItem& e = m_echoes[i];
                // Rays with more than one point are placed relative to the first shot: H = 30 and
                // secondX = 28 give 2.0001. The small addition keeps a value that rounding left
                // just short of a cell border from landing in the cell before.
                const float lateral = ray.pointCount > 1 ? H - ray.secondX + 0.0001f : e.surfaceDistance;
                const float yPos = v.stepY * c + lateral;
                // Negated so that a NaN position is dropped as well; the depth test below works
                // the same way.
                if (!(yPos >= 0.0f && yPos <= v.extentY))
                    continue;
                // In region mode the echo depth counts from the gate start, so that start is added
                // before comparing with the window.
                const float depth = m_settings.regionMode ? e.depth + m_settings.gateStart : e.depth;
                if (!(depth >= m_windowStart && depth <= m_windowEnd))
                    continue;
                const double offset = cscan::GridCell(lateral, v.stepY);
                // The offset is limited before the cast, and the resulting column is then held to
                // the grid.
                const long long col = std::clamp<long long>(
                    c + (std::isfinite(offset) ? static_cast<long long>(std::clamp(offset, -40000.0, 40000.0)) : 0), 0,
                    v.columns - 1);
                if (e.kind == EchoItem::Peak) {
                    int idx;
                    // Without a curve for this ray, the linear palette is used even when DAC
                    // normalising is on.
                    if (m_settings.dacNormalised && ray.dac) {
                        const int si = std::clamp<int>(e.sampleIndex, 0, 399);
                        idx = DacColorIndex(e.value, ray.dac[si], m_settings.minDBDAC, m_settings.maxDBDAC,
                                            m_settings.minDB, m_settings.maxDB);
                    } else {
                        idx = LinearColorIndex(e.value, m_settings.minDB, m_settings.maxDB);
                    }
                    std::uint8_t& cell = v.Cells(row, static_cast<int>(col))[depthCellOf(depth)];
                    // Several echoes can fall into one cell, and the strongest stays: 80 does not
                    // replace 30.
                    if (idx < cell)
                        cell = static_cast<std::uint8_t>(idx);
                } else if (e.kind == EchoItem::Start && !m_images.distance.empty()) {
                    // Start echoes leave the cells alone and colour only the distance image. The
                    // index grows with depth, so the smaller one kept below is the crossing
                    // nearest to the top.
                    const int idx = DistanceIndex(depth, v.originDepth, v.extentDepth);
                    int y0, y1;
                    columnPixels(static_cast<int>(col), y0, y1);
                    for (int y = y0; y < y1; ++y) {
                        std::uint8_t* p = m_images.distance.data() + static_cast<std::size_t>(y) * stride;
                        for (int x = x0; x < x1; ++x)
                            if (idx < p[x])
                                p[x] = static_cast<std::uint8_t>(idx);
                    }
                }
            }
        }
        m_evaluator->EndFrame();
    }
    ProjectCells(row, c);
}

// Fills m_depthMin from the whole row but m_columnMin only for the given columns; the other
// entries keep values from earlier calls. The drawing functions must therefore run straight after
// it, for the same row and columns.
void ScanRecorder::rowMinima(int row, int firstColumn, int endColumn)
{
    const ScanVolume& v = m_volume;
    const int depthCells = v.depthCells;
    std::uint8_t* dmin = m_depthMin.data();
    std::uint8_t* cmin = m_columnMin.data();
    const int sliceCell = depthCellOf(m_slice.depth);
    std::fill(dmin, dmin + depthCells, ScanVolume::NotScanned);
    // One pass over the row gives both the minimum of every column (top
    // view) and the minimum of every depth cell over the columns (strip).
    for (int k = 0; k < v.columns; ++k) {
        const std::uint8_t* cells = v.Cells(row, k);
        if (k < firstColumn || k >= endColumn) {
            for (int d = 0; d < depthCells; ++d)
                dmin[d] = std::min(dmin[d], cells[d]);
            continue;
        }
        std::uint8_t m = ScanVolume::NotScanned;
        for (int d = 0; d < depthCells; ++d) {
            m = std::min(m, cells[d]);
            dmin[d] = std::min(dmin[d], cells[d]);
        }
        // In mode 1 the top view shows a single depth cell instead of the strongest echo over the
        // depth.
        cmin[k] = m_slice.mode == 1 ? cells[sliceCell] : m;
    }
    // In mode 0 the strip shows the one column at the slice position, so its cells replace the
    // minimum over all columns.
    if (m_slice.mode == 0) {
        const double col = v.ColumnAt(m_slice.y);
        const int k = std::isfinite(col) ? static_cast<int>(std::clamp<double>(col, 0, v.columns - 1)) : 0;
        std::memcpy(dmin, v.Cells(row, k), static_cast<std::size_t>(depthCells));
    }
}

// Pixels are only lowered, so where several cells share a pixel the strongest one shows. A change
// of slice therefore needs the image cleared first, as ReprojectImages does.
void ScanRecorder::drawTopView(int row, int firstColumn, int endColumn)
{
    int x0, x1;
    RowPixels(row, x0, x1);
    const int stride = m_images.stride;
    for (int k = std::max(firstColumn, 0); k < std::min(endColumn, static_cast<int>(m_volume.columns)); ++k) {
        const std::uint8_t value = m_columnMin[static_cast<std::size_t>(k)];
        int y0, y1;
        columnPixels(k, y0, y1);
        for (int y = y0; y < y1; ++y) {
            std::uint8_t* p = m_images.amplitude.data() + static_cast<std::size_t>(y) * stride;
            for (int x = x0; x < x1; ++x)
                if (value < p[x])
                    p[x] = value;
        }
    }
}

// Draws the row's strip afresh, which works because m_depthMin covers the whole row and not just
// the last frame.
void ScanRecorder::drawDepthStrip(int row)
{
    const int sh = m_images.stripHeight;
    if (sh == 0)
        return;
    int x0, x1;
    RowPixels(row, x0, x1);
    const int stride = m_images.stride;
    // What the row's cells leave at 254 was not scanned (the strip of a
    // slice column never recorded).
    for (int y = 0; y < sh; ++y)
        std::fill(m_images.depthStrip.begin() + static_cast<std::size_t>(y) * stride + x0,
                  m_images.depthStrip.begin() + static_cast<std::size_t>(y) * stride + x1, ScanImages::Background);
    const std::uint8_t* dmin = m_depthMin.data();
    const auto& de = m_images.depthEnds;
    for (int d = 0; d < m_volume.depthCells && d < static_cast<int>(de.size()); ++d) {
        int p0 = d == 0 ? 0 : de[d - 1];
        int p1 = de[d];
        // Each depth cell is drawn at least two pixels high, as far as the strip allows. Where
        // cells overlap because of this, the minimum keeps the stronger one.
        if (p1 - p0 < 2)
            p1 = std::min(p0 + 2, sh);
        for (int dp = p0; dp < p1; ++dp) {
            std::uint8_t* p = m_images.depthStrip.data() + static_cast<std::size_t>(sh - 1 - dp) * stride;
            for (int x = x0; x < x1; ++x)
                if (dmin[d] < p[x])
                    p[x] = dmin[d];
        }
    }

    // Thickness profile: 0 above the first pixel at or below the threshold, 1 from there.
    if (!m_images.hasThickness)
        return;
    // The limit stays below 253, so a pixel without echo never counts as reaching the threshold.
    const int limit = std::min(m_colorThreshold, 252);
    for (int x = x0; x < x1; ++x) {
        int e = 0;
        bool scanned = false;
        for (int dp = 0; dp < sh; ++dp) {
            const std::uint8_t value = m_images.depthStrip[static_cast<std::size_t>(sh - 1 - dp) * stride + x];
            scanned = scanned || value < ScanImages::Background;
            if (value <= limit) {
                e = dp;
                scanned = true;
                break;
            }
        }
        // With a height of 100 and the first hit at depth pixel 30, pixels 0 to 29 become 0 and 30
        // to 99 become 1. A scanned pixel column without a hit keeps e at 0 and becomes 1
        // throughout; one that was not scanned becomes 2.
        for (int dp = 0; dp < sh; ++dp)
            m_images.thickness[static_cast<std::size_t>(sh - 1 - dp) * stride + x] =
                !scanned ? 2 : dp < e ? 0 : 1;
    }
}

void ScanRecorder::ProjectCells(int row, int c)
{
    const ScanVolume& v = m_volume;
    const int shots = std::max(m_layout.shots, 1);
    if (!v.HasCells() || row < 0 || row >= v.rows || m_images.stride == 0)
        return;
    // The minima must come first, since both drawing steps read only m_columnMin and m_depthMin
    // and not the cells.
    rowMinima(row, c, c + shots);
    drawTopView(row, c, c + shots);
    drawDepthStrip(row);
}

// Works out cells and images again from the stored samples, as needed when the depth grid or the
// evaluation changes. After FreeScan the frame buffer is empty, and the function stops once
// everything is cleared.
void ScanRecorder::RebuildImages()
{
    resetImages();
    std::fill(m_volume.cells.begin(), m_volume.cells.end(), ScanVolume::NotScanned);
    if (m_layout.shots < 1 || m_frameBuffer.size() < static_cast<std::size_t>(m_layout.total))
        return;
    // Only what was stored is evaluated: a slot never given a frame stays
    // absent and its cells not scanned.
    for (int i = 0; i < m_lines; ++i) {
        for (int r = 0; r < m_volume.rows; ++r) {
            // Reading at the first column of a line takes exactly one slot, so no frame is
            // evaluated twice.
            const int c = i * m_layout.shots;
            if (ReadFrame(r, c, m_frameBuffer.data(), static_cast<long long>(m_frameBuffer.size())) == 1)
                AddScanRow(r, c, m_frameBuffer.data());
        }
    }
    std::fill(m_frameBuffer.begin(), m_frameBuffer.end(), std::int16_t{0});
}

// Redraws from the existing cells without evaluating any samples, which is enough when only the
// slice or the threshold changes. The distance image is left alone because it is drawn from the
// echoes and cannot be recovered from the cells.
void ScanRecorder::ReprojectImages()
{
    std::fill(m_images.amplitude.begin(), m_images.amplitude.end(), ScanImages::Background);
    std::fill(m_images.depthStrip.begin(), m_images.depthStrip.end(), ScanImages::Background);
    std::fill(m_images.thickness.begin(), m_images.thickness.end(), std::uint8_t{2});
    if (!m_volume.HasCells() || m_images.stride == 0)
        return;
    // Row by row: the strip of a row is the same whichever of its lines is
    // projected, so each row's cells are read once.
    for (int r = 0; r < m_volume.rows; ++r) {
        bool minima = false;
        for (int i = 0; i < m_lines; ++i) {
            const AScanSlot* s = slot(r, i);
            // Slots marked as copied are drawn too, whereas RebuildImages takes only those that
            // hold a frame.
            if (!s || !(s->present || s->copied))
                continue;
            if (!minima) {
                rowMinima(r, 0, m_volume.columns);
                minima = true;
            }
            drawTopView(r, i * m_layout.shots, (i + 1) * m_layout.shots);
        }
        // A row without any such slot keeps its cleared strip.
        if (minima)
            drawDepthStrip(r);
    }
}

} // namespace cscan
