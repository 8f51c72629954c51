/*
 * Lets the operator set the C-scan view's scale, as a width over the view's height and a length
 * across it, and takes the choice back to the view. StartFrom copies the view's scale into the
 * members, OnInitDialog builds the two parameters from them and hangs them on the controls, and
 * ApplyTo writes back what was changed. Edits arrive as change messages or as panel keys, and both
 * ways end in followWidth, which recomputes the length while the proportional box is ticked.
 * StartFrom has to run before the dialog opens, and ApplyTo after it has ended with IDOK.
 */
#include "views/CDLG_ScanViewProp.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "common/ShowMessage.h"
#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanSetupInput.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamDef.h"
#include "ui/CParamControl.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/ParamControlLogic.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"
#include "views/CCTLT_CScan.h"

#include <QCheckBox>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr QSize DialogSize(265, 280);
constexpr int TextCancel = 6;
constexpr int TextApply = 117;
constexpr int TextCaption = 957;
constexpr int TextProportional = 958;
constexpr int TextLength = 959;
constexpr int TextWidth = 960;
constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;
constexpr int TextLengthLimited = 9592;
constexpr int CancelIcon = 213;
constexpr int ApplyIcon = 218;

const float LengthStepsMm[] = {5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f};
const float LengthStepsInch[] = {1.0f, 2.0f, 5.0f, 10.0f};

} // namespace

CDLG_ScanViewProp::CDLG_ScanViewProp(QWidget* parent)
    : CDialogNC(parent)
    , m_proportionalBox(new QCheckBox(Client()))
    , m_cancel(new CSmallButton(Client(), IdCancel))
    , m_apply(new CSmallButton(Client(), IdApply))
{
    // Slot 0 is the width and slot 1 the length, in the same order as m_params; select, OnPanelKey
    // and the slot numbers given to the controls rely on it.
    m_controls[0] = new CParamControl(Client(), IdWidth);
    m_controls[1] = new CParamControl(Client(), IdLength);
    ui::SetDlgCtrlID(m_proportionalBox, IdProportional);
    // clicked comes from the operator only: setChecked in code does not emit it, so OnInitDialog
    // calls onProportional itself.
    connect(m_proportionalBox, &QAbstractButton::clicked, this, [this] { onProportional(); });
    OnCommand(IdApply, [this](WORD) { apply(); });
    OnCommand(IdCancel, [this](WORD) { EndDialog(IDCANCEL); });
    // The message is not asked which parameter changed: followWidth compares the width with the
    // last one seen, so a change of the length does nothing there.
    OnMessage(WM_PARAM_CHANGED, [this](WPARAM, LPARAM) {
        followWidth();
        return LRESULT(0);
    });
    OnMessage(WM_PARAM_CONTROL_TOUCHED, [this](WPARAM slot, LPARAM) {
        select(static_cast<int>(slot));
        return LRESULT(0);
    });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

CDLG_ScanViewProp::~CDLG_ScanViewProp()
{
    // The parameters let go of their window before it is destroyed, so that none keeps the handle
    // of a window that is gone.
    for (CPulrecParam& p : m_params)
        p.AttachWindow(0);
    if (platform::IsWindow(GetSafeHwnd()))
        DestroyWindow();
}

void CDLG_ScanViewProp::buildParams()
{
    const bool inch = m_setup && m_setup->IsInch();
    // The probe line width, of the probe positions when the shots are
    // aligned on the interface echo.
    const float w = m_setup ? cscan::DialogLineWidthOf(*m_setup) : 1.0f;
    // The line width is both the width's step and the base of its lower limit, so zero or less is
    // replaced by 1.
    const float lineWidth = w > 0.0f ? w : 1.0f;
    const int unit = inch ? TextInch : TextMillimetre;

    CParamDef width;
    width.index = 1;
    width.id = -1;
    width.name = QStringLiteral("ViewedWidth");
    const float widthSteps[] = {lineWidth, lineWidth};
    // The least width is two probe lines, and the upper limit and the start value are raised to
    // it. With a line width of 0.5, a maximum of 0.8 and a viewed width of 0.6, all three become
    // 1.0.
    setup::SetNumericDef(width, TextWidth, 2.0f * lineWidth, std::max(widthMaximum, 2.0f * lineWidth),
                         std::max(2.0f * lineWidth, viewedWidth), unit, 1, widthSteps, 2, 0);
    m_params[0].Init(width);

    CParamDef length;
    length.index = 2;
    length.id = -1;
    length.name = QStringLiteral("ViewedLength");
    if (inch)
        setup::SetNumericDef(length, TextLength, 1.0f, std::max(lengthMaximum, 1.0f), viewedLength, unit, 1,
                             LengthStepsInch, int(std::size(LengthStepsInch)), 0);
    else
        setup::SetNumericDef(length, TextLength, 1.0f, std::max(lengthMaximum, 1.0f), viewedLength, unit, 1,
                             LengthStepsMm, int(std::size(LengthStepsMm)), 1);
    m_params[1].Init(length);
}

BOOL CDLG_ScanViewProp::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    g_windows.keyTargetWnd = GetSafeHwnd();
    CenterOnParent(DialogSize.width(), DialogSize.height(), PositionLocked);
    // Holds followWidth off while the parameters are built and attached, because m_lastWidth does
    // not yet hold the width of this opening.
    m_initialising = true;
    buildParams();

    const QRect c = Client()->rect();
    // A QRect made of two corner points includes both: top + 10 to top + 49 is 40 pixels high. The
    // second row therefore starts 45 lower and leaves a gap of 5.
    const QRect first(QPoint(c.left() + 5, c.top() + 10), QPoint(c.right() - 5, c.top() + 49));
    const QRect second = first.translated(0, first.height() + 5);
    m_controls[0]->setGeometry(first);
    m_controls[1]->setGeometry(second);
    m_proportionalBox->setGeometry(QRect(QPoint(second.left(), second.bottom() + 6),
                                         QPoint(second.right(), second.bottom() + 25)));
    m_cancel->setGeometry(QRect(QPoint(c.left() + 5, c.bottom() - 44), QPoint(c.left() + 74, c.bottom() - 5)));
    m_apply->setGeometry(QRect(QPoint(c.right() - 74, c.bottom() - 44), QPoint(c.right() - 5, c.bottom() - 5)));

    m_cancel->SetImage(ui::TouchIcon(CancelIcon), 14, 14);
    m_cancel->SetWindowText(LangText(TextCancel));
    m_apply->SetImage(ui::TouchIcon(ApplyIcon), 14, 14);
    m_apply->SetWindowText(LangText(TextApply));
    m_proportionalBox->setText(LangText(TextProportional));
    ui::SetNavyText(m_proportionalBox);
    SetWindowText(LangText(TextCaption));

    for (int i = 0; i < 2; ++i) {
        CParamControl* ctl = m_controls[static_cast<std::size_t>(i)];
        ctl->CreateLayout(setup::LayoutButtonsRight);
        ctl->SetDirect(true);
        ctl->SetSlot(i);
        // The control gets a pointer into m_params, so buildParams must have run before.
        ctl->SetParam(&m_params[static_cast<std::size_t>(i)]);
    }
    select(0);

    m_initialising = false;
    CPulrecParam& len = m_params[1];
    len.SetValue(cscan::SnapToStep(len.GetValue(), len.GetFirstStep()));
    m_lastWidth = m_params[0].GetValue();
    // The box is ticked without a clicked signal, so the length is derived and locked by hand.
    if (proportional) {
        m_proportionalBox->setChecked(true);
        onProportional();
    }
    // Taken last, after the length was snapped and perhaps made proportional. Taken earlier, the
    // dialog's own rounding would look like an edit to ApplyTo and rescale the view.
    m_shownWidth = m_params[0].GetValue();
    m_shownLength = len.GetValue();
    return TRUE;
}

