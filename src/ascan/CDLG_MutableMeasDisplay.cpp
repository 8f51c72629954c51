/*
 * Lets the user change the gate's start, width and threshold beside a small A-scan and the value
 * table. The three controls edit the dialog's own parameters; OnParamChanged copies a change into
 * the setup's measurement, updates the gates, redraws the A-scan and tells the owner. While open,
 * the dialog takes over the setup's A-scan control and the pulser/receiver's owner window.
 * OnDestroy hands both back and restores the three gate values saved by OnInitDialog, so edits to
 * them last only as long as the dialog.
 */
#include "ascan/CDLG_MutableMeasDisplay.h"

#include "ascan/CAScanPainter.h"
#include "ascan/CCTL_MeasDisp.h"
#include "ascan/CDLG_MeasDisplay.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "measure/CBaseMeasure.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "setup/CPulrec.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "setup/PulrecOf.h"

#include <QCheckBox>

#include <cmath>

namespace {

constexpr int TextCaption = 276;
constexpr int TextStart = 44;
constexpr int TextWidth = 46;
constexpr int TextThreshold = 47;
constexpr int TextPercent = 71;
constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;

const float ThresholdSteps[] = {1.0f, 2.0f, 5.0f, 10.0f, 20.0f, 50.0f};

CBaseMeasure* measureOf(CInstrumentSetup* setup)
{
    // The cast gives null for a null pointer and for a collection of another type, so callers need
    // just one check.
    return setup ? dynamic_cast<CBaseMeasure*>(setup->GetMeasure()) : nullptr;
}

// A real parameter's value, an integer one's rounded, 0 for others.
float localValue(const CPulrecParam& p, bool integer)
{
    if (!p.IsNumeric())
        return 0.0f;
    return integer ? static_cast<float>(std::lround(p.GetValue())) : p.GetValue();
}

} // namespace

CDLG_MutableMeasDisplay::CDLG_MutableMeasDisplay(QWidget* parent, HWND owner, CInstrumentSetup* setup)
    : CDialogNC(parent)
    , m_owner(owner)
    , m_ascan(new CAScanPainter(Client()))
    , m_readOut(new CCTL_MeasDisp(Client(), IDC_READOUT))
    , m_flank(new QCheckBox(Client()))
    , m_close(new CSmallButton(Client(), IDC_CLOSE))
{
    m_setup = setup;
    // The order matters: position i selects the control here, and its rectangle, slot and
    // parameter in OnInitDialog.
    const int ids[LocalCount] = {IDC_START, IDC_WIDTH, IDC_THRESHOLD};
    for (int i = 0; i < LocalCount; ++i)
        m_controls[size_t(i)] = new CParamControl(Client(), ids[i]);
    ui::SetDlgCtrlID(m_flank, IDC_FLANK);
    connect(m_flank, &QAbstractButton::clicked, this, [this] { OnFlank(); });
    OnCommand(IDC_CLOSE, [this](WORD) { OnClose(); });
    OnMessage(WM_PARAM_CHANGED, [this](WPARAM w, LPARAM l) { return OnParamChanged(w, l); });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM w, LPARAM l) { return OnParamControlTouched(w, l); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM w, LPARAM l) { return OnPanelKey(w, l); });
}

