/*
 * Runs the C-scan view: it lays out the top view and the optional end view, has a recorder turn
 * the attached volume into pictures, and paints them in three layers. The background goes into the
 * composite, the composite with the overlay becomes the front layer, and paintEvent only copies
 * that one. Mouse events go to a tools object working on the control's own tool state, which calls
 * back through a small host class. AttachScan has to come first, because Redraw does nothing
 * before it. A change of scale runs through relayout, which stops drawing until the pictures have
 * their new size. The parent hears of markers and cursor through WM_CSCAN_NOTIFY.
 */
#include "views/CCTLT_CScan.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/RoundHalfAway.h"
#include "cscan/ScanEvaluation.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"
#include "palette/CColorRepresentation.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrec.h"
#include "ui/CScrollButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"
#include "platform/Messages.h"
#include "views/CCTL_EndView.h"
#include "views/CDLG_Polygon.h"
#include "common/ShowMessage.h"
#include "cscan/RegionStatistics.h"
#include "ui/CDLG_GrayDlg.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr int TextMillimetres = 17;
constexpr int TextInches = 22;
constexpr int TextStripTitle = 259;
constexpr int TextTopTitle = 261;
// GetBitmap(topOnly) keeps the ruler band below the top view.
constexpr int TopOnlyBand = 20;
constexpr int TextRegionTooSmall = 399;

const QVector<QRgb> ThicknessColours{qRgb(0, 0, 177), qRgb(234, 234, 234), qRgb(255, 255, 255)};

// Copies the fixed table into the container that the paint state and the region thumbnail take.
// Being a copy, it is not touched by a later palette change.
QVector<QRgb> toVector(const cscan::ColorTable256& t)
{
    return QVector<QRgb>(t.begin(), t.end());
}

} // namespace

// What the tools ask of the control.
class CScanToolHost final : public cscan::ToolHost
{
public:
    // Keeps a plain reference, so the host must not outlive the control; the control owns it
    // through m_toolHost.
    explicit CScanToolHost(CCTLT_CScan& view) : v(view) {}
    cscan::ToolGeometry Geometry() const override { return v.toolGeometry(); }
    void Notify(int code, LPARAM payload) override
    {
        // The handle is looked up for each message, since a widget can get another parent during
        // its life. Without a parent it is 0.
        const HWND parent = v.parentWidget() ? ui::HwndOf(v.parentWidget()) : 0;
        platform::SendMessage(parent, WM_CSCAN_NOTIFY, static_cast<WPARAM>(code), payload);
    }
    void Confine(const QRect& area, const QPoint& to) override { v.confine(area, to); }
    void Release() override { v.releasePointer(); }
    void DrawOverlay() override { v.DrawOverlay(); }
    void Redraw() override { v.Redraw(0); }
    void ReprojectImages() override
    {
        if (!v.m_recorder)
            return;
        // The recorder projects with its own copy of the slice cursor. It has to be brought up to
        // date before ReprojectImages, or the pictures would show the previous slice.
        if (v.slice)
            v.m_recorder->Cursor() = *v.slice;
        v.m_recorder->ReprojectImages();
        v.Redraw(0);
    }
    void NotifyCursorFrame() override { v.NotifyCursorFrame(); }
    void FinishPolygon() override { v.FinishPolygon(); }

private:
    CCTLT_CScan& v;
};

CCTLT_CScan::CCTLT_CScan(QWidget* parent)
    : QWidget(parent)
{
    // The host is made first because the tools take it by reference. They also get the control's
    // own ToolState base and not a copy, so nothing has to be carried back after a tool has
    // changed it.
    m_toolHost = std::make_unique<CScanToolHost>(*this);
    m_tools = std::make_unique<cscan::CScanViewTools>(static_cast<cscan::ToolState&>(*this), *m_toolHost);
    // Without tracking Qt sends moves only while a button is held, but the tools follow the
    // pointer with no button down as well.
    setMouseTracking(true);
    // Qt no longer clears the widget before painting, so paintEvent has to cover the entire area:
    // with the front layer, which has the widget's size, or with black while there is none.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setCursor(Qt::CrossCursor);
    SetPalette(palette::KindRainbow, 255, 1, 1);
    for (int i = 0; i < 6; ++i) {
        auto* b = new CScrollButton();
        // 4660/4661 send line code 0, 4662/4663 code 1; 4664 up (0), 4665 down (1).
        const bool vertical = i >= 4;
        // Indices 0 and 1 scroll back, 2 and 3 forward, 4 up and 5 down. Redraw and
        // ShowScrollButtons rely on this order: they treat 4 and 5 as the vertical pair, which is
        // shown only in a proportional view.
        const bool forward = vertical ? i == 5 : i >= 2;
        b->Setup(this, forward, 0, 0, false, cscan::ScrollButtonFirstId + i, vertical);
        m_buttons[static_cast<std::size_t>(i)] = b;
    }
    OnMessage(WM_HSCROLL, [this](WPARAM w, LPARAM) { return OnHScroll(w); });
    OnMessage(WM_VSCROLL, [this](WPARAM w, LPARAM) { return OnVScroll(w); });
}

CCTLT_CScan::~CCTLT_CScan()
{
    releasePointer();
}

void CCTLT_CScan::OnDestroy()
{
    releasePointer();
    // With a null front layer Redraw, DrawOverlay and GetBitmap return at once and paintEvent
    // fills black, so calls that arrive after this draw nothing. The recorder object stays; only
    // its scan is freed.
    m_background = m_composite = m_front = QImage();
    if (m_recorder)
        m_recorder->FreeScan();
}

CScrollButton* CCTLT_CScan::ScrollButton(int id) const
{
    // The ids are consecutive. Counting from 4660, id 4665 gives index 5, the last button, while
    // 4666 gives 6 and so null.
    const int i = id - cscan::ScrollButtonFirstId;
    return i >= 0 && i < 6 ? m_buttons[static_cast<std::size_t>(i)] : nullptr;
}

bool CCTLT_CScan::hasThicknessStrip() const
{
    // Asked each time the pictures are sized, so another setup type takes effect with the next
    // allocateImages.
    return m_setup && (m_setup->GetType() == 6 || m_setup->GetType() == 60);
}

