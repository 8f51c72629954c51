/*
 * Lets the user pick one of two targets from three stacked buttons. Button commands and panel keys
 * share choose(), which sets `choice` before it ends the run with IDOK; the cancel paths leave
 * `choice` untouched.
 */
#include "ui/CDLG_PrintTypeSel.h"

#include "common/CLDBReader.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"

namespace {

// The size of the whole window, frame included. The buttons are placed in client coordinates, 75
// pixels apart: 70 for the height and 5 for the gap.
constexpr QSize DialogSize(210, 260);
constexpr QSize ButtonSize(190, 70);
constexpr QPoint PrinterAt(5, 5);
constexpr QPoint WordAt(5, 80);
constexpr QPoint CancelAt(5, 155);
constexpr int TextCaption = 448;
constexpr int TextPrinter = 525;
constexpr int TextWord = 523;
constexpr int TextCancel = 6;

} // namespace

CDLG_PrintTypeSel::CDLG_PrintTypeSel(QWidget* parent)
    : CDialogNC(parent)
    , m_printer(new CSmallButton(Client(), IdPrinter))
    , m_word(new CSmallButton(Client(), IdWord))
    , m_cancel(new CSmallButton(Client(), IdCancel))
{
    OnCommand(IdPrinter, [this](WORD) { choose(1); });
    OnCommand(IdWord, [this](WORD) { choose(2); });
    OnCommand(IdCancel, [this](WORD) { EndDialog(IDCANCEL); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_PrintTypeSel::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(DialogSize.width(), DialogSize.height(), MoveAllowed);
    SetWindowText(LangText(TextCaption));
    m_printer->setGeometry(QRect(PrinterAt, ButtonSize));
    m_word->setGeometry(QRect(WordAt, ButtonSize));
    m_cancel->setGeometry(QRect(CancelAt, ButtonSize));
    m_printer->SetWindowText(LangText(TextPrinter));
    m_word->SetWindowText(LangText(TextWord));
    m_cancel->SetWindowText(LangText(TextCancel));
    PaintFrame();
    return TRUE;
}

// Sets `choice` before EndDialog(), so it is valid as soon as the modal run returns.
void CDLG_PrintTypeSel::choose(int which)
{
    choice = which;
    EndDialog(IDOK);
}

// Three consecutive keys from KEYPAD_F1 follow the buttons from top to bottom, so the third
// cancels just as KEYPAD_ESC does. Other keys leave the dialog open.
LRESULT CDLG_PrintTypeSel::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case KEYPAD_F1: choose(1); break;
    case KEYPAD_F1 + 1: choose(2); break;
    case KEYPAD_F1 + 2:
    case KEYPAD_ESC: EndDialog(IDCANCEL); break;
    default: break;
    }
    return 0;
}