CDLG_MutableMeasDisplay::~CDLG_MutableMeasDisplay()
{
    // A dialog that was never run still gives everything back.
    if (platform::IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

void CDLG_MutableMeasDisplay::SetAScanData(const std::int16_t* samples, int count)
{
    // Only the pointer is kept, and showAScan reads it again after each change. The caller must
    // keep the samples alive until it sets others or the dialog is gone.
    m_samples = samples;
    m_sampleCount = count;
}

void CDLG_MutableMeasDisplay::buildParams()
{
    CBaseMeasure* m = measureOf(m_setup);
    const bool inch = m_setup && m_setup->IsInch();
    // Limits, decimals and steps come from the measurement's own parameter when there is one; the
    // label, unit and default are chosen here. Otherwise fixed limits apply, the same length in
    // either unit: 7500 mm is about 295.3 inch, just as the default start of 30 mm is 1.181 inch.
    const auto lengthParam = [&](int local, int index, int id, int label, float def, const char* name) {
        CParamDef d;
        d.index = static_cast<short>(local);
        d.id = static_cast<short>(id);
        d.name = QString::fromLatin1(name);
        const CPulrecParam* src = m ? m->GetParam(index) : nullptr;
        if (src) {
            setup::SetNumericDef(d, label, src->GetMin(), src->GetMax(), def, inch ? TextInch : TextMillimetre,
                                 src->GetDecimals(), src->GetSteps().data(), src->GetStepCount(), src->GetStepIndex());
        } else {
            // Static, so the address handed over stays valid after the lambda returns.
            static const float steps[] = {0.1f, 1.0f, 10.0f};
            setup::SetNumericDef(d, label, 0.0f, inch ? 295.3f : 7500.0f, def, inch ? TextInch : TextMillimetre,
                                 inch ? 3 : 1, steps, 3, 1);
        }
        m_params[size_t(local)].Init(d);
        if (src)
            m_params[size_t(local)].SetStepIndex(src->GetStepIndex());
    };
    lengthParam(LocalStart, CBaseMeasure::IndexAStart, CBaseMeasure::IdAStart, TextStart, inch ? 1.181f : 30.0f,
                "aStart");
    lengthParam(LocalWidth, CBaseMeasure::IndexAWidth, CBaseMeasure::IdAWidth, TextWidth, inch ? 1.575f : 40.0f,
                "aWidth");

    // The threshold does not take its steps from the measurement: it runs in whole percent up to
    // 95, with 20 as default and steps from 1 to 50.
    CParamDef d;
    d.index = LocalThreshold;
    d.id = static_cast<short>(CBaseMeasure::IdAThreshold);
    d.name = QStringLiteral("aThreshold");
    float min = 1.0f;
    // In an RF display the threshold may go as low as the measurement's.
    const CPulrec* pulrec = PulrecOf(m_setup);
    if (pulrec && pulrec->GetIntValue(CPulrec::Display) == 3 && m)
        min = m->GetParam(CBaseMeasure::IndexAThreshold)->GetMin();
    setup::SetNumericDef(d, TextThreshold, min, 95.0f, 20.0f, TextPercent, 0, ThresholdSteps,
                         int(std::size(ThresholdSteps)), 3);
    m_params[LocalThreshold].Init(d);
}

BOOL CDLG_MutableMeasDisplay::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(580, 371, MoveAllowed);
    // Must come before the controls are set up, since each is given the address of one of these
    // parameters.
    buildParams();

    CPulrec* pulrec = PulrecOf(m_setup);
    CBaseMeasure* measure = measureOf(m_setup);

    // The dialog's small A-scan control shows the setup while it is open.
    m_ascan->Create(QRect(5, 0, 200, 160), Client(), IDC_ASCAN);
    if (m_setup) {
        // The previous control is kept for OnDestroy, and m_attached records that there is
        // something to give back. Without a setup both steps are skipped.
        m_savedControl = m_setup->ascanControl;
        m_setup->ascanControl = m_ascan;
        m_ascan->ownerSetup = m_setup;
        m_attached = true;
    }
    if (pulrec)
        pulrec->AttachAScanPainter(m_ascan);

    const QRect controls[LocalCount] = {QRect(205, 1, 360, 53), QRect(205, 54, 360, 53), QRect(205, 107, 360, 53)};
    for (int i = 0; i < LocalCount; ++i) {
        CParamControl* c = m_controls[size_t(i)];
        c->setGeometry(controls[i]);
        c->CreateLayout(setup::LayoutButtonsRight);
        c->SetDirect(true);
        c->SetSlot(i);
        c->SetParam(&m_params[size_t(i)]);
    }

    m_readOut->setGeometry(5, 165, 560, 59);
    m_readOut->layout = CCTL_MeasDisp::LayoutRow;
    m_readOut->setup = m_setup;
    m_readOut->Refresh();
    m_flank->setGeometry(5, 229, 200, 16);
    CDLG_MeasDisplay::StyleFlank(m_flank);
    m_flank->setChecked(CDLG_MeasDisplay::FlankFromMeasMode(m_setup));
    m_close->setGeometry(5, 295, 70, 40);
    CDLG_MeasDisplay::StyleClose(m_close);

    // The pulser/receiver reports its changes here while the dialog is open.
    if (pulrec) {
        // Read before AttachWindow replaces it; OnDestroy needs the old window to undo this.
        m_savedPulrecWindow = pulrec->GetOwnerWindow();
        pulrec->AttachWindow(GetSafeHwnd());
    }
    SetWindowText(LangText(TextCaption));
    m_selected = 0;
    m_controls[0]->SetHighlight(true);

    if (measure) {
        // m_initialised is still false here, so a change reported while the values load is ignored
        // by OnParamChanged and does not reach the measurement.
        m_params[LocalStart].LoadValue(measure->GetParam(CBaseMeasure::IndexAStart)->GetValue());
        m_params[LocalWidth].LoadValue(measure->GetParam(CBaseMeasure::IndexAWidth)->GetValue());
        m_params[LocalThreshold].LoadValue(measure->GetParam(CBaseMeasure::IndexAThreshold)->GetValue());
        for (CParamControl* c : m_controls)
            c->update();
    }
    if (pulrec)
        m_ascan->SetDisplayMode(pulrec->GetIntValue(CPulrec::Display));
    if (measure)
        measure->UpdateGates(3);
    showAScan();

    if (measure) {
        // Saved before m_initialised is set, because from then on OnParamChanged may overwrite
        // these values in the measurement.
        m_savedStart = measure->GetParam(CBaseMeasure::IndexAStart)->GetValue();
        m_savedWidth = measure->GetParam(CBaseMeasure::IndexAWidth)->GetValue();
        m_savedThreshold = measure->GetIntValue(CBaseMeasure::IndexAThreshold);
    }
    m_initialised = true;
    // Gives the owner a chance to respond to the opened dialog. The A-scan is shown again
    // afterwards because the owner may have supplied new samples through SetAScanData while
    // handling the message.
    platform::SendMessage(m_owner, WM_MEAS_DISPLAY_CHANGED);
    showAScan();
    return TRUE;
}

void CDLG_MutableMeasDisplay::showAScan()
{
    // Without samples the count is forced to 0, whatever m_sampleCount still holds.
    m_ascan->SetAScan(m_samples, m_samples ? m_sampleCount : 0);
}

LRESULT CDLG_MutableMeasDisplay::OnParamChanged(WPARAM index, LPARAM)
{
    // m_inChange blocks re-entry: the message to the owner below is handled before it returns, and
    // a change reported meanwhile must not start another round.
    if (!m_initialised || m_inChange)
        return 0;
    CBaseMeasure* measure = measureOf(m_setup);
    if (!measure)
        return 0;
    m_inChange = true;
    const float start = localValue(m_params[LocalStart], false);
    const float width = localValue(m_params[LocalWidth], false);
    // The threshold is stored as a whole number, so 49.6 becomes 50.
    const auto threshold = static_cast<std::int16_t>(std::lround(localValue(m_params[LocalThreshold], false)));
    switch (index) {
    case LocalStart:
        measure->SetParamValue(CBaseMeasure::IndexAStart, start);
        // Writing the width after the start leaves the measurement with the width shown in the
        // dialog.
        measure->SetParamValue(CBaseMeasure::IndexAWidth, width);
        break;
    case LocalWidth:
        measure->SetParamValue(CBaseMeasure::IndexAWidth, width);
        break;
    case LocalThreshold:
        measure->SetParamValue(CBaseMeasure::IndexAThreshold, threshold);
        break;
    default:
        break;
    }
    // The gates are updated before the A-scan is redrawn and the owner is told, so both work with
    // the new gate. An unknown index changes no parameter but still passes through here.
    measure->UpdateGates(3);
    showAScan();
    platform::SendMessage(m_owner, WM_MEAS_DISPLAY_CHANGED);
    m_inChange = false;
    return 0;
}

void CDLG_MutableMeasDisplay::select(int index, bool touched)
{
    if (index < 0 || index >= LocalCount)
        return;
    // The old highlight has to go before m_selected is overwritten, as that is the only record of
    // which control had it.
    if (index != m_selected)
        m_controls[size_t(m_selected)]->SetHighlight(false);
    m_selected = index;
    CParamControl* c = m_controls[size_t(index)];
    c->SetHighlight(true);
    c->update();
    c->setFocus();
    // Only selection by touch sets the swallow flags; OnPanelKey passes false and leaves them
    // alone.
    if (touched) {
        m_swallowKeys = 1;
        g_keyHook.swallowKeys = 1;
    }
}

LRESULT CDLG_MutableMeasDisplay::OnParamControlTouched(WPARAM index, LPARAM)
{
    // WPARAM is unsigned, so a negative index arrives as a huge number and this one comparison
    // rejects it too.
    if (index < LocalCount)
        select(static_cast<int>(index), true);
    return 0;
}

void CDLG_MutableMeasDisplay::pressButton(int buttonId)
{
    CParamControl* c = m_controls[size_t(m_selected)];
    // Imitates a click on one of the selected control's buttons, with the button id in the low
    // word and BN_CLICKED in the high word. A key thus takes the same path as a touch on that
    // button.
    platform::SendMessage(c->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED), 0);
}

