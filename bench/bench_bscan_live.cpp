// The live B-scan's frame path on the starter file (49 shots, 40 mm plate,
// aperture 16): frames of the table's size from a loopback peer through
// CClnSocket, the receive router and the session (direct mode) to the live
// B-scan page itself, whose ProcessFrame does the size check, the gain
// curves, the KRT picture, the request pacing and the image control's blit,
// which is painted (offscreen). Two image areas: the page's normal one
// (793 x 363) and the full page (800 x 600).
//
// The page as the operator meets it, on its two roads, each with the
// file's own rays (two legs at 0 degrees, 80 mm of sound path a shot):
// - handed_back:0, the starter file (as bscan-setup-file writes it) opened
//   from the file page: the page's first opening, which builds the shot
//   table;
// - handed_back:1, the page handed back from the C-scan page (live page,
//   SCAN, a second of frames on the C-scan page, CLOSE, a new live page)
//   with the rays its first opening built; each pass makes the trip again.
//
// Prints t, the time per frame, and the headroom 1 / (120 x t). Goal:
// headroom >= 4 on one core, so that the program never limits the
// instrument's 120 frames per second. first_headroom and first_process_ms
// are the process's first pass of that road and area, the others warm: run
// one case alone (--benchmark_filter) for its first pass in a fresh process.
// The times are wall time: a core shared with other work reads lower.

#include "BenchMain.h"

#include "app/Composition.h"
#include "bscanpage/CDLG_BScanDelayKRT.h"
#include "cscanpage/CDLG_CScanDelayKRT.h"
#include "bscan/BScanFile.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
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
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

const int FramesPerPass = bench::sized(600, 20);
// Frames the C-scan page shows before CLOSE on the back road: a second of
// the instrument's.
const int FramesOnTheCScanPage = bench::sized(120, 10);

// The starter file, written once per process by the program's own tool, in
// millimetres: the unit of the benchmark's fresh settings, which the file
// page would ask of it.
const QString& starterFile()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("SAB00001.sab"));
        QProcess tool;
        tool.setStandardOutputFile(QProcess::nullDevice());
        tool.start(QStringLiteral(KELMORA_SETUP_FILE_TOOL), {QStringLiteral("--units"), QStringLiteral("mm"), file});
        if (!tool.waitForFinished(60000) || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
            std::fprintf(stderr, "bscan-setup-file failed\n");
            std::exit(1);
        }
        return file;
    }();
    return path;
}

// The setup the file page hands on when the starter file is opened.
CInstrumentSetup* fileSetup()
{
    auto* setup = new CInstrumentSetup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, true);
    setup->probeCalibration = 28;
    setup->SetFilePath(starterFile(), QString());
    // The file page reads the file before it makes the live page, which
    // takes in what was read.
    setup->SetFileBytes(bscan::BScanFile::ReadFile(starterFile(), bscan::BScanFile::KindOf(*setup)).data);
    return setup;
}

// The instrument's side: writes `frames` frames of the table's size.
class Sender
{
public:
    Sender(std::size_t payloadBytes, int frames)
        : m_frames(frames)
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
        m_frame.resize(FrameHeader::Size + payloadBytes);
        FrameHeader{CMD_SHOTS_DATA, static_cast<std::uint32_t>(payloadBytes)}.Write(m_frame.data());
        auto* samples = reinterpret_cast<std::int16_t*>(m_frame.data() + FrameHeader::Size);
        for (std::size_t i = 0; i < payloadBytes / 2; ++i)
            samples[i] = static_cast<std::int16_t>((i * 7919) % 1400 - 700);
        m_thread = std::thread([this] { Run(); });
    }
    ~Sender()
    {
        m_thread.join();
        ::close(m_listen);
    }
    std::uint16_t port() const { return m_port; }

