#include "linkui/CDLG_EncCalib.h"

#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "common/ShowMessage.h"
#include "link/CClnSocket.h"
#include "link/CEncoderPort.h"
#include "link/EncoderCalibration.h"
#include "link/EncoderDialogSupport.h"
#include "link/EncoderIdentity.h"
#include "link/EncoderListEntry.h"
#include "linkui/CEncoderBitmap.h"
#include "platform/Messages.h"
#include "platform/SteadyClock.h"
#include "ui/CDLG_OptionSelect.h"
#include "ui/CSmallButton.h"
#include "ui/TouchStyle.h"

#include <QPainter>

namespace {

constexpr QSize WindowSize(322, 314);
constexpr int TextCaption = 139;
constexpr int TextStep1 = 140;
constexpr int TextStep2 = 141;
constexpr int TextRestart = 142;
constexpr int TextNoMovement = 400;
constexpr int TextBoxAbsent = 941;
constexpr int TextAxis = 942;
constexpr int TextNoStart = 9144;
constexpr int TextNoEnd = 9145;
constexpr int StillAfterMs = 100;

} // namespace

CDLG_EncCalib::CDLG_EncCalib(EncoderListEntry* entry, CEncoderPort* box, QWidget* parent)
    : CDialogNC(parent)
    , m_entry(entry)
    , m_box(box)
    , m_picture(new CEncoderBitmap(Client(), IDC_PICTURE))
    , m_step1(new CSmallButton(Client(), IDC_STEP1))
    , m_step2(new CSmallButton(Client(), IDC_STEP2))
    , m_restart(new CSmallButton(Client(), IDC_RESTART))
    , m_cancel(new CSmallButton(Client(), IDCANCEL))
{
    const int w = WindowSize.width() - 2 * FrameWidth;
    m_picture->move(5, 5);
    const int row = 5 + CEncoderBitmap::Height + 8;
    m_step1->setGeometry(5, row, 80, 30);
    m_step2->setGeometry(w - 5 - 85, row, 85, 30);
    m_restart->setGeometry((w - 90) / 2, row, 90, 30);
    m_cancel->setGeometry((w - 100) / 2, row + 30 + 12, 100, 30);
    m_cancel->setText(QStringLiteral("Cancel"));

    chooseAxis = [this](bool withThird) {
        CDLG_OptionSelect dlg(this, QStringLiteral("X"), QStringLiteral("Y"),
                              withThird ? QStringLiteral("Y2") : QString());
        dlg.SetTitle(LangText(TextAxis));
        if (dlg.DoModal() != IDOK)
            return -1;
        return int(dlg.choice);
    };

    OnCommand(IDC_STEP1, [this](WORD) { OnStep1(); });
    OnCommand(IDC_STEP2, [this](WORD) { OnStep2(); });
    OnCommand(IDC_RESTART, [this](WORD) { OnRestart(); });
    OnCommand(IDCANCEL, [this](WORD) { OnCancel(); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });
    OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) { onFrame(w, false); return LRESULT(0); });
    OnMessage(WM_FRAME_QUEUED, [this](WPARAM w, LPARAM) { onFrame(w, true); return LRESULT(0); });
    OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM w, LPARAM) { onCloseDeferred(w); return LRESULT(0); });
    OnMessage(WM_ENCODER_ID, [this](WPARAM w, LPARAM l) { onEncoderId(w, l); return LRESULT(0); });
}

CDLG_EncCalib::~CDLG_EncCalib() = default;

