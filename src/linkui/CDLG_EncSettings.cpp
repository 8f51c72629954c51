/*
 * Manages the list of encoders: entries can be added, renamed, tested, calibrated and removed, and
 * the ratios of the selected one are shown under the list. The dialog owns the entries as the
 * linked list m_list; the list box holds only their names, and a row is traced back to its entry
 * by name. Frames, identity replies and a timer lead to UpdateButtons, which asks EncodersReady
 * what may be pressed. Calibration and test run as modal dialogs that take over the targets in
 * g_windows, so these are claimed back afterwards. Edits stay in memory until OnClose writes the
 * list.
 */
#include "linkui/CDLG_EncSettings.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "common/MeasUnit.h"
#include "common/ShowMessage.h"
#include "common/Units.h"
#include "link/EncoderDialogSupport.h"
#include "link/EncoderIdentity.h"
#include "link/EncoderListEntry.h"
#include "link/CClnSocket.h"
#include "linkui/CDLG_EncCalib.h"
#include "ui/CDLG_EncName.h"
#include "linkui/CDLG_EncTest.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QLabel>
#include <QListWidget>

namespace {

constexpr QSize WindowSize(400, 370);
// Client layout (the client is 388 x 339).
constexpr int ButtonLeft = 250;
constexpr int ButtonTop = 30;
constexpr int ButtonWidth = 130;
constexpr int ButtonHeight = 32;
constexpr int ButtonPitch = 40;
// Works out as 30 + 5 * 40 + 32 + 8 = 270; three ratio lines of 22 then end at 336, just inside
// the client height of 339.
constexpr int RatioTop = ButtonTop + 5 * ButtonPitch + ButtonHeight + 8;   // under CLOSE
constexpr int RatioPitch = 22;
constexpr int TextClose = 97;
constexpr int TextCaption = 132;
constexpr int TextRemove = 133;
constexpr int TextTest = 134;
constexpr int TextAdd = 135;
constexpr int TextRename = 136;
constexpr int TextCalibrate = 137;
constexpr int TextEncoders = 138;
constexpr int TextUnitMm = 986;
constexpr int TextUnitInch = 987;
constexpr int TextCountsPer = 989;
constexpr int TextNotCalibrated = 993;
constexpr int TextSaveFailed = 9140;
constexpr int TextListUnreadableKept = 9141;
constexpr int TextListUnreadableNotKept = 9142;
constexpr int TextReplaceUnreadableList = 9143;

const QString DefaultName = QStringLiteral("Default");

} // namespace

