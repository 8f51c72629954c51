/*
 * Lets the user choose between two answers and keeps the choice in the registry. OnInitDialog
 * shows the texts, lets a readable stored value override currentValue and marks the matching radio
 * button. Clicks and panel keys go through check(), which changes only the buttons; OnSave turns
 * their state into result and the stored DWORD. The caller must set question, currentValue and
 * valueName before the dialog is initialised, because they are read there.
 */
#include "app/CDLG_YesNoSelect.h"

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

constexpr QSize ClientSize(340, 170);
constexpr QRect QuestionRect(10, 10, 320, 50);
constexpr QRect YesRect(100, 66, 200, 24);
constexpr QRect NoRect(100, 94, 200, 24);
// Save and Cancel are centred as a pair: 60 + 100 + 20 + 100 + 60 gives the client width of 340.
constexpr QRect SaveRect(60, 126, 100, 36);
constexpr QRect CancelRect(180, 126, 100, 36);

constexpr int TextYes = 1;
constexpr int TextNo = 2;
constexpr int TextSave = 4;

} // namespace

// The fallback labels are looked up here, at construction, while the Save text is looked up in
// OnInitDialog.
CDLG_YesNoSelect::CDLG_YesNoSelect(const QString& yesLabel, const QString& noLabel, QWidget* parent)
    : CDialogNC(parent)
    , m_question(new QLabel(Client()))
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
    , m_yes(new QRadioButton(Client()))
    , m_no(new QRadioButton(Client()))
    , m_yesLabel(yesLabel.isEmpty() ? LangText(TextYes) : yesLabel)
    , m_noLabel(noLabel.isEmpty() ? LangText(TextNo) : noLabel)
{
    SetCaptionStyle(false);
    resize(ClientSize);
    ui::SetDlgCtrlID(m_question, IDC_QUESTION);
    ui::SetDlgCtrlID(m_yes, IDC_YES);
    ui::SetDlgCtrlID(m_no, IDC_NO);
    m_question->setGeometry(QuestionRect);
    m_question->setWordWrap(true);
    m_yes->setGeometry(YesRect);
    m_no->setGeometry(NoRect);
    m_save->setGeometry(SaveRect);
    m_cancel->setGeometry(CancelRect);
    m_cancel->setText(QStringLiteral("Cancel"));
    app::MakeExplicitRadio(m_yes);
    app::MakeExplicitRadio(m_no);

    // Qt emits clicked for user actions and not for setChecked, so check() can set both buttons
    // without triggering these handlers again.
    connect(m_yes, &QAbstractButton::clicked, this, [this] { check(true); });
    connect(m_no, &QAbstractButton::clicked, this, [this] { check(false); });
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDCANCEL, [this](WORD) { EndDialog(IDCANCEL); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_YesNoSelect::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(ClientSize.width(), ClientSize.height(), MoveAllowed);
    m_save->fontSize = 12.0f;
    m_save->SetWindowText(LangText(TextSave));
    m_cancel->fontSize = 12.0f;
    m_cancel->RebuildImages();

    const QFont font = app::SettingsFont();
    app::MakeNavyText(m_question, font);
    app::MakeNavyText(m_yes, font);
    app::MakeNavyText(m_no, font);
    m_question->setText(question);
    m_yes->setText(m_yesLabel);
    m_no->setText(m_noLabel);

    platform::RegKey key;
    DWORD stored = 0;
    // If the key or the value can't be read, the caller's currentValue stays as the default. A
    // stored number other than 0, for example 5, counts as 1.
    if (key.open(app::ProductKeyPath())
        && key.queryDWord(valueName, stored) == platform::RegStatus::Ok)
        currentValue = stored != 0 ? 1 : 0;
    // Starting from the current value means that a cancelled dialog leaves it in result.
    result = currentValue;
    check(currentValue == 1);
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

// Sets both buttons explicitly, so the pair is consistent whether the call comes from opening, a
// click or a panel key.
void CDLG_YesNoSelect::check(bool yes)
{
    m_yes->setChecked(yes);
    m_no->setChecked(!yes);
}

void CDLG_YesNoSelect::OnSave()
{
    const BOOL flag = m_yes->isChecked() ? 1 : 0;
    platform::RegKey key;
    // When the key can't be created, the dialog stays open and result is unchanged.
    if (!key.create(app::ProductKeyPath()))
        return;
    result = flag;
    key.setDWord(valueName, static_cast<DWORD>(flag));
    key.close();
    EndDialog(IDOK);
}

LRESULT CDLG_YesNoSelect::OnPanelKey(WPARAM key, LPARAM)
{
    // Keys 1 and 2 only move the mark; nothing is stored until key 12 or Enter runs OnSave.
    switch (key) {
    case 1:
        check(true);
        break;
    case 2:
        check(false);
        break;
    case 12:
    case KEYPAD_ENTER:
        OnSave();
        break;
    case KEYPAD_ESC:
        EndDialog(IDCANCEL);
        break;
    default:
        break;
    }
    return 0;
}

void CDLG_YesNoSelect::OnPaintClient(QPainter& painter)
{
    app::DrawNavyFrame(painter, Client()->size());
}
