// The live B-scan's frame path with the starter table (49 shots, 40 mm
// plate, aperture 16): frames of the table's size from a loopback peer
// through CClnSocket, the receive router and the session (direct mode) to
// the live B-scan page itself, whose ProcessFrame does the size check, the
// gain curves, the KRT picture, the request pacing and the image control's
// blit, which is painted (offscreen). Two image areas: the page's normal
// one (793 x 363) and the full page (800 x 600).
//
// Prints t, the time per frame, and the headroom 1 / (120 x t). Goal:
// headroom >= 4 on one core, so that the program never limits the
// instrument's 120 frames per second.

#include "app/Composition.h"
#include "bscanpage/CDLG_BScanDelayKRT.h"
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
#include "support/StarterKrtSetup.h"

#include <QElapsedTimer>
#include <QApplication>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int FramesPerPass = 600;

std::unique_ptr<CInstrumentSetup> starterSetup() { return StarterKrtSetup(); }

// The instrument's side: writes FramesPerPass frames of the table's size.
class Sender
{
public:
    explicit Sender(std::size_t payloadBytes)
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
        for (int f = 0; f < FramesPerPass; ++f) {
            std::size_t at = 0;
            while (at < m_frame.size()) {
                const ssize_t w = ::send(s, m_frame.data() + at, m_frame.size() - at, MSG_NOSIGNAL);
                if (w <= 0) {
                    f = FramesPerPass;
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

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    lnk::RouteInstrumentFrame(code, payload, length);
}

// One pass: a new page on a new starter setup, full page or not, and
// FramesPerPass frames through it. Returns the seconds taken, or -1.
double LivePass(bool fullPage, int& skipped, double& processSeconds, int& samples)
{
    auto* page = new TimedPage(starterSetup().release(), FALSE);
    page->resize(800, 600);
    page->Layout();
    page->show();
    if (fullPage)
        platform::SendMessage(page->GetSafeHwnd(), WM_ASCAN_ENLARGE_TOGGLED, 0, 0);
    QCoreApplication::processEvents();
    samples = page->Setup()->GetShots()->GetTotal();
    Sender sender(std::size_t(samples) * 2);
    CClnSocket socket;
    bool done = false;
    socket.Connect(QStringLiteral("127.0.0.1"), [](void* user, int state) {
        if (state != CClnSocket::StateConnected)
            *static_cast<bool*>(user) = true;
    }, &RouterThunk, &done, sender.port());
    QElapsedTimer clock;
    clock.start();
    while (page->frames < FramesPerPass && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The last picture is painted too.
    QCoreApplication::processEvents();
    const double seconds = clock.nsecsElapsed() * 1e-9;
    socket.Disconnect();
    skipped = page->skipped;
    processSeconds += page->processNs * 1e-9;
    const bool complete = page->frames == FramesPerPass;
    page->DestroyWindow();
    delete page;
    g_windows.dataWnd = 0;
    return complete ? seconds : -1.0;
}

void BM_LiveBScanFrames(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    CreateThreadSession();
    g_link.queuedMode = 0;
    const bool fullPage = state.range(0) != 0;
    double total = 0.0;
    double process = 0.0;
    int skipped = 0;
    int samples = 0;
    for (auto _ : state) {
        const double s = LivePass(fullPage, skipped, process, samples);
        if (s <= 0.0 || skipped > 0) {
            state.SkipWithError("a pass did not complete with whole frames");
            break;
        }
        total += s;
        state.SetIterationTime(s);
    }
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
    state.counters["samples"] = samples;
}
BENCHMARK(BM_LiveBScanFrames)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"full_page"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
