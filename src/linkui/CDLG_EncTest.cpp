/*
 * Turns raw encoder counts into positions on the screen. The counts arrive by one of two routes:
 * with m_usePort the frame messages bring them to onFrame, otherwise a 100 ms timer polls the box.
 * Both routes end in ShowCounts, which scales each count by the increment of the entry. m_unit and
 * m_usePort have to be set before OnInitDialog, since the layout, the number format and the source
 * are chosen there once. The handlers end the dialog through close(), where the first result
 * stands.
 */
#include "linkui/CDLG_EncTest.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "common/ShowMessage.h"
#include "common/Units.h"
#include "link/CEncoderPort.h"
#include "link/EncoderDialogSupport.h"
#include "link/EncoderIdentity.h"
#include "link/EncoderListEntry.h"
#include "platform/Messages.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"
#include "ui/TouchStyle.h"

#include <QLabel>
#include <QPainter>

namespace {

constexpr int TextOk = 5;
constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;
constexpr int TextCaption = 148;
constexpr int TextPosition = 149;
constexpr int TextCalibrateAgain = 150;
constexpr int TextReset = 151;
constexpr int TextBoxAbsent = 941;
constexpr int TextNotCalibrated = 993;

constexpr int RowHeight = 50;

} // namespace

CDLG_EncTest::CDLG_EncTest(EncoderListEntry* entry, CEncoderPort* box, QWidget* parent)
    : CDialogNC(parent)
    , m_entry(entry)
    , m_box(box)
    , m_reset(new CSmallButton(Client(), IDC_RESET))
    , m_ok(new CSmallButton(Client(), IDOK))
    , m_again(new CSmallButton(Client(), IDC_CALIBRATE_AGAIN))
{
    const QFont font = ui::UiFontPoints(12.0, ui::FontStyleBold);
    for (int i = 0; i < 3; ++i) {
        m_labels[i] = new QLabel(Client());
        m_values[i] = new QLabel(Client());
        ui::SetDlgCtrlID(m_labels[i], IDC_FIRST_VALUE_LABEL + 2 * i);
        // Each row takes two ids in sequence: row 0 gets 1059 for the label and 1060 for the
        // value, row 2 gets 1063 and 1064.
        ui::SetDlgCtrlID(m_values[i], IDC_FIRST_VALUE_LABEL + 2 * i + 1);
        for (QLabel* l : {m_labels[i], m_values[i]}) {
            QPalette pal = l->palette();
            pal.setColor(QPalette::Window, Qt::black);
            pal.setColor(QPalette::WindowText, Qt::yellow);
            l->setPalette(pal);
            l->setAutoFillBackground(true);
            l->setFont(font);
        }
        m_labels[i]->setGeometry(10, 10 + RowHeight * i, 120, 36);
        m_values[i]->setGeometry(134, 10 + RowHeight * i, 156, 36);
        m_values[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    OnCommand(IDC_RESET, [this](WORD) { OnReset(); });
    OnCommand(IDOK, [this](WORD) { OnOK(); });
    OnCommand(IDC_CALIBRATE_AGAIN, [this](WORD) { OnCalibrateAgain(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
    OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) { onFrame(w, false); return LRESULT(0); });
    OnMessage(WM_FRAME_QUEUED, [this](WPARAM w, LPARAM) { onFrame(w, true); return LRESULT(0); });
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM, LPARAM) { close(IDCANCEL); return LRESULT(0); });
    OnMessage(WM_ENCODER_ID, [this](WPARAM w, LPARAM l) {
        // An absent encoder ends the dialog from here only in port mode; in box mode a lost
        // connection is noticed by OnTimer instead.
        if (lnk::ReadEncoderIdWords(w, l, m_idWords) && !lnk::EncoderPresent(m_idWords[1]) && m_usePort) {
            g_windows.dataWnd = 0;
            close(IDOK);
        }
        return LRESULT(0);
    });
}

BOOL CDLG_EncTest::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    // The box route shows no third count, so its layout drops the Z row and is one RowHeight
    // lower, 191 instead of 241.
    const int rows = m_usePort ? 3 : 2;
    CenterOnParent(312, m_usePort ? 241 : 191, MoveAllowed);
    const int buttonsTop = 10 + RowHeight * rows;
    m_reset->setGeometry(10, buttonsTop, 88, 34);
    m_ok->setGeometry(106, buttonsTop, 88, 34);
    m_again->setGeometry(202, buttonsTop, 88, 34);
    lnk::SendEncoderCommandF32(CMD_SET_FRAME_RATE, 30.0f);
    const char* axes[3] = {" X", " Y", " Z"};
    for (int i = 0; i < 3; ++i) {
        m_labels[i]->setText(LangText(TextPosition) + QLatin1String(axes[i]));
        m_labels[i]->setVisible(i < rows);
        m_values[i]->setVisible(i < rows);
    }
    for (auto [button, text] : {std::pair{m_reset, TextReset}, {m_ok, TextOk}, {m_again, TextCalibrateAgain}}) {
        button->fontSize = 12.0f;
        button->SetWindowText(LangText(text));
    }
    if (!m_entry || !m_box || !m_box->IsRunning()) {
        // The close is posted, not made here, so that OnInitDialog has returned before EndDialog
        // runs. The source is not started on this path.
        platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED, 0, 0);
        return TRUE;
    }
    SetWindowText(LangText(TextCaption));
    if (m_unit == 1) {
        m_format = "%5.3f ";
        m_unitText = LangText(TextInch);
        m_divisor = units::MmPerUnit(true);
    } else {
        m_format = "%3.1f ";
        m_unitText = LangText(TextMillimetre);
        m_divisor = units::MmPerUnit(false);
    }
    g_windows.dataWnd = GetSafeHwnd();
    g_windows.keyTargetWnd = GetSafeHwnd();
    OnReset();
    if (m_usePort)
        lnk::StartEncoderPortAcquisition(true);
    else
        platform::SetTimer(GetSafeHwnd(), BoxTimerId, 100);
    return TRUE;
}

