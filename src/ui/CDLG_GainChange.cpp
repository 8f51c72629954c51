/*
 * Lets the user pick a new gain in a dialog and leaves the setup's pulser parameter alone until it
 * is applied. The control edits m_gain, a parameter local to the dialog, and OnApply() hands both
 * to gainchange::Apply(), whose return value becomes the dialog's result. Buttons and keypad keys
 * meet in the same handlers: Enter applies, Escape cancels, and the arrow keys and F1 are passed
 * on as clicks of the control's buttons. recordedGain and m_setup have to be set before
 * OnInitDialog(), which takes the range and the starting value from them.
 */
#include "ui/CDLG_GainChange.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/GainChangeLogic.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"

namespace {

constexpr QRect ControlRect(5, 5, 220, 40);
// Rectangles given by two points include both corners, so (5, 50) to (74, 89) is 70 by 40. The
// apply button's right edge, 224, lines up with the control's.
constexpr QRect CancelRect(QPoint(5, 50), QPoint(74, 89));
constexpr QRect ApplyRect(QPoint(155, 50), QPoint(224, 89));
constexpr int TextCancel = 6;
constexpr int TextApply = 117;
constexpr int TextCaption = 174;

} // namespace

CDLG_GainChange::CDLG_GainChange(QWidget* parent)
    : CDialogNC(parent)
    , m_control(new CParamControl(Client(), IdControl))
    , m_cancel(new CSmallButton(Client(), IdCancel))
    , m_apply(new CSmallButton(Client(), IdApply))
{
    OnCommand(IdApply, [this](WORD) { OnApply(); });
    OnCommand(IdCancel, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM w, LPARAM l) { return OnParamControlTouched(w, l); });
}

CDLG_GainChange::~CDLG_GainChange()
{
    // OnInitDialog() gave m_gain the control's window handle; it is cleared here so that the
    // parameter does not refer to a window about to go.
    m_gain.AttachWindow(0);
}

CSmallButton* CDLG_GainChange::Button(int id) const
{
    return id == IdApply ? m_apply : id == IdCancel ? m_cancel : nullptr;
}

CPulrecParam* CDLG_GainChange::pulserGain() const
{
    CParamCollection* pulrec = m_setup ? m_setup->GetPulrec() : nullptr;
    return pulrec ? pulrec->FindParam(gainchange::IdGain) : nullptr;
}

BOOL CDLG_GainChange::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, PositionLocked);
    // Order matters: the parameter needs its range before the step is loaded and the value set.
    gainchange::CreateGainParam(m_gain, recordedGain);
    gainchange::LoadStep(m_gain);
    // Of the registry only the step index counts: the value shown is the
    // pulser's gain, brought into this dialog's range.
    if (const CPulrecParam* gain = pulserGain())
        m_gain.SetValue(gain->GetValue());
    else
        m_gain.SetValue(recordedGain);

    m_control->setGeometry(ControlRect);
    m_control->CreateLayout(setup::LayoutButtonsRight);
    m_control->SetDirect(true);
    m_control->SetSlot(0);
    // The link goes both ways: the control works on m_gain, and m_gain holds the control's window
    // handle.
    m_control->SetParam(&m_gain);
    m_gain.AttachWindow(m_control->GetSafeHwnd());
    m_control->SetHighlight(true);
    m_cancel->setGeometry(CancelRect);
    m_cancel->SetImage(ui::TouchIcon(213), 14, 14);
    m_cancel->SetWindowText(LangText(TextCancel));
    m_apply->setGeometry(ApplyRect);
    m_apply->SetImage(ui::TouchIcon(218), 13, 14);
    m_apply->SetWindowText(LangText(TextApply));
    for (CSmallButton* b : {m_cancel, m_apply}) {
        b->RebuildImages();
        b->update();
    }
    g_windows.keyTargetWnd = GetSafeHwnd();
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

void CDLG_GainChange::OnApply()
{
    if (m_finished)
        return;
    m_finished = true;
    CPulrecParam* gain = pulserGain();
    // Without a pulser gain there is nothing to change, so applying ends like a cancel but still
    // keeps the step.
    if (!gain) {
        gainchange::SaveStep(m_gain);
        EndDialog(IDCANCEL);
        return;
    }
    EndDialog(gainchange::Apply(m_gain, *gain));
}

void CDLG_GainChange::OnCancel()
{
    if (m_finished)
        return;
    m_finished = true;
    gainchange::SaveStep(m_gain);
    EndDialog(IDCANCEL);
}

void CDLG_GainChange::pressControlButton(int buttonId)
{
    platform::SendMessage(m_control->GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED),
                          0);
}

LRESULT CDLG_GainChange::OnKeypadKey(WPARAM key, LPARAM)
{
    switch (key) {
    case KEYPAD_F1: pressControlButton(setup::IdStepButton); break;
    case KEYPAD_LEFT:
    case KEYPAD_DOWN: pressControlButton(setup::IdDecreaseButton); break;
    case KEYPAD_UP:
    case KEYPAD_RIGHT: pressControlButton(setup::IdIncreaseButton); break;
    case KEYPAD_ESC: OnCancel(); break;
    case KEYPAD_ENTER: OnApply(); break;
    default: break;
    }
    return 0;
}

LRESULT CDLG_GainChange::OnParamControlTouched(WPARAM index, LPARAM)
{
    // The single control was given slot 0, so other indices are not its own.
    if (index != 0)
        return 0;
    if (!m_control->IsHighlighted()) {
        m_control->SetHighlight(true);
        m_control->update();
    }
    m_control->setFocus();
    return 0;
}
