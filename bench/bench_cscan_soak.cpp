// Soak of the C-scan page as a 5300T drives it: frames with encoder counts
// streamed at 120 a second from a loopback peer through CClnSocket, the
// receive router and the session's queue (queued mode) to the page, which
// records scan after scan for two minutes (START, a scan of about ten
// seconds along the raster, START, START again for the next one).
//
// Prints the frames sent, handled and dropped, the page's frame handling
// time (median, 99th percentile, longest) and the resident memory over the
// run. Exits with 1 when a goal is missed: no frame lost, the handling's
// 99th percentile under 4 ms (half the 8 ms a frame may take at 120 frames
// a second), and resident memory flat after the first scan (under 8 MB of
// growth from the end of the first scan to the end).
//
// Usage: bench_cscan_soak [seconds]   (default 120)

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

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>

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
#include <thread>
#include <vector>

namespace {

constexpr double FramesPerSecond = 120.0;
constexpr double ScanSeconds = 10.0;
// The raster: counts 0 .. RasterCounts and back, one count a frame.
constexpr int RasterCounts = 400;

std::unique_ptr<CInstrumentSetup> starterSetup()
{
    auto setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    auto set = [&](int id, float v) {
        if (CPulrecParam* p = setup->FindParam(id))
            p->LoadValue(v);
    };
    set(CProbeStraight::IdNumOfElem, 64);
    set(CScanParamsKrt::IdKrtCycleStart, 1);
    set(CScanParamsKrt::IdKrtCycleEnd, 64);
    set(CFocalLawStraight::IdThickness, 40);
    set(CFocalLawStraight::IdUseThickness, 1);
    set(CFocalLawStraight::IdEmitAperture, 16);
    set(CFocalLawStraight::IdEmitFocalDepth, 20);
    set(CFocalLawStraight::IdEmitIncidence, 0);
    set(CPulrec::IdGain, 40);
    setup->GetProbe()->Apply();
    setup->GetFocalLaw()->Apply();
    setup->GetPulrec()->Apply();
    const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
    setup->SetShotCount(n);
    bscan::FillLiveShots(*setup, n, 40.0f, true);
    setup->GetShots()->UpdateOffsets();
    return setup;
}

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
            std::this_thread::sleep_until(start + std::chrono::nanoseconds(static_cast<long long>(f * 1e9 / FramesPerSecond)));
            for (int i = 0; i < m_samples; ++i)
                samples[i] = static_cast<std::int16_t>(((i * 7919 + f * 31) % 200) - 100);
            // An echo in one shot, wandering with the position.
            samples[(count * 97) % std::max(1, m_samples)] = 1800;
            PutU32(tail, 1);        // encoder present
            PutU32(tail + 4, 3);    // both axes fine
            PutU32(tail + 8, static_cast<std::uint32_t>(count));
            PutU32(tail + 12, 0);
            PutU32(tail + 16, 0);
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
};

// The page, with each queued frame's handling timed and lost frames counted.
class TimedPage : public CDLG_CScanDelayKRT
{
public:
    using CDLG_CScanDelayKRT::CDLG_CScanDelayKRT;

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_FRAME_DROPPED)
            ++dropped;
        if (message != WM_FRAME_QUEUED)
            return CDLG_CScanDelayKRT::WindowProc(message, wParam, lParam);
        const qint64 t0 = m_clock.nsecsElapsed();
        const LRESULT r = CDLG_CScanDelayKRT::WindowProc(message, wParam, lParam);
        handlingNs.push_back(m_clock.nsecsElapsed() - t0);
        return r;
    }

    std::vector<qint64> handlingNs;
    long long dropped = 0;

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
    QApplication qapp(argc, argv);
    const double total = argc > 1 ? std::max(20.0, std::atof(argv[1])) : 120.0;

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
    long long rssAfterFirst = -1;
    long long rssMax = 0;
    long long rssStart = ResidentKb();
    while (clock.nsecsElapsed() * 1e-9 < total - ScanSeconds && !lost) {
        page->OnStart();   // armed; scanning from the raster's start
        if (page->Controller().State() != cscan::ScanState::Armed) {
            std::fprintf(stderr, "scan %d did not start\n", scans + 1);
            break;
        }
        RunFor(ScanSeconds);
        page->OnStart();   // finished
        page->Controller().SetSaved(true);
        RunFor(0.5);
        page->OnStart();   // idle, the scan given up
        RunFor(0.5);
        ++scans;
        const long long rss = ResidentKb();
        if (scans == 1)
            rssAfterFirst = rss;
        rssMax = std::max(rssMax, rss);
        std::printf("scan %2d  %6.1f s  rss %lld kB  frames %zu\n", scans, clock.nsecsElapsed() * 1e-9, rss,
                    page->handlingNs.size());
        std::fflush(stdout);
    }
    // The link's end is ours from here on.
    const bool endedEarly = lost;
    streamer.Stop();
    RunFor(1.0);
    const long long rssEnd = ResidentKb();
    const long long sent = streamer.sent();
    const auto handled = static_cast<long long>(page->handlingNs.size());
    const long long dropped = page->dropped;
    const double median = Percentile(page->handlingNs, 0.5);
    const double p99 = Percentile(page->handlingNs, 0.99);
    const double longest = Percentile(page->handlingNs, 1.0);
    socket.Disconnect();
    page->DestroyWindow();
    delete page;
    g_windows.dataWnd = 0;
    DestroyThreadSession();

    const long long growth = rssAfterFirst >= 0 ? std::max(rssEnd, rssMax) - rssAfterFirst : 0;
    std::printf("scans %d  frames sent %lld handled %lld dropped %lld\n", scans, sent, handled, dropped);
    std::printf("handling median %.3f ms  p99 %.3f ms  longest %.3f ms\n", median, p99, longest);
    std::printf("rss start %lld kB  after first scan %lld kB  end %lld kB  growth %lld kB\n", rssStart, rssAfterFirst,
                rssEnd, growth);
    bool ok = true;
    if (endedEarly || scans < 2) {
        std::printf("FAIL: the run ended early\n");
        ok = false;
    }
    // Frames from before the page's first one (the link starting) aside,
    // every frame sent is handled.
    if (dropped > 0 || handled < sent - 2) {
        std::printf("FAIL: frames lost\n");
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
