#pragma once

#include "platform/GlGlyphs.h"
#include "platform/GlView.h"
#include "platform/MessageWindow.h"
#include "views/View3DModel.h"

#include <QImage>
#include <QPoint>

#include <array>

// The 3D view of a row range of a stored scan: every cell with an echo as a
// coloured box inside the black outline of the scanned block, an optional
// grey grid on the visible faces and optional dimension labels; one defect
// may be highlighted (its boxes opaque, the others almost transparent).
// The left mouse button shifts the view, the right one turns it; while a
// drag runs every mouse move first sends WM_VIEW3D_DRAGGING (0, 0) to the
// parent window.
//
// Create it only when platform::GlView::Available(). The record must be
// complete before BuildScene().
class CCTL_3DViewer : public platform::GlView, public platform::MessageWindow
{
public:
    // Display lists.
    static constexpr unsigned ListOutline = 1;
    static constexpr unsigned ListVoxels = 2;
    static constexpr unsigned ListGrid = 3;
    static constexpr unsigned ListFirstGlyph = 1000;

    explicit CCTL_3DViewer(QWidget* parent = nullptr, int id = 1065);
    ~CCTL_3DViewer() override;

    // The record its opener fills.
    views::View3DRecord record;

    // The view parameters the dialog changes directly before UpdateCamera()
    // and Draw().
    views::ViewerCamera camera;
    std::int32_t gridShown = 0;
    std::int32_t dimensionsShown = 1;
    std::int32_t leftDrag = 0;
    std::int32_t rightDrag = 0;

    // Deletes and builds the lists again from the record, then draws in full.
    void BuildScene();
    // Draws now: quick = the outline and the labels only.
    void Draw(BOOL quick);
    void UpdateCamera();
    // The default view, then a full draw.
    void ResetView();
    std::uint16_t GetLimitFlags() const;
    // A full draw read back: 32-bit ARGB of the client size, top row first,
    // with a 1-pixel opaque green frame. Null without a context.
    QImage Snapshot() { return GlView::Snapshot(); }

    bool ListsBuilt() const { return m_listsBuilt; }
    // How the last full build went (tests, benchmarks).
    std::size_t FaceCount() const { return m_faceCount; }
    std::size_t EdgeCount() const { return m_edgeCount; }
    bool LastDrawQuick() const { return m_lastQuick; }
    int GetDlgCtrlID() const { return m_id; }

protected:
    void InitScene() override;
    void FreeScene() override;
    void PaintScene() override;
    void ReportFailure(platform::GlFailure kind, const QString& message) override;

    void DrawDimensions();
    void DrawText3D(float x, float y, float z, const QString& text, int alignment);

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void buildLists();
    void deleteLists();
    void frameBox();
    void setCursorShape();
    HWND parentHwnd() const;

    int m_id;
    bool m_listsBuilt = false;
    bool m_quick = false;
    bool m_lastQuick = false;
    std::array<std::array<std::array<float, 4>, 253>, 2> m_colours{};
    std::array<platform::GlyphMetrics, 12> m_glyphs{};
    QPoint m_leftStart, m_rightStart;
    float m_startPanUp = 0.0f, m_startPanSide = 0.0f;
    int m_startAzimuth = 0, m_startElevation = 0;
    int m_clientWidth = 0, m_clientHeight = 0;
    std::int16_t m_rowStart = 0;
    std::int16_t m_rowCount = 0;
    views::SceneBox m_box;
    std::size_t m_faceCount = 0;
    std::size_t m_edgeCount = 0;
};
