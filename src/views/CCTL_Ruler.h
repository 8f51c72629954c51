#pragma once

#include "bscan/RulerScale.h"

#include <QImage>
#include <QWidget>

#include <vector>

// The scale beside the B-scan picture: "RulerHor" along the top (its first
// 20 pixels are the corner) and "RulerVer" along the side, with ticks,
// labels and a red marker. The image control gives it the picture's own
// scale along its axis and sets scroll and marker; a pointer over the ruler
// moves the marker itself. Ticks, labels and the marker's value all read
// that scale, so the ruler says what the picture beside it shows.
class CCTL_Ruler : public QWidget
{
public:
    static constexpr const char* ClassName = "BScanRuler";
    static constexpr QRgb Background = 0xFFF1F3F8;
    static constexpr QRgb LineColour = 0xFF8E9CAF;
    static constexpr QRgb LabelColour = 0xFF334B6A;
    static constexpr QRgb MarkerColour = 0xFFFF0000;
    static constexpr int MarkerLength = 20;
    static constexpr int TextBaseline = 13;
    static constexpr int MajorTickFrom = 0;
    static constexpr int MinorTickFrom = 15;

    explicit CCTL_Ruler(QWidget* parent = nullptr);

    // The picture's scale along the ruler (image pixel -> value); rebuilds
    // the buffer at the client size, resets scroll and marker, computes the
    // label step, redraws. An invalid axis gives a ruler without scale.
    void SetRange(const bscan::ScaleAxis& axis, int horizontal);
    // Draws into the buffer and shows it.
    void Redraw();

    void SetSibling(CCTL_Ruler* sibling) { m_sibling = sibling; }
    CCTL_Ruler* Sibling() const { return m_sibling; }

    // Set by the owner before Redraw.
    int scroll = 0;
    int marker = -1;   // ruler pixels, -1 none

    bool IsHorizontal() const { return m_horizontal != 0; }
    const bscan::ScaleAxis& Axis() const { return m_axis; }
    // The value the marker shows (the marker as drawn, kept right of the
    // corner); 0 without a scale.
    double MarkerValue() const;
    const bscan::RulerScale& Scale() const { return m_scale; }
    // The labels as Redraw draws them: text and box along the ruler, each
    // just past its tick.
    std::vector<bscan::RulerLabelBox> Labels() const;
    const QImage& Buffer() const { return m_buffer; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;

private:
    void drawHorizontal(QPainter& p);
    void drawVertical(QPainter& p);
    QFont labelFont() const;

    QImage m_buffer;
    int m_width = 0;
    int m_height = 0;
    int m_horizontal = 1;
    bscan::ScaleAxis m_axis;
    bscan::RulerScale m_scale;
    CCTL_Ruler* m_sibling = nullptr;
};
