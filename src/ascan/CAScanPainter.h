#pragma once

#include "ascan/AScanRaster.h"
#include "measure/GateDisplay.h"
#include "setup/PulrecHooks.h"
#include "ui/CCtlT_Base.h"

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CInstrumentSetup;
class CZoomLabel;
class QLabel;

// The A-scan control: one shot's samples over a graticule, with the DAC and
// reference curves, gates A and B, the interface-echo gate, the measured
// points and a cursor line. Everything is drawn by the control's own
// rasteriser into three 8-bit buffers of the client size: the background
// (graticule), the work buffer (background plus curves and gates, rebuilt
// only when they change) and the display buffer (work buffer plus trace,
// drawn at each paint). The palette turns indices into colours at blit time.
//
// The pulser/receiver drives the curves, display mode and hold state, the
// gate set pushes the gates and measured points, the pages push samples and
// the cursor. The operator drags gates A and B with the pointer; a double
// click enlarges the control and shows the zoom read-out.
class CAScanPainter : public CCtlT_Base, public ascan::IGateDisplay, public setup::IPulrecPainter
{
public:
    struct GateRecord
    {
        std::int32_t on = 0;
        float start = 0.0f;    // fraction of the trace width
        float width = 0.0f;
        std::int16_t threshold = 0;   // percent of full screen height
        // Pixels of the last drawing, for the hit test (-1 along a curve).
        int x1 = 0;
        int x2 = 0;
        int y = 0;
    };
    enum GateSlot { SlotGateA = 0, SlotGateB = 1, SlotBand = 2, SlotIE = 3 };
    enum NotifyCode {
        NotifyGates = 1, NotifyMeasurePoints = 2, NotifyRendering = 4, NotifyCurves = 8, NotifyDoubleClick = 31
    };
    enum Part { PartNone = 0, PartBody = 1, PartStart = 2, PartEnd = 3 };
    // Palette indices.
    enum Colour : std::uint8_t {
        ColourBackground = 0, ColourTrace, ColourGateA, ColourGateB, ColourBand, ColourDac, ColourRef1,
        ColourRef2, ColourRef3, ColourCursor, ColourGraticule, ColourIEGate, ColourCount
    };

    static constexpr int MaxSamples = 4097;
    static constexpr int CurvePoints = ascan::CurvePoints;
    static constexpr int FreezeIconId = 10038;
    static constexpr int ZoomLabelId = 17193;
    static constexpr int NoDataText = 739;
    static constexpr int SpectrumExtraHeight = 36;
    static constexpr int ScaleRows = 11;

    // The colours of the 12 indices, shared by every A-scan control.
    static const std::array<QRgb, ColourCount>& PaletteColors();

    explicit CAScanPainter(QWidget* parent = nullptr);
    ~CAScanPainter() override;

    // Creation from code: the control resets its state and takes its default
    // frame (400 x 210, or 200 x 160 when created 200 pixels wide).
    BOOL Create(const QRect& rect, QWidget* parent, UINT id) override;
    // A control placed on a page that already has its size.
    void PreSubclassWindow() override;
    void Render(DibBuffer* buffer) override;
    void SetPalette(QRgb* colors, int count) override;
    void RecreateBuffer() override;
    void FreeBuffer() override;

