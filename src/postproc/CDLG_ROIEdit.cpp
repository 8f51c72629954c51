/*
 * Shows one shot's A-scan with the gate drawn over it and passes what the operator does to
 * m_logic, which holds the three edited parameters. Window messages from the controls, the buttons
 * and the keypad lead into m_logic, and its two callbacks lead back out: one redraws the gate, the
 * other refreshes the APPLY button and the highlight. The setup is written only when the logic
 * applies the gate, and the dialog then ends through finish(), as it does on cancel. The opener
 * has to set m_setup, the samples and the defaults before the dialog runs, because OnInitDialog
 * reads them.
 */
#include "postproc/CDLG_ROIEdit.h"

#include "ascan/CAScanPainter.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/PulrecOf.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"

namespace {

constexpr int TextCancel = 6;
constexpr int TextDefault = 235;
constexpr int TextApply = 117;
constexpr int TextCaption = 362;

// A QRect made from two points includes both corners, so this one is 200 by 160 pixels and the
// control column can start right beside it at x = 205, each control 245 by 40.
constexpr QRect PreviewRect(QPoint(5, 0), QPoint(204, 159));
const QRect ControlRects[3] = {QRect(QPoint(205, 0), QPoint(449, 39)), QRect(QPoint(205, 40), QPoint(449, 79)),
                               QRect(QPoint(205, 80), QPoint(449, 119))};
constexpr QRect CancelRect(QPoint(5, 165), QPoint(74, 204));
constexpr QRect DefaultRect(QPoint(192, 165), QPoint(261, 204));
constexpr QRect ApplyRect(QPoint(379, 165), QPoint(448, 204));

} // namespace

CDLG_ROIEdit::CDLG_ROIEdit(QWidget* parent)
    : CDialogNC(parent)
    , m_preview(new CAScanPainter(Client()))
    , m_cancel(new CSmallButton(Client(), IdCancel))
    , m_default(new CSmallButton(Client(), IdDefault))
    , m_apply(new CSmallButton(Client(), IdApply))
{
    // The index here is the slot number used throughout: m_controls[i], m_logic.Param(i) and the
    // slot in the messages must keep the same order of start, width, threshold.
    m_controls[0] = new CParamControl(Client(), IdStart);
    m_controls[1] = new CParamControl(Client(), IdWidth);
    m_controls[2] = new CParamControl(Client(), IdThreshold);
    OnCommand(IdCancel, [this](WORD) { OnCancel(); });
    OnCommand(IdDefault, [this](WORD) { onDefault(); });
    OnCommand(IdApply, [this](WORD) { onApply(); });
    OnMessage(WM_PARAM_CHANGED, [this](WPARAM index, LPARAM) {
        // The pulser/receiver reports here too; only the three slots count.
        if (index <= WPARAM(postproc::RoiEditLogic::SlotThreshold))
            m_logic.ParamChanged(static_cast<int>(index));
        return LRESULT(0);
    });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM slot, LPARAM) {
        select(static_cast<int>(slot));
        return LRESULT(0);
    });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
    m_logic.onGateChanged = [this] { drawGate(); };
    m_logic.onStateChanged = [this] { showState(); };
}

CDLG_ROIEdit::~CDLG_ROIEdit()
{
    // The callbacks capture this, so they go first: nothing done to the parameters below can then
    // call drawGate or showState on a dialog that is being torn down.
    m_logic.onGateChanged = nullptr;
    m_logic.onStateChanged = nullptr;
    for (int i = 0; i < 3; ++i)
        m_logic.Param(i).AttachWindow(0);
}

CSmallButton* CDLG_ROIEdit::Button(int id) const
{
    switch (id) {
    case IdCancel: return m_cancel;
    case IdDefault: return m_default;
    case IdApply: return m_apply;
    default: return nullptr;
    }
}