// The divisor brings count x increment to the shown unit: with divisor 1, count 1000 and increment
// 0.05 give "50.0 " in the millimetre format. An increment of exactly 0 marks an axis without
// calibration and gets a text instead of a position of 0.
QString CDLG_EncTest::PositionText(std::int32_t count, float increment) const
{
    if (increment == 0.0f)
        return LangText(TextNotCalibrated);
    return QString::asprintf(m_format, double(count) * double(increment) / m_divisor) + m_unitText + u' ';
}

void CDLG_EncTest::ShowCounts(std::int32_t x, std::int32_t y, std::int32_t third, bool withThird)
{
    if (!m_entry)
        return;
    m_values[0]->setText(PositionText(x, m_entry->increment[0]));
    m_values[1]->setText(PositionText(y, m_entry->increment[1]));
    if (withThird)
        m_values[2]->setText(PositionText(third, m_entry->increment[2]));
}

void CDLG_EncTest::OnReset()
{
    if (m_usePort)
        lnk::SendEncoderCommand(CMD_RESET_ENCODERS);
    else if (m_box)
        m_box->RequestReset();
}

void CDLG_EncTest::OnOK()
{
    g_windows.dataWnd = 0;
    close(IDOK);
}

void CDLG_EncTest::OnCalibrateAgain()
{
    g_windows.dataWnd = 0;
    close(CalibrateAgain);
}

void CDLG_EncTest::close(int result)
{
    // A timer tick, a frame, a key and a button can each ask for the end, also while the box
    // question is open. Only the first call gets through, so EndDialog runs once from here and a
    // later result cannot replace the earlier one.
    if (m_closed)
        return;
    m_closed = true;
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    EndDialog(result);
}

LRESULT CDLG_EncTest::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == 8 || key == KEYPAD_ENTER)
        OnOK();
    else if (key == KEYPAD_ESC)
        close(IDCANCEL);
    return 0;
}

void CDLG_EncTest::OnTimer(UINT_PTR id)
{
    if (id != BoxTimerId || !m_box)
        return;
    if (m_box->IsConnected()) {
        ShowCounts(m_box->XPosition(), m_box->YPosition(), 0, false);
        return;
    }
    // The timer stops before the question is shown; otherwise further ticks could open a second
    // question on top of the first.
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    const int answer = ShowMessage(this, LangText(TextBoxAbsent), QString::fromLatin1(lnk::ProgramCaption),
                                   MB_RETRYCANCEL);
    // The dialog may have been closed while the question stood open. Then Retry must not start the
    // timer again, and the close() in the other branch does nothing.
    if (answer == IDRETRY && !m_closed)
        platform::SetTimer(GetSafeHwnd(), BoxTimerId, 100);
    else
        close(IDCANCEL);
}

void CDLG_EncTest::onFrame(WPARAM frame, bool queued)
{
    const auto* data = reinterpret_cast<const INCOMING_DATA*>(frame);
    if (m_usePort && data) {
        // A frame status of 0 ends the test with Cancel. The frame is answered first, so every
        // path through this method answers exactly once, including box mode, where the content is
        // ignored.
        if (data->frameStatus == 0) {
            lnk::AnswerFrame(queued);
            close(IDCANCEL);
            return;
        }
        if (data->axisCounts.size() >= 3)
            ShowCounts(data->axisCounts[0], data->axisCounts[1], data->axisCounts[2], true);
    }
    lnk::AnswerFrame(queued);
}

void CDLG_EncTest::OnDestroy()
{
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    // Cleared only while it still names this window, so a window that has registered itself since
    // then keeps receiving its data.
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    CDialogNC::OnDestroy();
}

void CDLG_EncTest::OnPaintClient(QPainter& painter)
{
    painter.setPen(Qt::green);
    // A hidden Z row gets no frame. drawRect draws its right and bottom edges one pixel beyond the
    // rectangle, so -2 and +1 leave the same one pixel gap on all sides: the row covers x 10 to
    // 289 and the lines fall on 8 and 291.
    for (int i = 0; i < 3; ++i)
        if (m_labels[i]->isVisibleTo(this))
            painter.drawRect(m_labels[i]->geometry().united(m_values[i]->geometry()).adjusted(-2, -2, 1, 1));
}