int CCTLT_CScan::lines() const
{
    // A scan counts its own lines; without one, those of the geometry.
    if (m_recorder && m_recorder->Lines() > 0)
        return m_recorder->Lines();
    return m_lines;
}

float CCTLT_CScan::lineWidth() const
{
    return m_setup ? cscan::LineWidthOf(*m_setup) : 0.0f;
}

// ---- binding and state ----

void CCTLT_CScan::AttachScan(CInstrumentSetup* setup, ScanVolume* volume)
{
    if (!setup || !volume)
        return;
    // Setup and volume are kept as plain pointers and are not owned here; both must stay alive as
    // long as the view uses them.
    m_setup = setup;
    m_volume = volume;
    // The recorder is bound to this one volume, so each attach makes a new recorder, which
    // replaces the earlier one.
    m_recorder = std::make_unique<cscan::ScanRecorder>(*volume);
    if (const CParamCollection* pulrec = setup->GetPulrec())
        if (const CPulrecParam* gain = pulrec->GetParam(CPulrec::Gain))
            m_recordedGain = gain->GetValue();
    // The depth window starts as the full depth of the volume: an origin of 5 and an extent of 20
    // give 5 to 25.
    m_depthWindow[0] = volume->originDepth;
    m_depthWindow[1] = volume->originDepth + volume->extentDepth;
    m_majorStep = cscan::MajorRulerStep(volume->stepX, setup->IsInch());
    // Each line takes one column per shot, and the division drops a remainder: 130 columns with 32
    // shots give 4 lines. A shot count of zero is kept out of the division. The value serves
    // lines() until the recorder counts lines itself.
    if (const CShotsManager* shots = setup->GetShots(); shots && shots->GetShotCount() > 0)
        m_lines = volume->columns / shots->GetShotCount();
    ResetScan();
    if (CCTL_EndView* e = EndView())
        e->Attach(setup, volume, &markers, this);
    // Set before the layout because layoutView computes the scroll steps only for an attached
    // view. Until here Redraw returns at once, so nothing is drawn from a half-bound state.
    m_attached = true;
    layoutView();
    applyImageLayout();
}

void CCTLT_CScan::ScanGeometryChanged(int lines)
{
    m_lines = std::max(lines, 0);
    if (m_volume && m_setup)
        m_majorStep = cscan::MajorRulerStep(m_volume->stepX, m_setup->IsInch());
    // The picture height of a proportional view depends on the line count, so it is laid out anew.
    // This also scrolls to the top and brings back the default number of viewed lines.
    if (m_proportional)
        SetFitToScreen(0);
}

bool CCTLT_CScan::StartScan(QString* error)
{
    if (!m_recorder || !m_setup || !m_volume) {
        if (error)
            *error = QStringLiteral("The view has no scan.");
        return false;
    }
    if (!m_recorder->StartScan(error))
        return false;
    // Gate and date are noted at the start of the scan. ViewState begins with these values, so a
    // file saved later carries the gate the scan was started with, even if the setup has changed
    // since.
    const cscan::GateA gate = cscan::GateAOf(*m_setup);
    viewState.gateAStart = gate.start;
    viewState.gateAWidth = gate.width;
    viewState.gateAThreshold = gate.threshold;
    viewState.scanDate = m_recorder->ScanDate();
    m_lines = m_recorder->Lines();
    m_majorStep = cscan::MajorRulerStep(m_volume->stepX, m_setup->IsInch());
    ScrollX = 0;
    ScrollY = 0;
    if (CCTL_EndView* e = EndView())
        e->ScrollY = 0;
    // The pictures take the new scan's size: its lines in a proportional
    // view, its rows across.
    layoutView();
    applyImageLayout();
    AllocateImages();
    return true;
}

void CCTLT_CScan::SetScanState(std::int16_t state)
{
    // Set before the switch because the calls below read it: the paint state passes it on, and
    // Redraw hides the vertical buttons in state 2.
    ScanState = state;
    switch (state) {
    case 0:
        if (m_recorder)
            m_recorder->FreeScan();
        ShowScrollButtons(1);
        Redraw(1);
        break;
    case 1:
    case 2:
        // Takes the end view and the volume's view start back to the top too, which matters
        // because the vertical buttons are hidden next.
        SetScrollY(0);
        ShowScrollButtons(0);
        break;
    case 3:
        // Only redraws on the kept background, so the Redraw(1) below is still needed to rebuild
        // the background for the new state.
        MoveCursorToLastCell();
        ShowScrollButtons(1);
        Redraw(1);
        break;
    default:
        break;
    }
}

void CCTLT_CScan::FinishLoadedScan()
{
    if (!m_recorder || !m_volume || !m_setup)
        return;
    // Assigned directly and not through SetScanState(3), which would move the cursor to the last
    // cell and lose the position read from the file.
    ScanState = 3;
    m_majorStep = cscan::MajorRulerStep(m_volume->stepX, m_setup->IsInch());
    // Each marker in turn tells the page its state: code 4 with the value of
    // an enabled one (as the selected marker), else code 5 with its axis.
    const HWND parent = parentWidget() ? ui::HwndOf(parentWidget()) : 0;
    for (int i = 0; i < static_cast<int>(markers.size()); ++i) {
        if (markers[static_cast<std::size_t>(i)].enabled) {
            // The marker is selected only for the length of its message, so that a receiver can
            // tell which one is meant; after the loop the selection is -1 again. The message
            // carries the address of the marker's value and not the value itself.
            selectedMarker = static_cast<std::int16_t>(i);
            platform::SendMessage(parent, WM_CSCAN_NOTIFY, 4,
                                  reinterpret_cast<LPARAM>(&markers[static_cast<std::size_t>(i)].value));
        } else {
            // Markers lie in pairs, one pair to an axis: indices 0 and 1 give axis 0, 2 and 3 give
            // axis 1.
            platform::SendMessage(parent, WM_CSCAN_NOTIFY, 5, i / 2);
        }
    }
    selectedMarker = -1;
    QString error;
    if (!m_recorder->AllocateVolume(&error))
        return;
    layoutView();
    applyImageLayout();
    // Images of the loaded geometry, rebuilt from the stored frames (state 3);
    // the cursor is the file's.
    allocateImages(false);
    if (CCTL_EndView* e = EndView())
        e->RebuildImage();
}

