/*
 * Draws a B-scan as a colour picture inside a Qt widget, with rulers, zoom, scroll bars,
 * mouse-driven shot selection and values for reports. InitShots takes over the setup and shot
 * lengths, and SetZoom fixes the picture size, rebuilds the buffers and recomputes the geometry,
 * in that order. ComposeVisible then turns the builder's palette indices into pixels, DrawCursor
 * adds the overlay to the visible copy, and paintEvent only puts that copy on screen. Mouse
 * positions go from client to picture to image coordinates and end as a selected shot in m_view,
 * which the readout, the marker and the reports share.
 */
#include "views/CCTLT_BScan.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "bscan/BScanViewMath.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "common/RoundHalfAway.h"
#include "link/CClnSocket.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/Messages.h"
#include "report/CPrinter.h"
#include "report/ReportParamLines.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "setup/PulrecHooks.h"
#include "views/CCTL_Ruler.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

using namespace bscan;

namespace {

constexpr int AngleText = 60;
constexpr int AngleUnitText = 93;
constexpr QRgb White = 0xFFFFFFFF;

// A null collection and an index without a parameter both read as 0, so a caller cannot tell a
// missing parameter from one that holds 0.
float paramValue(const CParamCollection* c, int index)
{
    const CPulrecParam* p = c ? c->GetParam(index) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

// Measured values for reports change the setup (the selected shot's range
// and apertures) but must not reach the instrument: the sink is held empty
// while they are worked out.
class CommandsHeld
{
public:
    // SetPulrecCommandSink returns the sink it replaces. The destructor puts that one back, so
    // commands flow again on whichever path the enclosing scope is left.
    CommandsHeld() : m_previous(setup::SetPulrecCommandSink({})) {}
    ~CommandsHeld() { setup::SetPulrecCommandSink(m_previous); }
    // A copy would restore the sink a second time, and the first restore would come while the
    // other object still expects it to be held.
    CommandsHeld(const CommandsHeld&) = delete;
    CommandsHeld& operator=(const CommandsHeld&) = delete;

private:
    setup::CommandSink m_previous;
};

// Maps Qt's slider actions to the codes ScrollVert and ScrollHorz expect. Actions without a case
// of their own, such as the jumps to minimum and maximum, become Other.
ScrollCode scrollCodeOf(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageDown;
    case QAbstractSlider::SliderMove: return ScrollCode::ThumbTrack;
    default: return ScrollCode::Other;
    }
}

} // namespace

CCTLT_BScan::CCTLT_BScan(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(ClassName);
    // paintEvent fills the whole widget, picture and surround, so Qt need not erase the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking Qt reports moves only while a button is held, and TrackMouse has to follow
    // the free pointer.
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    m_font8 = QFont(g_style.fontFamilyUi);
    // Points to pixels at 96 dpi: 8 pt is 10.67, rounded to 11 pixels; 11 pt below is 14.67,
    // rounded to 15.
    m_font8.setPixelSize(RoundHalfAway<int>(8 * 96.0 / 72.0));
    m_font11 = QFont(g_style.fontFamilyUi);
    m_font11.setPixelSize(RoundHalfAway<int>(11 * 96.0 / 72.0));
    SetPalette(0, 255, 1, 1);
}

