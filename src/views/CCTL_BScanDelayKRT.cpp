/*
 * Shows the shots of a setup as a scrolled B-scan picture and keeps the A-scan and readings of the
 * selected shot in step with it. ComputeGeometry() prepares the builder's tables and the
 * background; SetData() fills the builder's shot buffers, and Render() turns them into the
 * picture, which BlitWithOverlay() copies to the visible part under the cursor overlay.
 * UpdateShotReadout() works from the same buffers and returns early while m_holdsFrame is false.
 * Loading a file or view block replaces buffers and view state, then applyLoadedView() brings
 * count, selection, palette and zoom into line.
 */
#include "views/CCTL_BScanDelayKRT.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewMath.h"
#include "bscan/KrtMaxEcho.h"
#include "bscan/KrtScale.h"
#include "bscan/KrtShotAngle.h"
#include "common/Units.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "platform/Messages.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "views/CCTL_Ruler.h"

#include <QCursor>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace bscan;

namespace {

constexpr QColor LabelBlue(0, 0, 255);
// Highest DBMM value at which UpdateShotReadout() still uses a ray's own A-scan as the curve:
// 0.0009 passes, 0.001 does not.
constexpr float DacCurveDbmmLimit = 0.0009f;

// A null collection or a missing parameter reads as 0, so callers may pass an unchecked pointer.
float paramValue(const CParamCollection* c, int index)
{
    const CPulrecParam* p = c ? c->GetParam(index) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

} // namespace

CCTL_BScanDelayKRT::CCTL_BScanDelayKRT(QWidget* parent)
    : CCTLT_BScan(parent)
{
}

void CCTL_BScanDelayKRT::FreeGeometryTables()
{
    m_builder.FreeGeometryTables();
}

void CCTL_BScanDelayKRT::ComputeGeometry()
{
    if (!m_setup)
        return;
    // The new tables are computed for the current setup, shot count and picture size, so the old
    // ones are released first.
    FreeGeometryTables();
    m_builder.ComputeGeometry(*m_setup, m_shotCount, m_W, m_H);
    // The rulers read the picture's own scale (no scale without tables).
    if (m_rulerHor) {
        m_rulerHor->SetRange(m_builder.Scale().lateral, 1);
        m_rulerVer->SetRange(m_builder.Scale().depth, 0);
    }
    // Must follow the builder's ComputeGeometry(), because the surface row, the transformer and
    // the scale are read from it.
    drawBackground();
}

void CCTL_BScanDelayKRT::drawBackground()
{
    // The destructor notes the rows on every way out, early returns included. It is declared
    // before the painter on m_background, so that painter is destroyed, and its drawing finished,
    // before the rows are noted.
    struct NoteRows
    {
        CCTL_BScanDelayKRT* self;
        ~NoteRows() { self->NoteMaskAndBackgroundRows(); }
    } noteRows{this};
    if (m_background.isNull())
        return;
    // Both images are cleared before the geometry is checked, so invalid geometry leaves them
    // plain white instead of showing old lines.
    m_background.fill(Qt::white);
    m_mask.fill(Qt::white);
    const KrtGeometry& g = m_builder.Geometry();
    if (!g.valid)
        return;
    const CViewTransformer& t = m_builder.Transformer();
    const KrtViewSettings v = ViewSettingsOf(*m_setup, m_W, m_H);
    // Depth is passed negated, so the transformer's physical y falls as depth grows.
    const int bottomRow = t.PhysToPixelY(static_cast<float>(-v.depth));
    {
        QPainter mask(&m_mask);
        // Black marks the rows between surface and bottom, white the rest. A QRect made from two
        // points includes both corners, hence the - 1: surface row 20 and bottom row 220 blacken
        // rows 20 to 219.
        mask.fillRect(QRect(QPoint(0, g.surfaceRow), QPoint(m_W - 1, bottomRow - 1)), Qt::black);
    }
    QPainter p(&m_background);
    p.setPen(QColor(0, 0, 0));
    p.drawLine(0, g.surfaceRow, m_W - 1, g.surfaceRow);
    p.drawLine(0, bottomRow, m_W - 1, bottomRow);

    const bool inch = m_setup->IsInch();
    const bool fliped = m_setup->flipped != 0;
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(m_setup->GetFocalLaw());
    const CParamCollection* measure = m_setup->GetMeasure();
    const float aStart = paramValue(measure, CBaseMeasure::IndexAStart);
    const float aWidth = paramValue(measure, CBaseMeasure::IndexAWidth);
    p.setFont(m_font8);
    p.setPen(LabelBlue);
    const QFontMetrics fm8(m_font8);
    // label.x is the left edge of a left-aligned text and otherwise its right edge: x = 300 with a
    // text 40 pixels wide starts at 260.
    auto drawLabel = [&](const DepthLabel& label) {
        const int w = fm8.horizontalAdvance(label.text);
        p.drawText(label.alignLeft ? label.x : label.x - w, label.baseline, label.text);
    };
    // With a region of interest the bottom is gate A's end, so start 10 and width 25 give 35, and
    // the surface row is labelled 10. Otherwise it is the law's thickness, or 0 without a law.
    const double bottomValue = v.regionOfInterest ? aStart + aWidth : (law ? law->GetThickness() : 0.0f);
    drawLabel(MakeDepthLabel(bottomValue, inch, bottomRow, m_W, fliped));
    if (v.regionOfInterest)
        drawLabel(MakeDepthLabel(aStart, inch, g.surfaceRow, m_W, fliped));

    ScaleSettings s;
    s.worldWidth = g.worldWidth;
    s.zoom = m_view.zoom;
    s.visibleWidth = m_visibleWidth;
    s.W = m_W;
    s.surfaceRow = g.surfaceRow;
    s.inch = inch;
    s.storedScan = m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan;
    p.setFont(m_font11);
    const QFontMetrics fm11(m_font11);
    for (const ScaleTick& tick : ComputeScaleTicks(s, m_builder.Scale())) {
        p.fillRect(tick.column, tick.tickRow, 1, 4, LabelBlue);
        if (tick.drawLabel) {
            const int w = fm11.horizontalAdvance(tick.label);
            // labelX is the middle of the text and labelY its top; drawText() wants the baseline,
            // so the ascent is added.
            p.drawText(tick.labelX - w / 2, tick.labelY + fm11.ascent(), tick.label);
        }
    }
}

// With keepBuffers set, the frame is ignored and the shots already held are shown again.
void CCTL_BScanDelayKRT::SetData(const INCOMING_DATA* frame, BOOL keepBuffers)
{
    if (!m_setup)
        return;
    if (!keepBuffers) {
        if (const CShotsManager* table = m_setup->GetShots())
            if (m_builder.SetData(frame, *table) != KrtShotBuffers::SplitResult::Refused)
                m_holdsFrame = frame != nullptr;
    }
    // The A-scan and its readings are those of the frame just taken; a
    // static image updates them in Render.
    if (!m_view.staticImage)
        UpdateShotReadout();
    Render();
}

void CCTL_BScanDelayKRT::Render()
{
    if (!m_setup)
        return;
    if (m_view.staticImage)
        UpdateShotReadout();
    // The setup gives the base settings; the palette and view values below are laid over them for
    // this one render.
    KrtRenderSettings r = RenderSettingsOf(*m_setup);
    r.dacNormalized = m_palette.DacNormalized();
    r.paintFill = paintFlag != 0;
    r.legFilter = m_view.legFilter;
    r.thresholdEnd = m_palette.ThresholdEnd();
    r.scrollX = m_view.scrollX;
    r.scrollY = m_view.scrollY;
    r.visibleWidth = m_visibleWidth;
    r.visibleHeight = m_visibleHeight;
    // Without tables the builder is skipped, but the steps below still run on the image as it
    // stands.
    if (m_builder.HasTables())
        m_builder.Render(RayLookupOf(*m_setup), r);
    if (maxEcho)
        selectMaxEchoShot();
    ComposeVisible();
    // The cursor is moved from widget to picture coordinates: with margins of 40 and 10, widget
    // point (100, 50) becomes (60, 40). Left of or above the picture the result is negative.
    const QPoint local = mapFromGlobal(QCursor::pos()) - QPoint(LeftMargin, TopMargin);
    BlitWithOverlay(&local);
}

// Lets the strongest echo choose the selected shot. On a live image the new selection reaches the
// A-scan with the next SetData(), which updates the read-out before it renders.
void CCTL_BScanDelayKRT::selectMaxEchoShot()
{
    m_view.markerShown = 1;
    const int best = SelectMaxEchoShot(*m_setup, m_builder.Shots(), m_shotCount);
    // The range is checked before the narrowing to 16 bits. Of 64 shots, 63 is kept, while 64 or a
    // negative result becomes -1, no selection.
    m_view.selectedShot = static_cast<std::int16_t>(best >= 0 && best < m_shotCount ? best : -1);
    if (m_view.selectedShot < 0) {
        if (measDisp)
            measDisp->Refresh(0);
        if (ascanPainter)
            ascanPainter->SetAScan(nullptr, 0);
    } else if (m_view.staticImage) {
        // The read-out at the start of Render() used the previous selection, so a static image
        // needs it again.
        UpdateShotReadout();
    }
}

// Copies the visible rows afresh from m_image on each call, which removes the overlay drawn
// before; only then is the cursor drawn on top.
void CCTL_BScanDelayKRT::BlitWithOverlay(const QPoint* point)
{
    if (m_image.isNull() || m_visible.isNull())
        return;
    // Both clamps keep the copy inside a row of m_image: with m_W = 800, scrollX = 700 and a
    // visible width of 300, x0 is 700 and w is 100.
    const int x0 = std::clamp(m_view.scrollX, 0, m_W);
    const int w = std::clamp(m_visibleWidth, 0, m_W - x0);
    for (int y = 0; y < m_visibleHeight; ++y) {
        const int src = y + m_view.scrollY;
        if (src < 0 || src >= m_H)
            break;
        // Relies on 32-bit pixels in both images and on m_visible being at least w pixels wide and
        // m_visibleHeight rows high.
        std::memcpy(m_visible.scanLine(y), m_image.constScanLine(src) + x0 * sizeof(QRgb),
                    static_cast<std::size_t>(w) * sizeof(QRgb));
    }
    // The four line records are never active in this image.
    DrawCursor(point);
    update();
}

// Makes the selected shot the setup's current one and returns its angle. A result of 0 may mean a
// straight shot or no valid selection.
float CCTL_BScanDelayKRT::ApplySelectedShot()
{
    const int shot = m_view.selectedShot;
    if (!m_setup || shot < 0 || shot >= m_shotCount)
        return 0.0f;
    // The shot's own angle: on a sector each shot leans its own way.
    const float angle = bscan::ShotAngle(*m_setup, shot);
    const CRaysManager* rays = m_setup->GetRays();
    const float length = rays && shot < rays->GetRayCount() ? rays->GetRayLength(shot) : 0.0f;
    CParamCollection* measure = m_setup->GetMeasure();
    // On a stored scan a leaning shot gets a gate A that ends at its own ray length: length 60 and
    // start 10 set the width to 50. Angles within 0.001 of zero leave the width alone.
    if (m_setup->GetSubmode() == CInstrumentSetup::SubmodeStoredScan && std::fabs(angle) > 0.001f && measure)
        measure->SetParamValue(CBaseMeasure::IndexAWidth, length - paramValue(measure, CBaseMeasure::IndexAStart));
    m_setup->SelectShot(shot);
    // An active region of interest keeps its own range; otherwise the range follows the ray
    // length.
    if (!m_setup->roiActive) {
        if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec()))
            pulrec->SetRange(length, 1);
    }
    ApplyShotStartElements(*m_setup, shot, false);
    return angle;
}

