#pragma once

#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"
#include "measure/GateTypes.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

class CShotsManager;

namespace cscan {

// Where each shot's samples lie in a frame (a copy of the shot table's
// offsets and counts, taken when the scan starts or a file is loaded).
struct ShotLayout
{
    int shots = 0;
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> lengths;
    std::int32_t total = 0;

    static ShotLayout FromShots(const CShotsManager& table);
    // Offsets ascending, every shot inside the frame.
    bool IsValid() const;
};

// What one shot's evaluation needs of its ray.
struct ShotRay
{
    bool skip = false;            // the ray is marked invalid
    int pointCount = 0;
    float secondX = 0.0f;         // x of the second ray point, in the setup's unit
    const float* dac = nullptr;   // 400-point DAC curve or none
};

// The setup side of the evaluation: selects ray and shot, applies range,
// gate width and aperture for shot j and extracts its echoes. An
// implementation changes only an evaluation copy of the setup (or restores
// it in EndFrame) and sends nothing to the instrument.
class ShotEvaluator
{
public:
    virtual ~ShotEvaluator() = default;
    virtual void BeginFrame() {}
    virtual void EndFrame() {}
    virtual ShotRay PrepareShot(int shot) = 0;
    // At most `capacity` echo items of the shot's `count` samples.
    virtual int ExtractEchoes(int shot, const std::int16_t* samples, int count, EchoItem* items, int capacity) = 0;
};

struct EvaluationSettings
{
    bool dacNormalised = false;
    float minDB = 0.01f;
    float maxDB = 1.3f;
    float minDBDAC = -40.0f;
    float maxDBDAC = 42.0f;
    bool regionMode = false;   // only the gate-A region is recorded: depths start at aStart
    float gateStart = 0.0f;    // aStart
    bool rfDisplay = false;    // Display 3: peak hold by magnitude
};

// The view's byte images (palette indices, one stride per image row) and
// their pixel boundary tables.
struct ScanImages
{
    static constexpr std::uint8_t Background = 254;
    static constexpr int MaxSide = 16384;

    int stride = 0;        // X pixels (a multiple of 4)
    int height = 0;        // Y pixels of the top view
    int stripHeight = 0;   // depth pixels of the strips
    bool hasThickness = false;
    bool chosenLength = false;   // the view shows a chosen length: rows without a pixel still get one
    std::vector<std::uint8_t> amplitude;   // [y pixel][x pixel]
    std::vector<std::uint8_t> distance;    // same layout
    std::vector<std::uint8_t> depthStrip;  // depth pixel d at image row stripHeight - 1 - d
    std::vector<std::uint8_t> thickness;   // 0 above the first echo, 1 from it, 2 not computed
    std::vector<int> rowEnds, columnEnds, depthEnds;
};

// The scan date as START sets it and C-scan files keep it: day without a
// leading zero, English month, 24-hour time ("7-Dec-2024 09:05"), whatever
// the user's locale.
QString ScanDateText(const QDateTime& local);

enum class AddFrameResult { Stored, NotStored, NotScanning, BadFrame, OutOfMemory };

// The frame store and the evaluation of a scan: what the C-scan view does
// to the page's ScanVolume, without the window.
class ScanRecorder
{
public:
    explicit ScanRecorder(ScanVolume& volume);

    ScanVolume& Volume() { return m_volume; }
    const ScanVolume& Volume() const { return m_volume; }

    // Shot layout of the setup; refused when it does not fit the volume.
    bool SetShotLayout(const ShotLayout& layout, QString* error);
    const ShotLayout& Layout() const { return m_layout; }
    void SetEvaluator(ShotEvaluator* evaluator) { m_evaluator = evaluator; }
    EvaluationSettings& Settings() { return m_settings; }
    SliceCursor& Cursor() { return m_slice; }
    void SetColorThreshold(int index) { m_colorThreshold = index; }
    // Depth window of the view used to drop echoes; StartScan, AllocateVolume
    // and SetDepthRange set it to the volume's.
    void SetDepthWindow(float start, float end);

    // Image sizes of the view (0 for none); rebuilds the pixel tables and
    // sets the images to their empty values.
    bool SetImageSize(int stride, int height, int stripHeight, bool thicknessStrip, bool chosenLength);
    const ScanImages& Images() const { return m_images; }
    void BuildPixelMaps();

