#pragma once

#include "bscan/BScanPalette.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtImageBuilder.h"
#include "platform/MessageWindow.h"
#include "report/CScanInfo.h"

#include <QImage>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>

class CAScanPainter;
class CCTL_CouplingDisp;
class CCTL_MeasDisp;
class CCTL_Ruler;
class CInstrumentSetup;
class CPrinter;
class QScrollBar;
struct INCOMING_DATA;

// The B-scan image control's base: window, pictures, zoom and scrolling,
// rulers, pointer handling, palette, snapshots and the pictures and values
// for reports. The picture itself is composed by bscan::KrtImageBuilder; the
// control combines it with mask and background and draws the overlays.
//
// Pictures: the image, background and mask are W x H (the visible size
// times the zoom); the visible picture is what the window shows at
// (LeftMargin, TopMargin), with the marked ray, the zoom box and the
// crosshair drawn over it.
class CCTLT_BScan : public QWidget, public platform::MessageWindow
{
public:
    static constexpr const char* ClassName = "BScan";
    static constexpr int ControlId = 1082;
    static constexpr int RulerHorId = 4661;
    static constexpr int RulerVerId = 4662;
    static constexpr int ScrollVertId = 4663;
    static constexpr int ScrollHorzId = 4664;
    static constexpr int LeftMargin = 20;
    static constexpr int TopMargin = 20;
    static constexpr int ScrollBarSize = 17;   // SM_CXVSCROLL, SM_CYHSCROLL
    static constexpr float ZoomEpsilon = 1.00001f;

    // Mouse modes.
    enum MouseMode : std::int16_t { ModeNone = -1, ModeMarker = 0, ModeZoomBox = 5 };
    // WM_BSCAN_VIEW_CHANGED codes.
    enum ViewChange { MarkerModeEnded = 1, ZoomBoxCancelled = 2, ZoomBoxDone = 3, CursorPosition = 4 };

    explicit CCTLT_BScan(QWidget* parent = nullptr);
    ~CCTLT_BScan() override;

    // ---- operations of the hosts
    // The setup the control draws from, exchanged while the page shows a
    // stored file in place of the live setup (nothing else changes).
    void SetSetup(CInstrumentSetup* setup) { m_setup = setup; }
    void InitShots(CInstrumentSetup* setup, std::int16_t shotCount, BOOL live, BOOL computeGeometry);
    void SetZoom(float factor, BOOL centre);
    void SaveZoomCentre();
    void SetPalette(std::int16_t type, int colours, int origin, int interval);
    void ApplyCustomPalette();
    void SetMouseMode(std::int16_t mode);
    void CancelMouseMode();
    void SetDacNormalized(BOOL on);
    // The visible picture with the marked ray, without crosshair.
    QImage GetBitmap();
    void GetMeasurementTexts(QStringList& out);
    // The angle and gate-A values of the selected shot as a block of lines
    // in the report's open cell or body, in size points; only the values
    // there are (nothing without a selected shot).
    void AddMeasurementBlock(CPrinter& report, float size);
    void SetColorThreshold(std::int16_t index);
    void FillScanInfo(CScanInfo& info, const QStringList& listA, const QStringList& listB);
    BOOL DropFirstSnapshot();
    void RedrawRulers();
    void SetSelectedShot(std::int16_t index);
    // An open measurement dialog's read-out takes the place of the one the
    // host set (measDisp): the selected shot's readings go there until the
    // dialog ends and gives it back, when the host's read-out is the
    // control's again. Giving back a read-out that is not the lent one
    // changes nothing. The host fills the lent read-out once the dialog
    // shows it (UpdateShotReadout).
    void LendReadout(CCTL_MeasDisp* dialogReadout);
    void GiveBackReadout(CCTL_MeasDisp* dialogReadout);
    CCTL_MeasDisp* LentReadout() const { return m_lentReadout; }

    // ---- virtual operations
    virtual void InitCursors();
    virtual void ComputeGeometry() = 0;
    virtual void FreeGeometryTables() = 0;
    virtual void BlitWithOverlay(const QPoint* point) = 0;
    virtual void UpdateShotReadout() = 0;
    virtual float ApplySelectedShot() = 0;
    virtual void ReportCursorPosition(QPoint local) = 0;
    virtual void Render() = 0;
    virtual void SetData(const INCOMING_DATA* frame, BOOL keepBuffers) = 0;

    // ---- items the hosts set
    CAScanPainter* ascanPainter = nullptr;
    CCTL_MeasDisp* measDisp = nullptr;
    CCTL_CouplingDisp* couplingDisp = nullptr;   // only kept
    BOOL paintFlag = 0;
    BOOL maxEcho = 0;

    void SetCustomTable(BOOL on) { m_palette.SetUseCustom(on != 0); }
    void SetLegFilter(std::int16_t leg) { m_view.legFilter = leg; }
    void SetStaticImage(BOOL on) { m_view.staticImage = on ? 1 : 0; }
    // The host's enlarged layout: the host says when it has changed it; the
    // read-out rests while it is set.
    void SetEnlarged(BOOL on);