CDLG_EncSettings::CDLG_EncSettings(bool usePort, QWidget* parent)
    : CDialogNC(parent)
    , m_usePort(usePort)
    , m_label(new QLabel(Client()))
    , m_listBox(new QListWidget(Client()))
{
    ui::SetDlgCtrlID(m_label, IDC_LABEL);
    ui::SetDlgCtrlID(m_listBox, IDC_LIST);
    // The order of the ids fixes each button's place in m_buttons. Button() and the caption table
    // in OnInitDialog repeat this order, so all three have to change together.
    const int ids[6] = {IDC_ADD, IDC_RENAME, IDC_TEST, IDC_CALIBRATE, IDC_REMOVE, IDC_CLOSE};
    // The buttons in a column right of the list, the ratio lines below
    // both: no control lies over another, so every touch reaches the
    // control drawn where it lands.
    for (int i = 0; i < 6; ++i) {
        m_buttons[i] = new CSmallButton(Client(), ids[i]);
        m_buttons[i]->setGeometry(ButtonLeft, ButtonTop + ButtonPitch * i, ButtonWidth, ButtonHeight);
    }
    m_label->setGeometry(10, 6, 230, 22);
    // The height is 270 - 8 - 30 = 232, so the list ends at 262, level with the bottom of the
    // CLOSE button.
    m_listBox->setGeometry(10, ButtonTop, 230, RatioTop - 8 - ButtonTop);
    for (int i = 0; i < 3; ++i) {
        m_ratios[i] = new QLabel(Client());
        ui::SetDlgCtrlID(m_ratios[i], IDC_FIRST_RATIO + i);
        m_ratios[i]->setGeometry(10, RatioTop + RatioPitch * i, 370, RatioPitch);
    }

    // The nested dialog borrows the entry and the box reader by pointer. It is modal, so both
    // outlive it, and a new increment is written straight into the entry.
    runCalibration = [this](EncoderListEntry* entry) {
        CDLG_EncCalib dlg(entry, &m_box, this);
        dlg.m_unit = Unit();
        dlg.m_usePort = m_usePort;
        dlg.m_setup = m_setup;
        return dlg.DoModal();
    };
    runTest = [this](EncoderListEntry* entry) {
        CDLG_EncTest dlg(entry, &m_box, this);
        dlg.m_unit = Unit();
        dlg.m_usePort = m_usePort;
        dlg.m_setup = m_setup;
        return dlg.DoModal();
    };
    // A cancelled name dialog gives an empty string, which the callers take as "change nothing".
    runName = [this](const QString& current) {
        CDLG_EncName dlg(this);
        dlg.m_name = current;
        dlg.m_list = m_listBox;
        return dlg.DoModal() == IDOK ? dlg.m_name : QString();
    };

    OnCommand(IDC_ADD, [this](WORD) { OnAdd(); });
    OnCommand(IDC_RENAME, [this](WORD) { OnRename(); });
    OnCommand(IDC_TEST, [this](WORD) { OnTest(); });
    OnCommand(IDC_CALIBRATE, [this](WORD) { OnCalibrate(); });
    OnCommand(IDC_REMOVE, [this](WORD) { OnRemove(); });
    OnCommand(IDC_CLOSE, [this](WORD) { OnClose(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
    // A reply that cannot be read leaves the last known presence untouched.
    OnMessage(WM_ENCODER_ID, [this](WPARAM w, LPARAM l) {
        if (lnk::ReadEncoderIdWords(w, l, m_idWords)) {
            m_kindOne = lnk::EncoderPresent(m_idWords[1]);
            if (m_usePort)
                UpdateButtons();
        }
        return LRESULT(0);
    });
    // Shared by both frame messages; `queued` tells AnswerFrame which way the frame came. The
    // status is read before the frame is answered, and the answer goes out even when the pointer
    // is null.
    auto onFrame = [this](WPARAM w, bool queued) {
        if (const auto* frame = reinterpret_cast<const INCOMING_DATA*>(w))
            m_frameStatus = frame->frameStatus;
        if (m_usePort)
            UpdateButtons();
        lnk::AnswerFrame(queued);
    };
    OnMessage(WM_FRAME_DIRECT, [onFrame](WPARAM w, LPARAM) { onFrame(w, false); return LRESULT(0); });
    OnMessage(WM_FRAME_QUEUED, [onFrame](WPARAM w, LPARAM) { onFrame(w, true); return LRESULT(0); });
    // Also fires while FillList rebuilds the rows, so ShowRatios has to cope with having no
    // current item.
    connect(m_listBox, &QListWidget::currentRowChanged, this, [this] { ShowRatios(); });
}

CDLG_EncSettings::~CDLG_EncSettings()
{
    // OnDestroy stops the box too; this call covers a dialog object that goes away without its
    // window having been destroyed.
    m_box.Stop();
    lnk::FreeEncoderList(m_list);
}

// Gives null for an unknown id. UpdateButtons uses the result unchecked, so each id it names must
// be in this table.
CSmallButton* CDLG_EncSettings::Button(int id) const
{
    const int ids[6] = {IDC_ADD, IDC_RENAME, IDC_TEST, IDC_CALIBRATE, IDC_REMOVE, IDC_CLOSE};
    for (int i = 0; i < 6; ++i)
        if (ids[i] == id)
            return m_buttons[i];
    return nullptr;
}

int CDLG_EncSettings::Unit() const
{
    if (m_setup)
        return m_setup->IsInch() ? 1 : 0;
    return ReadMeasUnit();
}

BOOL CDLG_EncSettings::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(WindowSize.width(), WindowSize.height(), MoveAllowed);
    m_box.Start();
    // Claimed before the instrument is asked for anything below, so that its frames and replies
    // find this dialog as their target.
    g_windows.dataWnd = GetSafeHwnd();
    const QFont font = ui::UiFontPoints(10.0, ui::FontStyleBold);
    m_label->setFont(font);
    m_listBox->setFont(font);
    for (QLabel* l : m_ratios)
        l->setFont(font);
    SetWindowText(QStringLiteral("TARVEN Kelmora ") + LangText(TextCaption));
    m_label->setText(LangText(TextEncoders));
    const int texts[6] = {TextAdd, TextRename, TextTest, TextCalibrate, TextRemove, TextClose};
    for (int i = 0; i < 6; ++i)
        m_buttons[i]->SetWindowText(LangText(texts[i]));

    loadList();
    FillList();
    // The box or the link can come and go without a message to this dialog, so the buttons are
    // also refreshed four times a second.
    platform::SetTimer(GetSafeHwnd(), ButtonsTimerId, 250);
    if (m_usePort) {
        g_link.acqMode = 6;
        lnk::SendEncoderCommandU16(CMD_SET_ACQ_MODE, 6);
        // Asked once right away, because the buttons stay grey until a reply reports an encoder;
        // the timer then repeats the request every 3 seconds to follow later changes.
        lnk::SendEncoderCommand(CMD_REQUEST_ENCODER_ID);
        platform::SetTimer(GetSafeHwnd(), EncoderIdTimerId, 3000);
        lnk::SendEncoderCommandU32(CMD_ENABLE_ENCODERS, 7);
        // Nothing before this dialog asked for a frame (the connect page
        // only opens the link): without this request an instrument that
        // sends a frame per CMD_NEXT_FRAME would send none, and the buttons
        // would never enable. In queued mode it is not sent.
        lnk::SendEncoderCommand(CMD_NEXT_FRAME);
    }
    return TRUE;
}

void CDLG_EncSettings::loadList()
{
    const QString path = lnk::EncoderListPath();
    lnk::EncoderListStatus status = lnk::EncoderListStatus::Ok;
    m_list = lnk::LoadEncoderListFrom(path, &status);
    // With nothing loaded, a default entry stands in, so m_list is not empty once this has run.
    if (!m_list)
        m_list = lnk::MakeDefaultEncoderEntry();
    // Copied by value because the dialogs edit the entries in place. The copy is taken after the
    // default was put in, so an untouched default counts as unchanged.
    for (const EncoderListEntry* e = m_list; e; e = e->next)
        m_loaded.append({e->name, {e->increment[0], e->increment[1], e->increment[2]}});
    m_listUnreadable = status == lnk::EncoderListStatus::Unreadable;
    if (!m_listUnreadable)
        return;
    // A list that could not be read is never lost to the "Default" shown in
    // its place: a copy stays beside it whatever happens at CLOSE.
    QString error;
    // The condition runs first, so m_keptAs or error is already filled in when the message is
    // built.
    const QString text = lnk::KeepUnreadableEncoderList(path, &m_keptAs, &error)
        ? LangText(TextListUnreadableKept).arg(path, m_keptAs)
        : LangText(TextListUnreadableNotKept).arg(path, error);
    // Said once the dialog is up, over it.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // Runs from the event queue after loadList has returned, which is why the text is
            // captured by value. With the dialog as context object, Qt drops the call if the
            // dialog is destroyed first.
            ShowMessage(this, text, QString::fromLatin1(lnk::ProgramCaption), MB_OK | MB_ICONWARNING);
        },
        Qt::QueuedConnection);
}