CCTLT_BScan::~CCTLT_BScan()
{
    // A mouse grab or an override cursor reaches beyond this widget: the cursor applies to the
    // whole application and would stay a wait cursor if frames were paused at this moment.
    releasePointer();
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

// ---------------------------------------------------------------- layout

void CCTLT_BScan::createRulers()
{
    // Both resizeEvent and InitShots call this, whichever comes first. The rulers are made as a
    // pair, so testing one pointer answers for both.
    if (m_rulerHor)
        return;
    m_rulerHor = new CCTL_Ruler(this);
    m_rulerHor->setObjectName("RulerHor");
    m_rulerVer = new CCTL_Ruler(this);
    m_rulerVer->setObjectName("RulerVer");
    // Placeholder size; SetZoom gives the rulers their real place once the client size is known.
    m_rulerHor->setGeometry(0, 0, 1, 1);
    m_rulerVer->setGeometry(0, 0, 1, 1);
    m_rulerHor->SetSibling(m_rulerVer);
    m_rulerVer->SetSibling(m_rulerHor);
    m_rulerHor->setVisible(m_rulersShown != 0);
    m_rulerVer->setVisible(m_rulersShown != 0);
}

// Each resize asks for zoom 1 again, so an enlarged section is not kept. The client size must be
// stored and the rulers made before SetZoom, which lays out from both.
void CCTLT_BScan::resizeEvent(QResizeEvent*)
{
    m_clientWidth = width();
    m_clientHeight = height();
    createRulers();
    SetZoom(1.0f, TRUE);
}

void CCTLT_BScan::InitCursors()
{
    m_lines = {};
}

// Prepares for a new set of shots. A negative count becomes 0, and shots beyond the setup's table
// get length 0: with a count of 64 and a table of 60, shots 60 to 63 are empty. Passing FALSE for
// computeGeometry leaves that step to the caller.
void CCTLT_BScan::InitShots(CInstrumentSetup* setup, std::int16_t shotCount, BOOL live, BOOL computeGeometry)
{
    InitCursors();
    createRulers();
    m_setup = setup;
    m_live = live;
    m_shotCount = std::max<std::int16_t>(0, shotCount);
    std::vector<int> lengths(static_cast<std::size_t>(m_shotCount), 0);
    const CShotsManager* table = setup ? setup->GetShots() : nullptr;
    for (int i = 0; i < m_shotCount; ++i) {
        if (table && i < table->GetShotCount())
            lengths[static_cast<std::size_t>(i)] = table->GetShotLength(i);
    }
    m_builder.InitShots(lengths);
    // The builder has just been set up for new lengths, so a frame received earlier no longer
    // counts as held.
    m_holdsFrame = false;
    // A selection from the previous set may not exist now: shot 40 is dropped to -1 when only 32
    // shots remain.
    if (m_view.selectedShot >= m_shotCount)
        m_view.selectedShot = -1;
    if (computeGeometry)
        ComputeGeometry();
}

// Works through a fixed chain: visible size, image size, scroll bars, buffers, geometry, scroll
// offsets, redraw. Later steps read what earlier ones set, so the order matters. With centre set,
// the view is placed around the stored zoom centre; otherwise the old offsets are kept as far as
// the new size allows.
void CCTLT_BScan::SetZoom(float factor, BOOL centre)
{
    factor = ClampZoom(factor);
    m_view.zoom = factor;
    if (m_rulersShown && m_rulerHor) {
        m_rulerHor->setGeometry(0, 0, std::max(1, m_clientWidth), TopMargin);
        m_rulerVer->setGeometry(0, TopMargin, LeftMargin, std::max(1, m_clientHeight - TopMargin));
    }
    const bool zoomed = factor > ZoomEpsilon;
    if (zoomed) {
        // Zoomed, both scroll bars are present and each takes a strip from the picture, so the
        // visible size shrinks in both directions.
        m_visibleWidth = std::max(0, m_clientWidth - LeftMargin - ScrollBarSize);
        m_visibleHeight = std::max(0, m_clientHeight - TopMargin - ScrollBarSize);
    } else {
        m_visibleWidth = std::max(0, m_clientWidth - LeftMargin);
        m_visibleHeight = std::max(0, m_clientHeight - TopMargin);
    }
    // The image size is the visible size times the zoom. A visible width of 600 at 1.5 gives an
    // image 900 wide, which leaves scroll offsets from 0 to 300.
    m_W = RoundHalfAway<int>(static_cast<double>(m_visibleWidth) * factor);
    m_H = RoundHalfAway<int>(static_cast<double>(m_visibleHeight) * factor);
    if (zoomed) {
        layoutScrollBars();
    } else {
        // Unzoomed, the picture fits exactly. Offsets left over from an earlier zoom would shift
        // the picture, the rulers and the hit test, so they are all cleared here.
        destroyScrollBars();
        m_view.scrollX = 0;
        m_view.scrollY = 0;
        if (m_rulerHor) {
            m_rulerHor->scroll = 0;
            m_rulerVer->scroll = 0;
            m_rulerHor->Redraw();
            m_rulerVer->Redraw();
        }
    }
    // The buffers take their size from m_W and m_H, and the transformer used below has to match
    // that size. Hence rebuild, then compute, then scroll.
    RebuildBuffers();
    ComputeGeometry();

    if (zoomed) {
        const CViewTransformer& t = m_builder.Transformer();
        const bool geometry = m_builder.HasTables();
        if (m_scrollHorz) {
            // The stored centre can be turned into a pixel only when the builder has tables.
            // Otherwise the old offset is clamped: 500 becomes 300 if the new limit is 300.
            const int limit = m_W - m_visibleWidth;
            const int offset = centre && geometry
                                   ? CentredScroll(t.PhysToPixelX(m_zoomCentreX), m_visibleWidth, limit)
                                   : std::clamp(m_view.scrollX, 0, std::max(0, limit));
            applyScroll(false, offset);
        }
        if (m_scrollVert) {
            const int limit = m_H - m_visibleHeight;
            const int offset = centre && geometry
                                   ? CentredScroll(t.PhysToPixelY(m_zoomCentreY), m_visibleHeight, limit)
                                   : std::clamp(m_view.scrollY, 0, std::max(0, limit));
            applyScroll(true, offset);
        }
        BlitWithOverlay(nullptr);
    }
    // ToggleEnlarged sets this flag before its host changes the layout. If that causes a resize,
    // frames resume here, and clearing the flag keeps ToggleEnlarged from resuming them a second
    // time.
    if (m_resumeAfterZoom) {
        m_resumeAfterZoom = 0;
        ResumeFrames();
    }
    if (m_view.staticImage)
        Render();
}

void CCTLT_BScan::layoutScrollBars()
{
    // The bars are created at the first zoom and reused while the view stays zoomed; only their
    // place and range change on later calls.
    if (!m_scrollVert) {
        m_scrollVert = new QScrollBar(Qt::Vertical, this);
        m_scrollVert->setObjectName("ScrollVert");
        // Qt emits actionTriggered after moving the slider position but before the value follows.
        // The handler therefore receives the wanted position as thumb and can still set the slider
        // back.
        connect(m_scrollVert, &QAbstractSlider::actionTriggered, this,
                [this](int action) { ScrollVert(static_cast<int>(scrollCodeOf(action)), m_scrollVert->sliderPosition()); });
    }
    if (!m_scrollHorz) {
        m_scrollHorz = new QScrollBar(Qt::Horizontal, this);
        m_scrollHorz->setObjectName("ScrollHorz");
        connect(m_scrollHorz, &QAbstractSlider::actionTriggered, this,
                [this](int action) { ScrollHorz(static_cast<int>(scrollCodeOf(action)), m_scrollHorz->sliderPosition()); });
    }
    // The window's range 0 .. H with a page of the visible height: Qt counts
    // the range up to the last position, H - page.
    m_scrollVert->setGeometry(m_clientWidth - ScrollBarSize, TopMargin, ScrollBarSize,
                              std::max(1, m_clientHeight - TopMargin));
    m_scrollVert->setRange(0, std::max(0, m_H - m_visibleHeight));
    m_scrollVert->setPageStep(std::max(1, m_visibleHeight));
    m_scrollVert->setSingleStep(ScrollLine);
    // Only the bar goes to 0 here; m_view keeps its offsets, and SetZoom uses them or the zoom
    // centre afterwards. setValue does not emit actionTriggered, so no scroll handler runs.
    m_scrollVert->setValue(0);
    m_scrollVert->show();
    m_scrollHorz->setGeometry(LeftMargin, m_clientHeight - ScrollBarSize,
                              std::max(1, m_clientWidth - ScrollBarSize - LeftMargin), ScrollBarSize);
    m_scrollHorz->setRange(0, std::max(0, m_W - m_visibleWidth));
    m_scrollHorz->setPageStep(std::max(1, m_visibleWidth));
    m_scrollHorz->setSingleStep(ScrollLine);
    m_scrollHorz->setValue(0);
    m_scrollHorz->show();
}

// The pointers must become null, because SetZoom, applyScroll and the scroll handlers use them to
// tell whether there is a bar to move.
void CCTLT_BScan::destroyScrollBars()
{
    delete m_scrollVert;
    m_scrollVert = nullptr;
    delete m_scrollHorz;
    m_scrollHorz = nullptr;
}

// Keeps the view offset, the bar and the ruler on one value. It does not redraw the picture;
// callers follow it with BlitWithOverlay.
void CCTLT_BScan::applyScroll(bool vertical, int offset)
{
    QScrollBar* bar = vertical ? m_scrollVert : m_scrollHorz;
    CCTL_Ruler* ruler = vertical ? m_rulerVer : m_rulerHor;
    (vertical ? m_view.scrollY : m_view.scrollX) = offset;
    if (bar) {
        bar->setSliderPosition(offset);
        bar->setValue(offset);
    }
    if (ruler) {
        ruler->scroll = offset;
        ruler->Redraw();
    }
}

// ScrollRequest works out the new offset from the code, the current offset, the page and the
// largest offset, which is 300 for an image of 900 and a page of 600. An empty result means the
// view stays where it is.
void CCTLT_BScan::ScrollVert(int code, int thumb)
{
    if (!m_scrollVert)
        return;
    const auto next = ScrollRequest(static_cast<ScrollCode>(code), m_view.scrollY, m_visibleHeight, thumb,
                                    m_H - m_visibleHeight);
    if (!next) {
        // Qt has already moved the slider for this action, so it is set back to match the
        // unchanged offset.
        m_scrollVert->setSliderPosition(m_view.scrollY);
        return;
    }
    applyScroll(true, *next);
    BlitWithOverlay(nullptr);
    if (m_view.staticImage)
        Render();
}

// The horizontal twin of ScrollVert, with the same treatment of an empty result; a change in one
// normally belongs in the other.
void CCTLT_BScan::ScrollHorz(int code, int thumb)
{
    if (!m_scrollHorz)
        return;
    const auto next = ScrollRequest(static_cast<ScrollCode>(code), m_view.scrollX, m_visibleWidth, thumb,
                                    m_W - m_visibleWidth);
    if (!next) {
        m_scrollHorz->setSliderPosition(m_view.scrollX);
        return;
    }
    applyScroll(false, *next);
    BlitWithOverlay(nullptr);
    if (m_view.staticImage)
        Render();
}

void CCTLT_BScan::RebuildBuffers()
{
    // The old images are dropped before new ones are made, so old and new are not held together.
    // The three full-size images grow with the square of the zoom: at 1800 by 1200 they take about
    // 26 MB. With a zero size they stay null, which ComposeVisible, DrawCursor and paintEvent test
    // for.
    m_image = m_background = m_mask = m_visible = QImage();
    if (m_W > 0 && m_H > 0) {
        // RGB32 stores one 32-bit value per pixel, which the scan line casts to QRgb rely on.
        m_image = QImage(m_W, m_H, QImage::Format_RGB32);
        m_image.fill(White);
        m_background = QImage(m_W, m_H, QImage::Format_RGB32);
        m_background.fill(White);
        m_mask = QImage(m_W, m_H, QImage::Format_RGB32);
        m_mask.fill(White);
    }
    if (m_visibleWidth > 0 && m_visibleHeight > 0) {
        m_visible = QImage(m_visibleWidth, m_visibleHeight, QImage::Format_RGB32);
        m_visible.fill(White);
    }
}

// Keeps the middle of the view in world coordinates, because a pixel position would lose its
// meaning once the zoom changes. It has to run before the sizes and offsets are altered; a later
// SetZoom with centre set reads the result.
void CCTLT_BScan::SaveZoomCentre()
{
    const WorldPoint p = VisibleCentre(m_visibleWidth, m_visibleHeight, m_view.scrollX, m_view.scrollY,
                                       m_builder.Geometry(), m_W, m_H);
    m_zoomCentreX = p.x;
    m_zoomCentreY = p.y;
}

void CCTLT_BScan::RedrawRulers()
{
    if (m_rulerHor && m_rulerHor->isVisible())
        m_rulerHor->Redraw();
    if (m_rulerVer && m_rulerVer->isVisible())
        m_rulerVer->Redraw();
}

// -1 stands for no selection. An index outside the current shots is ignored and the previous
// selection stays.
void CCTLT_BScan::SetSelectedShot(std::int16_t index)
{
    if (index >= -1 && index < m_shotCount)
        m_view.selectedShot = index;
}

// Lets a dialog's readout take the place of the view's own. The own one is remembered at the first
// loan only, so a second dialog replaces the first without overwriting that pointer.
void CCTLT_BScan::LendReadout(CCTL_MeasDisp* dialogReadout)
{
    if (!dialogReadout)
        return;
    if (!m_lentReadout)
        m_ownReadout = measDisp;
    m_lentReadout = dialogReadout;
    measDisp = dialogReadout;
}

// Only the present holder can end the loan. If dialog A lends and then B, a return from A is
// ignored and a return from B brings back the view's own readout.
void CCTLT_BScan::GiveBackReadout(CCTL_MeasDisp* dialogReadout)
{
    if (!dialogReadout || dialogReadout != m_lentReadout)
        return;
    measDisp = m_ownReadout;
    m_lentReadout = nullptr;
    m_ownReadout = nullptr;
}

// ---------------------------------------------------------------- pictures

void CCTLT_BScan::ComposeVisible()
{
    if (m_image.isNull())
        return;
    const KrtGeometry& g = m_builder.Geometry();
    const std::vector<std::uint8_t>& indices = m_builder.Image();
    std::array<QRgb, 256> lut;
    // The lookup table is rebuilt on each call, so a palette change shows at the next compose. The
    // OR sets the top byte to opaque.
    for (int i = 0; i < 256; ++i)
        lut[static_cast<std::size_t>(i)] = m_palette.Entries()[static_cast<std::size_t>(i)] | 0xFF000000u;
    // Only the part in view is composed, not the full zoomed image. Using x0 as the lower bound
    // for x1 keeps the width from going negative, which the size of the memcpy below depends on.
    const int x0 = std::clamp(m_view.scrollX, 0, m_W);
    const int x1 = std::clamp(m_view.scrollX + m_visibleWidth, x0, m_W);
    const int y0 = std::clamp(m_view.scrollY, 0, m_H);
    const int y1 = std::clamp(m_view.scrollY + m_visibleHeight, y0, m_H);
    for (int y = y0; y < y1; ++y) {
        auto* out = reinterpret_cast<QRgb*>(m_image.scanLine(y));
        const auto* bg = reinterpret_cast<const QRgb*>(m_background.constScanLine(y));
        // Data rows count from the surface: with surfaceRow 40, image row 55 shows data row 15.
        const int dataRow = y - g.surfaceRow;
        const std::size_t row = static_cast<std::size_t>(y);
        // The row notes come from NoteMaskAndBackgroundRows. A row they do not cover counts as
        // masked out and shows the background.
        const bool masked = row < m_maskRowBlack.size() && m_maskRowBlack[row];
        // The last test asks for the complete row to lie within the index data: with a stride of
        // 600, data row 15 needs 9600 bytes.
        if (masked && g.valid && dataRow >= 0 && dataRow < g.dataRows &&
            static_cast<std::size_t>(dataRow + 1) * g.rowStride <= indices.size()) {
            // The mask is black across this row: the colour, under the background.
            const std::uint8_t* src = indices.data() + static_cast<std::size_t>(dataRow) * g.rowStride;
            // ANDing with white changes nothing, so a white background row can be skipped and only
            // the lookup remains.
            if (row < m_backgroundRowWhite.size() && m_backgroundRowWhite[row]) {
                for (int x = x0; x < x1; ++x)
                    out[x] = lut[src[x]];
            } else {
                // The AND lays dark drawing over the colour: a black background pixel gives black,
                // a white one leaves the colour as it is.
                for (int x = x0; x < x1; ++x)
                    out[x] = lut[src[x]] & bg[x];
            }
        } else {
            // White (under the mask, or no data) and the background: the background.
            std::memcpy(out + x0, bg + x0, static_cast<std::size_t>(x1 - x0) * sizeof(QRgb));
        }
    }
}

// Has to run again whenever the mask or the background has been redrawn, because ComposeVisible
// goes by these notes and does not look at the mask itself.
void CCTLT_BScan::NoteMaskAndBackgroundRows()
{
    // The mask is a full-width band and the background mostly white: what
    // each row holds is worked out once per geometry, not per pixel and frame.
    m_maskRowBlack.assign(static_cast<std::size_t>(std::max(0, m_H)), 0);
    m_backgroundRowWhite.assign(static_cast<std::size_t>(std::max(0, m_H)), 0);
    for (int y = 0; y < m_H; ++y) {
        const auto* mask = reinterpret_cast<const QRgb*>(m_mask.constScanLine(y));
        const auto* bg = reinterpret_cast<const QRgb*>(m_background.constScanLine(y));
        bool black = true;
        bool white = true;
        // Stops at the first pixel that rules out both answers. The top byte is left out of both
        // comparisons, so only the colour counts.
        for (int x = 0; x < m_W && (black || white); ++x) {
            black = black && (mask[x] & 0xFFFFFF) == 0;
            white = white && (bg[x] | 0xFF000000u) == White;
        }
        // A row that is neither all black nor all white in the mask does not
        // occur (the mask is a band); treat it as white, as its edges are.
        m_maskRowBlack[static_cast<std::size_t>(y)] = black ? 1 : 0;
        m_backgroundRowWhite[static_cast<std::size_t>(y)] = white ? 1 : 0;
    }
}

// Gives the ray of the selected shot, or null when there is no setup, no valid selection or no
// usable ray. The record belongs to the setup's rays manager.
const RayRecord* CCTLT_BScan::selectedRay() const
{
    if (!m_setup || m_view.selectedShot < 0 || m_view.selectedShot >= m_shotCount)
        return nullptr;
    const CRaysManager* rays = m_setup->GetRays();
    const RayRecord* ray = rays ? rays->GetRay(m_view.selectedShot) : nullptr;
    return IsRayUsable(ray) ? ray : nullptr;
}

// Draws the overlay directly into m_visible, over whatever is there, so the picture must be copied
// afresh beforehand or the old lines remain. The point is in picture coordinates without scroll;
// null leaves out the box and the cross, but not the ray.
void CCTLT_BScan::DrawCursor(const QPoint* point)
{
    if (m_visible.isNull())
        return;
    const RayRecord* ray = selectedRay();
    const bool drawRay = ray && m_builder.HasTables() && (m_view.markerShown || m_mouseMode == ModeMarker) && !m_setup->rotated;
    const bool drawBox = m_mouseMode == ModeZoomBox && m_corner1.x() >= 0 && point;
    const bool drawCross = m_mouseMode == ModeMarker && point;
    // Leaves before a painter is opened, since many redraws have nothing to overlay.
    if (!drawRay && !drawBox && !drawCross)
        return;
    QPainter p(&m_visible);
    const CViewTransformer& t = m_builder.Transformer();
    if (drawRay) {
        // For a stored scan, x is measured backwards from the first point of ray 0: with that
        // point at 10, a ray point at 3 is drawn at 7. If ray 0 has no points, the origin is 0.
        const bool mirrored = m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan;
        float r0x = 0.0f;
        if (mirrored) {
            const RayRecord* first = m_setup->GetRays()->GetRay(0);
            r0x = first && !first->points.empty() ? first->points[0].x : 0.0f;
        }
        QPolygon line;
        // Starts at 1, so a ray's point 0 is not part of the line. A ray with fewer than two
        // points yields an empty line.
        for (std::size_t i = 1; i < ray->points.size(); ++i) {
            const float x = mirrored ? r0x - ray->points[i].x : ray->points[i].x;
            line << QPoint(t.PhysToPixelX(x) - m_view.scrollX, t.PhysToPixelY(ray->points[i].z) - m_view.scrollY);
        }
        p.setPen(QPen(QColor(255, 0, 255), 1, Qt::SolidLine));
        p.drawPolyline(line);
    }
    if (drawBox) {
        QPen pen(QColor(255, 0, 255), 1, Qt::DotLine);
        p.setPen(pen);
        // Opaque mode fills the gaps between the dots with black, so the box shows on light and
        // dark colours alike.
        p.setBackgroundMode(Qt::OpaqueMode);
        p.setBackground(QColor(0, 0, 0));
        p.setBrush(Qt::NoBrush);
        // The first corner is in image pixels and the pointer in picture pixels, so the scroll is
        // taken off the corner: 350 at scroll 300 is drawn at 50. Normalizing allows a drag in any
        // direction.
        p.drawRect(QRect(m_corner1 - QPoint(m_view.scrollX, m_view.scrollY), *point).normalized());
    }
    if (drawCross) {
        p.setPen(QPen(QColor(0, 0, 0), 1));
        p.drawLine(0, point->y(), m_W, point->y());
        p.drawLine(point->x(), 0, point->x(), m_H);
    }
}

// Composes nothing: a change becomes visible only after m_visible has been refreshed.
void CCTLT_BScan::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Black around the picture only; the picture covers the rest.
    const QRect picture = m_visible.isNull() ? QRect() : QRect(QPoint(LeftMargin, TopMargin), m_visible.size());
    for (const QRect& r : QRegion(rect()).subtracted(QRegion(picture)))
        p.fillRect(r, Qt::black);
    if (!m_visible.isNull())
        p.drawImage(LeftMargin, TopMargin, m_visible);
}