private:
    void Run()
    {
        const int s = ::accept(m_listen, nullptr, nullptr);
        if (s < 0)
            return;
        for (int f = 0; f < m_frames; ++f) {
            std::size_t at = 0;
            while (at < m_frame.size()) {
                const ssize_t w = ::send(s, m_frame.data() + at, m_frame.size() - at, MSG_NOSIGNAL);
                if (w <= 0) {
                    f = m_frames;
                    break;
                }
                at += static_cast<std::size_t>(w);
            }
        }
        ::shutdown(s, SHUT_WR);
        char sink[256];
        while (::recv(s, sink, sizeof sink, 0) > 0) {
        }
        ::close(s);
    }

    int m_frames = 0;
    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::vector<std::uint8_t> m_frame;
    std::thread m_thread;
};

// The live page, with the time spent in its ProcessFrame counted.
class TimedPage : public CDLG_BScanDelayKRT
{
public:
    using CDLG_BScanDelayKRT::CDLG_BScanDelayKRT;

    LRESULT ProcessFrame(INCOMING_DATA* frame) override
    {
        const qint64 t0 = m_clock.nsecsElapsed();
        const LRESULT r = CDLG_BScanDelayKRT::ProcessFrame(frame);
        processNs += m_clock.nsecsElapsed() - t0;
        if (!frame || frame->sampleCount != Setup()->GetShots()->GetTotal())
            ++skipped;
        ++frames;
        return r;
    }

    int frames = 0;
    int skipped = 0;
    qint64 processNs = 0;

private:
    QElapsedTimer m_clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
};

// The C-scan page, with the frames it took counted.
class CountingCScanPage : public CDLG_CScanDelayKRT
{
public:
    using CDLG_CScanDelayKRT::CDLG_CScanDelayKRT;

    int OnDataBlock(INCOMING_DATA* frame) override
    {
        ++frames;
        return CDLG_CScanDelayKRT::OnDataBlock(frame);
    }

    int frames = 0;
};

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    lnk::RouteInstrumentFrame(code, payload, length);
}