    // New empty scan of the volume's geometry.
    bool StartScan(QString* error);
    // Cells and images after a file load; the frame store is kept. A
    // stored shot whose samples are all zero counts as never recorded.
    bool AllocateVolume(QString* error);
    void FreeScan();
    // New depth window; the cells are evaluated again from the frame store.
    bool SetDepthRange(float origin, float extent, float unitFactor, QString* error);

    void SetScanning(bool scanning) { m_scanning = scanning; }
    bool IsScanning() const { return m_scanning; }

    int Lines() const { return m_lines; }
    long long SlotCount() const { return static_cast<long long>(m_volume.rows) * m_lines; }
    // Frame of (row, column) into buffer (capacity samples, at least the
    // frame's total); see the .cpp for the straddling rule. 1 when a slot
    // it reads holds a frame, 0 when none does (all zeros), -1 on a bad
    // call. Reading never creates a slot.
    int ReadFrame(int row, int column, std::int16_t* buffer, long long capacity);
    // The frame a cursor on `column` reads: the one that starts at the
    // cursor's column, held back to the last that lies whole inside the
    // scan. Shot k of a frame read at column c is drawn at column c + k,
    // so the ray under the cursor is shot column - c (0 .. shots - 1).
    struct CursorRay
    {
        int frameColumn = -1;
        int shot = -1;
    };
    static CursorRay RayUnderColumn(int column, int columns, int shots);
    // That frame of (row, column) into buffer, as ReadFrame; the shot under
    // the cursor, or -1 when the cursor's cell was never recorded (or on a
    // bad call).
    int ReadCursorFrame(int row, int column, std::int16_t* buffer, long long capacity);
    // Peak-holds a whole frame into the slots of (row, column); the shots
    // stored become recorded.
    bool MergeFrame(int row, int column, long long count, const std::int16_t* samples);
    AddFrameResult AddFrame(float x, float y, const std::int16_t* samples, long long count);

    void AddScanRow(int row, int column, const std::int16_t* frame);
    void ProjectCells(int row, int firstColumn);
    void RebuildImages();
    void ReprojectImages();

    int LastRow() const { return m_lastRow; }
    int LastColumn() const { return m_lastColumn; }
    // The cell the cursor stands on when the scan finishes: the last cell a
    // frame was stored in (the probe's own cell, held to the grid, only
    // when that last frame went there). None (-1, -1) when this scan stored
    // nothing.
    struct Cell
    {
        int row = -1;
        int column = -1;
    };
    Cell ScanEndCell() const;
    float CursorX() const { return m_cursorX; }
    float CursorY() const { return m_cursorY; }
    const QString& ScanDate() const { return m_scanDate; }

    // Pixel range [begin, end) of row r / column k / depth cell d.
    void RowPixels(int row, int& begin, int& end) const;

private:
    bool allocateCells(QString* error);
    bool markLoadedShots(QString* error);
    void markRecorded(int row, int firstColumn, int endColumn);
    void resetImages();
    AScanSlot* slot(int row, int line);
    bool createSlot(AScanSlot& s);
    void holdInto(std::int16_t* stored, const std::int16_t* incoming, long long n) const;
    void columnPixels(int column, int& begin, int& end) const;
    int depthCellOf(float depth) const;
    // Minimum of every depth cell of a row over its columns (or the slice
    // column) into m_depthMin, and of the columns first .. end - 1 over
    // their depth cells (or the slice cell) into m_columnMin.
    void rowMinima(int row, int firstColumn, int endColumn);
    void drawTopView(int row, int firstColumn, int endColumn);
    // Depth strip and thickness profile of a row from m_depthMin.
    void drawDepthStrip(int row);

    ScanVolume& m_volume;
    ShotLayout m_layout;
    ShotEvaluator* m_evaluator = nullptr;
    EvaluationSettings m_settings;
    SliceCursor m_slice;
    int m_colorThreshold = 253;
    float m_windowStart = 0.0f;
    float m_windowEnd = 0.0f;
    ScanImages m_images;
    int m_lines = 0;
    bool m_scanning = false;
    int m_lastRow = -1;
    int m_lastColumn = -1;
    Cell m_lastStored;
    float m_cursorX = -1.0f;
    float m_cursorY = -1.0f;
    QString m_scanDate;
    std::vector<std::int16_t> m_frameBuffer;
    std::vector<EchoItem> m_echoes;
    std::vector<std::uint8_t> m_depthMin;
    std::vector<std::uint8_t> m_columnMin;
};

} // namespace cscan
