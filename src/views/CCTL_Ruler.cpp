/*
 * Draws a ruler into an off-screen image and copies that image to the widget in the paint event.
 * SetRange comes first: it makes the buffer at the current size and computes the scale, and until
 * then Redraw and paintEvent return at once. After that the owner changes scroll or marker and
 * calls Redraw, which paints the whole ruler again in the direction chosen. A pointer move sets
 * the marker here and parks the marker of the sibling.
 */
#include "views/CCTL_Ruler.h"

#include "common/Globals.h"
#include "common/RoundHalfAway.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

using bscan::RulerScale;

namespace {

constexpr int FontPoints = 8;

} // namespace

CCTL_Ruler::CCTL_Ruler(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt reports moves only while a button is held; the marker has to follow a
    // bare pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
}

QFont CCTL_Ruler::labelFont() const
{
    QFont f(g_style.fontFamilyUi);
    // 8 points at 96 dpi are 8 * 96 / 72 = 10.67, rounded to 11 pixels. A pixel size keeps the
    // text in step with the fixed baseline whatever the screen's dpi.
    f.setPixelSize(RoundHalfAway<int>(FontPoints * 96.0 / 72.0));
    f.setBold(true);
    return f;
}

void CCTL_Ruler::SetRange(const bscan::ScaleAxis& axis, int horizontal)
{
    // The size the window has now, even while a resize is still pending.
    m_width = width();
    m_height = height();
    // The old buffer goes first, so a width or height of 0 leaves a null image and nothing is
    // drawn.
    m_buffer = QImage();
    if (m_width > 0 && m_height > 0) {
        m_buffer = QImage(m_width, m_height, QImage::Format_RGB32);
        m_buffer.fill(Background);
    }
    m_horizontal = horizontal ? 1 : 0;
    m_axis = axis;
    scroll = 0;
    marker = -1;
    // Needs the size and direction stored above, and Redraw needs its result.
    m_scale = bscan::ComputeRulerScale(axis, m_width, m_height, m_horizontal != 0);
    Redraw();
}

std::vector<bscan::RulerLabelBox> CCTL_Ruler::Labels() const
{
    const QFontMetrics fm(labelFont());
    // Text widths come from the font that Redraw uses, so the boxes match what is painted.
    return bscan::LayoutRulerLabels(m_scale, m_axis, scroll, m_horizontal ? m_width : m_height, m_horizontal != 0,
                                    [&fm](const QString& text) { return fm.horizontalAdvance(text); });
}

double CCTL_Ruler::MarkerValue() const
{
    // A horizontal marker inside the corner, -1 included, is read at the corner's edge: 5 counts
    // as 20.
    const int at = m_horizontal ? std::max(marker, RulerScale::Corner) : marker;
    return bscan::RulerMarkerValue(at, scroll, m_axis, m_horizontal != 0);
}

void CCTL_Ruler::Redraw()
{
    if (m_buffer.isNull())
        return;
    m_buffer.fill(Background);
    QPainter p(&m_buffer);
    p.setFont(labelFont());
    if (m_horizontal)
        drawHorizontal(p);
    else
        drawVertical(p);
    // The painter must let go of the image before the paint event copies it.
    p.end();
    update();
}