BOOL CDLG_EncCalib::OnInitDialog()
{
    CDialogNC::OnInitDialog();
    CenterOnParent(WindowSize.width(), WindowSize.height(), MoveAllowed);
    lnk::SendEncoderCommandF32(CMD_SET_FRAME_RATE, 30.0f);
    m_picture->BuildBitmaps(m_unit);
    m_picture->ShowBitmap(0);
    m_step1->fontSize = 11.0f;
    m_step1->SetWindowText(LangText(TextStep1));
    m_step2->fontSize = 11.0f;
    m_step2->SetWindowText(LangText(TextStep2));
    m_restart->fontSize = 10.0f;
    m_restart->SetWindowText(LangText(TextRestart));
    m_cancel->RebuildImages();
    SetWindowText(LangText(TextCaption));
    g_windows.dataWnd = GetSafeHwnd();
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_state = Ready;
    enableSteps(true);

    const HWND self = GetSafeHwnd();
    if (!m_usePort && (!m_box || !m_box->IsRunning() || !m_box->IsConnected())) {
        platform::PostMessage(self, WM_CLOSE_DEFERRED, 0, 0);
        return TRUE;
    }
    const int axis = chooseAxis ? chooseAxis(m_usePort) : 0;
    const int axes = m_usePort ? 3 : 2;
    if (axis < 0 || axis >= axes) {
        platform::PostMessage(self, WM_CLOSE_DEFERRED, 1, 0);
        return TRUE;
    }
    m_axis = axis;
    if (m_box)
        m_box->RequestReset();
    if (m_usePort && g_link.encoderPortOption) {
        lnk::StartEncoderPortAcquisition(false);
        platform::SetTimer(self, EncoderIdTimerId, 3000);
        lnk::SendEncoderCommand(CMD_RESET_ENCODERS);
    } else if (!m_usePort) {
        platform::SetTimer(self, BoxTimerId, 100);
    }
    return TRUE;
}

void CDLG_EncCalib::enableSteps(bool ready)
{
    m_step1->setEnabled(ready);
    m_step2->setEnabled(!ready);
    m_restart->setEnabled(!ready);
}

void CDLG_EncCalib::OnStep1()
{
    if (m_state != Ready)
        return;
    if (m_box)
        m_box->RequestReset();
    m_picture->ShowBitmap(1);
    m_waitingForZero = true;
    m_endCame = false;
    m_lastCount = 0;
    m_lastChange = platform::TickCount();
    m_state = Moving;
    enableSteps(false);
}

void CDLG_EncCalib::OnCount(std::int32_t count)
{
    if (m_state != Moving)
        return;
    // The first 0 is the start position; what comes after it, the end.
    const bool start = m_waitingForZero;
    if (m_waitingForZero) {
        if (count != 0)
            return;
        m_waitingForZero = false;
    }
    const DWORD now = platform::TickCount();
    m_endCame = m_endCame || !start;
    m_lastCountAt = now;
    if (count != m_lastCount) {
        m_lastCount = count;
        m_lastChange = now;
        m_picture->SetMoving(true);
    } else if (now - m_lastChange > StillAfterMs) {
        m_picture->SetMoving(false);
    }
}

void CDLG_EncCalib::OnStep2()
{
    if (m_state != Moving)
        return;
    lnk::CalibrationMove move;
    move.startCame = !m_waitingForZero;
    move.endCame = m_endCame;
    move.endCount = m_lastCount;
    move.endAgeMs = platform::TickCount() - m_lastCountAt;
    move.sourceUp = sourceUp();
    const lnk::CalibrationResult result = lnk::JudgeCalibration(move, m_unit);
    m_state = Done;
    m_picture->SetMoving(false);
    if (result.verdict == lnk::CalibrationVerdict::Store) {
        if (m_entry)
            m_entry->increment[m_axis] = result.increment;
        g_windows.dataWnd = 0;
        close(IDOK);
        return;
    }
    // The entry keeps its increment; the operator learns why.
    if (result.verdict == lnk::CalibrationVerdict::NoMovement) {
        ShowMessage(this, LangText(TextNoMovement), QString::fromLatin1(lnk::ProgramCaption), MB_OK);
    } else {
        const int text = result.verdict == lnk::CalibrationVerdict::NoStart ? TextNoStart : TextNoEnd;
        ShowMessage(this, LangText(text), QString::fromLatin1(lnk::ProgramCaption), MB_OK | MB_ICONWARNING);
    }
    OnRestart();
}