void CCTL_BScanDelayKRT::UpdateShotReadout()
{
    if (m_enlarged || !m_setup)
        return;
    const int shot = m_view.selectedShot;
    // On a live image that holds a frame but has no valid selection, only the readings are
    // refreshed and the A-scan painter keeps its content.
    if (shot < 0 || shot >= m_shotCount || !m_holdsFrame) {
        if (measDisp && isVisible())
            measDisp->Refresh(0);
        // Without a frame there is no A-scan to show, live or stored.
        if ((m_view.staticImage || !m_holdsFrame) && ascanPainter) {
            ascanPainter->SetAScan(nullptr, 0);
            ascanPainter->SetIEGate(0, 0.0f, 0.0f, 0);
        }
        return;
    }
    auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec());
    auto* law = dynamic_cast<CBaseFocalLaw*>(m_setup->GetFocalLaw());
    auto* measure = dynamic_cast<CBaseMeasure*>(m_setup->GetMeasure());
    // Null unless alignment is on, its records exist and the window is positive; the window is a
    // divisor below.
    const AlignedShotRecord* aligned =
        pulrec && pulrec->shotAlignment && pulrec->alignedShots && pulrec->alignmentWindow > 0 ? pulrec->alignedShots.get()
                                                                                              : nullptr;
    // The records may cover fewer shots than the picture; shots beyond them are shown unaligned.
    const bool alignedShot = aligned && shot < static_cast<int>(aligned->startIndices.size());
    const float ieWidth = paramValue(measure, CBaseMeasure::IndexIEWidth);
    if (alignedShot && law && law->GetUSVelocity() > 0.0f) {
        const float start = aligned->startIndices[static_cast<std::size_t>(shot)];
        // The start's share of the window is scaled by the IE width and the velocity. Window delay
        // 5, start 50 of 200, width 20 and velocity 5000 give 5 + 0.25 * 20 * 2000 / 5000 = 7.
        const float delay = aligned->windowDelay + start / pulrec->alignmentWindow * ieWidth * 2000.0f / law->GetUSVelocity();
        pulrec->SetDisplayDelay(delay, 1);
        law->SetProbeDelay(delay, 1);
    }
    // May change gate A's width and the range, so it runs before the IE gate is scaled by
    // GetRange() and before the gates are evaluated.
    const float angle = ApplySelectedShot();

    CAScanPainter* painter = m_setup->ascanControl ? m_setup->ascanControl : ascanPainter;
    const CRaysManager* rays = m_setup->GetRays();
    const RayRecord* ray = rays ? rays->GetRay(shot) : nullptr;
    const bool dacCurve = pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 1 &&
                          paramValue(pulrec, CPulrec::DBMM) <= DacCurveDbmmLimit && ray && ray->HasAScan();
    if (dacCurve && ascanPainter)
        painter->SetDacCurve(ray->ascan.data());
    const auto samples = m_builder.Shots().Samples(shot);
    const CShotsManager* table = m_setup->GetShots();
    // The smaller of buffer size and shot length, so the painter and the gates are not told of
    // more samples than the buffer has. Without a shot table it is 0.
    const int count = std::min<int>(static_cast<int>(samples.size()), table ? table->GetShotLength(shot) : 0);
    if (ascanPainter) {
        if (alignedShot && pulrec->GetRange() > 0.0f) {
            const float start = aligned->startIndices[static_cast<std::size_t>(shot)];
            // The gate's width is the rest of the window as a fraction of the range: start 50 of
            // 200, IE width 20 and range 60 give 0.75 * 20 / 60 = 0.25.
            painter->SetIEGate(1, 0.0f, (1.0f - start / pulrec->alignmentWindow) * ieWidth / pulrec->GetRange(),
                               static_cast<std::int16_t>(measure ? measure->GetIntValue(CBaseMeasure::IndexIEThreshold) : 0));
        }
        painter->SetAScan(samples.data(), count);
    }
    if (measDisp && measure) {
        // FormatMeasValue() is given no samples, so the gates are evaluated first, on the same
        // samples the painter received.
        measure->EvaluateGates(static_cast<const std::int16_t*>(samples.data()), count);
        std::array<QString, 5> texts;
        float value = 0.0f;
        measure->FormatMeasValue(value, texts[0], CBaseMeasure::MeasTA, 0);
        measure->FormatMeasValue(value, texts[1], CBaseMeasure::MeasSA, 0);
        measure->FormatMeasValue(value, texts[2], CBaseMeasure::MeasDepthA, 0);
        measure->FormatMeasValue(value, texts[3], CBaseMeasure::MeasHA, 0);
        float amplitude = 0.0f;
        if (m_palette.DacNormalized()) {
            // The ray's curve goes into the normalized amplitude for stored scans only; in other
            // cases null is passed.
            const bool curve = m_setup->IsStoredScan() && pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 1 &&
                               paramValue(pulrec, CPulrec::DBMM) <= DacCurveDbmmLimit && ray && ray->HasAScan();
            measure->FormatMeasValue(amplitude, texts[4], CBaseMeasure::MeasVCA, 0, curve ? ray->ascan.data() : nullptr);
        } else {
            measure->FormatMeasValue(amplitude, texts[4], CBaseMeasure::MeasVA, 0);
        }
        // The read-out's last cell is the shot's angle; the amplitude has
        // its own cell.
        measDisp->DrawValues(texts, m_palette.DacNormalized() ? 1 : 0, angle);
    }
}