BOOL CDLG_ROIEdit::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, PositionLocked);
    g_windows.keyTargetWnd = GetSafeHwnd();

    m_preview->Create(PreviewRect, Client(), IdPreview);
    for (int i = 0; i < 3; ++i) {
        CParamControl* c = m_controls[static_cast<std::size_t>(i)];
        c->setGeometry(ControlRects[i]);
        c->CreateLayout(setup::LayoutButtonsRight);
        c->SetDirect(true);
        c->SetSlot(i);
    }
    struct ButtonLook
    {
        CSmallButton* button;
        QRect rect;
        int text, icon, w, h;
    };
    for (const ButtonLook& b : {ButtonLook{m_cancel, CancelRect, TextCancel, 213, 14, 14},
                                ButtonLook{m_default, DefaultRect, TextDefault, 214, 15, 16},
                                ButtonLook{m_apply, ApplyRect, TextApply, 218, 13, 14}}) {
        b.button->setGeometry(b.rect);
        b.button->SetImage(ui::TouchIcon(b.icon), b.w, b.h);
        b.button->SetWindowText(LangText(b.text));
        b.button->RebuildImages();
        b.button->update();
    }
    // The display mode used for the preview comes from the setup's pulser/receiver, which may be
    // absent; the preview then keeps its own mode.
    CPulrec* pulrec = PulrecOf(m_setup);
    if (pulrec)
        pulrec->AttachWindow(GetSafeHwnd());

    // The parameters take the setup's gate; the controls show them.
    if (m_setup) {
        postproc::RoiEditLogic::Defaults defaults;
        defaults.start = defaultStart;
        defaults.width = defaultWidth;
        defaults.threshold = defaultThreshold;
        m_preview->ShowDacCurves(0);
        if (pulrec)
            m_preview->SetDisplayMode(pulrec->GetIntValue(CPulrec::Display));
        // Without a setup Init is skipped and the controls show the parameters as constructed;
        // APPLY and the keypad then do nothing, but the cancel button still ends the dialog.
        m_logic.Init(*m_setup, zeroIncidence != 0, defaults);
    }
    for (int i = 0; i < 3; ++i) {
        // The link is made both ways: the control shows the parameter, and the parameter knows the
        // control's window.
        m_controls[static_cast<std::size_t>(i)]->SetParam(&m_logic.Param(i));
        m_logic.Param(i).AttachWindow(m_controls[static_cast<std::size_t>(i)]->GetSafeHwnd());
    }
    showState();
    drawGate();
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

void CDLG_ROIEdit::drawGate()
{
    const postproc::RoiEditLogic::Gate g = m_logic.GateFractions();
    m_preview->SetGate(0, 1, g.start, g.width, static_cast<std::int16_t>(g.threshold));
    // sampleCount defaults to 400 even when no samples were given, so the count is forced to 0 for
    // a null pointer.
    m_preview->SetAScan(samples, samples ? sampleCount : 0);
}

void CDLG_ROIEdit::showState()
{
    m_apply->setEnabled(m_logic.ApplyEnabled());
    for (int i = 0; i < 3; ++i) {
        CParamControl* c = m_controls[static_cast<std::size_t>(i)];
        c->SetHighlight(i == m_logic.Selected());
        c->update();
    }
}

void CDLG_ROIEdit::select(int slot)
{
    // The logic decides whether the slot may be selected; the focus moves, and the slot is used as
    // an index, only after it has agreed.
    if (m_logic.Select(slot))
        m_controls[static_cast<std::size_t>(slot)]->setFocus();
}

void CDLG_ROIEdit::onDefault()
{
    m_logic.Default();
}

void CDLG_ROIEdit::onApply()
{
    // The order matters: Apply writes into the setup, so it must not run once the dialog has ended
    // or without a setup. When it refuses, the dialog stays open.
    if (m_finished || !m_setup || !m_logic.Apply(*m_setup))
        return;
    finish(IDOK);
}

void CDLG_ROIEdit::OnCancel()
{
    finish(IDCANCEL);
}

void CDLG_ROIEdit::finish(int result)
{
    if (m_finished)
        return;
    // Set before EndDialog, so that the first result stands: a cancel that arrives after APPLY
    // returns above and cannot turn IDOK into IDCANCEL.
    m_finished = true;
    EndDialog(result);
}

LRESULT CDLG_ROIEdit::OnKeypadKey(WPARAM key, LPARAM)
{
    if (m_finished || !m_setup)
        return 0;
    const int selectedBefore = m_logic.Selected();
    switch (m_logic.Key(static_cast<int>(key), *m_setup)) {
    // The logic has already applied the gate by now, so this goes straight to finish() instead of
    // onApply(), which would apply it a second time.
    case postproc::RoiEditLogic::KeyResult::Applied: finish(IDOK); break;
    case postproc::RoiEditLogic::KeyResult::Cancelled: OnCancel(); break;
    case postproc::RoiEditLogic::KeyResult::Selected:
        m_controls[static_cast<std::size_t>(m_logic.Selected())]->setFocus();
        break;
    case postproc::RoiEditLogic::KeyResult::None:
        // With the selection unchanged, the key may still have altered what the current control
        // shows, so that control is repainted.
        if (m_logic.Selected() == selectedBefore)
            m_controls[static_cast<std::size_t>(selectedBefore)]->update();
        break;
    }
    return 0;
}