    // ---- operations (the gate set, the pulser/receiver and the pages)
    // count samples (at most MaxSamples are kept); null or 0: no A-scan.
    void SetAScan(const std::int16_t* samples, int count) override;
    // 0 to 2 rectified, 3 RF, 4 spectrum.
    void SetDisplayMode(int mode) override;
    void SetGate(int gate, int on, float start, float width, std::int16_t threshold) override;
    void SetIEGate(int on, float start, float width, std::int16_t threshold);
    void SetDacCurve(const std::int16_t* curve) override;
    void SetCurveGain(int k, int gainDb, bool redraw) override;
    void SetRelativeGateCurve(int gate, const std::int16_t* points) override;
    void SetTcgActive(int on) override;
    void ShowDacCurves(int on) override;
    void SetCurveFlag(int index, int value, bool redraw) override;
    void SetFreezeIndicator(int state) override;
    void SetMeasurePoint(int gate, float position, float amplitude) override;
    void SetLabelTitle(const QString& text) override;
    void SetLabelText(const QString& text) override;
    // The picture for reports: one row taller than the control (a white top
    // row), 24-bit, recoloured for paper (white background, black graticule
    // and gates, coloured curves) and with the gate letters.
    QImage RenderToBitmap();
    // Rebuilds the work buffer (background, curves, gates).
    void DrawOverlays() override;
    // Band of the spectrum display and the rate that maps bins to it (the
    // same frequency unit). A setup with a pulser/receiver supplies its own.
    void SetSpectrumBand(float start, float end, float rate);

    // IPulrecPainter.
    int GetTcgFlag() const override { return m_tcg; }
    void SetTcgFlag(int on) override { m_tcg = on; }
    void SetCurvesShown(int on) override { m_curveFlags[6] = on; }
    void NotifyListener(int code) override;
    int GetFreezeIndicator() const override { return m_freeze; }
    void ShowOwnTrace() override;

    // IGateDisplay.
    bool HasDisplayWindow() const override;
    void InvalidateDisplay() override;
    const std::int16_t* GetDisplayDacCurve() const override { return m_dac.data(); }

    // ---- pointer (the Qt events end here; tests call them directly)
    void OnMouseMove(QPoint point);
    void OnLButtonDown(QPoint point);
    void OnLButtonUp(QPoint point);
    void OnLButtonDblClk(QPoint point);

    // ---- fields written directly by the owners
    CInstrumentSetup* ownerSetup = nullptr;
    std::int16_t cursorIndex = -1;
    HWND listenerWnd = 0;   // receives WM_ASCAN_NOTIFY; none by default

    // ---- state, read by the owners and the tests
    int GetDisplayMode() const { return m_mode; }
    int GetSampleCount() const { return m_count; }
    const std::int16_t* GetSamples() const { return m_samples.data(); }
    const GateRecord& GetGateRecord(int slot) const { return m_gates.at(static_cast<std::size_t>(slot)); }
    int GetCurveFlag(int index) const { return m_curveFlags.at(static_cast<std::size_t>(index & 7)); }
    int GetCurveGain(int k) const { return m_curveGains.at(static_cast<std::size_t>(k & 3)); }
    // Reference curve k (1 to 3).
    const std::int16_t* GetReferenceCurve(int k) const { return m_refCurves.at(static_cast<std::size_t>(std::clamp(k, 1, 3) - 1)).data(); }
    int HoveredGate() const { return m_hoverGate; }
    int HoveredPart() const { return m_hoverPart; }
    bool IsDragging() const { return m_dragging; }
    bool IsEnlarged() const { return m_enlarged; }
    bool IsSmall() const { return m_small; }
    QRect DefaultFrame() const { return m_defaultFrame; }
    CZoomLabel* ZoomLabel() const { return m_zoom.get(); }
    QWidget* FreezeIconWindow() const;
    // The three 8-bit buffers (h rows of Stride() bytes; null without a size).
    const std::uint8_t* BackgroundBits() const { return m_background; }
    const std::uint8_t* WorkBits() const { return m_work; }
    const std::uint8_t* DisplayBits() const { return m_display; }
    ascan::ClipRect ClipRectangle() const { return m_clip; }

protected:
    bool HasNonClientBorder() const override { return false; }
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void OnDestroy() override;

private:
    friend void DrawSpectrum(CAScanPainter* control, std::uint8_t* target);