// `frames` frames of `samples` samples from a loopback peer, until
// arrived() says they have all been taken or the link ends. Returns the
// seconds taken.
template <typename Arrived>
double FeedFrames(int samples, int frames, Arrived arrived)
{
    Sender sender(std::size_t(samples) * 2, frames);
    CClnSocket socket;
    bool done = false;
    socket.Connect(QStringLiteral("127.0.0.1"), [](void* user, int state) {
        if (state != CClnSocket::StateConnected)
            *static_cast<bool*>(user) = true;
    }, &RouterThunk, &done, sender.port());
    QElapsedTimer clock;
    clock.start();
    while (!arrived() && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The last picture is painted too.
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() * 1e-9;
    socket.Disconnect();
    return seconds;
}

CDLG_BScanDelayKRT* showPage(CDLG_BScanDelayKRT* page)
{
    page->resize(800, 600);
    page->Layout();
    page->show();
    QCoreApplication::processEvents();
    return page;
}

// SCAN on a page that has shown its setup: the C-scan page takes it, shows
// a second of frames and hands it back (CLOSE), the setup the next live
// page gets on that road. Null if it was not handed on or the C-scan page
// did not show its frames.
CInstrumentSetup* tripThroughTheCScanPage(CDLG_BScanDelayKRT* page)
{
    page->OnScan();
    CInstrumentSetup* setup = page->TakeSetup();
    page->DestroyWindow();
    delete page;
    g_windows.dataWnd = 0;
    if (!setup)
        return nullptr;
    auto* cscan = new CountingCScanPage(setup);
    cscan->resize(800, 600);
    cscan->show();
    QCoreApplication::processEvents();
    FeedFrames(setup->GetShots()->GetTotal(), FramesOnTheCScanPage,
               [cscan] { return cscan->frames >= FramesOnTheCScanPage; });
    const bool shown = cscan->frames == FramesOnTheCScanPage;
    setup = cscan->TakeSetup();
    cscan->DestroyWindow();
    delete cscan;
    g_windows.dataWnd = 0;
    if (!shown) {
        delete setup;
        return nullptr;
    }
    return setup;
}

struct PassResult
{
    double seconds = -1.0;   // -1: the pass did not complete
    double processSeconds = 0.0;
    int skipped = 0;
    int samples = 0;
};

// One pass: FramesPerPass frames through the page (full page or not). The
// page is destroyed; with handOn its setup is handed on first (returned).
PassResult LivePass(TimedPage* page, bool fullPage, CInstrumentSetup** handOn)
{
    PassResult result;
    if (fullPage)
        platform::SendMessage(page->GetSafeHwnd(), WM_ASCAN_ENLARGE_TOGGLED, 0, 0);
    QCoreApplication::processEvents();
    result.samples = page->Setup()->GetShots()->GetTotal();
    const double seconds =
        FeedFrames(result.samples, FramesPerPass, [page] { return page->frames >= FramesPerPass; });
    result.skipped = page->skipped;
    result.processSeconds = page->processNs * 1e-9;
    if (page->frames == FramesPerPass)
        result.seconds = seconds;
    if (fullPage)
        platform::SendMessage(page->GetSafeHwnd(), WM_ASCAN_ENLARGE_TOGGLED, 0, 0);
    if (handOn)
        *handOn = tripThroughTheCScanPage(page);
    else {
        page->DestroyWindow();
        delete page;
        g_windows.dataWnd = 0;
    }
    return result;
}

enum class Road { File = 0, Back = 1 };

// The first pass of each road and area in this process.
struct First
{
    bool taken = false;
    PassResult pass;
};
First& firstOf(Road road, bool fullPage)
{
    static First firsts[2][2];
    return firsts[int(road)][fullPage ? 1 : 0];
}

void BM_LiveBScanFrames(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    CreateThreadSession();
    g_link.queuedMode = 0;
    const auto road = static_cast<Road>(state.range(0));
    const bool fullPage = state.range(1) != 0;
    // The back road starts at the file's first opening, shown live and not
    // timed.
    CInstrumentSetup* handedBack = nullptr;
    if (road == Road::Back) {
        LivePass(static_cast<TimedPage*>(showPage(new TimedPage(fileSetup(), TRUE))), false, &handedBack);
        if (!handedBack)
            state.SkipWithError("the C-scan page did not show the frames and hand the setup back");
    }
    double total = 0.0;
    double process = 0.0;
    int samples = 0;
    // A setup not handed back has ended the run before its first pass.
    for (auto _ : state) {
        auto* page = static_cast<TimedPage*>(showPage(road == Road::File ? new TimedPage(fileSetup(), TRUE)
                                                                          : new TimedPage(handedBack, FALSE)));
        handedBack = nullptr;
        const PassResult pass = LivePass(page, fullPage, road == Road::Back ? &handedBack : nullptr);
        if (pass.seconds <= 0.0 || pass.skipped > 0) {
            state.SkipWithError("a pass did not complete with whole frames");
            break;
        }
        if (road == Road::Back && !handedBack) {
            state.SkipWithError("the C-scan page did not show the frames and hand the setup back");
            break;
        }
        if (First& first = firstOf(road, fullPage); !first.taken) {
            first.taken = true;
            first.pass = pass;
        }
        total += pass.seconds;
        process += pass.processSeconds;
        samples = pass.samples;
        state.SetIterationTime(pass.seconds);
    }
    delete handedBack;
    DestroyThreadSession();
    g_link.acqMode = 0;
    if (total <= 0.0)
        return;
    const double frames = static_cast<double>(state.iterations()) * FramesPerPass;
    const double t = total / frames;
    // ProcessFrame's share (size check, gain curves, picture, pacing); the
    // rest is the link and the paint.
    state.counters["process_ms"] = process / frames * 1e3;
    state.counters["t_ms"] = t * 1e3;
    state.counters["headroom"] = 1.0 / (120.0 * t);   // goal >= 4
    const PassResult& first = firstOf(road, fullPage).pass;
    state.counters["first_process_ms"] = first.processSeconds / FramesPerPass * 1e3;
    state.counters["first_headroom"] = FramesPerPass / (120.0 * first.seconds);
    state.counters["samples"] = samples;
}
BENCHMARK(BM_LiveBScanFrames)
    ->Args({int(Road::File), 0})
    ->Args({int(Road::File), 1})
    ->Args({int(Road::Back), 0})
    ->Args({int(Road::Back), 1})
    ->ArgNames({"handed_back", "full_page"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(bench::sized(2.0, 0.01));

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
