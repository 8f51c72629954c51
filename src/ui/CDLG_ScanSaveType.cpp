/*
 * Asks for one of two pictures with two large buttons side by side and a smaller cancel button
 * below. Buttons and panel keys meet in choose(), which records the choice and ends the run with
 * IDOK. Cancelling ends it with IDCANCEL and leaves `choice` as it was.
 */
#include "ui/CDLG_ScanSaveType.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/TouchImages.h"

namespace {

constexpr QSize DialogSize(310, 160);
// Both corner points belong to a QRect built this way, so 5 to 144 by 5 to 74 is 140 x 70 pixels,
// and the cancel button is 70 x 40.
constexpr QRect CScanRect(QPoint(5, 5), QPoint(144, 74));
constexpr QRect BScanRect(QPoint(155, 5), QPoint(294, 74));
constexpr QRect CancelRect(QPoint(115, 85), QPoint(184, 124));
constexpr int CancelIcon = 213;
constexpr int TextCancel = 6;
constexpr int TextCScan = 320;
constexpr int TextBScan = 323;
constexpr int TextCaption = 682;

} // namespace

CDLG_ScanSaveType::CDLG_ScanSaveType(QWidget* parent)
    : CDialogNC(parent)
    , m_cscan(new CSmallButton(Client(), IdCScan))
    , m_bscan(new CSmallButton(Client(), IdBScan))
    , m_cancel(new CSmallButton(Client(), IdCancel))
{
    OnCommand(IdCScan, [this](WORD) { choose(1); });
    OnCommand(IdBScan, [this](WORD) { choose(2); });
    OnCommand(IdCancel, [this](WORD) { EndDialog(IDCANCEL); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_ScanSaveType::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(DialogSize.width(), DialogSize.height(), MoveAllowed);
    m_cscan->setGeometry(CScanRect);
    m_bscan->setGeometry(BScanRect);
    m_cancel->setGeometry(CancelRect);
    m_cscan->fontSize = 12.0f;
    m_bscan->fontSize = 12.0f;
    m_cscan->SetWindowText(LangText(TextCScan));
    m_bscan->SetWindowText(LangText(TextBScan));
    m_cancel->SetImage(ui::TouchIcon(CancelIcon), 14, 14);
    m_cancel->SetWindowText(LangText(TextCancel));
    // Takes over the key target during initialisation; the base class's OnDestroy() clears it only
    // if it still names this window.
    g_windows.keyTargetWnd = GetSafeHwnd();
    SetWindowText(LangText(TextCaption));
    return TRUE;
}

// The choice must be stored first, since the caller reads it once the run has returned IDOK.
void CDLG_ScanSaveType::choose(int which)
{
    choice = which;
    EndDialog(IDOK);
}

// Only the two choices have function keys here; cancelling by key takes KEYPAD_ESC.
LRESULT CDLG_ScanSaveType::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case KEYPAD_F1: choose(1); break;
    case KEYPAD_F1 + 1: choose(2); break;
    case KEYPAD_ESC: EndDialog(IDCANCEL); break;
    default: break;
    }
    return 0;
}
