/*
 * Draws the volume as seen along X, with depth running from right to left and Y from the bottom
 * up. Attach binds the sources; ResetImage then sizes the picture and fills it. Drawing passes
 * through three layers of the widget's size: DrawFrameAndLabels fills m_frame, Redraw joins it
 * with the picture cells in m_composite, and DrawOverlay copies that to m_overlay and adds cursor
 * and marker lines. paintEvent copies m_overlay alone, so those lines can move without recomposing
 * the picture.
 */
#include "views/CCTL_EndView.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"
#include "palette/CColorRepresentation.h"
#include "setup/CInstrumentSetup.h"
#include "views/CCTLT_CScan.h"
#include "views/ViewDrawing.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <span>

namespace {

constexpr int ImageLeft = 13;
constexpr int ImageTop = 19;
constexpr int RightMargin = 2;
constexpr int BottomMargin = 10;
// Picture height while no view control is bound: the client less this.
constexpr int UnboundMargin = 29;
constexpr int TextMillimetres = 17;
constexpr int TextInches = 22;
constexpr int TextTitle = 260;

const QVector<QRgb> ThicknessColours{qRgb(0, 0, 177), qRgb(234, 234, 234), qRgb(255, 255, 255)};

// Maps a value to a pixel distance from the origin: size 200, value 15, origin 10 and extent 20
// give 50. An extent of zero or less gives 0 instead of a division; values outside the extent are
// not clamped.
int ratio(int size, float value, float origin, float extent)
{
    return extent > 0.0f ? RoundHalfAway(size * (value - origin) / extent) : 0;
}

} // namespace

CCTL_EndView::CCTL_EndView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    m_imageRect = QRect(QPoint(13, 19), QPoint(172, 173));
    SetPalette(palette::KindRainbow, 255, 1, 1);
}

void CCTL_EndView::Attach(CInstrumentSetup* setup, ScanVolume* volume,
                          const std::array<views::CScanMarker, 6>* markers, CCTLT_CScan* view)
{
    m_setup = setup;
    m_volume = volume;
    m_markers = markers;
    m_view = view;
    Attached = setup && volume ? 1 : 0;
    UpdateLayout();
}

// Height of the whole picture, which may exceed the visible part in m_imageRect; ScrollY selects
// the rows shown. The Y scales use this height, not the visible one.
int CCTL_EndView::fullHeight() const
{
    if (m_view)
        return std::max(m_view->ImageHeight(), 0);
    return std::max(height() - UnboundMargin, 0);
}

// A client of 200 x 300 gives 185 x 271 at (13, 19); the maxima keep a tiny client from giving a
// negative size. QRect::right() is left + width - 1, so the drawing code computes left + width for
// the exclusive edge.
void CCTL_EndView::UpdateLayout()
{
    const int right = std::max(width() - RightMargin, ImageLeft);
    const int bottom = std::max(height() - BottomMargin, ImageTop);
    m_imageRect = QRect(ImageLeft, ImageTop, right - ImageLeft, bottom - ImageTop);
}

void CCTL_EndView::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    UpdateLayout();
    // All layers are replaced, the frame too, so the labels are missing until a Redraw with
    // withFrame set. An empty size leaves null images, which the drawing methods test for.
    for (QImage* layer : {&m_frame, &m_composite, &m_overlay}) {
        if (size().isEmpty()) {
            *layer = QImage();
            continue;
        }
        *layer = QImage(size(), QImage::Format_RGB32);
        layer->fill(Qt::white);
    }
}

void CCTL_EndView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_overlay.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, m_overlay);
}

void CCTL_EndView::ResetImage()
{
    m_image.Reset(m_imageRect.width(), fullHeight(), m_setup && m_setup->GetType() == 6);
    // Cleared before BuildImage, as Redraw does nothing while it is set.
    Suspended = 0;
    if (m_volume)
        m_image.BuildPixelMaps(*m_volume);
    BuildImage();
    Redraw(true, nullptr);
}

void CCTL_EndView::RebuildImage()
{
    // Refreshes the frame first, so that the Redraw without frame at the end of BuildImage copies
    // current labels. Suspended is left alone here: while it is set, the cells are rebuilt but not
    // shown.
    Redraw(true, nullptr);
    m_image.Reset(m_imageRect.width(), fullHeight(), m_setup && m_setup->GetType() == 6);
    if (m_volume)
        m_image.BuildPixelMaps(*m_volume);
    BuildImage();
}