bool CDLG_EncSettings::listChanged() const
{
    // Compares position by position, so a changed order counts as a change as well. The final test
    // catches a shortened list: with three entries loaded and the last one removed, i ends at 2
    // and differs from 3. Exact float comparison is right here, since untouched increments are
    // plain copies.
    qsizetype i = 0;
    for (const EncoderListEntry* e = m_list; e; e = e->next, ++i) {
        if (i >= m_loaded.size())
            return true;
        const auto& [name, inc] = m_loaded[i];
        if (e->name != name || e->increment[0] != inc[0] || e->increment[1] != inc[1] || e->increment[2] != inc[2])
            return true;
    }
    return i != m_loaded.size();
}

bool CDLG_EncSettings::mayWriteList()
{
    // A list that was read normally is written without a question. After an unreadable one,
    // nothing is written unless the operator changed something and then agrees to replace the
    // file.
    if (!m_listUnreadable)
        return true;
    if (!listChanged())
        return false;
    return ShowMessage(this, LangText(TextReplaceUnreadableList).arg(lnk::EncoderListPath()),
                       QString::fromLatin1(lnk::ProgramCaption), MB_YESNO | MB_ICONQUESTION)
        == IDYES;
}

void CDLG_EncSettings::FillList()
{
    // The name is copied first because clear() deletes the items.
    const QString remembered = m_listBox->currentItem() ? m_listBox->currentItem()->text() : QString();
    m_listBox->clear();
    for (EncoderListEntry* e = m_list; e; e = e->next)
        m_listBox->addItem(e->name);
    int row = 0;
    if (!remembered.isEmpty()) {
        for (int i = 0; i < m_listBox->count(); ++i) {
            // Matching by prefix keeps the selection when "Cart" has just been renamed to "Cart
            // 2". Without a match the first row is selected.
            if (m_listBox->item(i)->text().startsWith(remembered)) {
                row = i;
                break;
            }
        }
    }
    if (m_listBox->count() > 0)
        m_listBox->setCurrentRow(row);
    ShowRatios();
}

