#pragma once

#include "platform/GlGlyphs.h"
#include "platform/GlView.h"
#include "views/CCTLT_MatrixViewer.h"
#include "views/MatrixViewerModel.h"

#include <QPoint>

#include <array>

class CInstrumentSetup;

// The elements of a two-row probe in OpenGL: the delay-line block as a
// translucent box, the elements as green squares on its top face and the
// numbers of the first and last element of each row. The left mouse button
// shifts the view, the right one turns it; while a drag runs every move
// first sends WM_VIEW3D_DRAGGING (0, 0) to the window that holds it. A drag
// ends when the pointer leaves the viewer.
//
//     viewer->setup = setup;
//     viewer->viewType = CCTL_MatrixViewer::TwoRowBlock;
//     viewer->BuildModel();
//
// Create it only when platform::GlView::Available().
class CCTL_MatrixViewer : public platform::GlView, public CCTLT_MatrixViewer
{
public:
    static constexpr std::int16_t TwoRowBlock = 6;
    static constexpr unsigned ListModel = 1;
    static constexpr unsigned ListFirstGlyph = 1000;

    explicit CCTL_MatrixViewer(QWidget* parent = nullptr, int id = 1065);
    ~CCTL_MatrixViewer() override;

    CInstrumentSetup* setup = nullptr;
    std::int16_t viewType = 0;

    // The lists of the view type from the setup (now, or as soon as the
    // viewer has its drawing context), then a redraw.
    void BuildModel();
    // Draws a frame now.
    void Redraw();
    void UpdateCamera();

    void ZoomIn() override;
    void ZoomOut() override;
    void IncAzimuth() override;
    void DecAzimuth() override;
    void IncElevation() override;
    void DecElevation() override;
    void PanXPlus() override;
    void PanXMinus() override;
    void PanYMinus() override;
    void PanYPlus() override;
    void ResetView() override;
    std::uint16_t GetLimitMask() override;

    // Ends a running drag (the pointer left the viewer) and redraws.
    void EndDrag();

    const views::MatrixCamera& Camera() const { return m_camera; }
    views::MatrixCamera& Camera() { return m_camera; }
    bool ModelBuilt() const { return m_modelBuilt; }
    bool LeftDrag() const { return m_leftDrag; }
    bool RightDrag() const { return m_rightDrag; }
    int GetDlgCtrlID() const { return m_id; }
    // The block and labels of the last build (tests).
    const views::TwoRowInput& ModelInput() const { return m_input; }
    // A full frame read back, top row first, with a 1-pixel green frame.
    QImage Snapshot() { return GlView::Snapshot(); }

protected:
    void InitScene() override;
    void FreeScene() override;
    void PaintScene() override;
    void ReportFailure(platform::GlFailure kind, const QString& message) override;

    void BuildTwoRowBlock();
    void DrawLabels();
    void DrawLabel(const QString& text, float x, float y, float z);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void step(void (views::MatrixCamera::*op)());
    void buildLists();
    void deleteLists();
    void readInput();
    void setCursorShape();

    int m_id;
    views::MatrixCamera m_camera;
    views::TwoRowInput m_input;
    bool m_modelWanted = false;
    bool m_modelBuilt = false;
    std::array<platform::GlyphMetrics, 12> m_glyphs{};
    bool m_leftDrag = false;
    bool m_rightDrag = false;
    QPoint m_leftStart, m_rightStart;
    float m_startPanX = 0.0f, m_startPanY = 0.0f;
    int m_startAzimuth = 0, m_startElevation = 0;
    int m_clientWidth = 0, m_clientHeight = 0;
};