void CCTL_EndView::BuildImage()
{
    BuildCells();
    Redraw(false, nullptr);
}

void CCTL_EndView::BuildCells()
{
    if (m_volume) {
        const SliceCursor off;
        cscan::BuildEndViewImage(*m_volume, cursor ? *cursor : off, ColorThreshold, m_image);
    }
}

void CCTL_EndView::DrawFrameAndLabels()
{
    if (!m_setup || !m_volume || m_frame.isNull())
        return;
    const ScanVolume& v = *m_volume;
    const QRect r = m_imageRect;
    QPainter p(&m_frame);
    p.fillRect(m_frame.rect(), views::PageColour);
    views::GdiFillRect(p, r.left() - 1, r.top() - 1, r.right() + 2, r.bottom() + 2, QColor(0, 0, 255));
    views::GdiFillRect(p, r.left(), r.top(), r.right() + 1, r.bottom() + 1, Qt::white);

    const bool inch = m_setup->IsInch();
    const QString unit = LangText(inch ? TextInches : TextMillimetres);
    auto label = [&](double value) { return cscan::FormatAxisValue(value, inch) + QLatin1Char(' ') + unit; };
    p.setPen(Qt::black);
    p.setFont(views::UiFont(7, false));
    const int H = fullHeight();
    const int left = r.left(), top = r.top(), right = r.left() + r.width(), bottom = r.top() + r.height();
    views::DrawTurnedText(p, left - 13, bottom, label(v.viewStartY), views::TurnedAlign::Left);
    // Y at the top of the visible part: with H 542, a visible height of 271 and extentY 100 it is
    // viewStartY + 50. The test avoids dividing by an H of 0.
    const double yTop = H > 0 ? v.viewStartY + double(r.height()) * v.extentY / H : v.viewStartY;
    views::DrawTurnedText(p, left - 13, top, label(yTop), views::TurnedAlign::Right);
    const QFontMetrics fm(p.font());
    // The far end of the depth is labelled at the left edge, the start at the right. drawText
    // takes the baseline, so adding the ascent puts the text just below the picture.
    p.drawText(left, bottom + fm.ascent(), label(double(v.originDepth) + v.extentDepth));
    const QString start = label(v.originDepth);
    p.drawText(right - fm.horizontalAdvance(start), bottom + fm.ascent(), start);

    p.setFont(views::UiFont(8, true));
    const QFontMetrics fb(p.font());
    const QString title = LangText(TextTitle);
    p.drawText(width() / 2 - fb.horizontalAdvance(title) / 2, top - 2 - fb.descent(), title);
}

void CCTL_EndView::Redraw(bool withFrame, const float* point)
{
    if (m_overlay.isNull() || Suspended)
        return;
    if (withFrame)
        DrawFrameAndLabels();
    // The frame is copied around the picture, which goes straight in.
    const bool thick = ThicknessView == 1 && !m_image.thickness.empty();
    const auto& bytes = thick ? m_image.thickness : m_image.pixels;
    const std::span<const QRgb> colours =
        thick ? std::span<const QRgb>(ThicknessColours.constData(), static_cast<std::size_t>(ThicknessColours.size()))
              : std::span<const QRgb>(m_shown);
    // With a direct blit the picture covers its own rectangle, so the frame copy can leave it out;
    // otherwise hole stays empty and the whole frame is copied. Offsets and rectangle must match
    // those of BlitBottomUp below.
    QRect hole;
    if (!bytes.empty() && views::BlitsDirectly(m_composite, colours))
        hole = views::BlitBottomUpRect(bytes.data(), m_image.stride, m_image.height, 0, ScrollY, m_imageRect, false);
    views::CopyLayer(m_composite, m_frame, hole.isEmpty() ? std::span<const QRect>() : std::span<const QRect>(&hole, 1));
    if (!bytes.empty())
        views::BlitBottomUp(m_composite, bytes.data(), m_image.stride, m_image.height, colours, 0, ScrollY, m_imageRect,
                            false);
    QPainter p(&m_composite);
    // point holds Y in [0] and depth in [1]; a value outside the volume draws no line. With a full
    // height of 400, start 0 and extent 100, Y 25 lies 100 pixels above the bottom.
    if (point && m_volume) {
        const ScanVolume& v = *m_volume;
        const QRect r = m_imageRect;
        const int right = r.left() + r.width(), bottom = r.top() + r.height();
        p.setPen(QColor(255, 0, 255));
        if (point[0] >= v.viewStartY && point[0] <= v.viewStartY + v.extentY) {
            const int d = ratio(fullHeight(), point[0], v.viewStartY, v.extentY);
            views::GdiLine(p, r.left(), bottom - d, right, bottom - d);
        }
        if (point[1] >= v.originDepth && point[1] <= v.originDepth + v.extentDepth) {
            const int f = ratio(r.width(), point[1], v.originDepth, v.extentDepth);
            views::GdiLine(p, right - f, r.top(), right - f, bottom);
        }
    }
    // The painter must let go of m_composite before DrawOverlay copies it.
    p.end();
    DrawOverlay();
}

