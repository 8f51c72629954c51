/*
 * Takes frames from the instrument link and hands their samples to the data window, either at once
 * or through a queue. In queued mode OnDataFrame pushes a copy, DispatcherThread parks one frame
 * at a time in a shared slot, and FrameRelay sends it to the window on the GUI thread; the next
 * follows when g_frameProcessedEvent is set or the time runs out. The session also uploads the
 * shot tables of its setups, sized by the total that CountShots found. The free functions keep one
 * session per UI context in a linked list and drive mode changes and probe calibration files.
 */
#include "link/CInstrumentSession.h"

#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "link/CClnSocket.h"
#include "link/CSyncQueue.h"
#include "platform/AtomicFile.h"
#include "platform/Event.h"
#include "platform/Folders.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/UiContext.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <bit>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

Q_LOGGING_CATEGORY(lcSession, "kelmora.link.session", QtWarningMsg)

static_assert(std::endian::native == std::endian::little, "samples are copied as they arrive");

namespace lnk {

using FramePtr = std::shared_ptr<INCOMING_DATA>;

// What the dispatcher thread shares with its session. The thread holds its
// own reference, so a session that had to abandon its dispatcher leaves
// nothing behind that the thread still uses.
struct DispatchState
{
    CSyncQueue<FramePtr> queue;
    // Set once by StopThread and not reset, so a stopped session cannot dispatch again.
    platform::Event stop{true};

    // The frame handed to the GUI thread and not yet taken by the relay.
    std::mutex slotMutex;
    FramePtr inFlight;
    HWND relay = 0;

    std::mutex doneMutex;
    std::condition_variable doneCv;
    bool done = false;
};

// Lives on the GUI thread and hands the dispatcher's frame to the data
// window. It keeps its own reference for as long as the page's handler runs,
// so a frame is never freed under a handler, also when the dispatcher has
// stopped waiting.
class FrameRelay : public platform::MessageWindow
{
public:
    explicit FrameRelay(std::shared_ptr<DispatchState> state)
        : m_state(std::move(state))
    {
        OnMessage(WM_FRAME_QUEUED, [this](WPARAM, LPARAM) {
            Deliver();
            return LRESULT(0);
        });
    }

private:
    // The posted message carries no frame, so the slot decides what is delivered. When the
    // dispatcher gave up on frame A and has put B in the slot, A's late message delivers B and B's
    // own message finds the slot empty.
    void Deliver()
    {
        FramePtr frame;
        {
            std::lock_guard lock(m_state->slotMutex);
            frame = std::move(m_state->inFlight);
        }
        if (!frame)
            return;   // the dispatcher gave up on it already
        if (platform::IsWindow(g_windows.dataWnd))
            platform::SendMessage(g_windows.dataWnd, WM_FRAME_QUEUED, reinterpret_cast<WPARAM>(frame.get()), 0);
        else
            g_frameProcessedEvent.Set();   // nobody to process it: go on at once
    }