    // ---- what the hosts read
    CInstrumentSetup* Setup() const { return m_setup; }
    float ZoomFactor() const { return m_view.zoom; }
    int ScrollX() const { return m_view.scrollX; }
    int ScrollY() const { return m_view.scrollY; }
    std::int16_t SelectedShot() const { return m_view.selectedShot; }
    BOOL MarkerShown() const { return m_view.markerShown; }
    BOOL DacNormalized() const { return m_palette.DacNormalized() ? 1 : 0; }
    std::int16_t ThresholdIndex() const { return static_cast<std::int16_t>(m_palette.ThresholdIndex()); }
    std::int16_t ThresholdEnd() const { return static_cast<std::int16_t>(m_palette.ThresholdEnd()); }
    std::int16_t PaletteType() const { return static_cast<std::int16_t>(m_palette.Type()); }
    std::int16_t LegFilter() const { return m_view.legFilter; }
    BOOL StaticImage() const { return m_view.staticImage; }
    std::int32_t FlankCopy() const { return m_view.flank; }
    std::int16_t ShotCount() const { return m_shotCount; }
    const bscan::KrtShotBuffers& Shots() const { return m_builder.Shots(); }
    bscan::KrtShotBuffers& Shots() { return m_builder.Shots(); }
    std::int16_t MouseModeValue() const { return m_mouseMode; }
    BOOL EnlargedToggle() const { return m_enlarged; }
    int SnapshotCount() const { return static_cast<int>(m_view.snapshots.size()); }
    const std::vector<CScanInfo>& Snapshots() const { return m_view.snapshots; }

    // Layout, geometry and pictures (the page, reports and tests).
    int VisibleWidth() const { return m_visibleWidth; }
    int VisibleHeight() const { return m_visibleHeight; }
    int ImageWidth() const { return m_W; }
    int ImageHeight() const { return m_H; }
    const bscan::KrtImageBuilder& Builder() const { return m_builder; }
    const CViewTransformer& Transformer() const { return m_builder.Transformer(); }
    const bscan::BScanPalette& Palette() const { return m_palette; }
    const QImage& VisibleBitmap() const { return m_visible; }
    const QImage& ImageBitmap() const { return m_image; }
    const QImage& BackgroundBitmap() const { return m_background; }
    CCTL_Ruler* RulerHor() const { return m_rulerHor; }
    CCTL_Ruler* RulerVer() const { return m_rulerVer; }
    QScrollBar* ScrollBarVert() const { return m_scrollVert; }
    QScrollBar* ScrollBarHorz() const { return m_scrollHorz; }
    const std::array<LineRecord, 4>& LineRecords() const { return m_lines; }

protected:
    // ---- Qt events standing for the window messages
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    // The handlers, in client coordinates.
    void TrackMouse(QPoint client);
    void OnLButtonDown(QPoint client);
    void OnRButtonDown(QPoint client);
    void OnLButtonUp(QPoint client);
    void OnRButtonUp(QPoint client);
    void OnLButtonDblClk(QPoint client);
    void ToggleEnlarged();
    void ZoomToBox();
    void ScrollVert(int code, int thumb);
    void ScrollHorz(int code, int thumb);

    // Sends WM_BSCAN_VIEW_CHANGED or WM_ASCAN_ENLARGE_TOGGLED to the parent.
    LRESULT SendToParent(UINT message, WPARAM wParam, LPARAM lParam);
    // Resumes the link after a zoom or a layout change.
    void ResumeFrames();
    void PauseFrames();

    // Combines the visible region of the picture with mask and background.
    void ComposeVisible();
    // After the mask and background are drawn: which rows the mask blackens
    // and which background rows are all white.
    void NoteMaskAndBackgroundRows();
    // Draws the marked ray, the zoom box and the crosshair on the visible picture.
    void DrawCursor(const QPoint* point);
    void RebuildBuffers();
    void createRulers();
    void layoutScrollBars();
    void destroyScrollBars();
    void applyScroll(bool vertical, int offset);
    void confinePointer();
    void releasePointer();
    QPoint localOf(QPoint client) const;
    QPoint clampToImage(QPoint client) const;
    void clearReadout();
    const RayRecord* selectedRay() const;

    CInstrumentSetup* m_setup = nullptr;
    bscan::KrtImageBuilder m_builder;
    bscan::BScanPalette m_palette;
    bscan::BScanViewState m_view;
    std::int16_t m_shotCount = 0;
    BOOL m_live = 0;
    // The shot buffers hold a frame (taken, or read from a file); without
    // one there is no A-scan and nothing to read.
    bool m_holdsFrame = false;
    std::array<LineRecord, 4> m_lines{};

    int m_clientWidth = 0;
    int m_clientHeight = 0;
    BOOL m_rulersShown = 1;
    int m_visibleWidth = 0;
    int m_visibleHeight = 0;
    int m_W = 0;
    int m_H = 0;

    QImage m_image;
    QImage m_visible;
    QImage m_background;
    QImage m_mask;
    std::vector<std::uint8_t> m_maskRowBlack;
    std::vector<std::uint8_t> m_backgroundRowWhite;
    QFont m_font8;
    QFont m_font11;

    CCTL_Ruler* m_rulerHor = nullptr;
    CCTL_Ruler* m_rulerVer = nullptr;
    QScrollBar* m_scrollVert = nullptr;
    QScrollBar* m_scrollHorz = nullptr;

    std::int16_t m_mouseMode = ModeNone;
    BOOL m_buttonDown = 0;
    QPoint m_corner1{-1, -1};
    QPoint m_corner2{-1, -1};
    float m_zoomCentreX = 0.0f;
    float m_zoomCentreY = 0.0f;
    std::array<float, 2> m_reportedCursor{0.0f, 0.0f};
    BOOL m_enlarged = 0;
    BOOL m_resumeAfterZoom = 0;
    bool m_pointerConfined = false;
    bool m_waitCursor = false;
    // While a dialog's read-out is lent: it, and the host's own.
    CCTL_MeasDisp* m_lentReadout = nullptr;
    CCTL_MeasDisp* m_ownReadout = nullptr;
};
