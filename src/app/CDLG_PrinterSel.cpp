/*
 * Offers the local printers in a drop-down list and makes the chosen one the default.
 * OnInitDialog() claims the panel keys and calls fill(), which preselects the current default;
 * OnOKButton() hands the selected name to the printer services. The list and the change both go
 * through app::Printers(), whose functions may be unset and are tested before use. Whoever runs
 * the dialog has to take the panel keys back afterwards.
 */
#include "app/CDLG_PrinterSel.h"

#include "app/Printers.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/SettingsDialogStyle.h"

#include <QComboBox>
#include <QLabel>

namespace {

constexpr QSize ClientSize(300, 150);
constexpr QRect LabelRect(10, 10, 280, 24);
constexpr QRect ListRect(10, 40, 280, 30);
constexpr QRect OkRect(40, 100, 100, 36);
constexpr QRect CancelRect(160, 100, 100, 36);

constexpr int TextOk = 4;
constexpr int TextCancel = 6;
constexpr int TextLabel = 131;
constexpr int TextPrinterNotSet = 9103;

} // namespace

CDLG_PrinterSel::CDLG_PrinterSel(QWidget* parent)
    : CDialogNC(parent)
    , m_label(new QLabel(Client()))
    , m_printers(new QComboBox(Client()))
    , m_ok(new CSmallButton(Client(), IDC_OK))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
{
    SetCaptionStyle(false);
    resize(ClientSize);
    ui::SetDlgCtrlID(m_label, IDC_LABEL);
    ui::SetDlgCtrlID(m_printers, IDC_PRINTERS);
    m_label->setGeometry(LabelRect);
    m_printers->setGeometry(ListRect);
    m_printers->setEditable(false);
    m_ok->setGeometry(OkRect);
    m_cancel->setGeometry(CancelRect);

    OnCommand(IDC_OK, [this](WORD) { OnOKButton(); });
    OnCommand(IDCANCEL, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_PrinterSel::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(ClientSize.width(), ClientSize.height(), MoveAllowed);
    g_windows.keyTargetWnd = GetSafeHwnd();

    const QFont font = ui::UiFontPoints(10.0, ui::FontStyleBold);
    app::MakeNavyText(m_label, font);
    m_label->setText(LangText(TextLabel));
    m_printers->setFont(font);
    fill();

    m_ok->fontSize = 12.0f;
    m_ok->SetWindowText(LangText(TextOk));
    m_cancel->fontSize = 12.0f;
    m_cancel->SetWindowText(LangText(TextCancel));
    m_printers->setFocus();
    return TRUE;
}

// Rebuilds the list from scratch. Enabling comes before the count is checked, since an earlier
// fill with one printer would have left the list disabled. Without printers it stays empty and
// enabled.
void CDLG_PrinterSel::fill()
{
    const app::PrinterServices& services = app::Printers();
    const QStringList names = services.localPrinters ? services.localPrinters() : QStringList();
    m_printers->clear();
    m_printers->addItems(names);
    m_printers->setEnabled(true);
    // The drop-down shows every printer and two rows more.
    m_printers->setMaxVisibleItems(int(names.size()) + 2);
    if (names.size() == 1) {
        m_printers->setCurrentIndex(0);
        m_printers->setEnabled(false);
    } else if (names.size() > 1) {
        const QString current = services.defaultPrinter ? services.defaultPrinter() : QString();
        // Qt selects the first row when items enter an empty list. If the default printer is not
        // listed, the -1 from indexOf() clears that, so no printer looks chosen.
        m_printers->setCurrentIndex(names.indexOf(current));
    }
}

// With no printer selected this closes with IDOK and changes nothing. Otherwise the name is set
// even if it is already the default. A missing service is treated like a refusal: the message
// appears and the dialog stays open for another choice.
void CDLG_PrinterSel::OnOKButton()
{
    const QString name = m_printers->currentIndex() >= 0 ? m_printers->currentText() : QString();
    // Without a printer there is nothing to make the default.
    if (!name.isEmpty()) {
        const app::PrinterServices& services = app::Printers();
        if (!services.setDefaultPrinter || !services.setDefaultPrinter(name)) {
            ShowMessage(this, LangText(TextPrinterNotSet), QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
            return;
        }
    }
    EndDialog(IDOK);
}

void CDLG_PrinterSel::OnCancel()
{
    EndDialog(IDCANCEL);
}

// Keys 8, 12 and Enter share the path of the OK button, including its error message; Esc closes
// without a change. Other keys are swallowed, as the result is 0 either way.
LRESULT CDLG_PrinterSel::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case 8:
    case 12:
    case KEYPAD_ENTER:
        OnOKButton();
        break;
    case KEYPAD_ESC:
        OnCancel();
        break;
    default:
        break;
    }
    return 0;
}

void CDLG_PrinterSel::OnPaintClient(QPainter& painter)
{
    app::DrawNavyFrame(painter, Client()->size());
}