    std::shared_ptr<DispatchState> m_state;
};

namespace {

// The dispatcher looks for a new frame (and for the stop request) at least
// this often; a pushed frame wakes it at once.
constexpr DWORD DispatcherPollMs = 20;
// Slices of the frame-processed wait, so that a stop is seen quickly.
constexpr DWORD ProcessedWaitSliceMs = 10;

// Hands over one frame at a time: fill the slot, post to the relay, wait for the page, empty the
// slot. The state comes by value, so it stays alive even if the session is gone.
void DispatcherThread(std::shared_ptr<DispatchState> state)
{
    using Clock = std::chrono::steady_clock;
    while (!state->stop.IsSet()) {
        std::optional<FramePtr> next = state->queue.TryPop(DispatcherPollMs);
        if (!next)
            continue;
        FramePtr frame = std::move(*next);
        {
            std::lock_guard lock(state->slotMutex);
            state->inFlight = frame;
        }
        // Reset comes before the post; the other way round it could wipe out the page's answer and
        // cost the full time-out.
        g_frameProcessedEvent.Reset();
        platform::PostMessage(state->relay, WM_FRAME_QUEUED, 0, 0);

        const auto deadline = Clock::now() + std::chrono::milliseconds(CInstrumentSession::FrameProcessedTimeoutMs);
        while (!state->stop.IsSet()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                break;
            // With 200 ms left this waits 10 ms and checks the stop flag again; with 3 ms left it
            // waits 3.
            if (g_frameProcessedEvent.Wait(static_cast<DWORD>(std::min<long long>(left, ProcessedWaitSliceMs))))
                break;
        }
        {
            std::lock_guard lock(state->slotMutex);
            state->inFlight.reset();
        }
    }
    std::lock_guard lock(state->doneMutex);
    state->done = true;
    state->doneCv.notify_all();
}

// Guards the list links only. FindSession's result is used after the lock is released, so a
// session has to outlive its callers' use of it.
std::mutex g_sessionListMutex;

} // namespace

CInstrumentSession* FindSession(const platform::UiContext& context)
{
    std::lock_guard lock(g_sessionListMutex);
    for (CInstrumentSession* s = g_link.sessionList; s; s = s->m_nextSession) {
        if (s->GetContextId() == context.GetContextId())
            return s;
    }
    return nullptr;
}

CInstrumentSession* MainSession()
{
    return FindSession(platform::UiContext::Main());
}

QString ProbeCalibrationFolder()
{
    return platform::Folders::commonAppDataFolder();
}

QString ProbeCalibrationFile(int probeIndex)
{
    // The index is cut to a byte and padded to three digits: 7 gives pcalib007.dat, and 256 wraps
    // to pcalib000.dat.
    return ProbeCalibrationFolder()
        + QStringLiteral("/pcalib%1.dat").arg(static_cast<BYTE>(probeIndex), 3, 10, QLatin1Char('0'));
}

} // namespace lnk

// ---------------------------------------------------------------------------

CInstrumentSession::CInstrumentSession(const platform::UiContext& context, const platform::ThreadLaunch& launch)
    : m_contextId(context.GetContextId())
    , m_dispatch(std::make_shared<lnk::DispatchState>())
{
    m_direct.samples.reserve(400);   // 800 bytes until the first frame
    m_relay = std::make_unique<lnk::FrameRelay>(m_dispatch);
    // The relay's handle has to be in place before the dispatcher starts, because the thread posts
    // to it.
    m_dispatch->relay = m_relay->GetSafeHwnd();
    // Only queued mode needs it: a connect in that mode tries again and
    // fails with its message, so the program starts without it.
    if (const platform::Shortage shortage = StartDispatcher(launch); shortage != platform::Shortage::None)
        qCWarning(lcSession).noquote() << "no dispatcher thread:" << platform::ShortageText(shortage);
}

platform::Shortage CInstrumentSession::StartDispatcher(const platform::ThreadLaunch& launch)
{
    if (m_thread.joinable() || m_dispatch->stop.IsSet())
        return platform::Shortage::None;
    // Captures the shared state instead of this, so that an abandoned thread never touches the
    // session.
    return platform::RunShortOf([&] { m_thread = launch([state = m_dispatch] { lnk::DispatcherThread(state); }); });
}

CInstrumentSession::~CInstrumentSession()
{
    m_totalShots = 0;
    StopThread();
    while (m_dispatch->queue.TryPop()) {
    }
    m_relay.reset();
}

bool CInstrumentSession::IsMainSession() const
{
    return m_contextId == platform::UiContext::Main().GetContextId();
}

// Waits on the done flag first, since join has no time limit; once done is set, join has little
// left to wait for. After an abandoned thread is detached, a further call returns true at once and
// the exit code stays.
bool CInstrumentSession::StopThread()
{
    if (!m_thread.joinable())
        return true;
    m_dispatch->stop.Set();
    bool ended;
    {
        std::unique_lock lock(m_dispatch->doneMutex);
        ended = m_dispatch->doneCv.wait_for(lock, std::chrono::milliseconds(StopTimeoutMs),
                                            [this] { return m_dispatch->done; });
    }
    if (ended) {
        m_thread.join();
        m_exitCode = 0;
    } else {
        // It holds its own reference to everything it uses.
        m_thread.detach();
        m_exitCode = AbandonedExitCode;
    }
    return ended;
}

std::size_t CInstrumentSession::QueuedFrameCount() const
{
    return m_dispatch->queue.Size();
}

