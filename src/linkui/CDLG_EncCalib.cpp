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

#include <QLabel>
#include <QPainter>
#include <QPointer>

namespace {

constexpr QSize WindowSize(322, 314);
constexpr int TextCaption = 139;
constexpr int TextStep1 = 140;
constexpr int TextStep2 = 141;
constexpr int TextRestart = 142;
constexpr int TextBoxAbsent = 941;
constexpr int TextAxis = 942;
constexpr int StillAfterMs = 100;
// How often the dialog looks whether the source is there and the wait
// after STEP2 has run out: a tenth of that wait.
constexpr UINT WatchEveryMs = 100;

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
    , m_status(new QLabel(Client()))
{
    const int w = WindowSize.width() - 2 * FrameWidth;
    m_picture->move(5, 5);
    const int row = 5 + CEncoderBitmap::Height + 8;
    m_step1->setGeometry(5, row, 80, 30);
    m_step2->setGeometry(w - 5 - 85, row, 85, 30);
    m_restart->setGeometry((w - 90) / 2, row, 90, 30);
    m_cancel->setGeometry((w - 100) / 2, row + 30 + 12, 100, 30);
    m_cancel->setText(QStringLiteral("Cancel"));
    // Over the top of the picture, clear of its captions: the picture takes
    // no touches, and the operator's eyes are on it.
    m_status->setGeometry(9, 9, CEncoderBitmap::Width - 8, 70);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setAutoFillBackground(true);
    m_status->setFrameShape(QFrame::Box);
    m_status->hide();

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
    m_status->setFont(ui::UiFontPoints(10.0, ui::FontStyleBold));
    SetWindowText(LangText(TextCaption));
    g_windows.dataWnd = GetSafeHwnd();
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_run.emplace(m_unit, m_usePort ? lnk::CalibrationSource::Instrument : lnk::CalibrationSource::Box, sourceUp());
    showRun();

    const HWND self = GetSafeHwnd();
    if (!m_usePort && !sourceUp()) {
        // Watched all the same: STEP1 is offered once the box answers.
        platform::SetTimer(self, WatchTimerId, WatchEveryMs);
        m_boxPrompt = true;
        platform::PostMessage(self, WM_CLOSE_DEFERRED, 0, 0);
        return TRUE;
    }
    if (!askAxis()) {
        platform::PostMessage(self, WM_CLOSE_DEFERRED, 1, 0);
        return TRUE;
    }
    if (m_box)
        m_box->RequestReset();
    if (m_usePort && g_link.encoderPortOption) {
        lnk::StartEncoderPortAcquisition(false);
        platform::SetTimer(self, EncoderIdTimerId, 3000);
        lnk::SendEncoderCommand(CMD_RESET_ENCODERS);
    } else if (!m_usePort) {
        platform::SetTimer(self, BoxTimerId, 100);
    }
    platform::SetTimer(self, WatchTimerId, WatchEveryMs);
    return TRUE;
}

// The axis is asked once, before the first STEP1: at the start, or at RETRY
// when the box was missing at the start.
bool CDLG_EncCalib::askAxis()
{
    const int axis = chooseAxis ? chooseAxis(m_usePort) : 0;
    const int axes = m_usePort ? 3 : 2;
    if (axis < 0 || axis >= axes)
        return false;
    m_axis = axis;
    m_axisAsked = true;
    return true;
}

int CDLG_EncCalib::State() const
{
    if (!m_run)
        return Ready;
    switch (m_run->phase()) {
    case lnk::CalibrationRun::Phase::Ready: return Ready;
    case lnk::CalibrationRun::Phase::Moving: return Moving;
    case lnk::CalibrationRun::Phase::WaitingForEnd: return WaitingForEnd;
    case lnk::CalibrationRun::Phase::Stored: return Done;
    }
    return Ready;
}

void CDLG_EncCalib::showRun()
{
    const bool run = m_run.has_value();
    m_step1->setEnabled(run && m_run->Step1Offered());
    m_step2->setEnabled(run && m_run->Step2Offered());
    m_restart->setEnabled(run && m_run->RestartOffered());
    const int text = run ? m_run->StatusText() : 0;
    m_status->setText(text ? LangText(text) : QString());
    m_status->setVisible(text != 0);
}

void CDLG_EncCalib::OnStep1()
{
    if (!m_run || !m_run->Step1())
        return;
    if (m_box)
        m_box->RequestReset();
    m_picture->ShowBitmap(1);
    m_shownCount = 0;
    m_lastChange = platform::TickCount();
    showRun();
}

void CDLG_EncCalib::OnCount(std::int32_t count)
{
    if (!m_run)
        return;
    if (const auto result = m_run->Count(count)) {
        finish(*result, false);
        return;
    }
    if (m_run->phase() != lnk::CalibrationRun::Phase::Moving || m_run->WaitingForZero())
        return;
    const DWORD now = platform::TickCount();
    if (count != m_shownCount) {
        m_shownCount = count;
        m_lastChange = now;
        m_picture->SetMoving(true);
    } else if (now - m_lastChange > StillAfterMs) {
        m_picture->SetMoving(false);
    }
}

void CDLG_EncCalib::OnStep2()
{
    if (!m_run || !m_run->Step2Offered())
        return;
    m_picture->SetMoving(false);
    // The end is an answer the box gives after this press, not one that
    // came since the last look.
    if (m_box && !m_usePort)
        m_boxAnswers = m_box->Answers();
    if (const auto result = m_run->Step2(platform::TickCount()))
        finish(*result, true);
    else
        showRun();   // STEP1 and STEP2 grey, the wait said
}

void CDLG_EncCalib::finish(const lnk::CalibrationResult& result, bool now)
{
    if (m_closed)
        return;
    if (result.verdict == lnk::CalibrationVerdict::Store) {
        if (m_entry)
            m_entry->increment[m_axis] = result.increment;
        g_windows.dataWnd = 0;
        close(IDOK);
        return;
    }
    // The entry keeps its increment; back at STEP1 (offered if the source
    // is there) while the operator learns why, from this dialog's box or
    // from the source's own.
    showStep1();
    if (!result.ownBox)
        return;
    if (now) {
        tell(result);
        return;
    }
    // Not inside the frame's or the timer's handler: the link goes on
    // handing frames while the box is up.
    QPointer<CDLG_EncCalib> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, result] {
            if (self && !self->m_closed)
                self->tell(result);
        },
        Qt::QueuedConnection);
}

