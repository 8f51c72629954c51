#pragma once

#include "cscan/CScanTools.h"
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "palette/BuildColorTable.h"
#include "platform/MessageWindow.h"
#include "scanfile/ScanFile.h"
#include "scanfile/ScanViewState.h"
#include "views/CScanPainting.h"

#include <QImage>
#include <QWidget>

#include <array>
#include <memory>

class CCTL_EndView;
class CDLG_Polygon;
class CInstrumentSetup;
class CScrollButton;
struct ScanVolume;
struct SliceCursor;

// The C-scan view control: top view, ruler band and strip of a recorded or
// running scan. The page owns the volume; the control keeps the recorder
// that fills the pictures, the three layers and the scroll state, paints
// the layers through the plain functions of CScanPainting and only blits
// the front layer.
//
// The mouse tools (cursor, markers, polygon, slice cursor, distance) start
// with SetMouseMode and report to the parent with WM_CSCAN_NOTIFY; their
// state (CursorX, CursorY, cursorPlaced, mouseMode, markers,
// selectedMarker, polygon, distance) is the ToolState base. While a tool
// runs the control grabs the mouse and holds every position inside the
// tool's area; SetMouseMode(-1) ends a running tool and lets it go.
class CCTLT_CScan : public QWidget, public platform::MessageWindow, public cscan::ToolState
{
public:
    static constexpr int ControlId = 1083;

    explicit CCTLT_CScan(QWidget* parent = nullptr);
    ~CCTLT_CScan() override;

    // Scan kind operations.
    virtual void ResetScan() {}
    virtual void AddScanRow(int row, int column, const std::int16_t* frame) { (void)row; (void)column; (void)frame; }
    virtual void SetThicknessView(BOOL flag) { (void)flag; }
    // The C-scan file: SaveToFile writes up to the B-scan view block and
    // returns the open file for the page to commit; LoadFromFile reads up to
    // that block into the volume and the view, and the page ends the load
    // with ReadScanFileEnd and FinishLoadedScan. None on failure.
    virtual std::unique_ptr<cscan::ScanFileWriter> SaveToFile(const QString& path, QString* error)
    {
        (void)path;
        if (error)
            error->clear();
        return nullptr;
    }
    virtual std::unique_ptr<cscan::ScanFileReader> LoadFromFile(const QString& path, std::int16_t& error)
    {
        (void)path;
        error = cscan::ScanFileDamaged;
        return nullptr;
    }
    // Takes over a scan that LoadFromFile (or the same read on a worker
    // thread, into this control's setup) has read: volume, view state and
    // shot layout. The reader then stands at the B-scan view block.
    void AdoptLoadedScan(cscan::ScanFileReader& reader);
    // The depth window of the evaluation (the volume's depth range when not
    // narrowed by a filter).
    void SetDepthWindow(float start, float end);
    // A new depth range of the volume (origin, extent): the cells are made
    // again and evaluated from the stored frames, the depth window becomes
    // the range and the end view re-creates its image. False, with the
    // reason and nothing changed, for a range the volume cannot take.
    bool SetDepthRange(float origin, float extent, QString* error);
    // Evaluates the stored frames again into the volume and the pictures
    // (after a change of gates, gain offset, threshold or depth window).
    void RebuildImages();
    // What a file keeps of the view; the page fills date, encoder and gate
    // in viewState at START.
    cscan::ScanViewState ViewState() const;
    cscan::ScanViewState viewState;

    // Binding, state and data.
    void AttachScan(CInstrumentSetup* setup, ScanVolume* volume);
    // The page sized the volume anew (idle): the probe lines the view lays
    // out until a scan has its own, and the ruler's step of the new X step;
    // a proportional view is laid out again for them.
    void ScanGeometryChanged(int lines);
    // START: a new, empty scan of the volume's geometry (the recorder has
    // the shot layout and settings), its pictures of the current scale,
    // and gate A of the measurement kept with the scan. False with the
    // reason when the scan cannot be had.
    bool StartScan(QString* error);
    void SetScanState(std::int16_t state);
    void FinishLoadedScan();
    void SetDacMode(BOOL dac);
    // Enables the end view at the left edge and creates it once.
    void CreateEndView();
    CCTL_EndView* EndView() const { return m_endViewEnabled ? m_endView : nullptr; }
    cscan::ScanRecorder* Recorder() { return m_recorder.get(); }
    bool IsAttached() const { return m_attached; }

    // Palette.
    void SetPalette(int kind, int colours, int origin, int interval);
    void SetColorThreshold(std::int16_t index);
    const cscan::ColorTable256& Palette() const { return m_palette; }
    const cscan::ColorTable256& AmplitudeTable() const { return m_amplitudeTable; }

    // Drawing.
    void Redraw(BOOL rebuildBackground, const float* depthCursor = nullptr);
    void DrawOverlay();
    // The B-scan's cursor moved (its X and depth, or none): unless a scan
    // is recorded, the view and its end view redraw with its depth line.
    void ShowBScanCursor(const float* point);
    // A copy of the front layer for a report (page colour white); null when
    // nothing is drawn yet.
    QImage GetBitmap(BOOL topOnly) const;
    const QImage& FrontLayer() const { return m_front; }

    // Orientation, layout and scale.
    void SetFlipped(BOOL flipped);
    void UpdateImageLayout();
    void AllocateImages();
    void SetFitToScreen(BOOL fit);
    void SetViewedLines(std::int16_t n);
    void SetViewedLength(float length);
    float GetViewedWidth() const;
    void ScrollByWheel(std::int16_t delta);
    void SetScrollY(int y);
    void SuspendDrawing();
    void UpdateScrollSteps();
    void UpdateScrollButtons();
    void ShowScrollButtons(BOOL show);

