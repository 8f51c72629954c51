/*
 * Runs a live C-scan page as a loop of request and answer: each data block taken leads to a
 * request for the next. Start-up builds the page, sends the shot setups, picks the acquisition
 * mode and only then asks for the first frame. Each matching block goes to the B-scan view and the
 * scan controller, and the next request follows at once or from a timer. Closing breaks the loop
 * by dropping that timer and stopping the instrument, then goes on from a second timer.
 */
#include "cscanpage/CDLG_CScanDelayKRT.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/IncomingData.h"
#include "common/InstrumentProtocol.h"
#include "common/ShowMessage.h"
#include "cscan/ScanSetupInput.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"
#include "setup/SessionPort.h"
#include "ui/CSmallButton.h"
#include "views/CCTLT_CScan.h"
#include "views/CCTL_BScanDelayKRT.h"

#include <QCheckBox>

namespace {

constexpr int TextTitle = 320;
constexpr int TextOpenFailed = 9431;
constexpr char Caption[] = "TARVEN Kelmora";

} // namespace

CDLG_CScanDelayKRT::CDLG_CScanDelayKRT(CInstrumentSetup* setup)
    : CDLGT_CScan(setup)
{
    // While this constructor runs, virtual calls already reach this class's overrides; from the
    // base constructor they would not.
    Create();
}

BOOL CDLG_CScanDelayKRT::OnInitDialog()
{
    CDLGT_CScan::OnInitDialog();
    g_windows.dataWnd = GetSafeHwnd();

    const QString data = platform::Folders::dataFolder();
    m_bscanFolder = platform::Folders::join(data, QStringLiteral("TARVEN 4100-4200 PA KRTScan"));
    m_cscanFolder = platform::Folders::join(m_bscanFolder, QStringLiteral("KRT Scan Top View"));
    // Parents come before children, so each folder is ensured after the one that holds it.
    for (const QString& f : {data, m_bscanFolder, m_cscanFolder})
        platform::Folders::ensureFolder(f);

    m_thickness->show();
    m_antiReflection->show();
    // The thickness field can be used only at practically zero incidence: 0.0005 enables it, 0.001
    // or -5 does not.
    m_thicknessAllowed = std::fabs(cscan::IncidenceOf(*m_setup)) < 0.001f;
    m_thickness->setEnabled(m_thicknessAllowed);

    InitPage();

    Layout();
    m_cscan->Redraw(1);

    SendInstrumentSetup();
    const CShotsManager* shots = m_setup->GetShots();
    const int shotCount = shots ? shots->GetShotCount() : 0;
    m_bscan->InitShots(m_setup, static_cast<std::int16_t>(shotCount), 1, TRUE);
    ApplyPalette();
    // The first block's interval is measured from here, as no earlier frame exists.
    m_previousFrame = m_clock.nsecsElapsed();

    if (g_link.encoderPortOption) {
        SetAcquisitionMode(6);
        std::uint8_t p[4] = {7, 0, 0, 0};
        CClnSocket::SendCommand(CMD_ENABLE_ENCODERS, 4, p);
    } else {
        SetAcquisitionMode(2);
    }
    m_kinds = cscanpage::FileKindsFor(m_setup->GetType());

    ComputeScanGeometry();
    Enable();
    SetTitle(LangText(TextTitle));
    m_initialised = true;
    RecalcLayout();
    OnResizeDone();

    g_link.ignoreDataFrames = 0;
    // This first request starts the loop; later ones come from OnDataBlock or its timer.
    if (g_link.commandSocket)
        SendCommand(CMD_NEXT_FRAME);
    return TRUE;
}

void CDLG_CScanDelayKRT::SendInstrumentSetup()
{
    CInstrumentSession* session = m_setup->GetSession();
    setup::SendSessionShotSetups(session);
    if (auto* pulrec = dynamic_cast<CPulrec*>(m_setup->GetPulrec()))
        pulrec->SetDisplayMode(static_cast<short>(pulrec->GetIntValue(CPulrec::Display)), 1);
    setup::SendSessionShotLengths(session);
}

