/*
 * Builds a simple page of choice buttons and a simple message dialog, both usable by touch and by
 * panel keys. On the page, button clicks and keys meet in OnChoice, which either runs the choice's
 * own action or sends WM_NAVIGATE to the main window. The page owns an instrument setup until
 * TakeSetup hands it on. Both windows make themselves the panel key target when they initialise.
 */
#include "app/PlaceholderPage.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/TouchStyle.h"

#include <QLabel>

namespace app {

namespace {

constexpr int ButtonWidth = 400;
constexpr int ButtonHeight = 90;
constexpr int ButtonGap = 25;
constexpr int DescriptionHeight = 80;
// Button ids count up from here in the order of the choices, so index 2 has id 1008.
constexpr int FirstButtonId = 1006;
constexpr int TextClose = 97;

void styleDescription(QLabel* label, double points)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ui::NavyColor());
    label->setPalette(pal);
    label->setFont(ui::UiFontPoints(points, ui::FontStyleBold));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
}

} // namespace

PlaceholderPage::PlaceholderPage(int kind, const QString& description, std::vector<Choice> choices,
                                 CInstrumentSetup* setup)
    : CChildDialog(0, nullptr, FALSE)
    , m_kind(kind)
    , m_choices(std::move(choices))
    , m_description(new QLabel(description, this))
    , m_setup(setup)
{
    styleDescription(m_description, 12.0);
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        auto* button = new CSmallButton(this, FirstButtonId + int(i));
        button->fontSize = 14.0f;
        m_buttons.push_back(button);
        OnCommand(UINT(FirstButtonId + int(i)), [this, i](WORD) { OnChoice(int(i)); });
    }
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
    Create();
}

PlaceholderPage::~PlaceholderPage()
{
    // Null after TakeSetup, so a setup that has been handed on is not deleted a second time.
    delete m_setup;
}

BOOL PlaceholderPage::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    for (std::size_t i = 0; i < m_choices.size(); ++i) {
        const Choice& c = m_choices[i];
        m_buttons[i]->SetWindowText(c.textNumber ? LangText(c.textNumber) : c.fixedText);
    }
    Layout();
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

void PlaceholderPage::Layout()
{
    const int n = int(m_buttons.size());
    // Each button brings one gap, the first being the gap under the description. With two buttons
    // the block is 80 + 2 * 115 = 310 high; on a page 600 high it starts at 300 - 155 = 145 and
    // the first button at 250. A page lower than the block starts it at 0, which keeps the
    // description in view.
    const int blockHeight = DescriptionHeight + n * (ButtonHeight + ButtonGap);
    const int x = width() / 2 - ButtonWidth / 2;
    int top = std::max(0, height() / 2 - blockHeight / 2);
    m_description->setGeometry(x - 100, top, ButtonWidth + 200, DescriptionHeight);
    top += DescriptionHeight + ButtonGap;
    for (CSmallButton* button : m_buttons) {
        button->setGeometry(x, top, ButtonWidth, ButtonHeight);
        button->RebuildImages();
        top += ButtonHeight + ButtonGap;
    }
}

CInstrumentSetup* PlaceholderPage::TakeSetup()
{
    // Ownership passes to the caller; a second call returns null.
    CInstrumentSetup* setup = m_setup;
    m_setup = nullptr;
    return setup;
}

QString PlaceholderPage::Description() const
{
    return m_description->text();
}

void PlaceholderPage::OnChoice(int index)
{
    if (index < 0 || index >= int(m_choices.size()))
        return;
    const Choice& c = m_choices[std::size_t(index)];
    // An action replaces navigation altogether: the page stays enabled and keeps the panel keys
    // unless the action itself changes that.
    if (c.action) {
        c.action(this);
        return;
    }
    if (c.disconnectFirst)
        platform::SendMessage(g_windows.mainWnd, WM_DISCONNECT_INSTRUMENT, 0, 0);
    // Keys and touches are cut off before the message goes out, so that a second input cannot ask
    // for another navigation while this one is under way.
    g_windows.keyTargetWnd = 0;
    setEnabled(false);
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, WPARAM(m_kind), LPARAM(c.choice));
}

LRESULT PlaceholderPage::OnPanelKey(WPARAM key, LPARAM)
{
    // F-keys count from 1, choices from 0. With two choices F1 and F2 pick 0 and 1, F3 does
    // nothing and Esc picks 1; with no choices Esc does nothing either.
    if (key >= 1 && key <= 4 && int(key) <= ChoiceCount())
        OnChoice(int(key) - 1);
    else if (key == WPARAM(KEYPAD_ESC) && ChoiceCount() > 0)
        OnChoice(ChoiceCount() - 1);
    return 0;
}

PlaceholderDialog::PlaceholderDialog(QWidget* parent, const QString& caption, const QString& description)
    : CDialogNC(parent)
    , m_description(new QLabel(description, Client()))
    , m_close(new CSmallButton(Client(), IDOK))
{
    SetWindowText(caption);
    styleDescription(m_description, 10.0);
    OnCommand(IDOK, [this](WORD) { EndDialog(IDOK); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL PlaceholderDialog::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(400, 220, MoveAllowed);
    m_description->setGeometry(10, 10, Client()->width() - 20, 100);
    m_close->setGeometry(Client()->width() / 2 - 60, Client()->height() - 55, 120, 45);
    m_close->fontSize = 12.0f;
    m_close->SetWindowText(LangText(TextClose));
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

LRESULT PlaceholderDialog::OnPanelKey(WPARAM key, LPARAM)
{
    // Key 1 is F1, which here does the same as the close button.
    if (key == WPARAM(KEYPAD_ESC) || key == WPARAM(KEYPAD_ENTER) || key == 1)
        EndDialog(IDOK);
    return 0;
}

} // namespace app
