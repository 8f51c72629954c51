/*
 * Shows the setup listing in a dialog that takes its size from the listing. The constructor binds
 * the viewer to the setup, but the sections are built in OnInitDialog, so values set through
 * Viewer() in between still count.
 */
#include "ascan/CDLG_Instrument.h"

#include "ascan/CCTL_InstrumentViewer.h"
#include "common/CLDBReader.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"

namespace {

constexpr int TextOk = 5;
constexpr int TextTitle = 372;

} // namespace

CDLG_Instrument::CDLG_Instrument(QWidget* parent, CInstrumentSetup* setup)
    : CDialogNC(parent)
    , m_viewer(new CCTL_InstrumentViewer(Client(), IDC_VIEWER))
    , m_ok(new CSmallButton(Client(), IDOK))
{
    m_setup = setup;
    m_viewer->Init(setup);
    OnCommand(IDOK, [this](WORD) { OnOK(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_Instrument::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    m_viewer->CreateMemDC();
    m_viewer->BuildSections();
    m_viewer->Layout();
    const int w = m_viewer->width();
    const int h = m_viewer->height();
    // The size is known only after Layout. A 600 x 515 viewer asks for 620 x 600 and puts the
    // button at (245, 525).
    CenterOnParent(w + 20, h + 85, MoveAllowed);
    m_ok->setGeometry(w / 2 - 55, h + 10, 125, 40);
    m_ok->fontSize = 13.0f;
    m_ok->SetWindowText(LangText(TextOk));
    m_ok->update();
    SetWindowText(LangText(TextTitle));
    return TRUE;
}

LRESULT CDLG_Instrument::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == KEYPAD_ESC || key == KEYPAD_ENTER)
        OnOK();
    return 0;
}
