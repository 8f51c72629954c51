/*
 * Draws the gain values of a setup as a curve in dB over the element positions, with frame, grid
 * and labels. Attach takes the setup and derives the number of positions, OnSize then computes
 * m_layout and has DrawChart fill m_picture, and paintEvent copies that picture to the window.
 * RenderToBitmap goes through the same DrawChart with the layout of the last OnSize, so both
 * pictures share one geometry.
 */
#include "views/CCTL_GainCorrViewer.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "palette/CGainCorrManager.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "views/ViewDrawing.h"

#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>

namespace {

constexpr int TextDb = 21;
constexpr int TextElementAxis = 274;
constexpr int TextGainAxis = 275;

const QColor FrameColour(0, 0, 0);
const QColor GridColour(224, 224, 224);
const QColor ZeroLineColour(192, 192, 192);
const QColor CurveColour(0, 0, 255);
const QColor ElementTextColour(0, 0, 255);
const QColor DbTextColour(255, 0, 0);

// Offsets of the texts from the plot (pixels).
constexpr int ElementLabelGap = 2;
constexpr int DbLabelGap = 5;
constexpr int DbLabelRaise = 8;
constexpr int AxisTitleGap = 25;
constexpr int DbTitleLeft = 65;
constexpr int DbTitleMargin = 10;

int extenderType(const CInstrumentSetup* setup)
{
    const CProbeStraight* probe = setup ? setup->GetProbe() : nullptr;
    return probe ? probe->GetExtenderType() : 0;
}

// Text whose top edge lies on y, its left, centre or right on x.
enum class HAlign { Left, Centre, Right };
void drawTopText(QPainter& p, int x, int y, const QString& text, HAlign align)
{
    const QFontMetrics fm(p.font());
    const int w = fm.horizontalAdvance(text);
    const int left = align == HAlign::Left ? x : align == HAlign::Centre ? x - w / 2 : x - w;
    // drawText takes the baseline, so the ascent is added to bring the top of the text to y.
    p.drawText(left, y + fm.ascent(), text);
}

// A 2-pixel sunken edge around the whole w x h, in the usual 3D colours.
void drawSunkenEdge(QPainter& p, int w, int h)
{
    const QColor shadow(160, 160, 160), highlight(255, 255, 255), dark(105, 105, 105), light(227, 227, 227);
    p.setPen(QPen(shadow, 1));
    views::GdiLine(p, 0, h - 1, 0, 0);
    views::GdiLine(p, 0, 0, w - 1, 0);
    p.setPen(QPen(highlight, 1));
    views::GdiLine(p, 0, h - 1, w, h - 1);
    views::GdiLine(p, w - 1, 0, w - 1, h - 1);
    p.setPen(QPen(dark, 1));
    views::GdiLine(p, 1, h - 2, 1, 1);
    views::GdiLine(p, 1, 1, w - 2, 1);
    p.setPen(QPen(light, 1));
    views::GdiLine(p, 1, h - 2, w - 1, h - 2);
    views::GdiLine(p, w - 2, 1, w - 2, h - 2);
}

} // namespace

CCTL_GainCorrViewer::CCTL_GainCorrViewer(QWidget* parent, int id)
    : QWidget(parent)
    , m_id(id)
{
    setObjectName(QString::fromLatin1(ClassName));
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// m_xMax is the last position index: a factor of 2 gives 31. The factor also divides in DrawChart
// and must not be 0. m_layout is not renewed here, and Qt sends no resize event for an unchanged
// size, so in that case OnSize has to be called directly.
void CCTL_GainCorrViewer::Attach(CInstrumentSetup* setup)
{
    m_attached = true;
    m_setup = setup;
    m_factor = palette::GainCorrExtenderFactor(extenderType(setup));
    m_xMax = 64 / m_factor - 1;
    // A white picture of the current size until the owner sizes the control.
    if (m_width > 0 && m_height > 0) {
        m_picture = QImage(m_width, m_height, QImage::Format_RGB32);
        m_picture.fill(Qt::white);
    }
}

void CCTL_GainCorrViewer::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    OnSize(e->size().width(), e->size().height());
}

void CCTL_GainCorrViewer::OnSize(int cx, int cy)
{
    m_width = cx;
    m_height = cy;
    if (!m_attached)
        return;
    m_layout = palette::GainCorrChartLayout(m_width, m_height, m_xMax);
    if (m_width <= 0 || m_height <= 0) {
        m_picture = QImage();
        return;
    }
    // QImage leaves the new pixels uninitialised; DrawChart begins by filling them white.
    m_picture = QImage(m_width, m_height, QImage::Format_RGB32);
    DrawChart(m_picture);
    update();
}

QImage CCTL_GainCorrViewer::RenderToBitmap() const
{
    if (m_width <= 0 || m_height <= 0)
        return QImage();
    QImage out(m_width, m_height, QImage::Format_RGB32);
    out.fill(Qt::white);
    DrawChart(out);
    return out;
}

