#pragma once

#include "common/IncomingData.h"
#include "platform/Shortage.h"
#include "platform/WinTypes.h"
#include "setup/SessionSetup.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace platform {
class UiContext;
}

namespace lnk {
struct DispatchState;
class FrameRelay;
}

// The acquisition state of one UI context: its setups and their shot-table
// upload, the session's direct frame, and the bounded frame queue with its
// dispatcher thread, which hands queued frames to the data window one at a
// time and waits (at most 5000 ms each) until the page reports a frame
// processed by setting g_frameProcessedEvent.
//
// What the data window does:
// - WM_FRAME_DIRECT: wParam = the session's direct frame, valid until the
//   handler returns; in direct mode send CMD_NEXT_FRAME afterwards.
// - WM_FRAME_QUEUED: wParam = a queued frame, valid until the handler
//   returns; set g_frameProcessedEvent when done with it.
// - WM_FRAME_DROPPED (0, 0): a frame was lost because the queue was full
//   (four waiting, or the longer backlog a recording page asked for).
class CInstrumentSession
{
public:
    // At most QueueLimit + 1 frames wait; a frame that finds more is dropped.
    static constexpr std::size_t QueueLimit = 3;
    // The limit while a page records a scan: sixty frames, half a second at
    // the highest frame rate, so a frame is not lost when the program is
    // held up for a moment (every frame then holds a scan position; the
    // page works through such a backlog in a few milliseconds).
    static constexpr std::size_t RecordingQueueLimit = 59;
    static constexpr DWORD FrameProcessedTimeoutMs = 5000;
    static constexpr DWORD StopTimeoutMs = 1000;
    // Exit code reported when the dispatcher had to be abandoned.
    static constexpr DWORD AbandonedExitCode = 922;

    // Starts the dispatcher; a thread that cannot be had leaves the session
    // without one (IsDispatching false) until StartDispatcher succeeds.
    explicit CInstrumentSession(const platform::UiContext& context,
                                const platform::ThreadLaunch& launch = platform::LaunchThread);
    ~CInstrumentSession();
    CInstrumentSession(const CInstrumentSession&) = delete;
    CInstrumentSession& operator=(const CInstrumentSession&) = delete;

    DWORD GetContextId() const { return m_contextId; }
    // True for the session of the main context, the only one that talks to
    // the instrument.
    bool IsMainSession() const;

    // Appends the setup (once; no recount).
    void AddSetup(lnk::SessionSetup* setup);
    // Takes the setup out when it is listed, then recounts in every case.
    void RemoveSetup(lnk::SessionSetup* setup);
    int GetSetupCount() const { return static_cast<int>(m_setups.size()); }

    // Shot-table upload of the enabled setups, in list order.
    void CountShots();
    void SendShotSetups();
    void SendShotLengths();
    short GetTotalShots() const { return m_totalShots; }

    // A data frame or reply from the receive router.
    void OnIncomingFrame(UINT code, const BYTE* payload, DWORD length);

    const INCOMING_DATA& DirectFrame() const { return m_direct; }
    std::size_t QueuedFrameCount() const;
    // The queue limit (QueueLimit unless a page set another); set and read on
    // the thread that receives the frames.
    void SetQueueLimit(std::size_t limit) { m_queueLimit = limit; }
    std::size_t GetQueueLimit() const { return m_queueLimit; }

    // Starts the dispatcher of a session whose start found no thread; what
    // ran out when it still cannot be had. A running or stopped dispatcher
    // is left as it is (None).
    platform::Shortage StartDispatcher(const platform::ThreadLaunch& launch = platform::LaunchThread);
    bool IsDispatching() const { return m_thread.joinable(); }

    // Stops the dispatcher (at most 1000 ms); false, with exit code 922, when
    // it had to be abandoned.
    bool StopThread();
    DWORD DispatcherExitCode() const { return m_exitCode; }

    // Process-wide list (g_link.sessionList ... g_link.sessionListTail).
    CInstrumentSession* m_prevSession = nullptr;
    CInstrumentSession* m_nextSession = nullptr;

private:
    void OnDataFrame(UINT code, const BYTE* payload, DWORD length);

    DWORD m_contextId;
    std::vector<lnk::SessionSetup*> m_setups;
    std::vector<std::uint8_t> m_shotSetups;   // total x 335 bytes
    short m_totalShots = 0;
    INCOMING_DATA m_direct;
    std::size_t m_queueLimit = QueueLimit;

    std::shared_ptr<lnk::DispatchState> m_dispatch;
    std::unique_ptr<lnk::FrameRelay> m_relay;
    std::thread m_thread;
    DWORD m_exitCode = 0;
};

// Session of the UI context whose work runs now: created at the context's
// start, destroyed at its end.
CInstrumentSession* CreateThreadSession(const platform::ThreadLaunch& launch = platform::LaunchThread);
void DestroyThreadSession();
CInstrumentSession* FindThreadSession();

// Mode changes. SetInstrumentMode 0 stops the instrument (CMD_STOP); another
// mode restarts it with the probe's calibration, fetching the calibration
// first (CMD_REQUEST_PROBE_CALIB) when none is stored.
void SetInstrumentMode(int mode, int probeIndex);
// The router's handler of CMD_PROBE_CALIB_DATA. False when the file could
// not be written (the data window got WM_PROBE_CALIB_SAVE_FAILED and the old
// file stays).
bool SaveProbeCalibration(int probeIndex, const BYTE* data, DWORD length);
// CMD_SET_ACQ_MODE; the mode's low byte becomes g_link.acqMode.
void SetAcquisitionMode(int mode);

namespace lnk {

CInstrumentSession* FindSession(const platform::UiContext& context);
// The session that receives the instrument's frames: the main context's.
CInstrumentSession* MainSession();

// Where calibration files wait between the instrument's answer and the
// restart: the common application-data folder.
QString ProbeCalibrationFolder();
QString ProbeCalibrationFile(int probeIndex);

} // namespace lnk