void CCTL_BScanDelayKRT::ReportCursorPosition(QPoint local)
{
    if (!m_setup)
        return;
    // Gate A's start is in the program's unit; the picture works in
    // millimetres until the unit is applied at the end.
    const float aStart = paramValue(m_setup->GetMeasure(), CBaseMeasure::IndexAStart) * m_setup->GetUnitFactor();
    const CursorReport r = bscan::ReportCursorPosition(local.x(), local.y(), m_view.scrollX, m_view.scrollY,
                                                       m_builder.Geometry(), m_W, m_H, m_setup->roiActive != 0, aStart,
                                                       m_setup->IsInch());
    // Kept in a member because the message carries only its address; the two floats are x, then
    // depth, and the next report overwrites them.
    m_reportedCursor = {r.x, r.depth};
    SendToParent(WM_BSCAN_VIEW_CHANGED, CursorPosition, reinterpret_cast<LPARAM>(m_reportedCursor.data()));
}

// ---------------------------------------------------------------- files

bool CCTL_BScanDelayKRT::SaveToFile(const QString& path, float gain, const CScanInfo* scanInfo, QString* error)
{
    if (!m_setup)
        return false;
    BScanFile file(*m_setup, m_builder.Shots(), m_view);
    return file.Save(path, gain, scanInfo, error);
}