void CCTL_GainCorrViewer::DrawChart(QImage& target) const
{
    const int W = m_width;
    const int H = m_height;
    if (target.isNull() || W <= 0 || H <= 0)
        return;
    QPainter p(&target);
    p.fillRect(0, 0, W, H, Qt::white);

    const palette::GainCorrLayout& l = m_layout;
    if (l.collapsed()) {
        // Too small for the scale: an empty chart, never a curve squeezed flat.
        drawSunkenEdge(p, W, H);
        return;
    }
    const int right = l.right();
    const int bottom = l.bottom();
    const int n = l.pixelsPerDb;
    const int m = l.pixelsPerElement;

    p.setPen(QPen(FrameColour, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    views::GdiLine(p, l.plotLeft, l.plotTop, right, l.plotTop);
    views::GdiLine(p, right, l.plotTop, right, bottom);
    views::GdiLine(p, right, bottom, l.plotLeft, bottom);
    views::GdiLine(p, l.plotLeft, bottom, l.plotLeft, l.plotTop - 1);

    const QFont labelFont = views::UiFont(9, true);
    const QFont titleFont = views::UiFont(W > 200 && H > 200 ? 11 : 9, true);

    p.setFont(labelFont);
    p.setPen(ElementTextColour);
    for (const palette::GainCorrLabel& label : palette::GainCorrElementLabels(l, m_factor))
        drawTopText(p, label.x, bottom + ElementLabelGap, QString::number(label.number), HAlign::Centre);

    // One pixel on, one off. The flat cap is needed: Qt's default square cap would lengthen each
    // dash and close the gaps.
    QPen grid(GridColour, 1, Qt::CustomDashLine, Qt::FlatCap);
    grid.setDashPattern({1, 1});
    p.setPen(grid);
    // The same x as the curve's point i, so the grid lines mark the positions; the first and last
    // get none.
    for (int i = 1; i <= l.xMax - 1; ++i) {
        const int x = l.plotLeft + 1 + i * m;
        views::GdiLine(p, x, l.plotTop + 1, x, bottom - 1);
    }
    for (int i = 1; i <= 23; ++i) {
        const int y = l.plotTop + i * n - 1;
        p.setPen(i == 12 ? QPen(ZeroLineColour, 1) : grid);
        views::GdiLine(p, l.plotLeft + 1, y, right - 1, y);
    }

    p.setFont(labelFont);
    p.setPen(DbTextColour);
    const QString dB = LangText(TextDb);
    // The step must be above 0 for the loop to end; a step of 4 gives seven labels, -12, -8 and so
    // on up to 12. At 10 pixels per dB, 0 dB lies 120 pixels above the bottom before the raise.
    for (int v = -12; v <= 12; v += l.yLabelStep)
        drawTopText(p, l.plotLeft - DbLabelGap, bottom - (v + 12) * n - DbLabelRaise, QString::number(v) + dB,
                    HAlign::Right);

    p.setFont(titleFont);
    p.setPen(ElementTextColour);
    drawTopText(p, l.plotLeft + l.plotWidth / 2, bottom + AxisTitleGap, LangText(TextElementAxis), HAlign::Centre);

    p.setPen(DbTextColour);
    const QString dbTitle = LangText(TextGainAxis);
    const int extent = QFontMetrics(titleFont).horizontalAdvance(dbTitle);
    const int h = RoundHalfAway(extent / 2.0);
    // The title is centred on the plot's middle if its half length h fits above it; otherwise the
    // centre moves down to leave a top margin, but not beyond half the picture height. With the
    // middle at 140, h 100 gives 140; h 150 in a picture 330 high gives min(160, 165) = 160, so
    // the title ends 10 pixels below the top.
    const int centre = h < l.plotTop + l.plotHeight / 2 ? l.plotTop + l.plotHeight / 2
                                                        : std::min(h + DbTitleMargin, RoundHalfAway(H / 2.0));
    views::DrawTurnedText(p, l.plotLeft - DbTitleLeft, centre + extent / 2, dbTitle, views::TurnedAlign::Left);

    // The curve: 64 / k points whatever the table holds; positions beyond it
    // are 0 dB. Values beyond +-12 dB go outside the frame, but a damaged
    // value never reaches outside a few pictures' height.
    const CGainCorrManager* table = m_setup ? m_setup->GetGainCorrection() : nullptr;
    const double zeroY = l.plotTop - 1 + l.plotHeight / 2;
    const auto yOf = [&](int index) {
        const double v = table ? table->ValueAt(static_cast<int16_t>(index)) : 0.0;
        // 24 dB fill the plot height: with 240 pixels, +6 dB lies 60 pixels above zeroY.
        double y = zeroY - l.plotHeight * v / 24.0;
        // std::clamp would pass a NaN through, and a NaN has no valid integer value, so it is
        // drawn as 0 dB.
        if (std::isnan(y))
            y = zeroY;
        return RoundHalfAway(std::clamp(y, -2.0 * H, 3.0 * H));
    };
    p.setPen(QPen(CurveColour, 1));
    // Equals m_xMax + 1: a factor of 4 gives 16 points, the last with index 15.
    const int points = 64 / m_factor;
    QPoint at(l.plotLeft, yOf(0));
    for (int j = 1; j < points; ++j) {
        const QPoint to(l.plotLeft + 1 + j * m, yOf(j));
        views::GdiLine(p, at.x(), at.y(), to.x(), to.y());
        at = to;
    }

    // Drawn last, so that a curve running outside the frame cannot paint over the edge.
    drawSunkenEdge(p, W, H);
}

void CCTL_GainCorrViewer::paintEvent(QPaintEvent* e)
{
    QPainter p(this);
    if (m_picture.isNull())
        p.fillRect(e->rect(), Qt::black);   // the class background
    else
        p.drawImage(0, 0, m_picture);
}
