/*
 * Hosts the value table with a check box and a close button, and leaves the measuring to its
 * owner. The check box mirrors the measurement's MeasMode; a click writes the mode and then
 * notifies the owner window. Closing merely posts a request, since the owner is the one that
 * destroys the dialog.
 */
#include "ascan/CDLG_MeasDisplay.h"

#include "ascan/CCTL_MeasDisp.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "measure/CBaseMeasure.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchImages.h"
#include "ui/TouchStyle.h"

#include <QCheckBox>

namespace {

constexpr int TextFlank = 92;
constexpr int TextClose = 97;
constexpr int TextCaption = 276;
constexpr int IconClose = 212;

CParamCollection* measureOf(CInstrumentSetup* setup)
{
    return setup ? setup->GetMeasure() : nullptr;
}

} // namespace

CDLG_MeasDisplay::CDLG_MeasDisplay(QWidget* parent, HWND owner, CInstrumentSetup* setup)
    : CDialogNC(parent)
    , m_owner(owner)
    , m_readOut(new CCTL_MeasDisp(Client(), IDC_READOUT))
    , m_flank(new QCheckBox(Client()))
    , m_close(new CSmallButton(Client(), IDC_CLOSE))
{
    m_setup = setup;
    ui::SetDlgCtrlID(m_flank, IDC_FLANK);
    connect(m_flank, &QAbstractButton::clicked, this, [this] { OnFlank(); });
    OnCommand(IDC_CLOSE, [this](WORD) { OnClose(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

bool CDLG_MeasDisplay::FlankFromMeasMode(CInstrumentSetup* setup)
{
    // Reading can also write: a mode of 2, say, is stored as 1 and reported as unchecked. Without
    // a measurement the result is false and nothing is stored.
    CParamCollection* m = measureOf(setup);
    if (!m)
        return false;
    const int mode = m->GetIntValue(CBaseMeasure::IndexMeasMode);
    if (mode == 0)
        return true;
    if (mode != 1)
        m->SetParamValue(CBaseMeasure::IndexMeasMode, 1.0f);
    return false;
}

void CDLG_MeasDisplay::MeasModeFromFlank(CInstrumentSetup* setup, bool checked)
{
    if (CParamCollection* m = measureOf(setup))
        m->SetParamValue(CBaseMeasure::IndexMeasMode, checked ? 0.0f : 1.0f);
}

void CDLG_MeasDisplay::StyleFlank(QCheckBox* flank)
{
    flank->setFont(g_fonts.fontRegular ? *g_fonts.fontRegular : ui::UiFontPoints(8.0, ui::FontStyleRegular));
    QPalette pal = flank->palette();
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    flank->setPalette(pal);
    flank->setFocusPolicy(Qt::NoFocus);
    flank->setText(LangText(TextFlank));
}

void CDLG_MeasDisplay::StyleClose(CSmallButton* close)
{
    close->SetImage(ui::TouchIcon(IconClose), 14, 14);
    close->SetWindowText(LangText(TextClose));
    close->repaint();
}

BOOL CDLG_MeasDisplay::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(240, 315, MoveAllowed);

    m_flank->setGeometry(QRect(QPoint(5, 215), QPoint(150 - 1, 235 - 1)));
    StyleFlank(m_flank);
    m_flank->setChecked(FlankFromMeasMode(m_setup));

    // QRect includes both corner points, hence the -1: the table becomes 220 wide and 204 high.
    m_readOut->setGeometry(QRect(QPoint(5, 5), QPoint(225 - 1, 209 - 1)));
    m_readOut->layout = CCTL_MeasDisp::LayoutColumn;
    m_readOut->setup = m_setup;
    // Layout and setup have to be in place first, because Refresh returns at once without a setup
    // and the drawing reads the layout.
    m_readOut->Refresh();

    m_close->setGeometry(QRect(QPoint(80, 240), QPoint(150 - 1, 280 - 1)));
    StyleClose(m_close);

    SetWindowText(LangText(TextCaption));
    return TRUE;
}

void CDLG_MeasDisplay::OnFlank()
{
    // The mode is stored before the message goes out, so the owner already finds the new one when
    // it handles it.
    MeasModeFromFlank(m_setup, m_flank->isChecked());
    platform::SendMessage(m_owner, WM_MEAS_DISPLAY_CHANGED);
}

void CDLG_MeasDisplay::OnClose()
{
    // Posted rather than sent: the owner destroys this dialog in response, which must not happen
    // while one of its own handlers is still running.
    platform::PostMessage(m_owner, WM_MEAS_DISPLAY_CLOSED);
}

LRESULT CDLG_MeasDisplay::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == KEYPAD_ESC || key == KEYPAD_ENTER)
        OnClose();
    return 0;
}
