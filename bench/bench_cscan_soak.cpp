// Soak of the C-scan page as a 5300T drives it: frames with encoder counts
// streamed at 120 a second from a loopback peer through CClnSocket, the
// receive router and the session's queue (queued mode) to the page, which
// records scan after scan for two minutes as an operator does: START, a
// scan of about ten seconds along the raster, START, SAVE, START for the
// next one.
//
// Prints the frames sent, handled and dropped, by the scan's phase (idle
// before the first scan, armed, scanning, finished, saving, idle between
// scans), the numbers of the frames lost, the page's frame handling time
// (median, 99th percentile, longest), the resident memory over the run and
// what held the program up when frames were lost (events of the GUI thread
// that took long, times it handled no event, frames the peer sent late).
//
// Exits with 1 when a goal is missed:
// - no frame lost from START to the end of a scan (armed or scanning), no
//   row of a scan's line left without a frame, every file saved; frames
//   dropped while no scan records (idle, finished, saving) are counted, not
//   failed: there the link's short queue drops what the page cannot take
//   and the regulator lowers the rate when that happens often;
// - every frame sent either handled or counted as dropped;
// - the handling's 99th percentile under 4 ms (half the 8 ms a frame may
//   take at 120 frames a second);
// - resident memory flat after the first scan (under 8 MB of growth from the
//   end of the first scan to the end).
//
// Usage: bench_cscan_soak [seconds]   (default 120)
//
// The small run (KELMORA_BENCH_SMALL=1, the test suite's, in its sanitizer
// build) tries the start only: one scan, saved, of a second from the frame
// that starts it. It fails when the run ends early, the scan does not start
// or is not saved; the goals on lost frames, speed and memory are printed
// but mean nothing there.

#include "BenchMain.h"

#include "app/Composition.h"
#include "bscan/LiveShotTable.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "cscan/ScanControl.h"
#include "cscanpage/CDLG_CScanDelayKRT.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "support/StarterKrtSetup.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

double Seconds(const QElapsedTimer& clock)
{
    return clock.nsecsElapsed() * 1e-9;
}

// One clock for the page, the event timing and the peer.
QElapsedTimer g_clock;

constexpr double FramesPerSecond = 120.0;
constexpr double ScanSeconds = 10.0;
// The raster: counts 0 .. RasterCounts and back, one count a frame.
constexpr int RasterCounts = 400;

std::unique_ptr<CInstrumentSetup> starterSetup() { return StarterKrtSetup(); }

void PutU32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// The instrument: streams encoder frames of the table's size at 120 a
// second, with an echo that moves along the raster, until stopped.
class Streamer
{
public:
    explicit Streamer(int samples) : m_samples(samples)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(m_listen, 1);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { Run(); });
    }
    ~Streamer()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }
    long long sent() const { return m_sent.load(); }
    void Stop() { m_stop = true; }
    struct Late
    {
        double at;
        long long frame;
        double ms;
    };
    // Frames sent 8 ms or more after their time (the peer was held up and
    // sends what it owes at once).
    std::vector<Late> LateFrames()
    {
        std::lock_guard lock(m_lateMutex);
        return m_late;
    }

private:
    void Run()
    {
        const int s = ::accept(m_listen, nullptr, nullptr);
        if (s < 0)
            return;
        const std::size_t payload = static_cast<std::size_t>(m_samples) * 2 + 20;
        std::vector<std::uint8_t> frame(FrameHeader::Size + payload);
        FrameHeader{CMD_ASCAN_ENCODER_DATA, static_cast<std::uint32_t>(payload)}.Write(frame.data());
        auto* samples = reinterpret_cast<std::int16_t*>(frame.data() + FrameHeader::Size);
        std::uint8_t* tail = frame.data() + FrameHeader::Size + static_cast<std::size_t>(m_samples) * 2;
        const auto start = std::chrono::steady_clock::now();
        int count = 0;
        int direction = 1;
        for (long long f = 0; !m_stop; ++f) {
            const auto due = start + std::chrono::nanoseconds(static_cast<long long>(f * 1e9 / FramesPerSecond));
            std::this_thread::sleep_until(due);
            const double late = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - due).count();
            if (late >= 8.0) {
                std::lock_guard lock(m_lateMutex);
                m_late.push_back({Seconds(g_clock), f, late});
            }
            for (int i = 0; i < m_samples; ++i)
                samples[i] = static_cast<std::int16_t>(((i * 7919 + f * 31) % 200) - 100);
            // An echo in one shot, wandering with the position.
            samples[(count * 97) % std::max(1, m_samples)] = 1800;
            PutU32(tail, 1);        // encoder present
            PutU32(tail + 4, 3);    // both axes fine
            PutU32(tail + 8, static_cast<std::uint32_t>(count));
            PutU32(tail + 12, 0);
            PutU32(tail + 16, static_cast<std::uint32_t>(f));   // frame number (third axis)
            count += direction;
            if (count >= RasterCounts || count <= 0)
                direction = -direction;
            std::size_t at = 0;
            while (at < frame.size()) {
                const ssize_t w = ::send(s, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
                if (w <= 0) {
                    m_stop = true;
                    break;
                }
                at += static_cast<std::size_t>(w);
            }
            if (at == frame.size())
                ++m_sent;
        }
        ::shutdown(s, SHUT_WR);
        char sink[256];
        while (::recv(s, sink, sizeof sink, 0) > 0) {
        }
        ::close(s);
    }

    int m_samples;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<long long> m_sent{0};
    std::thread m_thread;
    std::mutex m_lateMutex;
    std::vector<Late> m_late;
};

