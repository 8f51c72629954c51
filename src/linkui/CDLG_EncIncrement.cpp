/*
 * Offers four encoder step sizes as radio buttons and applies the one that is checked when the
 * operator saves. OnInitDialog reads the unit and the stored index, labels the buttons for that
 * unit and checks the matching one. From then on the buttons themselves hold the choice: clicks
 * and panel keys both go through select(), and OnSave reads it back with SelectedChoice(). While
 * open, the dialog is the key target and raises a global flag in g_keyHook that OnDestroy lowers
 * again.
 */
#include "linkui/CDLG_EncIncrement.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/MeasUnit.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "ui/SettingsDialogStyle.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"

#include <QRadioButton>

namespace {

constexpr QSize ClientSize(320, 200);
constexpr int TextSave = 4;
constexpr int TextCancel = 6;
constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;
constexpr int TextCaption = 736;

} // namespace

CDLG_EncIncrement::CDLG_EncIncrement(QWidget* parent)
    : CDialogNC(parent)
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
{
    // Every slot of m_choices gets a button, so the loops over the array need no null check; those
    // from ChoiceCount on stay hidden.
    for (int i = 0; i < int(m_choices.size()); ++i) {
        auto* radio = new QRadioButton(Client());
        ui::SetDlgCtrlID(radio, IDC_FIRST_CHOICE + i);
        app::MakeExplicitRadio(radio);
        radio->setGeometry(10, 10 + 40 * i, 190, 40);
        radio->setVisible(i < ChoiceCount);
        connect(radio, &QAbstractButton::clicked, this, [this, i] { select(i); });
        m_choices[size_t(i)] = radio;
    }
    // A QRect built from two corner points includes both, so each button is 111 x 31 pixels.
    m_save->setGeometry(QRect(QPoint(200, 20), QPoint(310, 50)));
    m_cancel->setGeometry(QRect(QPoint(200, 60), QPoint(310, 90)));
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDCANCEL, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

QString CDLG_EncIncrement::ChoiceLabel(int index, int unit)
{
    if (index < 0 || index >= ChoiceCount)
        return QString();
    const float step = StepFor(index, unit);
    QString value;
    if (unit == 1) {
        // Inch steps need two decimals: 0.04 would read 0.0 in the one-decimal format used for
        // millimetres.
        value = QString::asprintf("%4.2f", step);
    } else {
        value = QString::asprintf("%3.1f", step);
        TrimTrailingZeros(value);
    }
    return QStringLiteral("<= ") + value + u' ' + LangText(unit == 1 ? TextInch : TextMillimetre);
}

float CDLG_EncIncrement::StepFor(int index, int unit)
{
    // A negative index becomes 99, which is no known choice and so gives the default step.
    return app::EncoderIncrementFor(unit, index < 0 ? 99 : DWORD(index), true);
}

BOOL CDLG_EncIncrement::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    m_swallowKeys = 1;
    g_keyHook.swallowKeys = 1;
    g_windows.keyTargetWnd = GetSafeHwnd();

    m_unit = ReadMeasUnit();
    // Index 1 stands unless the key opens, the value reads and it is at most 5. Indexes 4 and 5
    // pass but have no visible button: select() then checks nothing and OnSave falls back to
    // m_index.
    m_index = 1;
    {
        platform::RegKey key;
        DWORD stored = 0;
        if (key.open(app::ProductKeyPath())
            && key.queryDWord(u"EncIncrement", stored) == platform::RegStatus::Ok && stored <= 5)
            m_index = int(stored);
    }

    SetWindowText(LangText(TextCaption));
    CenterOnParent(ClientSize.width() + 2 * FrameWidth, ClientSize.height() + CaptionHeight + FrameWidth,
                   MoveAllowed);
    const QFont font = app::SettingsFont();
    for (int i = 0; i < ChoiceCount; ++i) {
        app::MakeNavyText(m_choices[size_t(i)], font);
        m_choices[size_t(i)]->setText(ChoiceLabel(i, m_unit));
    }
    select(m_index);
    m_save->fontSize = 12.0f;
    m_save->SetWindowText(LangText(TextSave));
    m_cancel->fontSize = 12.0f;
    m_cancel->SetWindowText(LangText(TextCancel));
    raise();
    return TRUE;
}

void CDLG_EncIncrement::select(int index)
{
    for (int i = 0; i < int(m_choices.size()); ++i)
        m_choices[size_t(i)]->setChecked(i == index && i < ChoiceCount);
}

int CDLG_EncIncrement::SelectedChoice() const
{
    for (int i = 0; i < int(m_choices.size()); ++i)
        if (m_choices[size_t(i)]->isChecked())
            return i;
    return -1;
}

void CDLG_EncIncrement::OnSave()
{
    int index = SelectedChoice();
    if (index < 0)
        index = m_index;
    // The step takes effect even if the registry key cannot be created; then only the stored
    // choice stays as it was.
    g_scan.scanStep = StepFor(index, m_unit);
    platform::RegKey key;
    if (key.create(app::ProductKeyPath()))
        key.setDWord(u"EncIncrement", DWORD(index));
    EndDialog(IDOK);
}

void CDLG_EncIncrement::OnCancel()
{
    EndDialog(IDCANCEL);
}

LRESULT CDLG_EncIncrement::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case 12:
    case KEYPAD_ENTER:
        OnSave();
        break;
    case KEYPAD_UP: {
        // The ends do not wrap, and with nothing checked (-1) neither arrow key does anything.
        const int i = SelectedChoice();
        if (i > 0 && i < ChoiceCount)
            select(i - 1);
        break;
    }
    case KEYPAD_DOWN: {
        const int i = SelectedChoice();
        if (i >= 0 && i < ChoiceCount - 1)
            select(i + 1);
        break;
    }
    case KEYPAD_ESC:
        EndDialog(IDCANCEL);
        break;
    default:
        break;
    }
    return 0;
}

void CDLG_EncIncrement::OnDestroy()
{
    // The flag is global and outlives the dialog, so it has to be lowered however the dialog was
    // closed.
    g_keyHook.swallowKeys = 0;
    CDialogNC::OnDestroy();
}