void CCTLT_CScan::SetDacMode(BOOL dac)
{
    // Only the mode is stored here. The choice between the two custom colour tables is made in
    // SetPalette, so the colours follow with its next call.
    m_dac = dac != 0;
    if (CCTL_EndView* e = EndView())
        e->dac = dac;
}

void CCTLT_CScan::CreateEndView()
{
    // Set before layoutView, which passes it to the layout to make room for the end view.
    m_endViewEnabled = true;
    if (!m_endView) {
        m_endView = new CCTL_EndView(this);
        ui::SetDlgCtrlID(m_endView, CCTL_EndView::ControlId);
        // An end view created after AttachScan has missed the attaching done there and gets it
        // here; one created earlier is attached by AttachScan.
        if (m_attached)
            m_endView->Attach(m_setup, m_volume, &markers, this);
        m_endView->SetPalette(static_cast<std::int16_t>(m_paletteKind), 255, 1, 1);
        m_endView->show();
    }
    // Runs on repeated calls too, when the end view already exists and only the layout has to be
    // done again.
    layoutView();
    applyImageLayout();
}

// ---- palette ----

void CCTLT_CScan::SetPalette(int kind, int colours, int origin, int interval)
{
    m_paletteKind = kind;
    const CColorRepresentation* rep = m_setup ? m_setup->GetPalette() : nullptr;
    // The setup's own colours count only if the custom table is switched on and the setup has a
    // palette; otherwise the table is built from the kind.
    if (UseCustomTable && rep)
        m_entries = m_dac ? rep->CustomColorsDAC : rep->CustomColors;
    else
        BuildColorTable(kind, colours, origin, interval, m_entries);
    m_palette = cscan::ViewPalette(m_entries);
    // Has to follow the assignment of m_palette, because the amplitude table is made from the
    // palette and the threshold.
    rebuildTables();
    if (CCTL_EndView* e = EndView()) {
        e->UseCustomTable = UseCustomTable;
        e->SetPalette(static_cast<std::int16_t>(kind), colours, origin, interval);
    }
    // Only a finished scan is redrawn at once; in the other states the new colours appear with the
    // next redraw.
    if (ScanState == 3)
        Redraw(0);
}

void CCTLT_CScan::SetColorThreshold(std::int16_t index)
{
    // ThresholdTable can correct the index through the last argument. Control and recorder keep
    // the corrected value, while the end view gets the index as asked. Nothing is redrawn here;
    // the caller has to do that or call RebuildImages.
    int stored = index;
    m_amplitudeTable = cscan::ThresholdTable(m_palette, index, &stored);
    ColorThreshold = static_cast<std::int16_t>(stored);
    if (m_recorder)
        m_recorder->SetColorThreshold(stored);
    if (CCTL_EndView* e = EndView())
        e->SetColorThreshold(index);
}

void CCTLT_CScan::rebuildTables()
{
    // The threshold survives a change of palette but may be corrected for it. The recorder is not
    // told here; RebuildImages hands it the value before it builds.
    int stored = ColorThreshold;
    m_amplitudeTable = cscan::ThresholdTable(m_palette, ColorThreshold, &stored);
    ColorThreshold = static_cast<std::int16_t>(stored);
}

// ---- layout ----

void CCTLT_CScan::layoutView()
{
    // Comes first because the end view's place, the button positions and the scroll steps are all
    // taken from this layout.
    m_layout = cscan::LayoutCScanView(width(), height(), m_endViewEnabled);
    if (CCTL_EndView* e = EndView())
        e->setGeometry(m_layout.endView);
    for (int i = 0; i < 6; ++i)
        if (m_buttons[static_cast<std::size_t>(i)])
            m_buttons[static_cast<std::size_t>(i)]->move(
                cscan::ScrollButtonRect(cscan::ScrollButtonFirstId + i, m_layout).topLeft());
    if (m_attached)
        UpdateScrollSteps();
}

void CCTLT_CScan::applyImageLayout()
{
    const int W = m_layout.W();
    m_imageHeight = cscan::TopImageHeight(m_layout.H(), m_proportional, lines(), ViewedLines);
    // A negative m_widthOverride means that no width is forced, as the tests for >= 0 elsewhere
    // show. The width has to be known before the scale and the scroll limit below, which both
    // depend on it.
    m_imageWidth = cscan::TopImageWidth(W, m_volume ? m_volume->rows : 0, m_widthOverride);
    m_mmAcross = cscan::MmAcrossView(W, m_volume ? m_volume->extentX : 0.0f, m_imageWidth);
    // A picture that has become narrower could leave the old offset beyond its right edge, so the
    // offset is limited before the buttons are set from it.
    ScrollX = cscan::ClampScrollX(ScrollX, m_imageWidth, W);
    UpdateScrollButtons();
}

void CCTLT_CScan::makeLayers()
{
    const QSize size(std::max(width(), 0), std::max(height(), 0));
    for (QImage* layer : {&m_background, &m_composite, &m_front}) {
        // An empty widget gets null layers, which the drawing methods test for. New layers are
        // filled because the pixels of a fresh QImage are undefined; the view stays white until
        // the first Redraw of an attached scan.
        if (size.isEmpty()) {
            *layer = QImage();
            continue;
        }
        *layer = QImage(size, QImage::Format_RGB32);
        layer->fill(Qt::white);
    }
}

void CCTLT_CScan::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    layoutView();
    applyImageLayout();
    // The layers must have the new size before Redraw paints into them. The recorder's pictures
    // keep their size here; AllocateImages gives them the new one.
    makeLayers();
    Redraw(1);
}

void CCTLT_CScan::UpdateImageLayout()
{
    applyImageLayout();
    Redraw(0);
}

void CCTLT_CScan::AllocateImages()
{
    allocateImages(true);
}