// The list holds plain pointers and does not own them, so a setup must be removed before it is
// destroyed.
void CInstrumentSession::AddSetup(lnk::SessionSetup* setup)
{
    if (!setup || std::find(m_setups.begin(), m_setups.end(), setup) != m_setups.end())
        return;
    m_setups.push_back(setup);
}

void CInstrumentSession::RemoveSetup(lnk::SessionSetup* setup)
{
    auto it = std::find(m_setups.begin(), m_setups.end(), setup);
    if (it != m_setups.end())
        m_setups.erase(it);
    CountShots();
}

void CInstrumentSession::CountShots()
{
    int total = 0;
    for (const lnk::SessionSetup* s : m_setups) {
        if (s->SessionEnabled())
            total += std::max(0, s->SessionShotCount());
    }
    // m_totalShots is a short: 40,000 shots are cut to 32,767.
    total = std::min(total, 32767);
    m_totalShots = static_cast<short>(total);
    if (total == 0)
        return;   // the old buffer stays
    m_shotSetups.assign(static_cast<std::size_t>(total) * lnk::ShotRecordSize, 0);
    if (g_link.commandSocket && IsMainSession()) {
        std::uint8_t p[2];
        lnk::PutU16(p, static_cast<std::uint16_t>(total));
        CClnSocket::SendCommand(CMD_SET_SHOT_COUNT, 2, p);
    }
}

// Packs the enabled tables without gaps: setups with 2 and 3 shots fill records 0 to 1 and 2 to 4.
// The size comes from the last CountShots, so that has to run after a setup changes.
void CInstrumentSession::SendShotSetups()
{
    const std::size_t bytes = static_cast<std::size_t>(m_totalShots) * lnk::ShotRecordSize;
    if (m_shotSetups.size() < bytes)
        m_shotSetups.resize(bytes, 0);
    std::size_t at = 0;
    for (const lnk::SessionSetup* s : m_setups) {
        if (!s->SessionEnabled() || s->SessionShotCount() <= 0 || !s->SessionShotRecords())
            continue;
        // A table that grew since the last count cannot overrun the buffer.
        const std::size_t n = std::min(static_cast<std::size_t>(s->SessionShotCount()) * lnk::ShotRecordSize,
                                       bytes - at);
        std::memcpy(m_shotSetups.data() + at, s->SessionShotRecords(), n);
        at += n;
    }
    if (g_link.commandSocket && IsMainSession())
        CClnSocket::SendCommand(CMD_SET_SHOT_SETUPS, static_cast<DWORD>(bytes), m_shotSetups.data());
}

void CInstrumentSession::SendShotLengths()
{
    if (m_totalShots == 0)
        return;
    std::vector<std::uint8_t> table(static_cast<std::size_t>(m_totalShots) * 2, 0);
    std::size_t shot = 0;
    for (const lnk::SessionSetup* s : m_setups) {
        if (!s->SessionEnabled() || !s->SessionShotLengths())
            continue;
        // Both limits hold: with a total of 5 and setups of 2 and 4 shots, the second fills
        // entries 2, 3 and 4 and stops.
        for (int i = 0; i < s->SessionShotCount() && shot < static_cast<std::size_t>(m_totalShots); ++i, ++shot)
            lnk::PutU16(table.data() + shot * 2, s->SessionShotLengths()[i]);
    }
    if (g_link.commandSocket && IsMainSession())
        CClnSocket::SendCommand(CMD_SET_SHOT_LENGTHS, static_cast<DWORD>(table.size()), table.data());
}