void CDLG_CScanDelayKRT::ComputeScanGeometry()
{
    if (!m_setup || !m_paramsReady)
        return;
    // The volume keeps its geometry while a scan is recorded or shown.
    if (m_controller->State() != cscan::ScanState::Idle)
        return;
    const cscan::ScanGeometryInput in =
        cscan::GeometryInputFromSetup(*m_setup, m_params[0].GetValue(), m_params[1].GetValue(), g_scan.scanStep);
    QString error;
    if (!cscan::ComputeScanGeometry(in, m_volume, &error))
        return;
    const CShotsManager* shots = m_setup->GetShots();
    const int shotCount = shots ? shots->GetShotCount() : 0;
    // Integer division gives the columns of one shot: 256 columns and 4 shots make 64. Without
    // shots the view gets 0.
    if (m_cscan->IsAttached())
        m_cscan->ScanGeometryChanged(shotCount > 0 ? m_volume.columns / shotCount : 0);
}

int CDLG_CScanDelayKRT::OnDataBlock(INCOMING_DATA* frame)
{
    const CShotsManager* shots = m_setup->GetShots();
    if (!shots || frame->sampleCount != shots->GetTotal()
        || static_cast<long long>(frame->samples.size()) != static_cast<long long>(frame->sampleCount)) {
        // A block that does not match the shots is dropped, but the next one must still be
        // requested or the loop would stall.
        SendCommand(CMD_NEXT_FRAME);
        return 0;
    }
    // Comes before the view and the controller take the frame, so both work on the same samples.
    if (const CParamCollection* pulrec = m_setup->GetPulrec())
        if (pulrec->GetIntValue(CPulrec::DACMode) == 2 && frame->sampleCount > 0)
            m_setup->ApplyGainCurveToShots(frame);

    const qint64 now = m_clock.nsecsElapsed();
    // p is the time between accepted blocks and q the time spent on this one, both in nanoseconds.
    // Blocks accepted at 100 and 130 ms, the second handled by 142 ms, give p = 30 ms and q = 12
    // ms. Dropped blocks do not move m_previousFrame.
    const qint64 p = now - m_previousFrame;
    m_previousFrame = now;
    if (m_controller->State() != cscan::ScanState::Finished)
        m_bscan->SetData(frame, FALSE);
    m_controller->ProcessDataBlock(*frame);
    const qint64 q = m_clock.nsecsElapsed() - m_previousFrame;
    const cscan::PacingDecision d = cscan::PaceNextFrame(p, q, 1000000000LL, m_notFirstFrame);
    if (d.now)
        SendCommand(CMD_NEXT_FRAME);
    else
        platform::SetTimer(GetSafeHwnd(), NextFrameTimer, static_cast<UINT>(std::max(1, d.delayMs)));
    m_notFirstFrame = true;
    return 1;
}

void CDLG_CScanDelayKRT::ClosePage()
{
    // A second call while closing or saving does nothing.
    if (m_closing || m_saving)
        return;
    if (const int question = m_controller->CloseQuestion()) {
        if (ShowMessage(this, LangText(question), QString::fromLatin1(Caption), MB_YESNO | MB_ICONQUESTION)
            != IDYES) {
            g_windows.keyTargetWnd = GetSafeHwnd();
            return;
        }
    }
    if (m_controller->LinkLost()) {
        // No instrument to stop or to wait for.
        LeavePage();
        return;
    }
    m_closing = true;
    m_closeStarted = false;
    m_close->setEnabled(false);
    setEnabled(false);
    // Drops a delayed frame request so that it does not follow the stop command.
    platform::KillTimer(GetSafeHwnd(), NextFrameTimer);
    g_link.instrumentMode = 0;
    g_link.acqMode = 0;
    const std::uint8_t p[2] = {0, 0};
    CClnSocket::SendCommand(CMD_STOP, 2, p);
    // The restart follows after 50 ms, without holding the page.
    platform::SetTimer(GetSafeHwnd(), CloseStepTimer, CloseStepMs);
}

void CDLG_CScanDelayKRT::OpenInPostProcessing(const QString& path)
{
    // A missing opener and a failed opening both give 0: the error is shown and the page stays
    // usable. Otherwise the page is disabled once the viewer is open.
    m_viewer = openViewer ? openViewer(GetSafeHwnd(), path) : 0;
    if (m_viewer == 0)
        ShowError(LangText(TextOpenFailed).arg(path));
    else
        setEnabled(false);
}