void CCTLT_CScan::allocateImages(bool keepCursorCell)
{
    // Ends what SuspendDrawing began. This is where drawing is allowed again, so each
    // SuspendDrawing needs an allocation after it.
    m_suspended = false;
    if (m_recorder) {
        // The cursor stays on its cell (and the B-scan on its frame) when
        // the scale changes.
        const cscan::ScanImages& img = m_recorder->Images();
        // Copies, because img refers to the recorder's live images: after SetImageSize the same
        // names hold the new cell ends, and the old ones would be lost for the comparison below.
        const std::vector<int> rowEnds = keepCursorCell ? img.rowEnds : std::vector<int>();
        const std::vector<int> columnEnds = keepCursorCell ? img.columnEnds : std::vector<int>();
        // A layout too small to draw gets pictures of size zero.
        const bool drawable = m_layout.IsDrawable();
        m_recorder->SetImageSize(drawable ? cscan::ImageStride(m_imageWidth) : 0, drawable ? m_imageHeight : 0,
                                 drawable ? m_layout.SH() : 0, hasThicknessStrip(), m_widthOverride >= 0);
        if (keepCursorCell) {
            // The volume's rows run across the view and its columns run down, so X goes with the
            // row ends and Y with the column ends. A cursor on cell 7 of the old scale moves to a
            // pixel of cell 7 in the new one.
            CursorX = cscan::SameCellPixel(CursorX, rowEnds, img.rowEnds);
            CursorY = cscan::SameCellPixel(CursorY, columnEnds, img.columnEnds);
        }
        if (ScanState == 3)
            m_recorder->RebuildImages();
    }
    if (CCTL_EndView* e = EndView())
        e->ResetImage();
    Redraw(1);
}

void CCTLT_CScan::relayout()
{
    layoutView();
    applyImageLayout();
    makeLayers();
    // Keeps drawing off until AllocateImages has sized the pictures, so that none of the old size
    // is painted into the new layout.
    SuspendDrawing();
    AllocateImages();
}

// ---- scale and scrolling ----

void CCTLT_CScan::resetScrollY()
{
    // The vertical position is held in three places: here and in the end view in pixels, and in
    // the volume as viewStartY. All three go back to zero together.
    ScrollY = 0;
    if (CCTL_EndView* e = EndView())
        e->ScrollY = 0;
    UpdateScrollButtons();
    if (m_volume)
        m_volume->viewStartY = 0.0f;
    Redraw(1);
}

void CCTLT_CScan::SetFitToScreen(BOOL fit)
{
    m_proportional = !fit;
    // A return to the proportional view starts with the default number of lines and not with the
    // number shown last.
    if (!fit)
        ViewedLines = m_defaultViewedLines;
    resetScrollY();
    relayout();
}

void CCTLT_CScan::SetViewedLines(std::int16_t n)
{
    // The default is stored even if the number cannot be used now. With 30 lines, a request for 40
    // leaves the view as it is, but SetFitToScreen(0) will use 40 later; a request for 1 stores 2.
    m_defaultViewedLines = std::max<std::int16_t>(n, 2);
    if (n <= 1 || n > lines() || !m_proportional)
        return;
    ViewedLines = n;
    SetScrollY(0);
    relayout();
}

void CCTLT_CScan::SetViewedLength(float length)
{
    // Written as a negation so that NaN is turned away together with zero and negative lengths.
    if (!(length > 0.0f))
        return;
    if (m_proportional)
        resetScrollY();
    ScrollX = 0;
    UpdateScrollButtons();
    if (m_volume)
        m_volume->viewStartX = 0.0f;
    Redraw(1);
    m_mmAcross = length;
    // The override is what makes the chosen length last: relayout computes m_mmAcross again from
    // the picture width that results from it.
    m_widthOverride = cscan::WidthOverrideFor(m_layout.W(), m_volume ? m_volume->extentX : 0.0f, length);
    // The ruler adapts its step to the new scale from the scan's own, so
    // that a length reads the same whichever length came before it.
    if (m_volume && m_setup)
        m_majorStep = cscan::MajorRulerStep(m_volume->stepX, m_setup->IsInch());
    relayout();
}

float CCTLT_CScan::GetViewedWidth() const
{
    return lineWidth() * ViewedLines;
}

void CCTLT_CScan::ScrollByWheel(std::int16_t delta)
{
    SetScrollY(cscan::WheelScroll(delta, ScrollY, m_imageHeight, m_layout.H(), m_steps.page));
}

void CCTLT_CScan::SetScrollY(int y)
{
    // A negative offset is ignored and not set to zero. The upper limit is left to the callers,
    // which work out their offset from the picture and view heights.
    if (y < 0)
        return;
    ScrollY = y;
    if (CCTL_EndView* e = EndView())
        e->ScrollY = y;
    UpdateScrollButtons();
    if (m_volume)
        m_volume->viewStartY = cscan::ViewStartFromScroll(ScrollY, m_volume->extentY, m_imageHeight);
    Redraw(1);
}

void CCTLT_CScan::SuspendDrawing()
{
    // The scroll reset redraws, so it has to come before the flag that blocks drawing.
    if (m_proportional)
        resetScrollY();
    m_suspended = true;
    if (CCTL_EndView* e = EndView())
        e->Suspended = 1;
}

void CCTLT_CScan::UpdateScrollSteps()
{
    const int shots = m_recorder ? m_recorder->Layout().shots : 0;
    m_steps = cscan::ComputeScrollSteps(m_layout.H(), ViewedLines, shots);
}

void CCTLT_CScan::UpdateScrollButtons()
{
    const auto on = cscan::ScrollButtonEnables(ScrollX, m_imageWidth, m_layout.W(), ScrollY, m_imageHeight,
                                               m_layout.H(), Flipped != 0);
    // Only buttons whose state really changes are touched.
    for (std::size_t i = 0; i < 6; ++i)
        if (m_buttons[i] && m_buttons[i]->isEnabled() != on[i])
            m_buttons[i]->setEnabled(on[i]);
}

void CCTLT_CScan::ShowScrollButtons(BOOL show)
{
    for (std::size_t i = 0; i < 6; ++i)
        if (m_buttons[i])
            m_buttons[i]->setVisible(show && (i < 4 || m_proportional));
}

LRESULT CCTLT_CScan::OnHScroll(WPARAM code)
{
    // No value means there is nothing to scroll, and the view is left as it is. Unlike ScrollY,
    // the horizontal offset is not passed to the end view.
    const auto next = cscan::HorizontalScroll(static_cast<int>(code), ScrollX, m_imageWidth, m_layout.W(), Flipped);
    if (!next)
        return 0;
    ScrollX = *next;
    UpdateScrollButtons();
    if (m_volume)
        m_volume->viewStartX = cscan::ViewStartFromScroll(ScrollX, m_volume->extentX, m_imageWidth);
    Redraw(1);
    return 0;
}

