/*
 * Shows one of the menus 2 to 6 as a column of buttons and turns presses into navigation messages
 * or modal settings dialogs. The menu id decides the texts (textsOf), the kind that is sent
 * (KindOf) and the action in the OnButton handlers. Clicks and panel keys meet in those handlers,
 * so both take the same path. g_windows.keyTargetWnd is shared with the dialogs: the page claims
 * it on opening and takes it back after a dialog. Once go() has sent its message the page may be
 * gone, so the handlers just return.
 */
#include "app/CDLG_LargeMenu.h"

#include "app/CDLG_LangSel.h"
#include "app/CDLG_MeasUnitSel.h"
#include "app/CDLG_YesNoSelect.h"
#include "app/PageFactory.h"
#include "app/Printers.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

struct MenuTexts
{
    int count;
    int texts[4];
};

// Per menu id 2..6: the buttons' language texts.
MenuTexts textsOf(int menuId)
{
    // The count limits what is read, so the trailing zeros are filler. The order must match the
    // OnButton handlers: text 13, for instance, stands where the press runs OnBack() in menus 3 to
    // 6.
    switch (menuId) {
    case 2: return {4, {7, 8, 193, 171}};
    case 3: return {4, {10, 590, 11, 13}};
    case 4: return {3, {14, 15, 13, 0}};
    case 5: return {3, {12, 591, 13, 0}};
    case 6: return {3, {132, 736, 13, 0}};
    default: return {0, {0, 0, 0, 0}};
    }
}

constexpr int TextVersion = 966;
constexpr int TextPaletteQuestion = 592;

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(800, 600);
}

} // namespace

CDLG_LargeMenu::MenuLayout CDLG_LargeMenu::ComputeLayout(int count, QSize screen)
{
    MenuLayout layout;
    // Clamping keeps the loop below inside the array of rectangles. With no buttons, the
    // rectangles and the status line stay null.
    layout.count = std::clamp(count, 0, MaxButtons);
    const int n = layout.count;
    if (n == 0)
        return layout;
    switch (n) {
    case 1: layout.height = 90; layout.gap = 0; break;
    case 2: layout.height = 90; layout.gap = 40; break;
    case 6: layout.height = 80; layout.gap = 10; break;
    default: layout.height = 90; layout.gap = 25; break;
    }
    // m is the distance from the middle of the screen up to the top of the column. Three buttons
    // give 135 + 25 = 160, half of the 320 pixel column. An even count adds half a gap to that
    // half: four buttons give 50 + 180 = 230, where half the column is 217.5.
    const int h = layout.height;
    const int g = layout.gap;
    // Single precision as the menu computes it; rounded half away from zero.
    const float m = n % 2 == 1 ? float(n) * 0.5f * float(h) + float((n - 1) / 2 * g)
                               : float(n) * 0.5f * float(g) + float(n / 2 * h);
    const int x = screen.width() / 2 - 200;
    // On 800 x 600, four buttons start at 300 - 230 = 70 and follow at 185, 300 and 415, with x at
    // 200.
    int top = screen.height() / 2 - static_cast<int>(std::lround(m));
    for (int i = 0; i < n; ++i) {
        layout.buttons[std::size_t(i)] = QRect(x, top, 400, h);
        top += h + g;
    }
    const QRect& last = layout.buttons[std::size_t(n - 1)];
    // top() + height() is the first row below the button, while QRect::bottom() is one less. In
    // the example above the status line starts at 415 + 90 + 10 = 515.
    layout.status = QRect(last.left(), last.top() + last.height() + 10, last.width(), 15);
    return layout;
}

// The kind is the menu id less one, except that menu 6 sends 6; an unknown id gives 0.
int CDLG_LargeMenu::KindOf(int menuId)
{
    switch (menuId) {
    case 2: return 1;
    case 3: return 2;
    case 4: return 3;
    case 5: return 4;
    case 6: return 6;
    default: return 0;
    }
}

