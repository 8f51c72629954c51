/*
 * Lets the user choose between two measuring units and stores the choice in the registry.
 * OnInitDialog() loads the stored unit into m_unit, which OnSave() later compares with the radio
 * buttons. An unchanged unit closes the dialog at once, while a changed one is written before the
 * settings that depend on it are dropped. Save with a new unit and the Cancel button close through
 * closeSoon() and OnTimer(); the other ways out call EndDialog() directly.
 */
#include "app/CDLG_MeasUnitSel.h"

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

constexpr QSize ClientSize(300, 150);
constexpr QRect TitleRect(10, 10, 280, 24);
constexpr QRect MetricRect(60, 44, 200, 24);
constexpr QRect ImperialRect(60, 72, 200, 24);
constexpr QRect SaveRect(40, 106, 100, 36);
constexpr QRect CancelRect(160, 106, 100, 36);

constexpr int TextSave = 4;
constexpr int TextTitle = 119;
constexpr int TextMetric = 120;
constexpr int TextImperial = 121;

} // namespace

CDLG_MeasUnitSel::CDLG_MeasUnitSel(QWidget* parent)
    : CDialogNC(parent)
    , m_title(new QLabel(Client()))
    , m_metric(new QRadioButton(Client()))
    , m_imperial(new QRadioButton(Client()))
    , m_save(new CSmallButton(Client(), IDC_SAVE))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
{
    SetCaptionStyle(false);
    resize(ClientSize);
    ui::SetDlgCtrlID(m_title, IDC_TITLE);
    ui::SetDlgCtrlID(m_metric, IDC_METRIC);
    ui::SetDlgCtrlID(m_imperial, IDC_IMPERIAL);
    m_title->setGeometry(TitleRect);
    m_metric->setGeometry(MetricRect);
    m_imperial->setGeometry(ImperialRect);
    m_save->setGeometry(SaveRect);
    m_cancel->setGeometry(CancelRect);
    app::MakeExplicitRadio(m_metric);
    app::MakeExplicitRadio(m_imperial);
    m_cancel->setText(QStringLiteral("Cancel"));

    // clicked arrives after Qt has toggled the button. Setting both radios again keeps exactly one
    // checked, even when the checked one is clicked.
    connect(m_metric, &QAbstractButton::clicked, this, [this] { check(0); });
    connect(m_imperial, &QAbstractButton::clicked, this, [this] { check(1); });
    OnCommand(IDC_SAVE, [this](WORD) { OnSave(); });
    OnCommand(IDCANCEL, [this](WORD) { OnCancelButton(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
}

BOOL CDLG_MeasUnitSel::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(ClientSize.width(), ClientSize.height(), MoveAllowed);
    m_unit = LoadUnit();
    check(m_unit);

    const QFont font = app::SettingsFont();
    m_save->fontSize = 12.0f;
    m_save->SetWindowText(LangText(TextSave));
    m_cancel->fontSize = 12.0f;
    // The caption was set in the constructor, so just the images need renewing for the new font
    // size.
    m_cancel->RebuildImages();
    app::MakeNavyText(m_title, font);
    app::MakeNavyText(m_metric, font);
    app::MakeNavyText(m_imperial, font);
    m_title->setText(LangText(TextTitle));
    m_metric->setText(LangText(TextMetric));
    m_imperial->setText(LangText(TextImperial));
    g_windows.keyTargetWnd = GetSafeHwnd();
    return TRUE;
}

int CDLG_MeasUnitSel::LoadUnit()
{
    platform::RegKey key;
    DWORD unit = 0;
    // A stored 5 reads as 0 and stays in the registry until another unit is saved, because saving
    // 0 then counts as unchanged.
    if (key.open(app::ProductKeyPath()) && key.queryDWord(u"MeasUnit", unit) == platform::RegStatus::Ok)
        return unit > 1 ? 0 : static_cast<int>(unit);
    key.close();
    // Nothing stored yet: millimetres, and say so in the registry.
    platform::RegKey w;
    if (w.create(app::ProductKeyPath()))
        w.setDWord(u"MeasUnit", 0);
    return 0;
}

void CDLG_MeasUnitSel::check(int unit)
{
    m_metric->setChecked(unit == 0);
    m_imperial->setChecked(unit != 0);
}

int CDLG_MeasUnitSel::CheckedUnit() const
{
    return m_metric->isChecked() ? 0 : 1;
}

// The new unit is written first: if that fails, the radios go back to m_unit, the dialog stays
// open and no setting is deleted.
void CDLG_MeasUnitSel::OnSave()
{
    const int unit = CheckedUnit();
    if (unit == m_unit) {
        EndDialog(IDOK);
        return;
    }
    {
        platform::RegKey key;
        if (!key.create(app::ProductKeyPath()) || !key.setDWord(u"MeasUnit", static_cast<DWORD>(unit))) {
            check(m_unit);
            return;
        }
    }
    // The key above has gone out of scope before the subkeys are deleted. The encoder increment is
    // read after that, so scanStep does not keep the value from before the change.
    DeleteProductSubkeys();
    // Another Save before the timer fires now finds the unit unchanged and closes directly,
    // without a second deletion.
    m_unit = unit;
    g_scan.scanStep = ReadEncoderIncrement();
    closeSoon(IDOK);
}

void CDLG_MeasUnitSel::OnCancelButton()
{
    closeSoon(IDCANCEL);
}

void CDLG_MeasUnitSel::OnCancel()
{
    EndDialog(IDCANCEL);
}

// Returns with the dialog still open; the result waits in m_closeResult until OnTimer() ends the
// dialog.
void CDLG_MeasUnitSel::closeSoon(int result)
{
    m_closeResult = result;
    m_timer = platform::SetTimer(GetSafeHwnd(), CloseTimerId, 10);
}

void CDLG_MeasUnitSel::OnTimer(UINT_PTR id)
{
    if (id != CloseTimerId)
        return;
    // The timer would repeat, so it is stopped before the dialog ends.
    platform::KillTimer(GetSafeHwnd(), CloseTimerId);
    m_timer = 0;
    EndDialog(m_closeResult);
}

// Keys 1 and 2 move the choice without storing it. Esc closes at once, unlike the Cancel button
// with its timer.
LRESULT CDLG_MeasUnitSel::OnPanelKey(WPARAM key, LPARAM)
{
    switch (key) {
    case 1:
        check(0);
        break;
    case 2:
        check(1);
        break;
    case 8:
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

void CDLG_MeasUnitSel::OnPaintClient(QPainter& painter)
{
    app::DrawNavyFrame(painter, Client()->size());
}