void CDLG_ScanViewProp::select(int slot)
{
    // The slot can come from a message, so others are ignored; m_selected stays a valid index into
    // m_params for OnPanelKey.
    if (slot < 0 || slot > 1)
        return;
    m_selected = slot;
    for (int i = 0; i < 2; ++i) {
        m_controls[static_cast<std::size_t>(i)]->SetHighlight(i == slot);
        m_controls[static_cast<std::size_t>(i)]->update();
    }
}

void CDLG_ScanViewProp::followWidth()
{
    const float width = m_params[0].GetValue();
    const bool changed = width != m_lastWidth;
    // Stored before the early return, so a width changed while the box is unticked is not taken
    // for a new one later. It also ends the loop when the notifications below lead back here: the
    // width is then unchanged.
    m_lastWidth = width;
    if (m_initialising || !changed || !m_proportionalBox->isChecked())
        return;
    CPulrecParam& len = m_params[1];
    len.NotifyChange(setup::NotifyFlags);
    len.LoadValue(cscan::ProportionalLength(aspect, width, len.GetFirstStep()));
    len.NotifyChange(setup::NotifyFlags);
}

void CDLG_ScanViewProp::onProportional()
{
    CPulrecParam& len = m_params[1];
    // While ticked, the length belongs to the width and is locked against editing. Unticking keeps
    // the last derived length and only frees it.
    if (m_proportionalBox->isChecked()) {
        len.LoadValue(cscan::ProportionalLength(aspect, m_params[0].GetValue(), len.GetFirstStep()));
        len.SetEnabled(false);
    } else {
        len.SetEnabled(true);
    }
    len.NotifyChange(setup::NotifyFlags);
}

