/*
 * Keeps the A-scan control's state and owns the memory it draws into. Setters store gates, curves,
 * samples and measured points; the ones that alter an overlay can rebuild the work buffer through
 * DrawOverlays, while new samples only ask for a redraw. RecreateBuffer cuts one allocation into
 * three planes that share m_w, m_h, m_stride and m_clip, and FreeBuffer drops the plane pointers
 * along with the memory. Changes reach the listener window through notify as a code. Create and
 * PreSubclassWindow both run resetState, so settings that it clears have to be made after them.
 */
#include "ascan/CAScanPainter.h"

#include "ascan/CZoomLabel.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "ui/DlgItem.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ascan {

namespace {

// The hold icons: a blue tile with two white bars (held) or a padlock
// outline (held, second state).
QPixmap makeFreezeIcon(bool second)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255), 2));
    p.setBrush(second ? QColor(200, 120, 0) : QColor(0, 80, 200));
    p.drawRoundedRect(QRectF(2, 2, 28, 28), 5, 5);
    p.setBrush(QColor(255, 255, 255));
    p.setPen(Qt::NoPen);
    if (!second) {
        p.drawRect(QRectF(10, 8, 4, 16));
        p.drawRect(QRectF(18, 8, 4, 16));
    } else {
        p.drawRect(QRectF(9, 15, 14, 10));
        p.setPen(QPen(QColor(255, 255, 255), 2.5));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree from three o'clock, so 0 to 180 * 16
        // strokes the upper half of the ellipse as the shackle.
        p.drawArc(QRectF(11, 7, 10, 14), 0, 180 * 16);
    }
    return pm;
}

// Clamps before the cast, because converting an out-of-range double to an integer is undefined:
// 40000.0 gives 32767.
std::int16_t toI16(double v)
{
    return static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0));
}

} // namespace

} // namespace ascan

// The entries follow the order of enum Colour, because drawing stores those indices in the
// buffers; a new colour needs an entry at the same position here.
const std::array<QRgb, CAScanPainter::ColourCount>& CAScanPainter::PaletteColors()
{
    static const std::array<QRgb, ColourCount> table = {
        qRgb(0, 0, 0),       qRgb(0, 255, 0),     qRgb(0, 255, 0),     qRgb(64, 64, 255),
        qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(64, 64, 255),   qRgb(255, 255, 255),
        qRgb(255, 0, 255),   qRgb(255, 255, 0),   qRgb(0, 192, 0),     qRgb(255, 255, 0),
    };
    return table;
}

CAScanPainter::CAScanPainter(QWidget* parent)
    : CCtlT_Base(parent)
{
    windowClassName = QStringLiteral("AScanPainter");
    setMouseTracking(true);
    m_icons[0] = ascan::makeFreezeIcon(false);
    m_icons[1] = ascan::makeFreezeIcon(true);
}

// Defined here, where CZoomLabel is a complete type, as the unique_ptr needs it to delete the
// label.
CAScanPainter::~CAScanPainter()
{
    releasePointer();
    m_zoom.reset();
}

// Only the width of rect picks the default frame: 200 gives 200 x 160, any other width 400 x 210.
// The choice follows resetState, which sets m_defaultFrame to 400 x 210 itself. The qualified
// PreSubclassWindow call bypasses this class's override and with it the fuller reset.
BOOL CAScanPainter::Create(const QRect& rect, QWidget* parent, UINT id)
{
    CCtlT_Base::Create(rect, parent, id);
    resetState(false);
    const bool small = rect.width() == 200;
    m_defaultFrame = small ? QRect(0, 0, 200, 160) : QRect(0, 0, 400, 210);
    resize(m_defaultFrame.size());
    // A hidden control gets no resize event before it is shown: take the
    // size now so that its buffers exist at once.
    CCtlT_Base::PreSubclassWindow();
    m_small = ClientWidth() == 200;
    DrawOverlays();
    return TRUE;
}

void CAScanPainter::PreSubclassWindow()
{
    resetState(true);
    CCtlT_Base::PreSubclassWindow();
    m_small = ClientWidth() == 200;
    DrawOverlays();
}