QString CDLG_EncSettings::RatioText(int axis, float increment) const
{
    static const char* const axes[3] = {" X", " Y", " Y2"};
    const bool inch = Unit() == 1;
    QString text = LangText(TextCountsPer) + QLatin1String(axes[axis]) + QStringLiteral(" (")
                 + (inch ? LangText(TextUnitInch) + QStringLiteral(") :") : LangText(TextUnitMm) + QStringLiteral("):"));
    // Zero marks an axis without calibration, and leaving here also keeps it out of the division
    // below.
    if (increment == 0.0f)
        return text + u' ' + LangText(TextNotCalibrated);
    // The increment is in millimetres per count, so the ratio is its inverse: 0.5 gives 2.000
    // counts per mm or 50.800 per inch. A negative increment, from an axis counting backwards,
    // shows as a negative ratio.
    const double perUnit = units::MmPerUnit(inch) / double(increment);
    return text + QString::asprintf(" %.3f", perUnit);
}

EncoderListEntry* CDLG_EncSettings::selectedEntry() const
{
    // The name is the only tie between row and entry, so names have to be unique for the right
    // entry to be found.
    const QListWidgetItem* item = m_listBox->currentItem();
    return item ? lnk::FindEncoderEntry(m_list, item->text()) : nullptr;
}

void CDLG_EncSettings::ShowRatios()
{
    if (const EncoderListEntry* e = selectedEntry()) {
        for (int i = 0; i < 3; ++i)
            m_ratios[i]->setText(RatioText(i, e->increment[i]));
    }
    UpdateButtons();
}

bool CDLG_EncSettings::EncodersReady() const
{
    // The port counts as ready only when the last frame had a nonzero status and the last readable
    // identity reply reported an encoder. The box path ignores both and asks its reader.
    if (m_usePort)   // and only while the link is there
        return m_frameStatus != 0 && m_kindOne && g_link.commandSocket && g_link.commandSocket->IsConnected();
    return m_box.IsRunning() && m_box.IsConnected();
}

void CDLG_EncSettings::UpdateButtons()
{
    const bool ready = EncodersReady();
    const QListWidgetItem* item = m_listBox->currentItem();
    // The default entry can be tested but not renamed, calibrated or removed. CLOSE is not touched
    // here, so the dialog can be left with no encoder connected.
    const bool editable = ready && item && item->text() != DefaultName;
    Button(IDC_ADD)->setEnabled(ready);
    Button(IDC_TEST)->setEnabled(ready);
    Button(IDC_RENAME)->setEnabled(editable);
    Button(IDC_CALIBRATE)->setEnabled(editable);
    Button(IDC_REMOVE)->setEnabled(editable);
}

// Repeats calibration and test for as long as the test ends with CalibrateAgain. Returns IDCANCEL
// when a calibration stored nothing, otherwise the result of the last test. The data target is set
// again after each dialog because the calibration clears it on closing; without that the frames
// would no longer reach this dialog.
int CDLG_EncSettings::calibrateAndTest(EncoderListEntry* entry)
{
    const HWND self = GetSafeHwnd();
    for (;;) {
        const int calib = runCalibration(entry);
        g_windows.dataWnd = self;
        if (calib != IDOK)
            return IDCANCEL;
        const int test = runTest(entry);
        g_windows.keyTargetWnd = self;
        g_windows.dataWnd = self;
        if (test != CDLG_EncTest::CalibrateAgain)
            return test;
    }
}