CDLG_LargeMenu::CDLG_LargeMenu(QWidget* parent, int menuId)
    : CChildDialog(IDD, parent, FALSE)
    , m_statusLine(new QLabel(this))
    , m_menuId(menuId)
{
    // Buttons start hidden and Layout() shows as many as the menu has. The last two have no
    // command handler below, so a menu with more than four entries would need one.
    for (int i = 0; i < MaxButtons; ++i) {
        auto* button = new CSmallButton(this, IDC_FIRST_BUTTON + i);
        button->hide();
        m_buttons[std::size_t(i)] = button;
    }
    ui::SetDlgCtrlID(m_statusLine, IDC_STATUS);
    m_statusLine->setAlignment(Qt::AlignCenter);
    m_statusLine->hide();

    OnCommand(IDC_FIRST_BUTTON + 0, [this](WORD) { OnButton1(); });
    OnCommand(IDC_FIRST_BUTTON + 1, [this](WORD) { OnButton2(); });
    OnCommand(IDC_FIRST_BUTTON + 2, [this](WORD) { OnButton3(); });
    OnCommand(IDC_FIRST_BUTTON + 3, [this](WORD) { OnButton4(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
    // Comes last, so that the controls and handlers are in place before the window is created.
    Create(parent);
}

CDLG_LargeMenu::~CDLG_LargeMenu() = default;

BOOL CDLG_LargeMenu::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    g_windows.keyTargetWnd = GetSafeHwnd();
    g_windows.dataWnd = GetSafeHwnd();
    m_buttonCount = 0;
    Layout();
    if (m_menuId == 5) {
        const app::PrinterServices& printers = app::Printers();
        // The first button of menu 5 opens the printer dialog, which has nothing to offer without
        // a local printer. OnPanelKey() checks the same enabled state, so F1 is blocked too.
        m_buttons[0]->setEnabled(printers.localPrinters && !printers.localPrinters().isEmpty());
    }
    if (m_statusFlag) {
        m_statusLine->setText(m_statusText);
        m_statusLine->show();
    }
    return TRUE;
}

void CDLG_LargeMenu::Layout()
{
    m_statusLine->hide();
    m_statusLine->setFont(g_fonts.fontBold ? *g_fonts.fontBold : ui::UiFontPoints(8.0, ui::FontStyleBold));
    QPalette pal = m_statusLine->palette();
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    m_statusLine->setPalette(pal);

    const MenuTexts texts = textsOf(m_menuId);
    m_buttonCount = static_cast<short>(texts.count);
    setButtonTexts();
    if (m_menuId == 2) {
        m_statusText = LangText(TextVersion) + QStringLiteral(" : ") + GetProgramVersion();
        m_statusFlag = 1;
    }

    const MenuLayout layout = ComputeLayout(m_buttonCount, primaryScreenSize());
    for (int i = 0; i < layout.count; ++i) {
        CSmallButton* button = m_buttons[std::size_t(i)];
        button->show();
        // Size and font size are set first, so that RebuildImages() runs with the final values.
        button->setGeometry(layout.buttons[std::size_t(i)]);
        button->fontSize = 14.0f;
        button->RebuildImages();
        button->repaint();
    }
    if (layout.count > 0)
        m_statusLine->setGeometry(layout.status);
    if (m_statusFlag) {
        m_statusLine->setText(m_statusText);
        m_statusLine->show();
    }
}

void CDLG_LargeMenu::setButtonTexts()
{
    const MenuTexts texts = textsOf(m_menuId);
    for (int i = 0; i < texts.count; ++i)
        m_buttons[std::size_t(i)]->SetWindowText(LangText(texts.texts[i]));
}

// Sends the menu's kind and the choice; the second button of menu 3 sends kind 2, choice 2. The
// page is disabled beforehand because nothing can be done to it afterwards.
void CDLG_LargeMenu::go(int choice, bool clearKeyTarget)
{
    if (clearKeyTarget)
        g_windows.keyTargetWnd = 0;
    setEnabled(false);
    // The main dialog destroys this page inside the call: nothing may
    // touch the page after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, WPARAM(KindOf(m_menuId)), LPARAM(choice));
}

// Takes ownership of the dialog. The settings dialogs may claim the panel keys for themselves, so
// the page must take them back once the dialog is deleted.
void CDLG_LargeMenu::runDialog(QDialog* dialog)
{
    app::Pages().runModal(this, dialog);
    delete dialog;
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_LargeMenu::OnButton1()
{
    switch (m_menuId) {
    case 2:
        g_windows.dataWnd = 0;
        go(1);
        break;
    case 3:
        go(1);
        break;
    case 4:
        runLanguageDialog();
        break;
    case 5:
        runDialog(app::Pages().printerSelDialog(this));
        break;
    case 6:
        // Choice 1 is the way back in menus 4 to 6, so this button sends 2. It also leaves the key
        // target as it is.
        go(2, false);
        break;
    default:
        break;
    }
}

void CDLG_LargeMenu::OnButton2()
{
    switch (m_menuId) {
    case 2:
    case 3:
        go(2);
        break;
    case 4:
        runDialog(new CDLG_MeasUnitSel(this));
        break;
    case 5:
        runYesNoPalette();
        break;
    case 6:
        runDialog(app::Pages().encIncrementDialog(this));
        break;
    default:
        break;
    }
}

void CDLG_LargeMenu::OnButton3()
{
    switch (m_menuId) {
    case 2:
    case 3:
        go(3);
        break;
    case 4:
    case 5:
    case 6:
        OnBack();
        break;
    default:
        break;
    }
}

void CDLG_LargeMenu::OnButton4()
{
    if (m_menuId == 2 || m_menuId == 3)
        OnBack();
}

void CDLG_LargeMenu::OnBack()
{
    switch (m_menuId) {
    case 2:
        // Ends the program; the key target and the data window stay.
        platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 1, 4);
        break;
    case 3:
        go(4);
        break;
    case 4:
    case 5:
    case 6:
        go(1);
        break;
    default:
        break;
    }
}

void CDLG_LargeMenu::runLanguageDialog()
{
    g_windows.keyTargetWnd = 0;
    setEnabled(false);
    auto* dialog = new CDLG_LangSel(this);
    app::Pages().runModal(this, dialog);
    delete dialog;
    // The language may have changed while the dialog ran. New button texts are enough here, as
    // menu 4 has no status text.
    setButtonTexts();
    Enable();
    // The dialog took the keys; give them back to the page.
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_LargeMenu::runYesNoPalette()
{
    auto* dialog = new CDLG_YesNoSelect(QString(), QString(), this);
    dialog->question = LangText(TextPaletteQuestion);
    dialog->currentValue = g_reports.printColorPalette;
    dialog->valueName = QStringLiteral("PrintColorPalette");
    app::Pages().runModal(this, dialog);
    // The result is taken over however the dialog ended, and must be read before the delete.
    g_reports.printColorPalette = dialog->result;
    delete dialog;
    g_windows.keyTargetWnd = GetSafeHwnd();
}

LRESULT CDLG_LargeMenu::OnPanelKey(WPARAM key, LPARAM)
{
    const int k = static_cast<int>(key);
    // Drops keys for buttons this menu lacks: with three buttons F4 ends here, while Esc passes
    // whatever its code is.
    if (k > m_buttonCount && k != KEYPAD_ESC)
        return 0;
    if (k >= 1 && k <= 4) {
        // The handler may destroy the page, so nothing after this switch uses a member.
        if (m_buttons[std::size_t(k - 1)]->isEnabled()) {
            switch (k) {
            case 1: OnButton1(); break;
            case 2: OnButton2(); break;
            case 3: OnButton3(); break;
            case 4: OnButton4(); break;
            }
        }
        return 0;
    }
    if (k == KEYPAD_ESC) {
        // On an instrument the main menu cannot be left with Esc.
        if (m_menuId == 2 && g_program.instrumentModel != -1)
            return 0;
        OnBack();
    }
    return 0;
}