void CCTL_EndView::DrawOverlay()
{
    if (m_overlay.isNull() || m_composite.isNull())
        return;
    views::CopyLayer(m_overlay, m_composite);
    QPainter p(&m_overlay);
    const QRect r = m_imageRect;
    const int right = r.left() + r.width(), bottom = r.top() + r.height();
    if (m_view) {
        const int row = m_view->CursorY;
        // Rows count from the picture's bottom: row 120 with ScrollY 100 is drawn 20 pixels above
        // the bottom edge, and rows scrolled out of sight are skipped.
        if (row >= 0 && (m_view->cursorPlaced || m_view->mouseMode <= 0) && ScrollY <= row
            && row <= ScrollY + r.height()) {
            p.setPen(QColor(255, 0, 255));
            views::GdiLine(p, r.left(), bottom - (row - ScrollY), right, bottom - (row - ScrollY));
        }
    }
    if (m_markers && m_volume) {
        const ScanVolume& v = *m_volume;
        // Entries 2 and 3 are the Y markers, 4 and 5 the depth markers; the first of each pair is
        // green, the second red.
        for (int i = 0; i < 2; ++i) {
            p.setPen(QPen(i == 0 ? QColor(0, 255, 0) : QColor(255, 0, 0), 2));
            const auto& y = (*m_markers)[static_cast<std::size_t>(2 + i)];
            if (y.enabled) {
                const int yy = bottom - ratio(fullHeight(), y.value, v.viewStartY, v.extentY);
                views::GdiLine(p, r.left(), yy, right, yy);
            }
            const auto& d = (*m_markers)[static_cast<std::size_t>(4 + i)];
            if (d.enabled) {
                const int x = right - ratio(r.width(), d.value, v.originDepth, v.extentDepth);
                views::GdiLine(p, x, r.top(), x, bottom);
            }
        }
        if (cursor && cursor->mode == 1) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            const int x = right - ratio(r.width(), cursor->depth, v.originDepth, v.extentDepth) - 1;
            views::GdiLine(p, x, r.top(), x, bottom);
        }
    }
    p.end();
    update();
}

void CCTL_EndView::SetPalette(std::int16_t kind, int count, int origin, int interval)
{
    PaletteKind = kind;
    const CColorRepresentation* rep = m_setup ? m_setup->GetPalette() : nullptr;
    if (UseCustomTable) {
        if (rep)
            m_entries = dac ? rep->CustomColorsDAC : rep->CustomColors;
    } else {
        BuildColorTable(kind, count, origin, interval, m_entries);
    }
    m_palette = cscan::ViewPalette(m_entries);
    m_shown = m_palette;
    // m_shown was just reset to the plain palette, so an active threshold has to be applied again.
    if (ColorThreshold < 253)
        SetColorThreshold(ColorThreshold);
    Redraw(false, nullptr);
}

// Starts from m_palette, not m_shown, so that thresholds do not pile up. ThresholdTable can change
// the stored index through its pointer. Nothing is redrawn here; that is left to the caller.
void CCTL_EndView::SetColorThreshold(std::int16_t index)
{
    int stored = index;
    m_shown = cscan::ThresholdTable(m_palette, index, &stored);
    ColorThreshold = static_cast<std::int16_t>(stored);
}