enum Phase
{
    PhaseBefore,     // idle, before the first scan
    PhaseArmed,
    PhaseScanning,
    PhaseFinished,
    PhaseSaving,
    PhaseBetween,    // idle after a scan
    PhaseCount
};
const char* const PhaseNames[PhaseCount] = {"before", "armed", "scanning", "finished", "saving", "between"};

bool Recording(Phase p)
{
    return p == PhaseArmed || p == PhaseScanning;
}

// The page, with each queued frame's handling timed and its frame number
// (the peer's third axis count) and lost frames kept by phase.
class TimedPage : public CDLG_CScanDelayKRT
{
public:
    using CDLG_CScanDelayKRT::CDLG_CScanDelayKRT;

    Phase CurrentPhase()
    {
        if (m_saving)
            return PhaseSaving;
        switch (Controller().State()) {
        case cscan::ScanState::Armed:
            return PhaseArmed;
        case cscan::ScanState::Scanning:
            return PhaseScanning;
        case cscan::ScanState::Finished:
            return PhaseFinished;
        default:
            return scanned ? PhaseBetween : PhaseBefore;
        }
    }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_FRAME_DROPPED) {
            const Phase ph = CurrentPhase();
            ++droppedIn[ph];
            drops.push_back({Seconds(g_clock), ph});
        }
        if (message != WM_FRAME_QUEUED)
            return CDLG_CScanDelayKRT::WindowProc(message, wParam, lParam);
        const auto* frame = reinterpret_cast<const INCOMING_DATA*>(wParam);
        const Phase ph = CurrentPhase();
        if (frame && frame->axisCounts.size() >= 3) {
            const long long n = frame->axisCounts[2];
            if (lastFrame >= 0)
                for (long long m = lastFrame + 1; m < n; ++m)
                    missing.push_back({m, ph});
            lastFrame = n;
        }
        ++handledIn[ph];
        const qint64 t0 = g_clock.nsecsElapsed();
        const LRESULT r = CDLG_CScanDelayKRT::WindowProc(message, wParam, lParam);
        handlingNs.push_back(g_clock.nsecsElapsed() - t0);
        return r;
    }

    // SAVE without its two dialogs: the page's own writing of the file.
    bool Save(const QString& path) { return WriteCScanFile(path); }

    // Rows of the scan's first probe line that hold no frame.
    int EmptyRows() const
    {
        const ScanVolume& v = Volume();
        int empty = 0;
        for (int row = 0; row < v.rows; ++row)
            empty += static_cast<std::size_t>(row) < v.frames.size() && v.frames[static_cast<std::size_t>(row)].present
                         ? 0
                         : 1;
        return empty;
    }

    struct Drop
    {
        double at;
        Phase phase;
    };
    std::vector<qint64> handlingNs;
    long long droppedIn[PhaseCount] = {};
    long long handledIn[PhaseCount] = {};
    std::vector<Drop> drops;
    std::vector<std::pair<long long, Phase>> missing;   // frame number, phase when the next one came
    long long lastFrame = -1;
    bool scanned = false;
};

TimedPage* g_page = nullptr;

// Times the GUI thread's events: the ones that took long and the times it
// handled none (it was held up, or nothing came).
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Hold
    {
        double at;
        double ms;
        QByteArray what;
        Phase phase;
    };

    bool notify(QObject* receiver, QEvent* e) override
    {
        if (m_depth > 0 || !g_page)
            return QApplication::notify(receiver, e);
        const Phase ph = g_page->CurrentPhase();
        const double start = Seconds(g_clock);
        if (m_lastEnd > 0.0 && (start - m_lastEnd) * 1e3 >= 25.0)
            idle.push_back({m_lastEnd, (start - m_lastEnd) * 1e3, QByteArray(), ph});
        ++m_depth;
        const QByteArray what = receiver ? QByteArray(receiver->metaObject()->className()) : QByteArray();
        const int type = e->type();
        const bool r = QApplication::notify(receiver, e);
        --m_depth;
        m_lastEnd = Seconds(g_clock);
        if ((m_lastEnd - start) * 1e3 >= 15.0)
            slow.push_back({start, (m_lastEnd - start) * 1e3, what + " event " + QByteArray::number(type), ph});
        return r;
    }
    // Work done outside the event loop (the soak's own START calls).
    void Outside() { m_lastEnd = Seconds(g_clock); }

    std::vector<Hold> slow;
    std::vector<Hold> idle;