void CDLG_EncCalib::tell(const lnk::CalibrationResult& result)
{
    const lnk::CalibrationSource source = m_usePort ? lnk::CalibrationSource::Instrument : lnk::CalibrationSource::Box;
    const UINT icon = result.verdict == lnk::CalibrationVerdict::NoMovement ? 0 : MB_ICONWARNING;
    // Owned by this dialog, whichever window has the keys at the moment (or
    // by the box over it, when one came meanwhile).
    ShowMessage(this, LangText(lnk::CalibrationRefusalText(result.verdict, source)),
                QString::fromLatin1(lnk::ProgramCaption), MB_OK | icon);
}

bool CDLG_EncCalib::sourceUp() const
{
    if (m_usePort)
        return g_link.commandSocket && g_link.commandSocket->IsConnected();
    return m_box && m_box->IsRunning() && m_box->IsConnected();
}

void CDLG_EncCalib::watchSource()
{
    if (!m_run || m_closed)
        return;
    const bool up = sourceUp();
    if (!up && m_run->SourceUp() && !m_usePort) {
        boxGone();
        return;
    }
    std::optional<lnk::CalibrationResult> result;
    if (up != m_run->SourceUp())
        result = m_run->SourceChanged(up);
    if (!result)
        result = m_run->Tick(platform::TickCount());
    if (result)
        finish(*result, false);
    else
        showRun();
}

void CDLG_EncCalib::boxGone()
{
    // The box's prompt (RETRY or CANCEL) tells the loss, once, whichever
    // look saw it first; a wait after STEP2 ends with it, unstored.
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    if (m_run) {
        if (const auto result = m_run->SourceChanged(false))
            finish(*result, false);
        else
            showRun();
    }
    if (m_boxPrompt)
        return;
    m_boxPrompt = true;
    platform::PostMessage(GetSafeHwnd(), WM_CLOSE_DEFERRED, 0, 0);
}

void CDLG_EncCalib::OnRestart()
{
    if (m_run)
        m_run->Restart();
    showStep1();
}

void CDLG_EncCalib::showStep1()
{
    m_picture->SetMoving(false);
    m_picture->ShowBitmap(0);
    if (m_box)
        m_box->RequestReset();
    showRun();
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
    platform::KillTimer(GetSafeHwnd(), WatchTimerId);
    m_picture->SetMoving(false);
    EndDialog(result);
}

LRESULT CDLG_EncCalib::OnPanelKey(WPARAM key, LPARAM)
{
    if (key == 8 || key == KEYPAD_ENTER) {
        if (State() == Ready)
            OnStep1();
        else if (State() == Moving)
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
    if (id == WatchTimerId) {
        watchSource();
        return;
    }
    if (id != BoxTimerId)
        return;
    if (!sourceUp()) {
        boxGone();
        return;
    }
    // Only a count the box gave since the last look is a count that came:
    // the reader keeps its last one. Box counts are whole numbers already.
    const std::uint32_t answers = m_box->Answers();
    if (answers == m_boxAnswers)
        return;
    m_boxAnswers = answers;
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
    const bool counted = m_usePort && lnk::FrameAxisCount(data, m_axis, count);
    lnk::AnswerFrame(queued);
    if (counted)
        OnCount(count);
}

void CDLG_EncCalib::onCloseDeferred(WPARAM code)
{
    platform::KillTimer(GetSafeHwnd(), BoxTimerId);
    if (m_closed)
        return;
    if (code != 1) {
        m_boxPrompt = true;
        const int answer = ShowMessage(this, LangText(TextBoxAbsent), QString::fromLatin1(lnk::ProgramCaption),
                                       MB_RETRYCANCEL);
        m_boxPrompt = false;
        if (m_closed)
            return;
        if (answer == IDRETRY && (m_axisAsked || askAxis())) {
            if (m_closed)
                return;
            OnRestart();
            if (!m_usePort)
                platform::SetTimer(GetSafeHwnd(), BoxTimerId, 100);
            // STEP1 at once when the box answers again; else its next look
            // asks again.
            watchSource();
            return;
        }
    }
    g_windows.dataWnd = 0;
    close(IDCANCEL);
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
    platform::KillTimer(GetSafeHwnd(), WatchTimerId);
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