LRESULT CDLG_MutableMeasDisplay::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case 1:
    case 2:
    case 3: {
        // Keys 1 to 3 stand for controls 0 to 2. With the start selected, key 2 moves to the
        // width, and pressing 2 again clicks the width's step button. Enter has no case here,
        // unlike in CDLG_MeasDisplay.
        const int i = static_cast<int>(key) - 1;
        if (i != m_selected)
            select(i, false);
        else
            pressButton(setup::IdStepButton);
        break;
    }
    case KEYPAD_LEFT:
    case KEYPAD_DOWN:
        pressButton(setup::IdDecreaseButton);
        break;
    case KEYPAD_UP:
    case KEYPAD_RIGHT:
        pressButton(setup::IdIncreaseButton);
        break;
    case KEYPAD_ESC:
        OnClose();
        break;
    default:
        break;
    }
    return 0;
}

void CDLG_MutableMeasDisplay::OnFlank()
{
    // The mode is written first, so the owner reads the new one while handling the message.
    CDLG_MeasDisplay::MeasModeFromFlank(m_setup, m_flank->isChecked());
    platform::SendMessage(m_owner, WM_MEAS_DISPLAY_CHANGED);
}

void CDLG_MutableMeasDisplay::OnClose()
{
    // Focus returns to the owner before the dialog ends, provided its handle still maps to a
    // widget. No WM_MEAS_DISPLAY_CLOSED is posted from here; OnOK does the closing.
    if (QWidget* owner = ui::WidgetFromHandle(m_owner))
        owner->setFocus();
    OnOK();
}