// ---------------------------------------------------------------- palette

void CCTLT_BScan::SetPalette(std::int16_t type, int colours, int origin, int interval)
{
    if (!m_palette.SetPalette(type, colours, origin, interval, m_setup ? m_setup->GetPalette() : nullptr))
        return;
    m_view.paletteType = type;
    if (m_view.staticImage)
        Render();
}

// Changes the colours without redrawing; that is left to the caller.
void CCTLT_BScan::ApplyCustomPalette()
{
    if (m_setup)
        m_palette.ApplyCustomPalette(m_setup->GetPalette());
}

void CCTLT_BScan::SetDacNormalized(BOOL on)
{
    m_palette.SetDacNormalized(on != 0, m_setup ? m_setup->GetPalette() : nullptr);
    m_view.dacNormalized = on ? 1 : 0;
    // Only without a selected shot does the readout get the flag from here.
    if (measDisp && m_view.selectedShot < 0) {
        measDisp->SetVcFlag(on ? 1 : 0);
        measDisp->Refresh(0);
    }
    if (m_view.staticImage)
        Render();
    else
        BlitWithOverlay(nullptr);
    // The setup keeps separate colour count, origin and interval for DAC and normal display. The
    // set for the new state goes through SetPalette, which redraws a static image again.
    if (const CColorRepresentation* c = m_setup ? m_setup->GetPalette() : nullptr) {
        if (on)
            SetPalette(m_view.paletteType, c->NumOfColorsDAC, c->OriginColorDAC, c->IntervalDAC);
        else
            SetPalette(m_view.paletteType, c->NumOfColors, c->OriginColor, c->Interval);
    }
}

