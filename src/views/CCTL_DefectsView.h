#pragma once

#include "cscan/ScanRecorder.h"
#include "defects/DefectMapGeometry.h"
#include "platform/MessageWindow.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QVector>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class CInstrumentSetup;
class CScrollButton;
struct DefectRecord;
struct ScanVolume;

// The defects of one stored scan over the C-scan view's images: the plan
// view on top, the depth strip below, one frame and numbered label square
// per defect, a ruler between the views. It scrolls with six arrow buttons,
// reports clicks on label squares, takes a box drawn by hand and previews
// a box being edited. The images, their colour tables, the volume and the
// list all stay with their owners.
class CCTL_DefectsView : public QWidget, public platform::MessageWindow
{
public:
    static constexpr int ControlId = 1083;
    static constexpr int FirstButtonId = 4660;
    static constexpr UINT_PTR EntryTimerId = 0;
    static constexpr UINT EntryTimerMs = 50;

    explicit CCTL_DefectsView(QWidget* parent = nullptr);
    ~CCTL_DefectsView() override;

    // Source of the picture, set by the opener before SetDefects.
    CInstrumentSetup* setup = nullptr;
    const cscan::ScanImages* images = nullptr;
    QVector<QRgb> amplitudeTable, distanceTable, stripTable;
    ScanVolume* volume = nullptr;
    int imageWidth = 0;
    int flipped = 0;

    void SetDefects(DefectRecord* head, int count);
    void UpdateDefects(DefectRecord* head, int count);
    void SetScrollX(int pixels);
    void SelectDefect(int number, int scroll);
    int GetSelectedDefect() const { return m_selected; }
    void SetSelectedPenColor(int index);
    void SetUnselectedPenColor(int index);
    void ShowLabels(int flag);
    void SetAmplitudeView(int amplitude);
    void PreviewBox(std::int16_t xStart, std::int16_t xEnd, std::int16_t yStart, std::int16_t yEnd,
                    std::int16_t depthStart, std::int16_t depthEnd, int followStart, int followEnd);
    int GetTotalWidth() const { return m_g.totalWidth; }
    std::int16_t GetViewCount() const;
    void Refresh(int scrollToSelected);
    void DrawOverlay(QImage* target = nullptr);
    void DrawDefect(const DefectRecord& record, QPainter& p);
    void BeginManualDefect();

    // Report pictures. The picture of one defect: the map's size, the views
    // brought to the defect at the view's own scale, unmirrored, the defect
    // framed in the selected pen.
    QImage RenderDefectPicture(const DefectRecord& record);
    // The strips of the whole scan: PrepareStrips plans them; RenderStrip
    // draws the strip at offset (pixels of the total width) with the whole
    // image height, every defect in the unselected pen, and advances the
    // offset by the strip width. The map is left as it was.
    void PrepareStrips();
    int StripCount() const { return m_stripCount; }
    int StripWidth() const { return m_stripWidth; }
    QImage RenderStrip(int* offset);

    // Read-outs for the dialog and the tests.
    const defects::MapGeometry& Geometry() const { return m_g; }
    int ScrollX() const { return m_g.scrollX; }
    int ScrollY() const { return m_g.scrollY; }
    float TickStepValue() const { return m_tickStep; }
    std::int16_t EntryState() const { return m_entryState; }
    CScrollButton* Button(int id) const;
    const std::vector<QRect>& TopSquares() const { return m_topSquares; }
    const std::vector<QRect>& SideSquares() const { return m_sideSquares; }
    const QImage& Screen() const { return m_screen; }
    QRect ConfineArea() const { return m_confine; }

    static QColor PenColour(int index, const QColor& fallback);

protected:
    void OnDestroy() override;
    void OnTimer(UINT_PTR id) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    LRESULT OnHScroll(WPARAM code);
    LRESULT OnVScroll(WPARAM code);
    void Layout();
    void UpdateButtons();
    void WriteViewStart();
    void DrawFrame(QImage& target);
    void DrawRuler(QImage& target);
    void DrawEntryLines(QPainter& p);
    void FinishEntry();
    void EndEntry();
    void Confine(const QRect& area);
    void ReleasePointer();
    QPoint ClampToEntry(QPoint p) const;
    QPoint CursorPoint() const;
    void Notify(WPARAM code, LPARAM value);
    bool HasNumber(int number) const;

    defects::MapGeometry m_g;
    std::array<CScrollButton*, 6> m_buttons{};
    QImage m_screen, m_composite, m_background;
    QColor m_selectedPen{0, 255, 0};
    QColor m_unselectedPen{255, 0, 255};
    float m_tickStep = 50.0f;
    int m_amplitudeView = 1;
    int m_clientWidth = 0, m_clientHeight = 0;

    int m_selected = -1;
    DefectRecord* m_head = nullptr;
    int m_count = 0;
    std::vector<QRect> m_topSquares, m_sideSquares;
    // Label pictures by number x 2 (+ 1 when selected), for their font.
    struct LabelPicture { QImage picture; QFont font; };
    QHash<int, LabelPicture> m_labelPictures;
    int m_labels = 1;

    std::int16_t m_entryState = 0;
    bool m_buttonDown = false;
    QPoint m_top1{-1, -1}, m_top2{-1, -1}, m_side1{-1, -1}, m_side2{-1, -1};
    QRect m_confine;
    QPoint m_cursor{-1, -1};
    const DefectRecord* m_preview = nullptr;
    bool m_laidOut = false;
    int m_stripCount = 1;
    int m_stripWidth = 1;
};