    void resetState(bool subclassing);
    void onSize(int cx, int cy);
    void notify(int code);
    void resetSamples();
    ascan::Raster raster(std::uint8_t* bits) const;
    int rfZeroRow() const;     // a in the RF display modes
    int amplitudeRow() const;  // a of the current display mode
    int baseRow() const { return m_h - ScaleRows; }   // d
    void recomputeReference(int k);
    bool consultsSetupPulser() const;
    int largestDacPoint() const;
    int dacMaxAmplitude() const;

    // Drawing (target null = the own buffer).
    void drawOverlaysInto(std::uint8_t* target);
    bool drawGate(const ascan::Raster& r, int slot, std::uint8_t colour);
    void drawBar(const ascan::Raster& r, int x1, int x2, int y, std::uint8_t colour) const;
    void drawBand(const ascan::Raster& r);
    void drawCurves(const ascan::Raster& r);
    void drawTcgLine(const ascan::Raster& r);
    void drawMeasureMarker(const ascan::Raster& r, int x, int y) const;
    void drawTrace(std::uint8_t* target, bool copyWork);
    void storeGate(std::size_t slot, int on, float start, float width, std::int16_t threshold);
    void prepareSpectrum();
    bool spectrumBand(float& start, float& end, float& rate) const;
    void drawNoDataText(QImage& picture, QPoint centre) const;
    void showBuffer(DibBuffer* buffer, const std::uint8_t* bits);
    void drawGateLabels(QImage& picture) const;

    // Interaction.
    void updateHover(QPoint point);
    void applyCursorShape();
    void cancelDrag();
    void releasePointer();
    QPoint confine(QPoint point) const;
    void toggleEnlarged();
    void sendToParent(UINT message, WPARAM w = 0, LPARAM l = 0);

    // Geometry and buffers.
    int m_w = 0;
    int m_h = 0;
    int m_stride = 0;
    std::vector<std::uint8_t> m_bytes;
    std::uint8_t* m_background = nullptr;
    std::uint8_t* m_work = nullptr;
    std::uint8_t* m_display = nullptr;
    ascan::ClipRect m_clip;
    QRect m_defaultFrame{0, 0, 400, 210};

    // Inputs.
    std::array<std::int16_t, MaxSamples> m_samples{};
    int m_count = 0;
    int m_mode = 0;
    std::array<std::int16_t, CurvePoints> m_dac{};
    std::array<std::array<std::int16_t, CurvePoints>, 3> m_refCurves{};
    std::array<int, 4> m_curveGains{};
    std::array<std::int32_t, 8> m_curveFlags{1, 0, 0, 0, 0, 0, 0, 0};
    int m_tcg = 0;
    std::array<GateRecord, 4> m_gates{};
    std::array<std::array<std::int16_t, CurvePoints>, 2> m_relative{};
    std::array<float, 2> m_pointPosition{-1.0f, -1.0f};
    std::array<float, 2> m_pointAmplitude{-1.0f, -1.0f};
    int m_freeze = 0;
    int m_noDataText = NoDataText;
    QString m_labelTitle;
    QString m_labelText;

    // Spectrum.
    std::vector<std::int16_t> m_spectrumCopy;
    float m_bandStart = 0.0f;
    float m_bandEnd = 0.0f;
    float m_samplingRate = 0.0f;

    // Interaction and window state.
    int m_hoverGate = 0;
    int m_hoverPart = 0;
    bool m_dragging = false;
    QPoint m_pressPoint;
    QRect m_confine;
    bool m_enlarged = false;
    bool m_small = false;
    bool m_enlargeAllowed = true;
    bool m_keepFrame = false;
    std::unique_ptr<CZoomLabel> m_zoom;
    QLabel* m_iconWnd = nullptr;
    QPixmap m_icons[2];   // 190 (held), 189 (held, second state)
};

// The spectrum of the control's samples into target (null: the display
// buffer): background, the spectrum line and the cursor.
void DrawSpectrum(CAScanPainter* control, std::uint8_t* target);