// Passes the small replies on to the data window and leaves sample frames to OnDataFrame. The
// instrument block is handed over by pointer without a copy, so its handler must not keep it.
// Empty replies are ignored, as payload[0] would not exist.
void CInstrumentSession::OnIncomingFrame(UINT code, const BYTE* payload, DWORD length)
{
    switch (code) {
    case CMD_INSTRUMENT_BLOCK:
        if (length != 0)
            platform::SendMessage(g_windows.dataWnd, WM_INSTRUMENT_BLOCK, reinterpret_cast<WPARAM>(payload),
                                  static_cast<LPARAM>(length));
        return;
    case CMD_LINK_REFUSED:
        if (length != 0)
            platform::SendMessage(g_windows.dataWnd, WM_LINK_REFUSED, payload[0], 0);
        return;
    case CMD_INSTRUMENT_NOTICE:
        if (length != 0)
            platform::SendMessage(g_windows.dataWnd, WM_INSTRUMENT_NOTICE, payload[0], 0);
        return;
    case CMD_INSTRUMENT_EVENT:
        if (length != 0)
            platform::SendMessage(g_windows.dataWnd, WM_INSTRUMENT_EVENT, payload[0], 0);
        return;
    case CMD_ASCAN_DATA:
    case CMD_ASCAN_DATA_EX:
    case CMD_SHOTS_DATA:
    case CMD_ASCAN_ENCODER_DATA:
        OnDataFrame(code, payload, length);
        return;
    default:
        return;
    }
}

// Splits the frame into samples and a trailer whose size depends on the code, then fills either a
// queued copy or the reused m_direct.
void CInstrumentSession::OnDataFrame(UINT code, const BYTE* payload, DWORD length)
{
    if (g_link.acqMode == 0)
        return;
    std::size_t trailer = 0;
    bool needsWindow = false;
    std::size_t minSampleBytes = 0;
    switch (code) {
    case CMD_ASCAN_DATA:
        needsWindow = true;
        minSampleBytes = 1;
        break;
    case CMD_ASCAN_DATA_EX:
        trailer = lnk::AscanDataExTrailer;
        break;
    case CMD_SHOTS_DATA:
        break;
    case CMD_ASCAN_ENCODER_DATA:
        trailer = lnk::EncoderDataTrailer;
        needsWindow = true;
        minSampleBytes = 1;
        break;
    default:
        return;
    }
    // Has to come before the subtraction, which is unsigned and would wrap to a huge size.
    if (length < trailer)
        return;
    const std::size_t sampleBytes = length - trailer;
    if (sampleBytes < minSampleBytes)
        return;
    if (needsWindow && !platform::IsWindow(g_windows.dataWnd))
        return;
    // Samples are two bytes each; an odd last byte is left out, so 801 bytes give 400 samples.
    const std::int32_t count = static_cast<std::int32_t>(sampleBytes / 2);
    const BYTE* tail = payload ? payload + sampleBytes : nullptr;

    // Trailer fields are written only for the codes that carry them; in m_direct they otherwise
    // keep the values of an earlier frame.
    auto fill = [&](INCOMING_DATA& f) {
        if (f.sampleCount != count || f.samples.size() != static_cast<std::size_t>(count))
            f.samples.resize(static_cast<std::size_t>(count));
        f.sampleCount = count;
        if (count > 0)
            std::memcpy(f.samples.data(), payload, static_cast<std::size_t>(count) * 2);
        if (code == CMD_ASCAN_DATA_EX) {
            f.frameStatus = lnk::GetI32(tail);
            f.value1 = lnk::GetU32(tail + 4);
            f.value2 = lnk::GetU32(tail + 8);
        } else if (code == CMD_ASCAN_ENCODER_DATA) {
            f.frameStatus = lnk::GetI32(tail);
            f.encoderStatus = lnk::GetI32(tail + 4);
            f.axisCounts.assign({lnk::GetI32(tail + 8), lnk::GetI32(tail + 12), lnk::GetI32(tail + 16)});
        }
    };

    if (g_link.queuedMode) {
        // The frame being shown has left the queue and is not counted. Checking first spares the
        // copy of a frame that is dropped.
        if (m_dispatch->queue.Size() > m_queueLimit) {
            if (platform::IsWindow(g_windows.dataWnd))
                platform::SendMessage(g_windows.dataWnd, WM_FRAME_DROPPED, 0, 0);
            return;
        }
        auto frame = std::make_shared<INCOMING_DATA>();
        fill(*frame);
        m_dispatch->queue.Push(std::move(frame));
        return;
    }
    // The send below returns after the handler has, so m_direct is not refilled while the page
    // reads it.
    fill(m_direct);
    if (platform::IsWindow(g_windows.dataWnd))
        platform::SendMessage(g_windows.dataWnd, WM_FRAME_DIRECT, reinterpret_cast<WPARAM>(&m_direct), 0);
}

// ---------------------------------------------------------------------------

