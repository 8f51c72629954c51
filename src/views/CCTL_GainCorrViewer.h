#pragma once

#include "palette/GainCorrChartLayout.h"

#include <QImage>
#include <QWidget>

class CInstrumentSetup;

// The gain-correction table of a setup as a curve over the element
// positions, on a fixed scale of -12 to +12 dB. The chart is drawn into a
// picture of the control's size whenever the control is sized after Attach,
// and copied to the window; until then the control shows black. It takes
// no input. The table is read only while drawing: a changed table shows
// after the next size change or RenderToBitmap.
class CCTL_GainCorrViewer : public QWidget
{
public:
    static constexpr const char* ClassName = "GainCorrViewer";

    explicit CCTL_GainCorrViewer(QWidget* parent = nullptr, int id = 0);

    int GetDlgCtrlID() const { return m_id; }

    // Keeps the setup (not owned) and the position count of its probe's
    // extender; the owner sizes the control next, which draws it.
    void Attach(CInstrumentSetup* setup);
    bool IsAttached() const { return m_attached; }

    // The size change: lays out and draws when attached.
    void OnSize(int cx, int cy);

    // A new picture of the control's size with the chart on white. The
    // chart must be attached and sized.
    QImage RenderToBitmap() const;

    // Draws the whole chart (white background, sunken edge) into a picture
    // of the control's size.
    void DrawChart(QImage& target) const;

    const palette::GainCorrLayout& Layout() const { return m_layout; }
    // What the window shows (null until attached and sized).
    const QImage& Picture() const { return m_picture; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    CInstrumentSetup* m_setup = nullptr;
    bool m_attached = false;
    int m_id = 0;
    int m_width = 0;
    int m_height = 0;
    int m_xMax = 0;
    int m_factor = 1;
    palette::GainCorrLayout m_layout;
    QImage m_picture;
};