void CCTLT_BScan::SetColorThreshold(std::int16_t index)
{
    // The view copies index and end back from the palette instead of storing the argument, so both
    // hold what the palette settled on.
    m_palette.SetColorThreshold(index);
    m_view.thresholdIndex = static_cast<std::int16_t>(m_palette.ThresholdIndex());
    m_view.thresholdEnd = static_cast<std::int16_t>(m_palette.ThresholdEnd());
    if (m_view.staticImage)
        Render();
}

// ---------------------------------------------------------------- reports

QImage CCTLT_BScan::GetBitmap()
{
    // The picture is brought up to date first, then copied in full, so later frames do not alter
    // the returned image.
    BlitWithOverlay(nullptr);
    return m_visible.copy();
}

// Fills the list in a fixed order: angle, six gate A values, then the VC value if DACMode is 1.
// AddMeasurementBlock pairs its labels by position, so the order must change in both places
// together. Without a valid selection or measure object the list is empty.
void CCTLT_BScan::GetMeasurementTexts(QStringList& out)
{
    out.clear();
    if (!m_setup || m_view.selectedShot < 0 || m_view.selectedShot >= m_shotCount)
        return;
    auto* measure = dynamic_cast<CBaseMeasure*>(m_setup->GetMeasure());
    if (!measure)
        return;
    // Must exist before ApplySelectedShot, which changes the setup, and lives until the function
    // returns.
    const CommandsHeld held;
    const float angle = ApplySelectedShot();
    const int shot = m_view.selectedShot;
    const auto samples = m_builder.Shots().Samples(shot);
    const CShotsManager* table = m_setup->GetShots();
    // Uses the smaller of the samples held and the table's length: 512 samples with a table length
    // of 400 gives 400, and without a table the count is 0.
    const int count = std::min<int>(static_cast<int>(samples.size()), table ? table->GetShotLength(shot) : 0);
    measure->EvaluateGates(static_cast<const std::int16_t*>(samples.data()), count);
    out << QString::asprintf("%3.1f", static_cast<double>(angle)) + LangText(AngleUnitText);
    for (int kind : {CBaseMeasure::MeasTA, CBaseMeasure::MeasSA, CBaseMeasure::MeasDepthA, CBaseMeasure::MeasSurfaceA,
                     CBaseMeasure::MeasVA, CBaseMeasure::MeasHA}) {
        float value = 0.0f;
        QString text;
        measure->FormatMeasValue(value, text, kind, 0);
        out << text;
    }
    const CParamCollection* pulrec = m_setup->GetPulrec();
    if (pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 1) {
        const RayRecord* ray = selectedRay();
        // The ray's own A-scan is passed along only for a stored scan with DBMM at or below 0.0009
        // and a ray that has one. Otherwise the value is formatted with a null curve.
        const bool withCurve =
            m_setup->IsStoredScan() && paramValue(pulrec, CPulrec::DBMM) <= 0.0009f && ray && ray->HasAScan();
        float value = 0.0f;
        QString text;
        measure->FormatMeasValue(value, text, CBaseMeasure::MeasVCA, 0, withCurve ? ray->ascan.data() : nullptr);
        out << text;
    }
}