bool CDLG_EncCalib::sourceUp() const
{
    if (m_usePort)
        return g_link.commandSocket && g_link.commandSocket->IsConnected();
    return m_box && m_box->IsRunning() && m_box->IsConnected();
}

void CDLG_EncCalib::OnRestart()
{
    m_state = Ready;
    m_picture->SetMoving(false);
    m_picture->ShowBitmap(0);
    if (m_box)
        m_box->RequestReset();
    enableSteps(true);
}

void CDLG_EncCalib::OnCancel()
{
    g_windows.dataWnd = 0;
    close(IDCANCEL);
}

void CDLG_EncCalib::close(int result)
{
    if (m_closed)
        return;
    m_closed = true;
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    platform::KillTimer(GetSafeHwnd(), EncoderIdTimerId);
    m_picture->SetMoving(false);
    EndDialog(result);
}

LRESULT CDLG_EncCalib::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == 8 || key == KEYPAD_ENTER) {
        if (m_state == Ready)
            OnStep1();
        else if (m_state == Moving)
            OnStep2();
    } else if (key == KEYPAD_ESC) {
        OnCancel();
    }
    return 0;
}

void CDLG_EncCalib::OnTimer(UINT_PTR id)
{
    if (id == EncoderIdTimerId) {
        lnk::SendEncoderCommand(CMD_REQUEST_ENCODER_ID);
        return;
    }
    if (id != BoxTimerId)
        return;
    if (!m_box || !m_box->IsRunning() || !m_box->IsConnected()) {
        platform::KillTimer(GetSafeHwnd(), BoxTimerId);
        platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED, 0, 0);
        return;
    }
    // Box counts are whole numbers already.
    const std::int32_t count = m_axis == 0 ? m_box->XPosition() : m_axis == 1 ? m_box->YPosition() : 0;
    OnCount(count);
}

void CDLG_EncCalib::onFrame(WPARAM frame, bool queued)
{
    const auto* data = reinterpret_cast<const INCOMING_DATA*>(frame);
    // The status belongs to the encoder port's frames: with the box, frames
    // of a running acquisition carry none and must not end the calibration.
    if (m_usePort && data && data->frameStatus == 0) {
        lnk::AnswerFrame(queued);
        g_windows.dataWnd = 0;
        close(IDCANCEL);
        return;
    }
    std::int32_t count = 0;
    if (m_usePort && lnk::FrameAxisCount(data, m_axis, count))
        OnCount(count);
    lnk::AnswerFrame(queued);
}

void CDLG_EncCalib::onCloseDeferred(WPARAM code)
{
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    if (m_closed)
        return;
    if (code == 1) {
        g_windows.dataWnd = 0;
        close(IDCANCEL);
        return;
    }
    const int answer = ShowMessage(this, LangText(TextBoxAbsent), QString::fromLatin1(lnk::ProgramCaption),
                                   MB_RETRYCANCEL);
    if (answer == IDRETRY) {
        OnRestart();
        if (!m_usePort)
            platform::SetTimer(GetSafeHwnd(), BoxTimerId, 100);
    } else {
        g_windows.dataWnd = 0;
        close(IDCANCEL);
    }
}

void CDLG_EncCalib::onEncoderId(WPARAM payload, LPARAM length)
{
    if (!lnk::ReadEncoderIdWords(payload, length, m_idWords))
        return;
    if (!lnk::EncoderPresent(m_idWords[1]) && m_usePort) {
        g_windows.dataWnd = 0;
        close(IDCANCEL);
    }
}

void CDLG_EncCalib::OnDestroy()
{
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    platform::KillTimer(GetSafeHwnd(), EncoderIdTimerId);
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
    CDialogNC::OnDestroy();
}

void CDLG_EncCalib::OnPaintClient(QPainter& painter)
{
    painter.setPen(ui::NavyColor());
    const int y = m_cancel->y() - 6;
    painter.drawLine(5, y, Client()->width() - 5, y);
}