std::int16_t CCTL_BScanDelayKRT::LoadFromFile(const QString& path, BScanFile::Notices* notices)
{
    if (!m_setup)
        return BScanFile::WrongFile;
    const FileBytes read = BScanFile::ReadFile(path, BScanFile::KindOf(*m_setup));
    // When reading fails, its code is returned and the buffers and view state stay untouched.
    return read.code == BScanFile::Loaded ? LoadRead(path, read.data, notices) : read.code;
}

std::int16_t CCTL_BScanDelayKRT::LoadRead(const QString& path, const QByteArray& data, BScanFile::Notices* notices)
{
    if (!m_setup)
        return BScanFile::WrongFile;
    BScanFile file(*m_setup, m_builder.Shots(), m_view);
    const std::int16_t code = file.LoadRead(path, data, notices);
    // Both codes mean the shots are in the buffers; the code is still returned, so the caller can
    // tell an aligned load from a plain one.
    if (code == BScanFile::Loaded || code == BScanFile::LoadedAligned) {
        m_holdsFrame = true;
        applyLoadedView();
    }
    return code;
}

bool CCTL_BScanDelayKRT::WriteViewState(platform::BinaryWriter& file)
{
    return m_setup && bscan::WriteViewState(file, *m_setup, m_shotCount, m_view);
}

