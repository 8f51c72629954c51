/*
 * Lets the operator pick the program's language from a list and applies each pick at once, without
 * waiting for OK. A change of the current row selects that language in g_langDb, saves its name,
 * rewrites the dialog's own texts and rebuilds the shared fonts. The OK button, Cancel and the
 * keypad's Enter and Esc all end the dialog with IDOK, and none of them takes a pick back.
 */
#include "app/CDLG_LangSel.h"

#include "app/CLangBox.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QFont>

namespace {

// Client layout of the dialog.
constexpr int ClientWidth = 260;
constexpr int ClientHeight = 262;
constexpr QRect ListRect(5, 5, 250, 202);  // five rows and the frame
constexpr QRect OkRect(80, 214, 100, 40);

constexpr int TextCaption = 87;
constexpr int TextOk = 5;

// The old font objects are deleted, so a pointer copied from g_fonts earlier must not be used
// after this.
void rebuildUiFonts()
{
    delete g_fonts.fontBold;
    delete g_fonts.fontRegular;
    delete g_fonts.fontHeader;
    g_fonts.fontBold = new QFont(ui::UiFontPoints(8.0, ui::FontStyleBold));
    g_fonts.fontRegular = new QFont(ui::UiFontPoints(8.0, ui::FontStyleRegular));
    g_fonts.fontHeader = new QFont(ui::UiFontPoints(9.0, ui::FontStyleBold));
}

} // namespace

CDLG_LangSel::CDLG_LangSel(QWidget* parent)
    : CDialogNC(parent)
    , m_list(new CLangBox(Client()))
    , m_ok(new CSmallButton(Client(), IDOK))
{
    ui::SetDlgCtrlID(m_list, IDC_LANGLIST);
    m_list->setGeometry(ListRect);
    m_ok->setGeometry(OkRect);
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int) { OnSelChange(); });
    OnCommand(IDOK, [this](WORD code) {
        if (code == BN_CLICKED)
            OnOK();
    });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM key, LPARAM l) { return OnPanelKey(key, l); });
}

BOOL CDLG_LangSel::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    // What the frame adds around the client area; adding it to the outer size leaves 260 x 262 for
    // the fixed child rectangles.
    const int frameWidth = width() - Client()->width();
    const int frameHeight = height() - Client()->height();
    CenterOnParent(ClientWidth + frameWidth, ClientHeight + frameHeight, MoveAllowed);
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_ok->fontSize = 12.0f;
    m_ok->RebuildImages();
    m_ok->update();
    m_list->Fill();
    setTexts();
    return TRUE;
}

void CDLG_LangSel::setTexts()
{
    SetWindowText(LangText(TextCaption));
    m_ok->SetWindowText(LangText(TextOk));
}

void CDLG_LangSel::OnSelChange()
{
    const int row = m_list->currentRow();
    const LanguageEntry* language = g_langDb.Language(row);
    // The row is -1 when the list has no current item; the saved language then stays as it was.
    if (row < 0 || !language)
        return;
    g_langDb.SelectLanguage(language->texts[0]);
    g_langDb.SaveLanguageName();
    setTexts();
    rebuildUiFonts();
}

void CDLG_LangSel::OnOK()
{
    g_windows.keyTargetWnd = 0;
    EndDialog(IDOK);
}

void CDLG_LangSel::OnCancel()
{
    // IDOK here too, as the pick is already saved.
    EndDialog(IDOK);
}

LRESULT CDLG_LangSel::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == WPARAM(KEYPAD_ENTER) || key == WPARAM(KEYPAD_ESC))
        EndDialog(IDOK);
    return 0;
}