void CDLG_MutableMeasDisplay::OnDestroy()
{
    CInstrumentSetup* setup = m_setup;
    // m_attached is cleared below, so a second call restores nothing twice. The A-scan control and
    // owner window go back before the gate values are rewritten.
    if (setup && m_attached) {
        setup->ascanControl = m_savedControl;
        if (CPulrec* pulrec = PulrecOf(setup)) {
            pulrec->AttachAScanPainter(m_savedControl);
            // The page gets the setup's notifications back.
            pulrec->AttachWindow(m_savedPulrecWindow);
        }
        // The saved gate values exist only once OnInitDialog has run through; before that, writing
        // them would put meaningless numbers into the measurement.
        if (m_initialised) {
            if (CBaseMeasure* measure = measureOf(setup)) {
                measure->SetParamValue(CBaseMeasure::IndexAStart, m_savedStart);
                measure->SetParamValue(CBaseMeasure::IndexAWidth, m_savedWidth);
                measure->SetParamValue(CBaseMeasure::IndexAThreshold, float(m_savedThreshold));
                measure->UpdateGates(1);
            }
        }
        m_attached = false;
    }
    m_initialised = false;
    // The controls belong to the base dialog's client area and outlive this class's members, so
    // they must let go of m_params here.
    for (CParamControl* c : m_controls)
        c->SetParam(nullptr);
    CDialogNC::OnDestroy();
}