// Clears the on flags of the gates but leaves their positions and the stored curves as they are.
// With subclassing set, the interface-echo gate, display mode, cursor and spectrum band are reset
// too.
void CAScanPainter::resetState(bool subclassing)
{
    m_pointPosition = {-1.0f, -1.0f};
    m_pointAmplitude = {-1.0f, -1.0f};
    m_count = 0;
    m_spectrumCopy.clear();
    m_freeze = 0;
    m_tcg = 0;
    m_hoverGate = 0;
    m_hoverPart = 0;
    m_dragging = false;
    releasePointer();
    m_enlarged = false;
    m_gates[SlotGateA].on = 0;
    m_gates[SlotGateB].on = 0;
    m_gates[SlotBand].on = 0;
    if (subclassing)
        m_gates[SlotIE].on = 0;
    for (int k = 0; k < 4; ++k) {
        m_curveFlags[static_cast<std::size_t>(k)] = 0;
        m_curveGains[static_cast<std::size_t>(k)] = 0;
    }
    // Flag 0 (DAC curve) starts on but flag 6, the switch for all of drawCurves, starts off, so no
    // curve shows until flag 6 is set. Flags 4, 5 and 7 keep their values.
    m_curveFlags[0] = 1;
    m_curveFlags[6] = 0;
    // The label is created once and reused, since a reset can run repeatedly; as a child widget it
    // is deleted with the control.
    if (!m_iconWnd) {
        m_iconWnd = new QLabel(this);
        ui::SetDlgCtrlID(m_iconWnd, FreezeIconId);
        m_iconWnd->setGeometry(0, 0, 32, 32);
        // Lets pointer events over the icon reach the control beneath it.
        m_iconWnd->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    m_iconWnd->hide();
    m_defaultFrame = QRect(0, 0, 400, 210);
    if (subclassing) {
        m_mode = 0;
        cursorIndex = -1;
        m_bandStart = m_bandEnd = m_samplingRate = 0.0f;
        m_noDataText = NoDataText;
    }
}

QWidget* CAScanPainter::FreezeIconWindow() const
{
    return m_iconWnd;
}

void CAScanPainter::resizeEvent(QResizeEvent* e)
{
    CCtlT_Base::resizeEvent(e);
    onSize(e->size().width(), e->size().height());
}

void CAScanPainter::onSize(int cx, int cy)
{
    // m_keepFrame is good for one resize: the growth for the spectrum must not become the default
    // frame, or leaving that mode could not restore the old height.
    if (!m_keepFrame)
        m_defaultFrame = QRect(0, 0, cx, cy);
    m_keepFrame = false;
    m_small = cx == 200;
    DrawOverlays();
}

void CAScanPainter::OnDestroy()
{
    FreeBuffer();
    releasePointer();
    if (m_zoom)
        m_zoom->Destroy();
    CCtlT_Base::OnDestroy();
}

// Entries past the 12 known indices become black, so a 256-entry table is fully defined.
void CAScanPainter::SetPalette(QRgb* colors, int count)
{
    if (!colors || count <= 0)
        return;
    const auto& table = PaletteColors();
    for (int i = 0; i < count; ++i)
        colors[i] = i < ColourCount ? table[static_cast<std::size_t>(i)] : qRgb(0, 0, 0);
}

void CAScanPainter::FreeBuffer()
{
    CCtlT_Base::FreeBuffer();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    // These point into m_bytes and must go with it; the drawing methods test them for null before
    // they touch a pixel.
    m_background = m_work = m_display = nullptr;
}

void CAScanPainter::RecreateBuffer()
{
    FreeBuffer();
    CCtlT_Base::RecreateBuffer();
    m_w = ClientWidth();
    m_h = ClientHeight();
    m_stride = Stride();
    const std::size_t one = static_cast<std::size_t>(std::max(m_h, 0)) * static_cast<std::size_t>(m_stride);
    // Without an area the plane pointers stay null and the clip rectangle empty.
    if (one == 0) {
        m_clip = ascan::ClipRect{};
        return;
    }
    m_bytes.assign(one * 3, 0);
    m_background = m_bytes.data();
    m_work = m_background + one;
    m_display = m_work + one;
    ascan::Raster r = raster(m_background);
    r.clip = ascan::ClipRect{0, 0, m_w, m_h};
    ascan::DrawGraticule(r, ColourGraticule);
    // The graticule was drawn with the full height, but all later drawing stops one row earlier:
    // at height 210 rows 0 to 208 can change and row 209 keeps its graticule pixels.
    m_clip = ascan::ClipRect{0, 0, m_w, m_h - 1};
    std::memcpy(m_work, m_background, one);
    std::memcpy(m_display, m_background, one);
}

ascan::Raster CAScanPainter::raster(std::uint8_t* bits) const
{
    ascan::Raster r;
    r.bits = bits;
    r.width = m_w;
    r.height = m_h;
    r.stride = m_stride;
    r.clip = m_clip;
    return r;
}

// The zero line of the RF display: height 210 gives 200 / 2 - 1 = 99, while rectified modes
// measure from row 199.
int CAScanPainter::rfZeroRow() const
{
    return (m_h - 10) / 2 - 1;
}

int CAScanPainter::amplitudeRow() const
{
    return m_mode >= 3 ? rfZeroRow() : m_h - ScaleRows;
}

void CAScanPainter::notify(int code)
{
    if (!listenerWnd)
        return;
    // A listener whose window has gone is forgotten, so later calls return at the first test.
    if (!platform::IsWindow(listenerWnd)) {
        listenerWnd = 0;
        return;
    }
    platform::SendMessage(listenerWnd, WM_ASCAN_NOTIFY, static_cast<WPARAM>(code), reinterpret_cast<LPARAM>(this));
}

void CAScanPainter::NotifyListener(int code)
{
    notify(code);
}

// Passing the own buffer makes SetAScan skip its copy and only redraw.
void CAScanPainter::resetSamples()
{
    SetAScan(m_samples.data(), m_count);
}

void CAScanPainter::ShowOwnTrace()
{
    resetSamples();
}

bool CAScanPainter::HasDisplayWindow() const
{
    return platform::IsWindow(GetSafeHwnd());
}

void CAScanPainter::InvalidateDisplay()
{
    update();
}

void CAScanPainter::SetAScan(const std::int16_t* samples, int count)
{
    if (!samples || count <= 0) {
        m_count = 0;
        ThrottledRedraw(nullptr);
        return;
    }
    // The buffer holds MaxSamples; a longer A-scan is cut there.
    count = std::min(count, MaxSamples);
    // In spectrum mode the raw samples go to m_spectrumCopy, because m_samples holds the spectrum
    // that is drawn.
    if (m_mode == 4) {
        if (count != m_count) {
            m_count = count;
            m_spectrumCopy.assign(static_cast<std::size_t>(count), 0);
            m_samples.fill(0);
        }
        // Re-setting the own buffer (it holds the spectrum by now) only redraws.
        if (samples != m_samples.data() && samples != m_spectrumCopy.data())
            std::copy(samples, samples + count, m_spectrumCopy.begin());
    } else {
        m_count = count;
        // The fill removes the tail of a longer previous A-scan. It must not run when the source
        // is m_samples itself, as it would wipe the data.
        if (samples != m_samples.data()) {
            m_samples.fill(0);
            std::copy(samples, samples + count, m_samples.begin());
        }
    }
    ThrottledRedraw(nullptr);
}

void CAScanPainter::SetDisplayMode(int mode)
{
    m_mode = mode;
    cancelDrag();
    if (!HasDisplayWindow()) {
        ShowMessage(nullptr, QStringLiteral("Failed to create AScan"), QStringLiteral("Error"),
                    MB_OK | MB_ICONERROR | MB_TOPMOST | MB_SYSTEMMODAL);
        DrawOverlays();
        return;
    }
    if (parentWidget()) {
        // The height is always derived from the default frame, so a frame of 210 rows becomes 246
        // for the spectrum and 210 again afterwards.
        int height = m_defaultFrame.height();
        if (mode == 4) {
            height += SpectrumExtraHeight;
            m_keepFrame = true;
        }
        resize(width(), height);
    }
    DrawOverlays();
}

void CAScanPainter::SetGate(int gate, int on, float start, float width, std::int16_t threshold)
{
    if (gate != 0 && gate != 1)
        return;
    storeGate(static_cast<std::size_t>(gate), on, start, width, threshold);
}

void CAScanPainter::SetIEGate(int on, float start, float width, std::int16_t threshold)
{
    storeGate(SlotIE, on, start, width, threshold);
}

// Redraws before notifying, so a listener that reads the control in response finds the overlays
// already updated.
void CAScanPainter::storeGate(std::size_t slot, int on, float start, float width, std::int16_t threshold)
{
    GateRecord& g = m_gates[slot];
    g.on = on;
    g.start = start;
    g.width = width;
    g.threshold = threshold;
    DrawOverlays();
    notify(NotifyGates);
}

// Scales the DAC curve by a gain in dB: 6 dB is a factor of about 1.995, so a point of 200 becomes
// 399. k must be 1 to 3, as it is stored at k - 1.
void CAScanPainter::recomputeReference(int k)
{
    const float factor = std::pow(10.0f, static_cast<float>(m_curveGains[static_cast<std::size_t>(k)]) / 20.0f);
    auto& ref = m_refCurves[static_cast<std::size_t>(k - 1)];
    for (int i = 0; i < CurvePoints; ++i)
        ref[static_cast<std::size_t>(i)] = ascan::toI16(static_cast<double>(m_dac[static_cast<std::size_t>(i)] * factor));
}

// A null curve keeps the stored points but still recomputes, redraws and notifies. Curves with
// gain 0 are skipped, as drawCurves does not draw them.
void CAScanPainter::SetDacCurve(const std::int16_t* curve)
{
    if (curve)
        std::copy(curve, curve + CurvePoints, m_dac.begin());
    for (int k = 1; k <= 3; ++k)
        if (m_curveGains[static_cast<std::size_t>(k)] != 0)
            recomputeReference(k);
    DrawOverlays();
    notify(NotifyCurves);
}

void CAScanPainter::SetCurveGain(int k, int gainDb, bool redraw)
{
    if (k < 1 || k > 3)
        return;
    const auto slot = static_cast<std::size_t>(k);
    m_curveGains[slot] = static_cast<std::int16_t>(gainDb);
    // Gain 0 also switches the curve off; a later non-zero gain does not switch it on again, which
    // takes SetCurveFlag.
    if (gainDb == 0)
        m_curveFlags[slot] = 0;
    if (ownerSetup && ownerSetup->GetSubmode() != 3) {
        if (const CParamCollection* pulrec = ownerSetup->GetPulrec(); pulrec && pulrec->GetIntValue(CPulrec::DACMode) == 3)
            m_curveGains[slot] = 0;
    }
    m_tcg = 0;
    if (m_curveGains[slot] != 0)
        recomputeReference(k);
    if (redraw) {
        DrawOverlays();
        // A held trace gets no new samples here, so its own are set again to repaint it over the
        // new overlays.
        if (m_freeze == 1)
            resetSamples();
        notify(NotifyCurves);
    }
}

void CAScanPainter::SetRelativeGateCurve(int gate, const std::int16_t* points)
{
    if (gate < 0 || gate > 1)
        return;
    if (points)
        std::copy(points, points + CurvePoints, m_relative[static_cast<std::size_t>(gate)].begin());
    DrawOverlays();
    notify(NotifyCurves);
}

void CAScanPainter::SetTcgActive(int on)
{
    m_tcg = on;
    DrawOverlays();
    notify(NotifyCurves);
}

void CAScanPainter::ShowDacCurves(int on)
{
    m_curveFlags[6] = on;
    DrawOverlays();
    if (m_freeze == 1)
        resetSamples();
}

void CAScanPainter::SetCurveFlag(int index, int value, bool redraw)
{
    if (index < 0 || index > 7)
        return;
    m_curveFlags[static_cast<std::size_t>(index)] = value;
    if (redraw) {
        DrawOverlays();
        if (m_freeze == 1)
            resetSamples();
    }
}

void CAScanPainter::SetFreezeIndicator(int state)
{
    m_freeze = state;
    if (!m_iconWnd)
        return;
    // States 1 and 2 select m_icons[0] and m_icons[1]; any other value hides the icon.
    if (state == 1 || state == 2) {
        m_iconWnd->setPixmap(m_icons[state - 1]);
        m_iconWnd->show();
        m_iconWnd->raise();
    } else {
        m_iconWnd->hide();
    }
}

// Position and amplitude are fractions, and the default of -1 keeps the marker hidden. Nothing is
// redrawn here; drawTrace picks the values up at the next paint.
void CAScanPainter::SetMeasurePoint(int gate, float position, float amplitude)
{
    if (gate != 0 && gate != 1)
        return;
    m_pointPosition[static_cast<std::size_t>(gate)] = position;
    m_pointAmplitude[static_cast<std::size_t>(gate)] = amplitude;
    notify(NotifyMeasurePoints);
}

void CAScanPainter::SetLabelTitle(const QString& text)
{
    m_labelTitle = text;
    if (m_zoom && m_zoom->Exists())
        m_zoom->SetText(text);
}

void CAScanPainter::SetLabelText(const QString& text)
{
    m_labelText = text;
    if (m_zoom && m_zoom->Exists()) {
        m_zoom->text = text;
        m_zoom->DrawValues();
    }
}

void CAScanPainter::SetSpectrumBand(float start, float end, float rate)
{
    m_bandStart = start;
    m_bandEnd = end;
    m_samplingRate = rate;
}

bool CAScanPainter::consultsSetupPulser() const
{
    return ownerSetup && ownerSetup->GetPulrec();
}

// Starts at -1, so a curve of zeros gives 0 and one with only negative points gives -1.
int CAScanPainter::largestDacPoint() const
{
    int e = -1;
    for (std::int16_t s : m_dac)
        e = std::max<int>(e, s);
    return e;
}

// Gives 0 when there is no setup or its collection is not a CPulrec.
int CAScanPainter::dacMaxAmplitude() const
{
    const auto* pulrec = ownerSetup ? dynamic_cast<const CPulrec*>(ownerSetup->GetPulrec()) : nullptr;
    return pulrec ? pulrec->GetDacMaxAmplitude() : 0;
}