    const cscan::CScanLayout& Layout() const { return m_layout; }
    int ImageWidth() const { return m_imageWidth; }
    // The X length shown across the view now.
    float MmAcross() const { return m_mmAcross; }
    int ImageHeight() const { return m_imageHeight; }
    bool IsProportional() const { return m_proportional; }
    cscan::ScrollSteps Steps() const { return m_steps; }
    CScrollButton* ScrollButton(int id) const;

    // Members the pages read and set directly.
    BOOL ShowAmplitude = 1;
    BOOL HazEnabled = 0;
    BOOL PositionLine = 0;
    BOOL UseCustomTable = 0;
    BOOL Flipped = 0;
    int ScrollX = 0;
    int ScrollY = 0;
    std::int16_t ScanState = 0;
    std::int16_t ColorThreshold = 253;
    std::int16_t ViewedLines = 3;
    SliceCursor* slice = nullptr;

    // The tools. Modes: -1 none, 0 cursor, 1/2 X markers, 3/4 Y markers,
    // 5/6 depth markers, 7 polygon, 8 slice cursor in the top view, 9 in
    // the strip, 10 distance. Another mode is ignored while one runs.
    void SetMouseMode(std::int16_t mode);
    void SetMarkerFromPoint(QPoint client);
    // Codes 9 (the shot under the cursor, or -1), 2 (the samples of its
    // frame, or 0) and 3 (its X and Y).
    void NotifyCursorFrame();
    // The stored frame under the cursor into buffer (the shot table's total
    // sample count) and, in shot, the ray of it under the cursor; false
    // (shot -1) when none is stored there.
    BOOL GetCursorFrame(std::int16_t* buffer, int* shot = nullptr);
    // The cursor on the scan's last recorded cell (ScanRecorder::ScanEndCell),
    // then codes 9, 2 and 3 for it (each with nothing when there is no
    // cursor).
    void MoveCursorToLastCell();
    // Region of the closed polygon: the histogram, or text 399.
    void FinishPolygon();
    // The area the pointer is held in (client, inclusive); empty when free.
    QRect ConfinedArea() const { return m_confine; }
    // Where the pointer was last sent when a tool started (client).
    QPoint LastWarpTarget() const { return m_lastWarp; }
    CDLG_Polygon* PolygonDialog();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void OnDestroy() override;

    CInstrumentSetup* m_setup = nullptr;
    ScanVolume* m_volume = nullptr;
    std::unique_ptr<cscan::ScanRecorder> m_recorder;
    bool m_thicknessView = false;
    CCTL_EndView* m_endView = nullptr;
    bool m_endViewEnabled = false;
    float m_depthWindow[2] = {0.0f, 0.0f};

private:
    // The row and column of the cell under the cursor, by the pixel maps
    // (-1 for an axis the cursor has no pixel on).
    struct CursorCell
    {
        int row = -1;
        int column = -1;
    };
    CursorCell cursorCell() const;
    LRESULT OnHScroll(WPARAM code);
    LRESULT OnVScroll(WPARAM code);
    void layoutView();
    void makeLayers();
    void relayout();
    void allocateImages(bool keepCursorCell);
    void applyImageLayout();
    void resetScrollY();
    void rebuildTables();
    bool hasThicknessStrip() const;
    int lines() const;
    float lineWidth() const;
    views::CScanPaintState paintState() const;
    void drawOwnOverlay(const views::CScanPaintState& s);

    cscan::CScanLayout m_layout;
    views::CScanRulerCache m_rulerCache;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    int m_widthOverride = -1;
    float m_mmAcross = 0.0f;
    int m_lines = 0;
    bool m_proportional = false;
    std::int16_t m_defaultViewedLines = 3;
    cscan::ScrollSteps m_steps;
    bool m_attached = false;
    bool m_suspended = false;
    bool m_dac = false;
    int m_paletteKind = 0;
    float m_majorStep = 0.0f;
    float m_recordedGain = 0.0f;
    palette::ColorTable m_entries{};
    cscan::ColorTable256 m_palette{};
    cscan::ColorTable256 m_amplitudeTable{};
    QImage m_background, m_composite, m_front;
    std::array<CScrollButton*, 6> m_buttons{};

    friend class CScanToolHost;
    cscan::ToolGeometry toolGeometry() const;
    QPoint toolPoint(const QPoint& p) const;
    void confine(const QRect& area, const QPoint& to);
    void releasePointer();
    std::unique_ptr<cscan::ToolHost> m_toolHost;
    std::unique_ptr<cscan::CScanViewTools> m_tools;
    // A window of this view's own, deleted here before the view's children are.
    std::unique_ptr<CDLG_Polygon> m_polygonDlg;
    QRect m_confine;
    QPoint m_lastWarp;
    QPoint m_lastMove{-1, -1};
};

// The KRT scan's control: frames are evaluated by the recorder.
class CCTL_CScanDelayKRT final : public CCTLT_CScan
{
public:
    using CCTLT_CScan::CCTLT_CScan;
    void AddScanRow(int row, int column, const std::int16_t* frame) override;
    void SetThicknessView(BOOL flag) override;
    std::unique_ptr<cscan::ScanFileWriter> SaveToFile(const QString& path, QString* error) override;
    std::unique_ptr<cscan::ScanFileReader> LoadFromFile(const QString& path, std::int16_t& error) override;
};