void CCTLT_BScan::AddMeasurementBlock(CPrinter& report, float size)
{
    QStringList texts;
    GetMeasurementTexts(texts);
    // Without a selected shot there are no values to write.
    if (texts.isEmpty())
        return;
    report.SetAlignment(report::AlignLeft);
    report.SetFontStyle(report::StyleRegular);
    report.SetFontSize(size);
    report.AddText(LangText(AngleText));
    report.AddText(QStringLiteral(": ") + texts[0]);
    report.NewParagraph();
    const CParamCollection* measure = m_setup ? m_setup->GetMeasure() : nullptr;
    // With gate A switched off the block ends after the angle, even though the other values were
    // worked out.
    if (!measure || measure->GetIntValue(CBaseMeasure::IndexASwitch) == 0)
        return;
    report.SetAlignment(report::AlignLeft);
    report.SetFontStyle(report::StyleRegular);
    const CParamCollection* pulrec = m_setup->GetPulrec();
    const bool dacCurve = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 1;
    static const char* const Labels[] = {"T(A): ", "s(A): ", "t(A): ", "a(A): ", "V(A): ", "H(A): ", "VC(A): "};
    // Label i belongs to text i + 1, because text 0 is the angle. The seventh label, VC(A),
    // therefore needs a list of eight texts, which exists only in DACMode 1.
    const int lines = dacCurve ? 7 : 6;
    // Only the values there are: no line for a value that was not worked out.
    for (int i = 0; i < lines && i + 1 < texts.size(); ++i) {
        report.AddText(QLatin1String(Labels[i]));
        report.AddText(texts[i + 1]);
        report.NewParagraph();
    }
}