void CDLG_ScanViewProp::apply()
{
    // The flag is stored here only, so after a cancel it still has the value from StartFrom.
    proportional = m_proportionalBox->isChecked() ? 1 : 0;
    EndDialog(IDOK);
}

LRESULT CDLG_ScanViewProp::OnPanelKey(WPARAM key, LPARAM)
{
    CPulrecParam& selected = m_params[static_cast<std::size_t>(m_selected)];
    switch (key) {
    case KEYPAD_F1:
    case KEYPAD_F1 + 1: {
        // The first press of a slot's key selects it, the next one changes its step size: with the
        // width selected, F1 + 1 selects the length, and F1 + 1 again calls NextStepSize on it.
        const int slot = static_cast<int>(key) - KEYPAD_F1;
        if (slot != m_selected)
            select(slot);
        else
            m_params[static_cast<std::size_t>(slot)].NextStepSize();
        break;
    }
    case KEYPAD_LEFT:
    case KEYPAD_DOWN:
        selected.StepDown();
        // Called directly, whichever parameter was stepped; if a change message comes as well, the
        // second call finds the same width and returns.
        followWidth();
        break;
    case KEYPAD_UP:
    case KEYPAD_RIGHT:
        selected.StepUp();
        followWidth();
        break;
    case KEYPAD_F1 + 7:
    case KEYPAD_ENTER:
        apply();
        break;
    case KEYPAD_ESC:
        EndDialog(IDCANCEL);
        break;
    default:
        break;
    }
    return 0;
}

void CDLG_ScanViewProp::StartFrom(const CCTLT_CScan& view, CInstrumentSetup* setup, BOOL pageProportional,
                                  float lengthMax, float widthMax)
{
    // The pointer is kept for buildParams, so the setup must live until the dialog has opened.
    // ApplyTo needs only the unit and line width copied here.
    m_setup = setup;
    m_inch = setup && setup->IsInch();
    m_pageLineWidth = setup ? cscan::LineWidthOf(*setup) : 0.0f;
    proportional = pageProportional;
    viewedWidth = view.GetViewedWidth();
    viewedLength = view.MmAcross() > 0.0f ? view.MmAcross() : 1.0f;
    const cscan::CScanLayout& l = view.Layout();
    // Width by height in pixels: a view of 800 x 400 gives 2. A view without height counts as
    // square.
    aspect = l.H() > 0 ? static_cast<float>(l.W()) / static_cast<float>(l.H()) : 1.0f;
    lengthMaximum = lengthMax;
    widthMaximum = widthMax;
}

void CDLG_ScanViewProp::ApplyTo(CCTLT_CScan& view, BOOL& pageProportional)
{
    pageProportional = proportional;
    // A value left as the dialog showed it stays as the view has it: APPLY
    // without a change keeps the picture where it is, scrolled or not (the
    // length shown is rounded to its step, and a new scale starts the view
    // at its beginning).
    // The lines in the view height count the probe positions of the scan.
    const float w = m_pageLineWidth;
    // Without a setup the page line width is 0; the width is then left alone instead of dividing
    // by zero.
    if (w > 0.0f && ViewedWidth().GetValue() != m_shownWidth) {
        const double lines = static_cast<double>(ViewedWidth().GetValue()) / w;
        // Limited before the cast, as the view takes 16 bits: a width of 100 with lines of 0.8
        // gives 125 lines, while 40000 lines would become 32767.
        view.SetViewedLines(static_cast<std::int16_t>(std::clamp(RoundHalfAway<long long>(lines), 0LL, 32767LL)));
    }
    if (ViewedLength().GetValue() != m_shownLength) {
        const float asked = ViewedLength().GetValue();
        view.SetViewedLength(asked);
        // The pictures are only so wide: a length too short for the scan
        // shows the shortest the view can, and the operator is told so.
        const float shown = view.MmAcross();
        if (cscan::ViewedLengthLimited(asked, shown)) {
            const bool inch = m_inch;
            const QString unit = QLatin1Char(' ') + LangText(inch ? TextInch : TextMillimetre);
            // The first place in the text takes the length the view really shows, the second the
            // one asked for.
            ShowMessage(parentWidget(),
                        LangText(TextLengthLimited)
                            .arg(cscan::FormatAxisValue(shown, inch) + unit, cscan::FormatAxisValue(asked, inch) + unit),
                        QStringLiteral("TARVEN Kelmora"), MB_OK);
        }
    }
}