private:
    int m_depth = 0;
    double m_lastEnd = 0.0;
};

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    lnk::RouteInstrumentFrame(code, payload, length);
}

long long ResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Runs the event loop as the program does: it sleeps until an event comes.
void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

double Percentile(std::vector<qint64> v, double p)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5));
    return v[i] * 1e-6;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_clock.start();
    TimedApplication qapp(argc, argv);
    const bool small = bench::small();
    const double total = argc > 1 ? std::max(20.0, std::atof(argv[1])) : 120.0;
    QTemporaryDir files;

    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    CreateThreadSession();
    g_link.queuedMode = 1;
    g_link.encoderPortOption = 1;

    auto* page = new TimedPage(starterSetup().release());
    page->resize(800, 600);
    page->Layout();
    page->show();
    QCoreApplication::processEvents();
    const int samples = page->Setup()->GetShots()->GetTotal();
    g_page = page;

    Streamer streamer(samples);
    CClnSocket socket;
    bool lost = false;
    socket.Connect(QStringLiteral("127.0.0.1"), [](void* user, int state) {
        if (state != CClnSocket::StateConnected)
            *static_cast<bool*>(user) = true;
    }, &RouterThunk, &lost, streamer.port());

    // Positions from the instrument's encoder inputs, an encoder that is
    // ready.
    page->Controller().OnScannerPort(true);
    std::uint8_t identity[12] = {};
    PutU32(identity, 1);
    PutU32(identity + 4, (1u << 20) | (0x12u << 12));
    page->Controller().OnEncoderStatus(identity, 12);
    RunFor(1.0);

    QElapsedTimer clock;
    clock.start();
    int scans = 0;
    int savesFailed = 0;
    int emptyRows = 0;
    long long rssAfterFirst = -1;
    long long rssMax = 0;
    const long long rssStart = ResidentKb();
    auto press = [&](const char* what) {
        const double t0 = Seconds(g_clock);
        page->OnStart();
        qapp.Outside();
        const double ms = (Seconds(g_clock) - t0) * 1e3;
        if (ms >= 15.0)
            std::printf("  START (%s) took %.1f ms at %.3f s\n", what, ms, t0);
    };
    while (!lost && (small ? scans < 1 : clock.nsecsElapsed() * 1e-9 < total - ScanSeconds)) {
        press("arm");   // armed; scanning from the raster's start
        if (page->Controller().State() != cscan::ScanState::Armed) {
            std::fprintf(stderr, "scan %d did not start\n", scans + 1);
            break;
        }
        if (small) {
            // The scan starts once the encoder comes to the raster's start,
            // within one pass of the raster (less than 7 s at the peer's rate).
            QElapsedTimer armed;
            armed.start();
            while (page->Controller().State() == cscan::ScanState::Armed && armed.elapsed() < 60000)
                RunFor(0.05);
            if (page->Controller().State() != cscan::ScanState::Scanning) {
                std::fprintf(stderr, "the scan did not start\n");
                break;
            }
        }
        RunFor(small ? 1.0 : ScanSeconds);
        press("finish");
        const int empty = page->EmptyRows();
        emptyRows += empty;
        const QString path = files.filePath(QStringLiteral("SXY%1.sxy").arg(scans + 1, 5, 10, QLatin1Char('0')));
        const double t0 = Seconds(g_clock);
        if (!page->Save(path))
            ++savesFailed;
        qapp.Outside();
        const double saveMs = (Seconds(g_clock) - t0) * 1e3;
        const long long fileKb = QFileInfo(path).size() / 1024;
        QFile::remove(path);
        RunFor(0.5);
        press("to idle");
        page->scanned = true;
        RunFor(0.5);
        ++scans;
        const long long rss = ResidentKb();
        if (scans == 1)
            rssAfterFirst = rss;
        rssMax = std::max(rssMax, rss);
        std::printf("scan %2d  %6.1f s  rss %lld kB  frames %zu  empty rows %d  saved %lld kB in %.0f ms\n", scans,
                    clock.nsecsElapsed() * 1e-9, rss, page->handlingNs.size(), empty, fileKb, saveMs);
        std::fflush(stdout);
    }
    // The link's end is ours from here on.
    const bool endedEarly = lost;
    streamer.Stop();
    RunFor(1.0);
    const long long rssEnd = ResidentKb();
    const long long sent = streamer.sent();
    const auto handled = static_cast<long long>(page->handlingNs.size());
    long long dropped = 0;
    long long droppedRecording = 0;
    std::printf("%-9s %9s %9s\n", "phase", "handled", "dropped");
    for (int i = 0; i < PhaseCount; ++i) {
        std::printf("%-9s %9lld %9lld\n", PhaseNames[i], page->handledIn[i], page->droppedIn[i]);
        dropped += page->droppedIn[i];
        droppedRecording += Recording(static_cast<Phase>(i)) ? page->droppedIn[i] : 0;
    }
    // What was lost, and what held the program up around it.
    constexpr std::size_t MaxLines = 20;
    for (std::size_t i = 0; i < page->missing.size() && i < MaxLines; ++i)
        std::printf("frame %lld lost (the next one came while %s)\n", page->missing[i].first,
                    PhaseNames[page->missing[i].second]);
    for (std::size_t i = 0; i < page->drops.size() && i < MaxLines; ++i) {
        const double at = page->drops[i].at;
        std::printf("drop at %.3f s (%s)\n", at, PhaseNames[page->drops[i].phase]);
        auto near = [at](double t) { return t > at - 0.5 && t <= at + 0.01; };
        for (const auto& h : qapp.slow)
            if (near(h.at))
                std::printf("    before it: %s took %.1f ms at %.3f s\n", h.what.constData(), h.ms, h.at);
        for (const auto& h : qapp.idle)
            if (near(h.at))
                std::printf("    before it: no event for %.1f ms from %.3f s\n", h.ms, h.at);
        for (const auto& l : streamer.LateFrames())
            if (near(l.at))
                std::printf("    before it: frame %lld sent %.1f ms late\n", l.frame, l.ms);
    }
    double longestIdle = 0.0;
    for (const auto& h : qapp.idle)
        if (h.at < Seconds(g_clock) - 1.5)   // the end, with the peer stopped, aside
            longestIdle = std::max(longestIdle, h.ms);
    double latest = 0.0;
    for (const auto& l : streamer.LateFrames())
        latest = std::max(latest, l.ms);
    std::printf("events over 15 ms %zu  longest time without an event %.1f ms  frames sent late %zu (at most %.1f ms)\n",
                qapp.slow.size(), longestIdle, streamer.LateFrames().size(), latest);

    const double median = Percentile(page->handlingNs, 0.5);
    const double p99 = Percentile(page->handlingNs, 0.99);
    const double longest = Percentile(page->handlingNs, 1.0);
    const long long handledRecording = page->handledIn[PhaseArmed] + page->handledIn[PhaseScanning];
    socket.Disconnect();
    g_page = nullptr;
    page->DestroyWindow();
    delete page;
    g_windows.dataWnd = 0;
    DestroyThreadSession();

    const long long growth = rssAfterFirst >= 0 ? std::max(rssEnd, rssMax) - rssAfterFirst : 0;
    std::printf("scans %d  frames sent %lld handled %lld dropped %lld (%lld while recording)\n", scans, sent, handled,
                dropped, droppedRecording);
    std::printf("handling median %.3f ms  p99 %.3f ms  longest %.3f ms\n", median, p99, longest);
    std::printf("rss start %lld kB  after first scan %lld kB  end %lld kB  growth %lld kB\n", rssStart, rssAfterFirst,
                rssEnd, growth);
    bool ok = true;
    if (endedEarly || scans < (small ? 1 : 2)) {
        std::printf("FAIL: the run ended early\n");
        ok = false;
    }
    if (savesFailed > 0) {
        std::printf("FAIL: %d scans not saved\n", savesFailed);
        ok = false;
    }
    if (small) {
        if (handledRecording == 0) {
            std::printf("FAIL: no frame reached the page while the scan recorded\n");
            ok = false;
        }
        std::printf("%s (small run: the start only)\n", ok ? "PASS" : "FAIL");
        return ok ? 0 : 1;
    }
    if (droppedRecording > 0 || emptyRows > 0) {
        std::printf("FAIL: frames lost while a scan recorded (%lld dropped, %d rows without a frame)\n",
                    droppedRecording, emptyRows);
        ok = false;
    }
    // Frames from before the page's first one (the link starting) aside,
    // every frame sent is handled or counted as dropped.
    if (handled + dropped < sent - 2) {
        std::printf("FAIL: %lld frames lost without a word\n", sent - handled - dropped);
        ok = false;
    }
    if (p99 >= 4.0) {
        std::printf("FAIL: frame handling p99 %.3f ms (goal under 4 ms)\n", p99);
        ok = false;
    }
    if (growth > 8 * 1024) {
        std::printf("FAIL: resident memory grew by %lld kB\n", growth);
        ok = false;
    }
    std::printf("%s\n", ok ? "PASS" : "FAIL");
    return ok ? 0 : 1;
}