LRESULT CCTLT_CScan::OnVScroll(WPARAM code)
{
    if (const auto next = cscan::VerticalScroll(static_cast<int>(code), ScrollY, m_imageHeight, m_layout.H(), m_steps))
        SetScrollY(*next);
    return 0;
}

void CCTLT_CScan::SetFlipped(BOOL flipped)
{
    Flipped = flipped;
    // The flip takes part in deciding which buttons can still scroll, so they are set again
    // although the offset has not changed.
    UpdateScrollButtons();
    Redraw(0);
}

// ---- drawing ----

views::CScanPaintState CCTLT_CScan::paintState() const
{
    // Gathers what the painters need into one value, so that they do not reach into the control.
    // Without a volume its fields keep their defaults.
    views::CScanPaintState s;
    s.clientWidth = width();
    s.clientHeight = height();
    s.layout = m_layout;
    s.imageWidth = m_imageWidth;
    s.imageHeight = m_imageHeight;
    s.scrollX = ScrollX;
    s.scrollY = ScrollY;
    s.scanState = ScanState;
    s.flipped = Flipped != 0;
    s.showAmplitude = ShowAmplitude != 0;
    s.thicknessView = m_thicknessView;
    s.positionLine = PositionLine != 0;
    s.inch = m_setup && m_setup->IsInch();
    if (m_volume) {
        const ScanVolume& v = *m_volume;
        s.extentX = v.extentX;
        s.extentY = v.extentY;
        s.extentDepth = v.extentDepth;
        s.originDepth = v.originDepth;
        s.stepX = v.stepX;
        s.stepY = v.stepY;
        s.viewStartX = v.viewStartX;
        s.viewStartY = v.viewStartY;
        s.rows = v.rows;
        s.columns = v.columns;
    }
    s.lines = lines();
    s.lineWidth = lineWidth();
    if (m_recorder) {
        // Only a pointer to the recorder's pictures, so a paint state must not be kept beyond the
        // drawing call it was made for.
        s.images = &m_recorder->Images();
        s.currentX = m_recorder->CursorX();
        s.currentY = m_recorder->CursorY();
    }
    s.amplitudeTable = toVector(m_amplitudeTable);
    // Strip and amplitude share the table with the threshold applied; the distance picture uses
    // the palette without it.
    s.stripTable = s.amplitudeTable;
    s.distanceTable = toVector(m_palette);
    s.thicknessTable = ThicknessColours;
    s.ruler.L = m_layout.L;
    s.ruler.R = m_layout.R;
    s.ruler.scrollX = ScrollX;
    s.ruler.majorStep = m_majorStep;
    s.ruler.mmAcross = m_mmAcross;
    s.ruler.extentX = s.extentX;
    s.ruler.stepX = s.stepX;
    s.ruler.rows = s.rows;
    s.ruler.widthOverride = m_widthOverride >= 0;
    s.ruler.flipped = s.flipped;
    s.ruler.inch = s.inch;
    s.unitText = LangText(s.inch ? TextInches : TextMillimetres);
    s.topTitle = LangText(TextTopTitle);
    s.stripTitle = LangText(TextStripTitle);
    s.cursorX = CursorX;
    s.cursorY = CursorY;
    // In modes of zero and below the cursor shows even if it has not been placed; while another
    // mode is active only a placed one does.
    s.cursorShown = cursorPlaced || mouseMode <= 0;
    s.markers = markers;
    s.mouseMode = mouseMode;
    s.polygon = polygon;
    s.distance = distance;
    if (slice) {
        s.sliceMode = slice->mode;
        s.sliceX = slice->x;
        s.sliceY = slice->y;
        s.sliceDepth = slice->depth;
    }
    return s;
}

void CCTLT_CScan::Redraw(BOOL rebuildBackground, const float* depthCursor)
{
    if (!m_attached || m_suspended || m_front.isNull() || !m_layout.IsDrawable())
        return;
    views::CScanPaintState s = paintState();
    // The background is kept between redraws, so callers pass 1 if something in it may have
    // changed, such as size or scrolling, and 0 if only colours, cells or marks did.
    if (rebuildBackground) {
        views::PaintCScanBackground(m_background, s);
        for (std::size_t i = 4; i < 6; ++i)
            if (m_buttons[i])
                m_buttons[i]->setVisible(m_proportional && ScanState != 2);
    }
    // The painter returns the ruler step it really used. It is kept for the next drawing and
    // written into s below, because s was filled before with the earlier step and the overlay has
    // to match the ruler just drawn.
    m_majorStep = views::PaintCScanComposite(m_composite, m_background, s, depthCursor, &m_rulerCache);
    // The end view draws its own overlay with its pictures.
    if (CCTL_EndView* e = EndView())
        e->Redraw(rebuildBackground != 0, nullptr);
    s.ruler.majorStep = m_majorStep;
    drawOwnOverlay(s);
}

void CCTLT_CScan::ShowBScanCursor(const float* point)
{
    if (ScanState == 2)
        return;
    Redraw(0, point);
    // Redraw has just drawn the end view without the point, so it is drawn once more with it.
    if (CCTL_EndView* e = EndView())
        e->Redraw(false, point);
}

void CCTLT_CScan::DrawOverlay()
{
    if (m_front.isNull() || m_composite.isNull())
        return;
    // The short way for the tools: the composite is reused, and only the marks on top of it are
    // painted again.
    drawOwnOverlay(paintState());
    if (CCTL_EndView* e = EndView())
        e->DrawOverlay();
}

void CCTLT_CScan::drawOwnOverlay(const views::CScanPaintState& s)
{
    if (m_front.isNull() || m_composite.isNull())
        return;
    views::PaintCScanOverlay(m_front, m_composite, s);
    // Only queues a paint event, so several redraws in a row may reach the screen as one.
    update();
}

void CCTLT_CScan::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_front.isNull())
        p.fillRect(rect(), Qt::black);
    else
        p.drawImage(0, 0, m_front);
}