bool CCTL_BScanDelayKRT::ReadViewState(platform::BinaryReader& file)
{
    if (!m_setup || !bscan::ReadViewState(file, *m_setup, m_builder.Shots(), m_view))
        return false;
    // The view block brings empty buffers; the frame under the cursor
    // comes with SetData.
    m_holdsFrame = false;
    applyLoadedView();
    return true;
}

void CCTL_BScanDelayKRT::applyLoadedView()
{
    // The buffers now hold the file's shots; the view state is already
    // checked (zoom, palette type, selection) by the reader.
    m_shotCount = static_cast<std::int16_t>(std::min(m_builder.Shots().Count(), 32767));
    if (m_view.selectedShot >= m_shotCount)
        m_view.selectedShot = -1;
    // Set before the palette is chosen, because the branch below asks m_palette, not the view,
    // whether the DAC colours apply.
    m_palette.SetDacNormalized(m_view.dacNormalized != 0, m_setup->GetPalette());
    if (const CColorRepresentation* c = m_setup->GetPalette()) {
        if (m_palette.DacNormalized())
            m_palette.SetPalette(m_view.paletteType, c->NumOfColorsDAC, c->OriginColorDAC, c->IntervalDAC, c);
        else
            m_palette.SetPalette(m_view.paletteType, c->NumOfColors, c->OriginColor, c->Interval, c);
    }
    m_palette.SetColorThreshold(m_view.thresholdIndex);
    const int scrollX = m_view.scrollX;
    const int scrollY = m_view.scrollY;
    m_view.scrollX = scrollX;
    m_view.scrollY = scrollY;
    // Comes last, so anything it redraws already uses the loaded count, selection and palette.
    SetZoom(m_view.zoom, FALSE);
}