// Collects the view state, the gate settings, both pictures and the text lists into one record.
// Without a setup the values taken from it become 0, and without a painter the A-scan picture is a
// null image.
void CCTLT_BScan::FillScanInfo(CScanInfo& info, const QStringList& listA, const QStringList& listB)
{
    QStringList texts;
    GetMeasurementTexts(texts);
    const CParamCollection* measure = m_setup ? m_setup->GetMeasure() : nullptr;
    const CParamCollection* pulrec = m_setup ? m_setup->GetPulrec() : nullptr;
    info.m_zoom = m_view.zoom;
    info.m_marker = m_view.markerShown;
    info.m_selectedShot = m_view.selectedShot;
    info.m_gateAOn = measure ? measure->GetIntValue(CBaseMeasure::IndexASwitch) : 0;
    info.m_gateAStart = paramValue(measure, CBaseMeasure::IndexAStart);
    info.m_gateAWidth = paramValue(measure, CBaseMeasure::IndexAWidth);
    info.m_gateAThreshold = static_cast<std::int16_t>(measure ? measure->GetIntValue(CBaseMeasure::IndexAThreshold) : 0);
    info.m_gain = paramValue(pulrec, CPulrec::Gain);
    info.m_scrollX = m_view.scrollX;
    info.m_scrollY = m_view.scrollY;
    info.m_dacNormalized = DacNormalized();
    // 1 only if there is a measure object and its mode is 0; a missing measure object gives 0, not
    // the mode 0 result.
    info.m_flank = measure && measure->GetIntValue(CBaseMeasure::IndexMeasMode) == 0 ? 1 : 0;
    info.m_gapFilling = paintFlag;
    info.m_flipped = m_setup ? m_setup->flipped : 0;
    info.m_flippedVertically = m_setup ? m_setup->verticallyFlipped : 0;
    info.m_version2Value = 0;
    info.m_thresholdEnd = ThresholdEnd();
    info.m_thresholdIndex = ThresholdIndex();
    BlitWithOverlay(nullptr);
    info.m_bscanPicture = m_visible.copy();
    info.m_ascanPicture = ascanPainter ? ascanPainter->RenderToBitmap() : QImage();
    info.m_textList1 = listA;
    info.m_textList2 = listB;
    info.m_textList3 = texts;
    info.m_lineRecords.assign(m_lines.begin(), m_lines.end());
    info.m_reservedValue = 0;
    info.m_legFilter = m_view.legFilter;
}

// Removes the snapshot at the front. FALSE means there was none, so a caller can repeat the call
// until the list is empty.
BOOL CCTLT_BScan::DropFirstSnapshot()
{
    if (m_view.snapshots.empty())
        return FALSE;
    m_view.snapshots.erase(m_view.snapshots.begin());
    return TRUE;
}

// ---------------------------------------------------------------- pointer

QPoint CCTLT_BScan::localOf(QPoint client) const
{
    // Client to picture coordinates. Image coordinates are these plus the scroll: a client x of
    // LeftMargin + 50 is picture x 50 and, at scrollX 300, image column 350.
    return client - QPoint(LeftMargin, TopMargin);
}

// Changes a position only while the pointer is confined. The last column allowed is one short of
// the width: a picture 600 wide takes picture x from 0 to 599.
QPoint CCTLT_BScan::clampToImage(QPoint client) const
{
    if (!m_pointerConfined || m_visibleWidth <= 0 || m_visibleHeight <= 0)
        return client;
    return {std::clamp(client.x(), LeftMargin, LeftMargin + m_visibleWidth - 1),
            std::clamp(client.y(), TopMargin, TopMargin + m_visibleHeight - 1)};
}

void CCTLT_BScan::confinePointer()
{
    // The pointer stays over the picture: a grab, with every position the
    // handlers see kept inside the picture's rectangle.
    m_pointerConfined = true;
    if (isVisible())
        grabMouse();
    QCursor::setPos(mapToGlobal(QPoint(LeftMargin + m_visibleWidth / 2, TopMargin + m_visibleHeight / 2)));
}