QImage CCTLT_CScan::GetBitmap(BOOL topOnly) const
{
    if (m_front.isNull())
        return {};
    // With the top view's bottom at 300, the top-only copy has 320 rows, or fewer if the layer
    // ends earlier: a front layer of 310 rows gives 310.
    const QImage part = topOnly ? m_front.copy(0, 0, m_front.width(), std::min(m_front.height(), m_layout.B + TopOnlyBand))
                                : m_front.copy();
    if (!topOnly) {
        // The end view is a child widget with layers of its own and so is missing from the front
        // layer; its picture is painted in at its place.
        if (CCTL_EndView* e = EndView(); e && !e->OverlayLayer().isNull()) {
            QImage whole = part;
            QPainter p(&whole);
            p.drawImage(e->geometry().topLeft(), e->OverlayLayer());
            p.end();
            return CopyBitmapForPrint(whole);
        }
    }
    return CopyBitmapForPrint(part);
}

// ---- the KRT scan ----

void CCTL_CScanDelayKRT::AddScanRow(int row, int column, const std::int16_t* frame)
{
    // Only records; nothing is redrawn here. Without a recorder the frame is dropped.
    if (m_recorder)
        m_recorder->AddScanRow(row, column, frame);
}

void CCTL_CScanDelayKRT::SetThicknessView(BOOL flag)
{
    m_thicknessView = flag != 0;
    if (CCTL_EndView* e = EndView()) {
        // The end view needs the flag before the Redraw below, which draws it too.
        e->ThicknessView = flag ? 1 : 0;
        e->Redraw(false, nullptr);
    }
    Redraw(0);
}

cscan::ScanViewState CCTLT_CScan::ViewState() const
{
    // Starts from what StartScan or a load has noted, then overwrites the parts that the control
    // holds live, such as cursor, markers and depth window.
    cscan::ScanViewState st = viewState;
    if (m_recorder) {
        // The recorder's date wins; one noted earlier is used only if the recorder has none.
        st.scanDate = m_recorder->ScanDate().isEmpty() ? st.scanDate : m_recorder->ScanDate();
        st.shots = static_cast<std::int16_t>(m_recorder->Layout().shots);
    }
    st.flipped = Flipped;
    st.recordedGain = m_recordedGain;
    st.cursorX = CursorX;
    st.cursorY = CursorY;
    st.cursorPlaced = cursorPlaced ? 1 : 0;
    for (std::size_t i = 0; i < markers.size(); ++i)
        st.markers[i] = {markers[i].enabled ? 1 : 0, markers[i].value};
    st.depthWindowStart = m_depthWindow[0];
    st.depthWindowEnd = m_depthWindow[1];
    if (slice)
        st.slice = *slice;
    st.proportional = m_proportional ? 1 : 0;
    st.colorThreshold = ColorThreshold;
    return st;
}

std::unique_ptr<cscan::ScanFileWriter> CCTL_CScanDelayKRT::SaveToFile(const QString& path, QString* error)
{
    if (!m_setup || !m_volume) {
        if (error)
            *error = QStringLiteral("No scan to save.");
        return nullptr;
    }
    return cscan::SaveToFile(path, *m_setup, *m_volume, ViewState(), error);
}

std::unique_ptr<cscan::ScanFileReader> CCTL_CScanDelayKRT::LoadFromFile(const QString& path, std::int16_t& error)
{
    if (!m_setup || !m_volume || !m_recorder) {
        // A view that is not attached reports the same code as a damaged file.
        error = cscan::ScanFileDamaged;
        return nullptr;
    }
    auto reader = cscan::LoadFromFile(path, *m_setup, ViewState(), error);
    if (!reader)
        return nullptr;
    // Moves the volume out of the reader, so the caller must not use the returned reader's volume
    // any more. The pictures are not built yet; FinishLoadedScan does that and sets state 3.
    AdoptLoadedScan(*reader);
    return reader;
}

void CCTLT_CScan::AdoptLoadedScan(cscan::ScanFileReader& reader)
{
    // The old scan is freed first, then the new volume is moved into the existing object. The
    // address stays the same, so the recorder and the end view, which AttachScan gave this volume,
    // go on working with it.
    if (!m_setup || !m_volume || !m_recorder)
        return;
    // Only a whole load reaches the view.
    m_recorder->FreeScan();
    *m_volume = std::move(reader.content.volume);
    // The state is a separate part of the content and still whole after the volume has been moved
    // out.
    const cscan::ScanViewState& st = reader.content.state;
    viewState = st;
    Flipped = st.flipped;
    CursorX = st.cursorX;
    CursorY = st.cursorY;
    cursorPlaced = st.cursorPlaced != 0;
    for (std::size_t i = 0; i < markers.size(); ++i)
        markers[i] = {st.markers[i].enabled != 0, st.markers[i].value};
    m_depthWindow[0] = st.depthWindowStart;
    m_depthWindow[1] = st.depthWindowEnd;
    m_recordedGain = st.recordedGain;
    // Written through the pointer, so whoever shares this slice cursor sees the loaded position
    // too.
    if (slice)
        *slice = st.slice;
    ColorThreshold = static_cast<std::int16_t>(st.colorThreshold);
    if (const CShotsManager* shots = m_setup->GetShots()) {
        QString why;
        m_recorder->SetShotLayout(cscan::ShotLayout::FromShots(*shots), &why);
    }
    m_recorder->SetDepthWindow(m_depthWindow[0], m_depthWindow[1]);
}

void CCTLT_CScan::SetDepthWindow(float start, float end)
{
    // Takes effect in the pictures only with the next rebuild; nothing is drawn here.
    m_depthWindow[0] = start;
    m_depthWindow[1] = end;
    if (m_recorder)
        m_recorder->SetDepthWindow(start, end);
}

bool CCTLT_CScan::SetDepthRange(float origin, float extent, QString* error)
{
    if (!m_recorder || !m_setup)
        return false;
    if (!m_recorder->SetDepthRange(origin, extent, m_setup->GetUnitFactor(), error))
        return false;
    // Reached only if the recorder has accepted the range, so a refused one leaves the window as
    // it was. The window then covers the full range: origin 10 and extent 40 give 10 to 50.
    m_depthWindow[0] = origin;
    m_depthWindow[1] = origin + extent;
    if (CCTL_EndView* e = EndView())
        e->RebuildImage();
    Redraw(1);
    return true;
}

