#pragma once

#include "cscan/CScanViewGeometry.h"
#include "cscan/EndViewImage.h"
#include "palette/BuildColorTable.h"
#include "platform/MessageWindow.h"
#include "views/CScanPainting.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <array>

class CInstrumentSetup;
class CCTLT_CScan;
struct ScanVolume;
struct SliceCursor;

// The end view beside the C-scan view: the volume seen along X, Y up (the
// C-scan's rows, scale and scroll) and depth across, its start at the right
// edge. The C-scan view control creates, places and drives it.
class CCTL_EndView : public QWidget, public platform::MessageWindow
{
public:
    static constexpr int ControlId = 4672;

    explicit CCTL_EndView(QWidget* parent = nullptr);

    // Bound by the C-scan view control's AttachScan.
    void Attach(CInstrumentSetup* setup, ScanVolume* volume, const std::array<views::CScanMarker, 6>* markers,
                CCTLT_CScan* view);

    void UpdateLayout();
    void ResetImage();
    void RebuildImage();
    void BuildImage();
    // The new cells only, for a caller that redraws the view next.
    void BuildCells();
    void DrawFrameAndLabels();
    void Redraw(bool withFrame, const float* point);
    void DrawOverlay();
    void SetPalette(std::int16_t kind, int count, int origin, int interval);
    void SetColorThreshold(std::int16_t index);

    const QImage& OverlayLayer() const { return m_overlay; }
    const cscan::EndViewImage& Image() const { return m_image; }
    QRect ImageRect() const { return m_imageRect; }

    BOOL UseCustomTable = 0;
    BOOL dac = 0;
    std::int16_t PaletteKind = 0;
    std::int16_t ColorThreshold = 253;
    std::int32_t ThicknessView = 0;
    std::int32_t Attached = 0;
    std::int32_t Suspended = 0;
    std::int32_t ScrollY = 0;
    SliceCursor* cursor = nullptr;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    int fullHeight() const;

    CInstrumentSetup* m_setup = nullptr;
    ScanVolume* m_volume = nullptr;
    const std::array<views::CScanMarker, 6>* m_markers = nullptr;
    CCTLT_CScan* m_view = nullptr;
    QRect m_imageRect;   // left, top, right (exclusive), bottom (exclusive)
    palette::ColorTable m_entries{};
    cscan::ColorTable256 m_palette{};
    cscan::ColorTable256 m_shown{};
    cscan::EndViewImage m_image;
    QImage m_frame, m_composite, m_overlay;
};
