/*
 * Shows a setup's gain correction as a chart in a dialog, from which the operator can open the
 * same table as a list or produce a report. The constructor binds the button ids and the keypad
 * message to handlers, and OnInitDialog places and labels the controls when the dialog runs. The
 * chart, the list dialog and the report work on the one setup pointer, which may be null. Keypad
 * input follows a single global target window, so the handlers point it back here after other
 * dialogs have been open.
 */
#include "views/CDLG_GainCorrDisp.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "platform/Messages.h"
#include "report/CPrinter.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "ui/CDLG_GrayDlg.h"
#include "ui/CDLG_PrintTypeSel.h"
#include "ui/CSmallButton.h"
#include "ui/ReportTarget.h"
#include "ui/TouchImages.h"
#include "views/CCTL_GainCorrViewer.h"
#include "views/CDLG_GainCorrTable.h"
#include "views/GainCorrReport.h"

#include <QApplication>

namespace {

constexpr QRect ChartRect(5, 5, 780, 335);
// Built from two inclusive corners, unlike the chart's x, y, width and height: 5 to 74 and 345 to
// 384 make a button of 70 by 40 pixels.
constexpr QRect BackRect(QPoint(5, 345), QPoint(74, 384));
constexpr QRect TableRect(QPoint(360, 345), QPoint(429, 384));
constexpr QRect PrintRect(QPoint(715, 345), QPoint(784, 384));
constexpr int TextBack = 97;
constexpr int TextTable = 569;
constexpr int TextPrint = 100;
constexpr int TextTitle = 361;
constexpr int TextExtender = 964;

} // namespace

CDLG_GainCorrDisp::CDLG_GainCorrDisp(QWidget* parent, CInstrumentSetup* setup)
    : CDialogNC(parent)
    , m_chart(new CCTL_GainCorrViewer(Client(), IdChart))
    , m_back(new CSmallButton(Client(), IdBack))
    , m_table(new CSmallButton(Client(), IdTable))
    , m_print(new CSmallButton(Client(), IdPrint))
{
    // An inherited member cannot stand in the initialiser list, so it is set here, before
    // OnInitDialog reads it.
    m_setup = setup;
    OnCommand(IdBack, [this](WORD) { OnBack(); });
    OnCommand(IdTable, [this](WORD) { OnTable(); });
    OnCommand(IdPrint, [this](WORD) { OnPrint(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnKeypadKey(k, l); });
}

CSmallButton* CDLG_GainCorrDisp::Button(int id) const
{
    switch (id) {
    case IdBack: return m_back;
    case IdTable: return m_table;
    case IdPrint: return m_print;
    default: return nullptr;
    }
}

BOOL CDLG_GainCorrDisp::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnMainWindow(Width, Height, MoveAllowed);
    LayoutControls();

    // Every setup's table is kept per element, whatever the setup type.
    displayMode = 1;
    // For other setup types the title stays empty, and OnPrint passes that same empty title to the
    // report.
    title = m_setup && m_setup->GetType() == CInstrumentSetup::TypeKrt ? LangText(TextTitle) : QString();
    QString caption = title;
    const CProbeStraight* probe = m_setup ? m_setup->GetProbe() : nullptr;
    // Only the window caption gets the extender's name; title is left without it. A missing probe
    // or an extender type of 0 adds nothing.
    if (m_setup && m_setup->IsStoredScan() && probe && probe->GetExtenderType() != 0)
        caption += QStringLiteral("   ") + LangText(TextExtender) + QStringLiteral(" - ") +
                   GetExtenderName(probe->GetExtenderType());
    SetWindowText(caption);
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

void CDLG_GainCorrDisp::LayoutControls()
{
    m_chart->Attach(m_setup);
    m_chart->setGeometry(ChartRect);
    m_chart->OnSize(ChartRect.width(), ChartRect.height());
    const struct
    {
        CSmallButton* button;
        QRect rect;
        int text;
        int icon;
        int iconWidth;
    } buttons[] = {
        {m_back, BackRect, TextBack, 212, 14},
        {m_table, TableRect, TextTable, 278, 16},
        {m_print, PrintRect, TextPrint, 222, 16},
    };
    for (const auto& b : buttons) {
        b.button->setGeometry(b.rect);
        b.button->SetImage(ui::TouchIcon(b.icon), b.iconWidth, 14);
        b.button->SetWindowText(LangText(b.text));
        b.button->RebuildImages();
        b.button->update();
    }
}

void CDLG_GainCorrDisp::OnBack()
{
    // BACK and the keypad can both get here, so the flag lets EndDialog run only once.
    if (m_closing)
        return;
    m_closing = true;
    setEnabled(false);
    EndDialog(IDOK);
}

void CDLG_GainCorrDisp::OnTable()
{
    if (m_closing)
        return;
    CDLG_GainCorrTable table(this);
    // Must be set before the modal run, because the list is filled while that dialog initialises.
    table.m_setup = m_setup;
    DoModalOverGray(this, &table);
    // The list dialog made itself the key target when it opened.
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_GainCorrDisp::OnPrint()
{
    if (m_closing || !m_setup)
        return;
    bool toWord = false;
    if (g_reports.wordAvailable) {
        CDLG_PrintTypeSel type(this);
        const int result = DoModalOverGray(this, &type);
        g_windows.keyTargetWnd = GetSafeHwnd();
        if (result != IDOK || type.choice == 0)
            return;
        if (type.choice == 2) {
            // Typing reaches the save dialog untranslated, also when this
            // dialog becomes active again while the save dialog is open.
            m_keyHookOff = 1;
            g_keyHook.keyHookOff = 1;
            const bool chosen = ui::ChooseWordFile(this);
            // Both flags are cleared before the choice is tested, so a cancelled file dialog also
            // restores key translation.
            m_keyHookOff = 0;
            g_keyHook.keyHookOff = 0;
            g_windows.keyTargetWnd = GetSafeHwnd();
            if (!chosen)
                return;
            toWord = true;
        }
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    CPrinter doc;
    views::BuildGainCorrReport(doc, *m_setup, displayMode, title, m_chart->RenderToBitmap());
    const bool done = doc.Print(toWord);
    // Qt stacks override cursors, so each set needs one restore; it comes before the message box
    // so that the box does not show the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!done)
        ShowMessage(this, ReportPrintErrorText(doc), QStringLiteral("TARVEN Kelmora"),
                    MB_OK | MB_ICONERROR);
    g_windows.keyTargetWnd = GetSafeHwnd();
}

LRESULT CDLG_GainCorrDisp::OnKeypadKey(WPARAM key, LPARAM)
{
    if (key == KEYPAD_ESC || key == KEYPAD_ENTER)
        OnBack();
    return 0;
}