CInstrumentSession* CreateThreadSession(const platform::ThreadLaunch& launch)
{
    const platform::UiContext& context = platform::UiContext::Current();
    if (CInstrumentSession* existing = lnk::FindSession(context))
        return existing;
    auto* session = new CInstrumentSession(context, launch);
    // Taken only now, because FindSession locks the same non-recursive mutex.
    std::lock_guard lock(lnk::g_sessionListMutex);
    session->m_prevSession = g_link.sessionListTail;
    if (g_link.sessionListTail)
        g_link.sessionListTail->m_nextSession = session;
    else
        g_link.sessionList = session;
    g_link.sessionListTail = session;
    return session;
}

void DestroyThreadSession()
{
    CInstrumentSession* session = FindThreadSession();
    if (!session)
        return;
    {
        std::lock_guard lock(lnk::g_sessionListMutex);
        if (session->m_prevSession)
            session->m_prevSession->m_nextSession = session->m_nextSession;
        else
            g_link.sessionList = session->m_nextSession;
        if (session->m_nextSession)
            session->m_nextSession->m_prevSession = session->m_prevSession;
        else
            g_link.sessionListTail = session->m_prevSession;
    }
    // Outside the lock, because the destructor may wait up to StopTimeoutMs for the dispatcher.
    delete session;
}

CInstrumentSession* FindThreadSession()
{
    return lnk::FindSession(platform::UiContext::Current());
}

// The command carries 16 bits but only the low byte is kept: 0x0102 is stored as 2, and 0x0100 as
// 0, which makes OnDataFrame discard the data frames.
void SetAcquisitionMode(int mode)
{
    std::uint8_t p[2];
    lnk::PutU16(p, static_cast<std::uint16_t>(mode));
    CClnSocket::SendCommand(CMD_SET_ACQ_MODE, 2, p);
    g_link.acqMode = static_cast<short>(mode & 0xFF);
}

// Starting takes two passes when no calibration file is there: this call only requests it, and
// SaveProbeCalibration stores the answer and calls again with the mode remembered in g_link.
void SetInstrumentMode(int mode, int probeIndex)
{
    g_link.instrumentMode = mode;
    g_link.acqMode = static_cast<short>(mode);
    if (mode == 0) {
        const std::uint8_t p[2] = {0, 0};
        CClnSocket::SendCommand(CMD_STOP, 2, p);
        return;
    }
    const BYTE index = static_cast<BYTE>(probeIndex);
    platform::Folders::ensureFolder(lnk::ProbeCalibrationFolder());
    QFile file(lnk::ProbeCalibrationFile(index));
    // Two bytes are kept for mode and index; a larger file is treated like a missing one and
    // requested again.
    if (file.open(QIODevice::ReadOnly) && file.size() <= lnk::MaxFramePayload - 2) {
        QByteArray payload;
        payload.reserve(static_cast<qsizetype>(file.size()) + 2);
        payload.append(static_cast<char>(mode & 0xFF));
        payload.append(static_cast<char>(index));
        payload.append(file.readAll());
        // Closed before the removal, since Windows does not delete an open file.
        file.close();
        CClnSocket::SendCommand(CMD_START_WITH_PROBE_CALIB, static_cast<DWORD>(payload.size()), payload.constData());
        // Used once: every start fetches the calibration again.
        QFile::remove(file.fileName());
        return;
    }
    CClnSocket::SendCommand(CMD_REQUEST_PROBE_CALIB, 1, &index);
}

bool SaveProbeCalibration(int probeIndex, const BYTE* data, DWORD length)
{
    const BYTE index = static_cast<BYTE>(probeIndex);
    platform::Folders::ensureFolder(lnk::ProbeCalibrationFolder());
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
    if (!platform::WriteFileAtomically(lnk::ProbeCalibrationFile(index), bytes)) {
        if (platform::IsWindow(g_windows.dataWnd))
            platform::SendMessage(g_windows.dataWnd, WM_PROBE_CALIB_SAVE_FAILED, 0, 0);
        return false;
    }
    // Uses the mode asked for last. If that is 0 by now, CMD_STOP goes out and the file waits for
    // the next start.
    SetInstrumentMode(g_link.instrumentMode, index);
    return true;
}