// Does nothing unless confined, so each way out of a mode, and the destructor, can call it without
// checking.
void CCTLT_BScan::releasePointer()
{
    if (!m_pointerConfined)
        return;
    m_pointerConfined = false;
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

void CCTLT_BScan::clearReadout()
{
    if (ascanPainter)
        ascanPainter->SetAScan(nullptr, 0);
    if (measDisp)
        measDisp->Refresh(0);
}

// A mode can be entered only from ModeNone; a request during a running mode is ignored. The
// running mode has to end through a button release or CancelMouseMode first. Asking for ModeNone
// when idle clears the marker and the selection.
void CCTLT_BScan::SetMouseMode(std::int16_t mode)
{
    if (m_mouseMode != ModeNone)
        return;
    if (mode != ModeNone && mode != ModeMarker && mode != ModeZoomBox)
        return;
    m_mouseMode = mode;
    switch (mode) {
    case ModeNone:
        m_view.markerShown = 0;
        m_view.selectedShot = -1;
        if (ascanPainter)
            ascanPainter->SetAScan(nullptr, 0);
        BlitWithOverlay(nullptr);
        break;
    case ModeMarker:
        m_view.markerShown = 0;
        m_view.selectedShot = -1;
        BlitWithOverlay(nullptr);
        confinePointer();
        break;
    case ModeZoomBox:
        // A negative x means that no first corner is set yet. TrackMouse and DrawCursor draw no
        // box until a press has set it.
        m_corner1 = QPoint(-1, -1);
        confinePointer();
        setCursor(Qt::SizeFDiagCursor);
        break;
    }
}

// Ends marker mode only; a zoom box is left running. Unlike the right button, it sends the parent
// no message.
void CCTLT_BScan::CancelMouseMode()
{
    if (m_mouseMode != ModeMarker)
        return;
    releasePointer();
    if (ascanPainter)
        ascanPainter->cursorIndex = -1;
    m_mouseMode = ModeNone;
    BlitWithOverlay(nullptr);
}

void CCTLT_BScan::mouseMoveEvent(QMouseEvent* e)
{
    // The handlers see clamped positions, so during a grab a pointer outside the picture counts as
    // being on its edge.
    TrackMouse(clampToImage(e->position().toPoint()));
}

void CCTLT_BScan::mousePressEvent(QMouseEvent* e)
{
    const QPoint client = clampToImage(e->position().toPoint());
    if (e->button() == Qt::LeftButton)
        OnLButtonDown(client);
    else if (e->button() == Qt::RightButton)
        OnRButtonDown(client);
}

void CCTLT_BScan::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint client = clampToImage(e->position().toPoint());
    if (e->button() == Qt::LeftButton)
        OnLButtonUp(client);
    else if (e->button() == Qt::RightButton)
        OnRButtonUp(client);
}

// Qt sends this event in place of the second press. m_buttonDown therefore stays 0, and the
// release that follows is ignored.
void CCTLT_BScan::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton)
        OnLButtonDblClk(clampToImage(e->position().toPoint()));
}

// Moves the ruler markers, finds the shot under the pointer, updates selection and readout, then
// redraws. Zoom box mode and a placed marker leave early, after the rulers.
void CCTLT_BScan::TrackMouse(QPoint client)
{
    if (m_rulerHor) {
        // The horizontal ruler starts at the left edge of the client area and takes x as it is.
        // The vertical one sits below TopMargin, so that margin is taken off.
        m_rulerHor->marker = client.x();
        m_rulerVer->marker = client.y() - TopMargin;
        m_rulerHor->Redraw();
        m_rulerVer->Redraw();
    }
    const QPoint local = localOf(client);
    if (m_mouseMode == ModeZoomBox) {
        if (m_corner1.x() >= 0)
            BlitWithOverlay(&local);
        return;
    }
    // A placed marker fixes the selection: moving the pointer changes nothing more than the rulers
    // until the marker is removed.
    if (m_view.markerShown)
        return;
    if (m_mouseMode == ModeMarker && m_setup && m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan)
        ReportCursorPosition(local);
    const ShotUnderPoint hit = m_builder.HasTables()
                                   ? ShotAt(local.x(), local.y(), m_view.scrollX, m_view.scrollY, m_builder.Geometry(),
                                            m_builder.ShotMap())
                                   : ShotUnderPoint{};
    if (hit.onDataRows) {
        // The pointer is over the data area, but no shot covers this pixel or the map names a shot
        // beyond the current count.
        if (hit.shot == NoShot || hit.shot >= m_shotCount) {
            m_view.selectedShot = -1;
            clearReadout();
        } else {
            m_view.selectedShot = static_cast<std::int16_t>(hit.shot);
            if (m_mouseMode == ModeMarker && ascanPainter) {
                // One pixel can have entries for several shots. The entry of the hit shot gives
                // the place along its path, which becomes the painter's cursor index, limited to
                // what 16 bits hold; -1 is the value for no cursor.
                for (const PixelEntry& entry : m_builder.Entries().At(hit.column, hit.dataRow)) {
                    if (entry.shot != hit.shot)
                        continue;
                    const CShotsManager* table = m_setup ? m_setup->GetShots() : nullptr;
                    const int length = table ? table->GetShotLength(hit.shot) : 0;
                    const int pixels = static_cast<int>(m_builder.Path(hit.shot).size());
                    ascanPainter->cursorIndex =
                        static_cast<std::int16_t>(std::clamp(PainterCursorIndex(entry.pathIndex, length, pixels), -1, 32767));
                    break;
                }
            }
        }
    } else {
        clearReadout();
        m_view.selectedShot = -1;
    }
    if (m_view.selectedShot >= 0)
        UpdateShotReadout();
    BlitWithOverlay(&local);
}

void CCTLT_BScan::OnLButtonDown(QPoint client)
{
    m_buttonDown = 1;
    // Scroll is added so the corner is an image pixel, in the same terms as m_corner2 at release.
    if (m_mouseMode == ModeZoomBox)
        m_corner1 = localOf(client) + QPoint(m_view.scrollX, m_view.scrollY);
}

void CCTLT_BScan::OnRButtonDown(QPoint)
{
    m_buttonDown = 1;
}