void CDLG_EncSettings::OnAdd()
{
    hide();
    auto* entry = new EncoderListEntry;
    entry->name = QStringLiteral("Test Encoder");
    // A starting value for all three axes. A calibration replaces only the axis it was run for:
    // 1200 counts over 300 mm on Y make that one 0.25, while X and Y2 stay at 0.5.
    entry->increment[0] = entry->increment[1] = entry->increment[2] = 0.5f;
    bool kept = false;
    if (calibrateAndTest(entry) == IDOK) {
        const QString name = runName(QString());
        if (!name.isEmpty()) {
            entry->name = name;
            // From here the list owns the entry, and `kept` stops the delete below. A cancelled
            // calibration, test or name leaves the entry with this method, which frees it.
            m_list = lnk::AppendEncoderEntry(m_list, entry);
            kept = true;
            FillList();
            // FillList goes back to the earlier selection, so the new entry in the last row is
            // selected explicitly.
            m_listBox->setCurrentRow(m_listBox->count() - 1);
        }
    }
    if (!kept)
        delete entry;
    showAgain();
    g_windows.keyTargetWnd = GetSafeHwnd();
}

void CDLG_EncSettings::showAgain()
{
    show();
}

void CDLG_EncSettings::OnRename()
{
    const QListWidgetItem* item = m_listBox->currentItem();
    if (!item)
        return;
    // The old name is kept as a copy, since it is needed to find the entry after the name dialog
    // has closed.
    const QString old = item->text();
    const QString name = runName(old);
    if (name.isEmpty())
        return;
    if (EncoderListEntry* e = lnk::FindEncoderEntry(m_list, old))
        e->name = name;
    FillList();
}

void CDLG_EncSettings::OnTest()
{
    EncoderListEntry* entry = selectedEntry();
    if (!entry)
        return;
    const int test = runTest(entry);
    g_windows.keyTargetWnd = GetSafeHwnd();
    g_windows.dataWnd = GetSafeHwnd();
    // The result is not needed: a new increment is already in the entry, and ShowRatios reads it
    // from there.
    if (test == CDLG_EncTest::CalibrateAgain)
        calibrateAndTest(entry);
    showAgain();
    ShowRatios();
}

void CDLG_EncSettings::OnCalibrate()
{
    EncoderListEntry* entry = selectedEntry();
    if (!entry)
        return;
    calibrateAndTest(entry);
    showAgain();
    ShowRatios();
}

void CDLG_EncSettings::OnRemove()
{
    EncoderListEntry* entry = selectedEntry();
    if (!entry)
        return;
    // Removing the first entry changes the head, so m_list has to take the returned one. Should
    // the list become empty, a default entry takes its place.
    m_list = lnk::RemoveEncoderEntry(m_list, entry);
    if (!m_list)
        m_list = lnk::MakeDefaultEncoderEntry();
    FillList();
}

void CDLG_EncSettings::OnClose()
{
    m_saveError.clear();
    // Declining to replace an unreadable list skips the save and is not reported as an error. A
    // failed save is reported, but the dialog closes all the same.
    if (mayWriteList() && !SaveEncoderList(m_list, &m_saveError)) {
        ShowMessage(this, LangText(TextSaveFailed) + u'\n' + m_saveError,
                    QString::fromLatin1(lnk::ProgramCaption), MB_OK | MB_ICONERROR);
    }
    g_windows.keyTargetWnd = 0;
    // The acquisition is stopped only if the last frame had a nonzero status; otherwise OnDestroy
    // still gives up the data target.
    if (m_frameStatus != 0) {
        g_windows.dataWnd = 0;
        g_link.acqMode = 0;
        g_link.instrumentMode = 0;
        lnk::SendEncoderCommandU16(CMD_STOP, 0);
    }
    EndDialog(IDOK);
}

LRESULT CDLG_EncSettings::OnPanelKey(WPARAM key, LPARAM)
{
    // ESC saves just as the CLOSE button does; it does not discard the edits.
    if (key == KEYPAD_ESC)
        OnClose();
    return 0;
}

void CDLG_EncSettings::OnTimer(UINT_PTR id)
{
    if (id == ButtonsTimerId)
        UpdateButtons();
    else if (id == EncoderIdTimerId)
        lnk::SendEncoderCommand(CMD_REQUEST_ENCODER_ID);
}

void CDLG_EncSettings::OnDestroy()
{
    platform::KillTimer(GetSafeHwnd(), ButtonsTimerId);
    platform::KillTimer(GetSafeHwnd(), EncoderIdTimerId);
    m_box.Stop();
    // Cleared only while it still names this window, so that a window which has taken over the
    // data keeps it.
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    CDialogNC::OnDestroy();
}
