/*
 * Lets the operator edit one defect's box through six parameters, working on the copy m_box. A
 * changed parameter arrives as a message, is turned into a cell index in m_box, and leads to new
 * limits and a new preview on the map. The record is written in OnApply and nowhere else here.
 * m_guard holds back change messages while the dialog itself sets values, and m_finished lets the
 * dialog end once.
 */
#include "defectsui/CDLG_DefectsMove.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/PulrecOf.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"
#include "views/CCTL_DefectsView.h"

namespace {

constexpr int TextCancel = 6;
constexpr int TextApply = 117;
constexpr int TextCaption = 619;

const ScanVolume& geometryOf(const ScanVolume* v)
{
    // An empty volume stands in when none is set, so callers can pass a reference on without a
    // null test. It is static because the reference outlives the call.
    static const ScanVolume none;
    return v ? *v : none;
}

} // namespace

CDLG_DefectsMove::CDLG_DefectsMove(QWidget* parent)
    : CDialogNC(parent)
{
    QWidget* c = Client();
    for (int i = 0; i < defectsui::BoxParamCount; ++i)
        m_controls[std::size_t(i)] = new CParamControl(c, ControlIds[i]);
    m_cancel = new CSmallButton(c, CancelId);
    m_apply = new CSmallButton(c, ApplyId);
    OnCommand(ApplyId, [this](WORD) { OnApply(); });
    OnCommand(CancelId, [this](WORD) { OnCancel(); });
    OnMessage(WM_PARAM_CHANGED, [this](WPARAM w, LPARAM l) { return OnParamChanged(w, l); });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM w, LPARAM l) { return OnParamControlTouched(w, l); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
}

CDLG_DefectsMove::~CDLG_DefectsMove()
{
    // The parameters hold the handles of the control windows. Setting them to 0 here as well
    // covers a dialog that goes away without passing through OnDestroy.
    for (CPulrecParam& p : m_params)
        p.AttachWindow(0);
}

