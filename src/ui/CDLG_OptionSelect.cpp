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

namespace {

constexpr int TextCancel = 6;
constexpr int TextSave = 117;

} // namespace

CDLG_OptionSelect::CDLG_OptionSelect(QWidget* parent, const QString& option1, const QString& option2,
                                     const QString& option3, const QString& option4, const QString& option5)
    : CDialogNC(parent)
    , m_titleLabel(new QLabel(Client()))
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancelButton(new CSmallButton(Client(), IDC_CANCEL))
{
    m_options << option1 << option2;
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
    const QSize size = WindowSizeFor(OptionCount());
    CenterOnParent(size.width(), size.height(), PositionLocked);
    layoutControls();

    for (int i = 0; i < OptionCount(); ++i)
        m_radios[std::size_t(i)]->setText(m_options[i]);
    m_titleLabel->setText(m_title);
    m_cancelButton->SetWindowText(LangText(TextCancel));
    m_save->SetWindowText(LangText(TextSave));
    loadChoice();
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

void CDLG_OptionSelect::layoutControls()
{
    const QSize client = Client()->size();
    const int w = client.width();
    const int h = client.height();
    m_titleLabel->setGeometry(QRect(QPoint(5, 5), QPoint(w - 5, 20)).adjusted(0, 0, -1, -1));
    for (int i = 0; i < MaxOptions; ++i) {
        QRadioButton* radio = m_radios[std::size_t(i)];
        radio->setGeometry(w / 2 - 50, 35 + 25 * i, 100, 15);
        radio->setVisible(i < OptionCount());
    }
    m_save->setGeometry(w / 2 - 70, h - 45, 70, 40);
    m_cancelButton->setGeometry(w / 2 + 5, h - 45, 70, 40);
}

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
    choice = found ? static_cast<std::uint16_t>(stored & 0xFFFF) : 0;
    if (choice >= OptionCount())
        choice = 0;
    checkOnly(choice);
}

void CDLG_OptionSelect::checkOnly(int index)
{
    for (int i = 0; i < MaxOptions; ++i)
        m_radios[std::size_t(i)]->setChecked(i == index);
}

void CDLG_OptionSelect::OnOption(int index)
{
    if (index < 0 || index >= OptionCount())
        return;
    choice = static_cast<std::uint16_t>(index);
    checkOnly(index);
}

void CDLG_OptionSelect::OnSave()
{
    platform::RegKey key;
    if (!key.create(app::ProductKeyPath()))
        return;
    key.setDWord(m_valueName, choice);
    key.close();
    EndDialog(IDOK);
}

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
    painter.drawLine(10, 10, 10 + Client()->width() - 20 - 1, 10);
}