void CCTLT_BScan::OnLButtonUp(QPoint client)
{
    // Ignores a release whose press was not seen as a press here, such as the second one of a
    // double click.
    if (!m_buttonDown)
        return;
    m_buttonDown = 0;
    const QPoint local = localOf(client);
    if (m_mouseMode == ModeMarker) {
        if (ascanPainter)
            ascanPainter->cursorIndex = -1;
        m_mouseMode = ModeNone;
        releasePointer();
        if (m_setup && m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan)
            SendToParent(WM_BSCAN_VIEW_CHANGED, CursorPosition, 0);
        // The release point is tested again, since it decides whether the marker stays: over a
        // shot it is placed, over an uncovered data pixel the selection is dropped. Outside the
        // data rows the mode ends without placing one.
        const ShotUnderPoint hit = m_builder.HasTables()
                                       ? ShotAt(local.x(), local.y(), m_view.scrollX, m_view.scrollY,
                                                m_builder.Geometry(), m_builder.ShotMap())
                                       : ShotUnderPoint{};
        if (hit.onDataRows) {
            if (hit.shot == NoShot || hit.shot >= m_shotCount) {
                m_view.markerShown = 0;
                m_view.selectedShot = -1;
                BlitWithOverlay(&local);
                return;
            }
            m_view.markerShown = 1;
            BlitWithOverlay(&local);
        }
        if (m_view.staticImage)
            UpdateShotReadout();
    } else if (m_mouseMode == ModeZoomBox) {
        // The mode ends before ZoomToBox runs, because that sends a message to the parent and
        // redraws, and neither should find the box still active.
        m_mouseMode = ModeNone;
        setCursor(Qt::CrossCursor);
        releasePointer();
        m_corner2 = local + QPoint(m_view.scrollX, m_view.scrollY);
        ZoomToBox();
    }
}

// The right button backs out of whatever is active: marker mode, then the zoom box, then a marker
// already placed. The last is kept while maxEcho is set. The parent is told in each case that
// changes something.
void CCTLT_BScan::OnRButtonUp(QPoint client)
{
    if (!m_buttonDown)
        return;
    m_buttonDown = 0;
    releasePointer();
    const QPoint local = localOf(client);
    if (m_mouseMode == ModeMarker) {
        if (ascanPainter)
            ascanPainter->cursorIndex = -1;
        m_mouseMode = ModeNone;
        SendToParent(WM_BSCAN_VIEW_CHANGED, MarkerModeEnded, 0);
        if (m_setup && m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan)
            SendToParent(WM_BSCAN_VIEW_CHANGED, CursorPosition, 0);
    } else if (m_mouseMode == ModeZoomBox) {
        m_mouseMode = ModeNone;
        setCursor(Qt::CrossCursor);
        SendToParent(WM_BSCAN_VIEW_CHANGED, ZoomBoxCancelled, 0);
    } else if (m_view.markerShown && !maxEcho) {
        if (ascanPainter)
            ascanPainter->SetAScan(nullptr, 0);
        m_view.selectedShot = -1;
        if (measDisp)
            measDisp->Refresh(0);
        m_view.markerShown = 0;
        SendToParent(WM_BSCAN_VIEW_CHANGED, MarkerModeEnded, 0);
    }
    BlitWithOverlay(&local);
}

void CCTLT_BScan::OnLButtonDblClk(QPoint)
{
    // Enlarging is only for live views, and not while a marker or zoom box is in progress.
    if (m_live && m_mouseMode == ModeNone)
        ToggleEnlarged();
}

void CCTLT_BScan::SetEnlarged(BOOL on)
{
    m_enlarged = on ? 1 : 0;
}

void CCTLT_BScan::ToggleEnlarged()
{
    PauseFrames();
    // Set before the message, because the host may resize this widget while handling it, and
    // SetZoom then resumes frames and clears the flag.
    m_resumeAfterZoom = 1;
    SendToParent(WM_ASCAN_ENLARGE_TOGGLED, 0, 0);
    // The host has changed its layout (and set the enlarged state) by now;
    // frames resume whether or not that produced a resize.
    if (m_resumeAfterZoom) {
        m_resumeAfterZoom = 0;
        ResumeFrames();
    }
}

void CCTLT_BScan::PauseFrames()
{
    // Qt stacks override cursors. The flag makes sure that repeated pauses push only one, which
    // the single restore in ResumeFrames removes.
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    setEnabled(false);
    g_link.ignoreDataFrames = 1;
}

void CCTLT_BScan::ResumeFrames()
{
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
    setEnabled(true);
    // Cleared before the next frame is requested, so that the answer is not ignored. Without a
    // command socket nothing is requested.
    g_link.ignoreDataFrames = 0;
    if (g_link.commandSocket)
        CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
}

void CCTLT_BScan::ZoomToBox()
{
    float factor = ZoomToBoxFactor(m_corner1.x(), m_corner1.y(), m_corner2.x(), m_corner2.y(), m_W, m_H);
    // The parent gets the address of a local variable, valid only during this call, so it must not
    // keep the pointer. The factor is read again afterwards, so a value written there would take
    // effect.
    SendToParent(WM_BSCAN_VIEW_CHANGED, ZoomBoxDone, reinterpret_cast<LPARAM>(&factor));
    // The corners are pixels of the present image, so the centre must be worked out with the old
    // geometry and size, before SetZoom replaces them.
    const WorldPoint c =
        ZoomBoxCentre(m_corner1.x(), m_corner1.y(), m_corner2.x(), m_corner2.y(), m_builder.Geometry(), m_W, m_H);
    m_zoomCentreX = c.x;
    m_zoomCentreY = c.y;
    PauseFrames();
    SetZoom(factor, TRUE);
    ResumeFrames();
}

// Reaches only a parent that is a MessageWindow. With another parent, or none, nothing is sent and
// the result is 0, which a handler could also return.
LRESULT CCTLT_BScan::SendToParent(UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* parent = dynamic_cast<platform::MessageWindow*>(parentWidget());
    if (!parent)
        return 0;
    return platform::SendMessage(parent->GetSafeHwnd(), message, wParam, lParam);
}