void CCTL_Ruler::drawHorizontal(QPainter& p)
{
    const QFontMetrics fm(p.font());
    p.setPen(QColor::fromRgb(LineColour));
    p.drawLine(RulerScale::Corner, m_height - 1, m_width, m_height - 1);
    for (const bscan::RulerTick& tick :
         bscan::ComputeRulerTicks(m_scale, m_axis, scroll, m_width - RulerScale::Corner)) {
        // Ticks count from the end of the corner: one at 0 lands on x = 20.
        const int x = RulerScale::Corner + tick.at;
        p.drawLine(x, tick.major ? MajorTickFrom : MinorTickFrom, x, m_height);
    }
    p.setPen(QColor::fromRgb(LabelColour));
    for (const bscan::RulerLabelBox& label : Labels())
        p.drawText(label.start, TextBaseline, label.text);
    if (marker >= 0) {
        // The clamped position is written back, so a marker of 0 stays at 20 afterwards.
        marker = std::max(marker, RulerScale::Corner);
        p.fillRect(marker, 0, 1, MarkerLength, QColor::fromRgb(MarkerColour));
        const QString text = bscan::RulerMarkerText(MarkerValue(), m_scale.markerDecimals);
        const int w = fm.horizontalAdvance(text);
        const bscan::MarkerTextPlace place = bscan::PlaceMarkerText(marker, w, m_width);
        // The place gives the left end of a text after the marker, or the right end of one before
        // it.
        const int left = place.afterMarker ? place.x : place.x - w;
        p.fillRect(left, TextBaseline - fm.ascent(), w, fm.height(), QColor::fromRgb(Background));
        p.setPen(QColor::fromRgb(MarkerColour));
        p.drawText(left, TextBaseline, text);
    }
}

void CCTL_Ruler::drawVertical(QPainter& p)
{
    const QFontMetrics fm(p.font());
    p.setPen(QColor::fromRgb(LineColour));
    p.drawLine(m_width - 1, 0, m_width - 1, m_height);
    // Text reads from bottom to top: draw it rotated by -90 degrees, its
    // baseline at x = 13 and its right end at the anchor.
    auto drawRotated = [&](int anchorY, const QString& text, bool endAtAnchor, bool opaque) {
        const int w = fm.horizontalAdvance(text);
        p.save();
        p.translate(TextBaseline, anchorY);
        p.rotate(-90.0);
        // After the turn the text's x axis points up the screen. With the anchor at 100 and w =
        // 30, starting at -w runs the text from y = 130 up to 100.
        const int left = endAtAnchor ? -w : 0;
        if (opaque)
            p.fillRect(left, -fm.ascent(), w, fm.height(), QColor::fromRgb(Background));
        p.drawText(left, 0, text);
        p.restore();
    };
    p.setPen(QColor::fromRgb(LineColour));
    for (const bscan::RulerTick& tick : bscan::ComputeRulerTicks(m_scale, m_axis, scroll, m_height))
        p.drawLine(tick.major ? MajorTickFrom : MinorTickFrom, tick.at, m_width, tick.at);
    // Each label reads upwards from the far end of its box, its end just
    // below its tick.
    p.setPen(QColor::fromRgb(LabelColour));
    for (const bscan::RulerLabelBox& label : Labels())
        drawRotated(label.start, label.text, true, false);
    if (marker >= 0) {
        p.fillRect(0, marker, MarkerLength, 1, QColor::fromRgb(MarkerColour));
        const QString text = bscan::RulerMarkerText(MarkerValue(), m_scale.markerDecimals);
        const int w = fm.horizontalAdvance(text);
        const bscan::MarkerTextPlace place = bscan::PlaceMarkerText(marker, w, m_height);
        p.setPen(QColor::fromRgb(MarkerColour));
        // Read upwards: text ending at marker + 2 lies below the marker; near
        // the bottom it starts at marker - 2 and lies above it.
        drawRotated(place.x, text, place.afterMarker, true);
    }
}

void CCTL_Ruler::resizeEvent(QResizeEvent*)
{
    // The buffer and scale keep their old size until the next SetRange.
    m_width = width();
    m_height = height();
}

void CCTL_Ruler::paintEvent(QPaintEvent*)
{
    if (m_buffer.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, m_buffer);
}

void CCTL_Ruler::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pos = e->position().toPoint();
    marker = m_horizontal ? pos.x() : pos.y();
    Redraw();
    if (m_sibling) {
        // 0 rather than -1, so the sibling still shows a marker, at the start of its scale.
        m_sibling->marker = 0;
        m_sibling->Redraw();
    }
}