void CCTLT_CScan::RebuildImages()
{
    if (!m_recorder)
        return;
    // The recorder has its own copies of window, threshold and slice. They are refreshed first
    // because the control's values can change without it, as the threshold does in rebuildTables.
    m_recorder->SetDepthWindow(m_depthWindow[0], m_depthWindow[1]);
    m_recorder->SetColorThreshold(ColorThreshold);
    if (slice)
        m_recorder->Cursor() = *slice;
    m_recorder->RebuildImages();
    // The geometry stays: the end view only takes the new cells, and the
    // background under the pictures is kept.
    if (CCTL_EndView* e = EndView())
        e->BuildCells();
    Redraw(0);
}

// ---- the tools ----

cscan::ToolGeometry CCTLT_CScan::toolGeometry() const
{
    // A copy of the present state: after scrolling or a new layout the tools have to ask for it
    // again.
    cscan::ToolGeometry g;
    g.layout = m_layout;
    g.imageWidth = m_imageWidth;
    g.imageHeight = m_imageHeight;
    g.scrollX = ScrollX;
    g.scrollY = ScrollY;
    g.flipped = Flipped != 0;
    g.mmAcross = m_mmAcross;
    g.scanState = ScanState;
    if (m_volume) {
        g.extentX = m_volume->extentX;
        g.extentY = m_volume->extentY;
        g.extentDepth = m_volume->extentDepth;
        g.originDepth = m_volume->originDepth;
        g.viewStartX = m_volume->viewStartX;
        g.viewStartY = m_volume->viewStartY;
    }
    return g;
}

void CCTLT_CScan::confine(const QRect& area, const QPoint& to)
{
    // Kept for toolPoint, which holds the points of the mouse handlers to this area.
    m_confine = area;
    m_lastWarp = to;
    // Qt can grab the mouse only for a visible widget, and a grab already held need not be taken
    // twice.
    if (isVisible() && QWidget::mouseGrabber() != this)
        grabMouse();
    // Moving the pointer is up to the window system: X11 lets a program do
    // it, Wayland and the offscreen platform do not; the clamping in the
    // handlers holds the tool to its area either way.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCursor::setPos(mapToGlobal(to));
}

void CCTLT_CScan::releasePointer()
{
    m_confine = QRect();
    // Releases only its own grab, so that of another widget is not disturbed.
    if (QWidget::mouseGrabber() == this)
        releaseMouse();
}

QPoint CCTLT_CScan::toolPoint(const QPoint& p) const
{
    return cscan::ClampToArea(p, m_confine);
}

void CCTLT_CScan::SetMouseMode(std::int16_t mode)
{
    // The tools keep their own slice pointer, so they are given the current one before the call,
    // as the move and release handlers do too.
    m_tools->SetSlice(slice);
    m_tools->SetMouseMode(mode);
}

void CCTLT_CScan::SetMarkerFromPoint(QPoint client)
{
    m_tools->SetMarkerFromPoint(client);
}

void CCTLT_CScan::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = toolPoint(e->position().toPoint());
    if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton) {
        // A tap on a touch screen comes without a move to its place first.
        if (p != m_lastMove) {
            // ButtonDown takes no position, so the tools act where the last move left them. The
            // missing move is therefore made up before the button is reported.
            m_lastMove = p;
            m_tools->SetSlice(slice);
            m_tools->MouseMove(p);
        }
        m_tools->ButtonDown();
    }
    QWidget::mousePressEvent(e);
}

void CCTLT_CScan::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint p = toolPoint(e->position().toPoint());
    m_tools->SetSlice(slice);
    if (e->button() == Qt::LeftButton)
        m_tools->LeftUp(p);
    else if (e->button() == Qt::RightButton)
        m_tools->RightUp(p);
    QWidget::mouseReleaseEvent(e);
}

void CCTLT_CScan::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The second press of a double click does not set the button-down flag.
    if (e->button() == Qt::LeftButton)
        m_tools->DoubleClick(toolPoint(e->position().toPoint()));
    // The base handler is left out on purpose of the rule above: Qt's default passes a double
    // click on to mousePressEvent, which would report a button press.
    e->accept();
}

void CCTLT_CScan::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint p = toolPoint(e->position().toPoint());
    m_lastMove = p;
    m_tools->SetSlice(slice);
    m_tools->MouseMove(p);
    QWidget::mouseMoveEvent(e);
}

CCTLT_CScan::CursorCell CCTLT_CScan::cursorCell() const
{
    CursorCell c;
    // Without a scan the cell is returned as constructed; GetCursorFrame takes a negative row or
    // column as no cell.
    if (!m_recorder || !m_volume || m_volume->rows < 1 || m_volume->columns < 1)
        return c;
    const cscan::ScanImages& img = m_recorder->Images();
    // The view's rule: a pixel belongs to the cell whose exclusive end lies beyond it.
    if (CursorX >= 0) {
        // With row ends 4, 8 and 12, pixel 3 lies in cell 0 and pixel 4 in cell 1. Pixel 12 is
        // past the last end and is given the last row.
        c.row = cscan::CellAtPixel(img.rowEnds, CursorX);
        if (c.row < 0)
            c.row = m_volume->rows - 1;
    }
    if (CursorY >= 0) {
        // Here a pixel past the end goes to column 0, unlike the rows. The result is then held to
        // the volume's columns, in case the picture has more cells.
        c.column = cscan::CellAtPixel(img.columnEnds, CursorY);
        if (c.column < 0)
            c.column = 0;
        c.column = std::min<int>(c.column, m_volume->columns - 1);
    }
    return c;
}

BOOL CCTLT_CScan::GetCursorFrame(std::int16_t* buffer, int* shot)
{
    // Set first, so that the early returns also report no shot.
    if (shot)
        *shot = -1;
    if (!buffer || !m_recorder || m_recorder->Layout().shots < 1)
        return FALSE;
    const CursorCell cell = cursorCell();
    if (cell.row < 0 || cell.column < 0)
        return FALSE;
    // The buffer must have room for Layout().total samples, the size passed along. A negative
    // result means that no frame is stored for the cell.
    const int under = m_recorder->ReadCursorFrame(cell.row, cell.column, buffer, m_recorder->Layout().total);
    if (shot)
        *shot = under;
    return under >= 0 ? TRUE : FALSE;
}

