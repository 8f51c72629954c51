/*
 * Offers two to five options as radio buttons and keeps the picked index in the registry.
 * OnInitDialog sets fonts and texts first, because the window width and the row sizes are measured
 * from them, then loads the stored index. Clicks and panel keys both end in OnOption, which
 * updates `choice` and the radios together. Nothing is written until OnSave, which stores `choice`
 * and ends the run with IDOK. The title and the value name must therefore be set before the dialog
 * runs.
 */
#include "ui/CDLG_OptionSelect.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/MeasUnit.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "ui/SettingsDialogStyle.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"

#include <QLabel>
#include <QRadioButton>

#include <algorithm>

namespace {

constexpr int TextCancel = 6;
constexpr int TextSave = 117;

// Client layout: the title at the top with the navy line under it (never
// through it), then the options 25 pixels apart.
constexpr int TitleTop = 5;
constexpr int TitleMinHeight = 15;
constexpr int FirstOptionTop = 35;
constexpr int OptionPitch = 25;
constexpr int OptionMinWidth = 100;
constexpr int OptionMargin = 10;

} // namespace

// Creates MaxOptions radios whatever the number of options; layoutControls() later hides those
// without a text, so loops over m_radios never meet a null pointer.
CDLG_OptionSelect::CDLG_OptionSelect(QWidget* parent, const QString& option1, const QString& option2,
                                     const QString& option3, const QString& option4, const QString& option5)
    : CDialogNC(parent)
    , m_titleLabel(new QLabel(Client()))
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancelButton(new CSmallButton(Client(), IDC_CANCEL))
{
    m_options << option1 << option2;
    // The first empty text ends the list, so the indexes have no gaps: with option 3 empty and
    // option 4 given, only two options remain.
    for (const QString* more : {&option3, &option4, &option5}) {
        if (more->isEmpty())
            break;
        m_options << *more;
    }
    ui::SetDlgCtrlID(m_titleLabel, IDC_TITLE);
    for (int i = 0; i < MaxOptions; ++i) {
        auto* radio = new QRadioButton(Client());
        ui::SetDlgCtrlID(radio, IDC_FIRST_OPTION + i);
        app::MakeExplicitRadio(radio);
        connect(radio, &QAbstractButton::clicked, this, [this, i] { OnOption(i); });
        m_radios[std::size_t(i)] = radio;
    }
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDC_CANCEL, [this](WORD) { EndDialog(IDCANCEL); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_OptionSelect::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    const QFont font = app::SettingsFont();
    for (QRadioButton* radio : m_radios)
        app::MakeNavyText(radio, font);
    app::MakeNavyText(m_titleLabel, font);
    for (int i = 0; i < OptionCount(); ++i)
        m_radios[std::size_t(i)]->setText(m_options[i]);
    m_titleLabel->setText(m_title);
    SetWindowText(QStringLiteral("TARVEN Kelmora"));
    m_cancelButton->SetWindowText(LangText(TextCancel));
    m_save->SetWindowText(LangText(TextSave));

    // Wide enough for the longest option, which 100 pixels seldom hold.
    QSize size = WindowSizeFor(OptionCount());
    // Both the side frames and the option margins are added, since the width passed on is that of
    // the window, not of the client.
    size.setWidth(std::max(size.width(), optionWidth() + 2 * FrameWidth + 2 * OptionMargin));
    // The parent's top-level window limits the width, but never below 400. If 1200 is needed, a
    // parent 1024 wide gives 1024 and one 320 wide gives 400.
    if (const QWidget* p = parentWidget())
        size.setWidth(std::min(size.width(), std::max(WindowSizeFor(0).width(), p->window()->width())));
    CenterOnParent(size.width(), size.height(), PositionLocked);
    // Runs after the window has its final size, because the controls are placed from the client's
    // width and height.
    layoutControls();

    loadChoice();
    // Claims the key target for this dialog; the base class's OnDestroy() gives it up again if the
    // dialog still holds it.
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

// Measures from sizeHint(), so the result is right only once font and texts are set. Hidden radios
// without a text don't count.
int CDLG_OptionSelect::optionWidth() const
{
    int widest = OptionMinWidth;
    for (int i = 0; i < OptionCount(); ++i)
        widest = std::max(widest, m_radios[std::size_t(i)]->sizeHint().width());
    return widest;
}

int CDLG_OptionSelect::titleBottom() const
{
    return TitleTop + std::max(TitleMinHeight, m_titleLabel->sizeHint().height());
}

void CDLG_OptionSelect::layoutControls()
{
    const QSize client = Client()->size();
    const int w = client.width();
    const int h = client.height();
    m_titleLabel->setGeometry(5, TitleTop, w - 10, titleBottom() - TitleTop);
    // The options as one centred block, each as wide as the widest and as
    // high as its font needs, on the rows of 25 pixels.
    const int width = std::min(optionWidth(), w - 2 * OptionMargin);
    // A row is 15 to 25 pixels high and is centred on a 15-pixel line. With a height of 21, row 1
    // starts at 35 + 25 - 3 = 57; at the full 25 the rows just touch without overlapping.
    for (int i = 0; i < MaxOptions; ++i) {
        QRadioButton* radio = m_radios[std::size_t(i)];
        const int height = std::max(15, std::min(OptionPitch, radio->sizeHint().height()));
        radio->setGeometry(w / 2 - width / 2, FirstOptionTop + OptionPitch * i - (height - 15) / 2, width, height);
        radio->setVisible(i < OptionCount());
    }
    // SAVE ends at the middle and CANCEL starts 5 pixels right of it; both hang from the client's
    // bottom edge, so they follow the window's height.
    m_save->setGeometry(w / 2 - 70, h - 45, 70, 40);
    m_cancelButton->setGeometry(w / 2 + 5, h - 45, 70, 40);
}

// A missing key leaves no radio checked while `choice` is 0; a key without the value checks the
// first option instead.
void CDLG_OptionSelect::loadChoice()
{
    platform::RegKey key;
    if (!key.open(app::ProductKeyPath())) {
        choice = 0;
        checkOnly(-1);
        return;
    }
    DWORD stored = 0;
    const bool found = key.queryDWord(m_valueName, stored) == platform::RegStatus::Ok;
    // Only the low 16 bits count. An index past the last option, such as a stored 4 with three
    // options, falls back to 0.
    choice = found ? static_cast<std::uint16_t>(stored & 0xFFFF) : 0;
    if (choice >= OptionCount())
        choice = 0;
    checkOnly(choice);
}

// An index of -1 matches no radio and so clears them all. setChecked() doesn't emit clicked(), so
// this never calls back into OnOption().
void CDLG_OptionSelect::checkOnly(int index)
{
    for (int i = 0; i < MaxOptions; ++i)
        m_radios[std::size_t(i)]->setChecked(i == index);
}

void CDLG_OptionSelect::OnOption(int index)
{
    // Needed for the panel keys, which pass 0 to 4 whatever the number of options: key 5 with
    // three options is ignored here.
    if (index < 0 || index >= OptionCount())
        return;
    choice = static_cast<std::uint16_t>(index);
    checkOnly(index);
}

void CDLG_OptionSelect::OnSave()
{
    platform::RegKey key;
    // Without the key the dialog stays open and the choice is kept, so the user can try again or
    // cancel.
    if (!key.create(app::ProductKeyPath()))
        return;
    key.setDWord(m_valueName, choice);
    key.close();
    EndDialog(IDOK);
}

// Keys 1 to 5 only select, as a click does; saving takes a separate key.
LRESULT CDLG_OptionSelect::OnPanelKey(WPARAM key, LPARAM)
{
    if (key >= 1 && key <= 5) {
        OnOption(static_cast<int>(key) - 1);
    } else if (key == 8 || key == 12 || key == WPARAM(KEYPAD_ENTER)) {
        OnSave();
    } else if (key == WPARAM(KEYPAD_ESC)) {
        EndDialog(IDCANCEL);
    }
    return 0;
}

void CDLG_OptionSelect::OnPaintClient(QPainter& painter)
{
    painter.setPen(ui::NavyColor());
    // A title 15 pixels high ends at 20, which puts the line at 22. The line leaves 10 pixels free
    // at either side of the client.
    const int y = std::min(titleBottom() + 2, FirstOptionTop - 5);
    painter.drawLine(10, y, 10 + Client()->width() - 20 - 1, y);
}