BOOL CDLG_DefectsMove::OnInitDialog()
{
    // Loading the values below may send change messages; with the guard set they cannot write
    // half-loaded values back into m_box.
    m_guard = true;
    CDialogNC::OnInitDialog();
    CenterOnParent(Width, Height, PositionLocked);
    // Without a record the box keeps its default indices, and OnApply later writes nothing.
    if (record)
        m_box = defectsui::BoxIndices::Of(*record);
    const ScanVolume& v = geometryOf(volume);
    defectsui::BuildBoxParams(m_params, v, m_setup && m_setup->IsInch());
    for (int i = 0; i < defectsui::BoxParamCount; ++i) {
        CParamControl* control = m_controls[std::size_t(i)];
        control->setGeometry(5, 5 + 40 * i, 245, 40);
        control->CreateLayout(setup::LayoutButtonsRight);
        // Each control steps its own parameter; the step button shows the
        // number of the function key that selects it.
        control->SetDirect(true);
        control->SetSlot(i);
        control->SetParam(&m_params[std::size_t(i)]);
        m_params[std::size_t(i)].AttachWindow(control->GetSafeHwnd());
    }
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(GetSafeHwnd());
    // The order counts: the limits are worked out from the loaded values, and the preview draws
    // m_box, which was filled above.
    defectsui::LoadBoxValues(m_params, v, m_box);
    ApplyBoxLimits();
    ShowPreviewBox(false, false);

    m_cancel->setGeometry(5, 250, 70, 40);
    m_cancel->SetImage(ui::TouchIcon(213), 14, 14);
    m_cancel->SetWindowText(LangText(TextCancel));
    m_apply->setGeometry(180, 250, 70, 40);
    m_apply->SetImage(ui::TouchIcon(218), 14, 14);
    m_apply->SetWindowText(LangText(TextApply));
    for (CSmallButton* b : {m_cancel, m_apply}) {
        b->RebuildImages();
        b->update();
    }
    // The member starts at 0, which would count as a control already selected. With -1, Select(0)
    // finds no earlier highlight to take away.
    m_selected = -1;
    Select(0);
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_guard = false;
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

void CDLG_DefectsMove::ApplyBoxLimits()
{
    // The former state is put back instead of false: OnInitDialog calls this with the guard
    // already set and still needs it afterwards.
    const bool was = m_guard;
    m_guard = true;
    defectsui::ApplyBoxLimits(m_params, geometryOf(volume));
    for (CParamControl* c : m_controls)
        c->update();
    m_guard = was;
}

void CDLG_DefectsMove::ShowPreviewBox(bool scrollToStart, bool scrollToEnd)
{
    if (map)
        map->PreviewBox(m_box.lengthStart, m_box.lengthEnd, m_box.widthStart, m_box.widthEnd, m_box.depthStart,
                        m_box.depthEnd, scrollToStart ? 1 : 0, scrollToEnd ? 1 : 0);
}

LRESULT CDLG_DefectsMove::OnParamChanged(WPARAM index, LPARAM)
{
    if (m_guard)
        return 0;
    const int i = int(index);
    if (i >= 0 && i < defectsui::BoxParamCount)
        defectsui::IndexFromValue(geometryOf(volume), i, m_params[std::size_t(i)].GetValue(), m_box);
    ApplyBoxLimits();
    // Only the two length parameters ask the map to scroll, to the end being changed. Width and
    // depth changes redraw the box where the map stands.
    ShowPreviewBox(i == defectsui::StartLength, i == defectsui::EndLength);
    return 0;
}

void CDLG_DefectsMove::Select(int index)
{
    if (index < 0 || index >= defectsui::BoxParamCount)
        return;
    if (m_selected >= 0 && m_selected != index)
        m_controls[std::size_t(m_selected)]->SetHighlight(false);
    m_selected = index;
    m_controls[std::size_t(index)]->SetHighlight(true);
}

LRESULT CDLG_DefectsMove::OnParamControlTouched(WPARAM index, LPARAM)
{
    Select(int(index));
    return 0;
}

void CDLG_DefectsMove::PressControlButton(int buttonId)
{
    if (m_selected < 0)
        return;
    // The key is sent on as a button click to the selected control, so stepping by key takes the
    // control's own path and its parameter reports the change as usual.
    platform::SendMessage(m_controls[std::size_t(m_selected)]->GetSafeHwnd(), WM_COMMAND,
                          MAKEWPARAM(static_cast<WORD>(buttonId), BN_CLICKED), 0);
}

LRESULT CDLG_DefectsMove::OnKeypadKey(WPARAM key, LPARAM)
{
    const int k = int(key);
    // F1..F6 map to parameters 0..5: F3 gives index 2. Pressed while 2 is already selected, it
    // goes to that control's step button instead.
    if (k >= KEYPAD_F1 && k <= KEYPAD_F1 + 5) {
        const int index = k - KEYPAD_F1;
        if (index == m_selected)
            PressControlButton(setup::IdStepButton);
        else
            Select(index);
        return 0;
    }
    switch (k) {
    case KEYPAD_LEFT:
    case KEYPAD_DOWN: PressControlButton(setup::IdDecreaseButton); break;
    case KEYPAD_UP:
    case KEYPAD_RIGHT: PressControlButton(setup::IdIncreaseButton); break;
    case KEYPAD_F1 + 7:
    case KEYPAD_ENTER: OnApply(); break;
    case KEYPAD_ESC: OnCancel(); break;
    default: break;
    }
    return 0;
}

void CDLG_DefectsMove::OnApply()
{
    if (m_finished)
        return;
    // Set before EndDialog, so that a second Enter or an Esc arriving while the dialog closes does
    // nothing.
    m_finished = true;
    if (record) {
        m_box.WriteTo(*record);
        record->edited = 1;
    }
    EndDialog(IDOK);
}

void CDLG_DefectsMove::OnCancel()
{
    if (m_finished)
        return;
    m_finished = true;
    EndDialog(IDCANCEL);
}

void CDLG_DefectsMove::OnDestroy()
{
    // The instrument setup belongs to the caller and lives on after the dialog, so it must not
    // keep this window's handle.
    if (CPulrec* pulrec = PulrecOf(m_setup))
        pulrec->AttachWindow(0);
    for (CPulrecParam& p : m_params)
        p.AttachWindow(0);
    CDialogNC::OnDestroy();
    // This leaves the front-panel keys without a target; the list dialog claims them again once
    // DoModal has returned.
    g_windows.keyTargetWnd = 0;
}