void CCTLT_CScan::NotifyCursorFrame()
{
    const HWND parent = parentWidget() ? ui::HwndOf(parentWidget()) : 0;
    const int total = m_recorder ? m_recorder->Layout().total : 0;
    // Lives only until this method returns, so a receiver has to copy the samples it wants to
    // keep.
    std::vector<std::int16_t> buffer(static_cast<std::size_t>(std::max(total, 0)));
    int shot = -1;
    const bool stored = total > 0 && GetCursorFrame(buffer.data(), &shot);
    // The ray under the cursor first, so that the page shows that ray's
    // A-scan when the samples follow.
    platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorFrameFollows, stored ? shot : -1);
    platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorSamples,
                          stored ? reinterpret_cast<LPARAM>(buffer.data()) : 0);
    float position[2] = {0.0f, 0.0f};
    // Without a volume or with an empty picture the position is sent as 0, 0.
    if (m_volume && m_imageWidth > 0 && m_imageHeight > 0) {
        // The place of the cell the frame above came from.
        const CursorCell cell = cursorCell();
        position[0] = cscan::CursorPlace(CursorX, m_imageWidth, m_volume->extentX, cell.row, m_volume->stepX);
        position[1] = cscan::CursorPlace(CursorY, m_imageHeight, m_volume->extentY, cell.column, m_volume->stepY);
    }
    platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorPosition, reinterpret_cast<LPARAM>(position));
}

void CCTLT_CScan::MoveCursorToLastCell()
{
    if (!m_recorder || !m_volume)
        return;
    const cscan::ScanRecorder::Cell end = m_recorder->ScanEndCell();
    const cscan::ScanImages& img = m_recorder->Images();
    if (end.row >= 0 && end.column >= 0 && end.row < static_cast<int>(img.rowEnds.size())
        && end.column < static_cast<int>(img.columnEnds.size())) {
        // The ends are exclusive, so one less is the last pixel of the cell: an end of 48 puts the
        // cursor on 47, or on 39 if the picture is only 40 wide. If the end cell lies outside the
        // tables, the cursor stays where it was.
        CursorX = std::clamp(img.rowEnds[static_cast<std::size_t>(end.row)] - 1, 0, std::max(m_imageWidth - 1, 0));
        CursorY =
            std::clamp(img.columnEnds[static_cast<std::size_t>(end.column)] - 1, 0, std::max(m_imageHeight - 1, 0));
    }
    // From the moment the scan finishes every view shows the cell under the
    // cursor: its frame and ray (or none where nothing is stored), then its
    // place. Without a cursor the views hold no frame and no place either:
    // the probe's last live place may lie outside the scan.
    if (CursorX >= 0 && CursorY >= 0) {
        NotifyCursorFrame();
    } else {
        const HWND parent = parentWidget() ? ui::HwndOf(parentWidget()) : 0;
        platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorFrameFollows, -1);
        platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorSamples, 0);
        platform::SendMessage(parent, WM_CSCAN_NOTIFY, cscan::NotifyCursorPosition, 0);
    }
    Redraw(0);
}

CDLG_Polygon* CCTLT_CScan::PolygonDialog()
{
    // Made at first use and kept for later polygons. The pointer member is destroyed before the
    // QWidget base deletes its children, so the dialog is deleted only once although it also has
    // this widget as parent.
    if (!m_polygonDlg)
        m_polygonDlg = std::make_unique<CDLG_Polygon>(this);
    return m_polygonDlg.get();
}

void CCTLT_CScan::FinishPolygon()
{
    // The points are copied before the polygon is reset, with the count held between 0 and 10.
    std::vector<QPoint> client(polygon.points.begin(), polygon.points.begin() + std::clamp(polygon.count, 0, 10));
    polygon.count = 0;
    polygon.currentValid = false;
    // Takes the polygon off the front layer now, so that the report picture copied from that layer
    // below does not contain it.
    DrawOverlay();

    cscan::RegionStatistics stats;
    cscan::PixelRegion region;
    // Fewer than three points enclose no area, so the statistics stay unfilled.
    if (m_recorder && m_volume && client.size() >= 3) {
        // The points are in client coordinates; scrolling and flip are taken out here so that the
        // region fits the whole picture and not just its visible part.
        region = cscan::RasterizePolygon(
            cscan::PolygonToImage(client, m_layout, ScrollX, ScrollY, m_imageHeight, Flipped != 0));
        const cscan::ScanImages& img = m_recorder->Images();
        cscan::RegionInput in;
        in.volume = m_volume;
        in.rowEnds = &img.rowEnds;
        in.columnEnds = &img.columnEnds;
        in.imageWidth = m_imageWidth;
        in.imageHeight = m_imageHeight;
        in.amplitude = ShowAmplitude != 0;
        in.dac = m_dac;
        if (const CColorRepresentation* pal = m_setup ? m_setup->GetPalette() : nullptr) {
            in.minDB = pal->MinDB;
            in.maxDB = pal->MaxDB;
            in.minDBDAC = pal->MinDBDAC;
            in.maxDBDAC = pal->MaxDBDAC;
        }
        in.colorThreshold = ColorThreshold;
        in.slice = slice;
        in.inch = m_setup && m_setup->IsInch();
        stats = cscan::ComputeRegionStatistics(region, in);
    }
    // This return also keeps the case without a recorder away from the lines below, which use it
    // untested. That depends on unfilled statistics not passing Enough().
    if (!stats.Enough()) {
        ShowMessage(this, LangText(TextRegionTooSmall), QStringLiteral("TARVEN Kelmora"),
                    MB_TOPMOST | MB_SYSTEMMODAL | MB_ICONERROR);
        return;
    }

    const cscan::ScanImages& img = m_recorder->Images();
    const bool amplitude = ShowAmplitude != 0;
    RegionHistogramData data;
    data.stats = stats;
    // Picture and colours are chosen as a pair: amplitude with the threshold table, distance with
    // the full palette.
    data.thumbnail = cscan::RegionThumbnail(amplitude ? img.amplitude : img.distance, img.stride, img.height,
                                            amplitude ? toVector(m_amplitudeTable) : toVector(m_palette), region);
    data.reportPicture = GetBitmap(1);
    data.filePath = m_setup ? m_setup->GetFilePath(true) : QString();
    data.flipped = Flipped != 0;
    CDLG_Polygon* dlg = PolygonDialog();
    // The data is moved into the dialog and must not be used after this line.
    dlg->SetData(std::move(data));
    DoModalOverGray(parentWidget(), dlg);
}
