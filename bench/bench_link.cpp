// Frames of 64 shots x 512 samples through the data connection, the receive
// router and the session (direct mode, to a data window) on loopback, against
// a raw loopback copy of the same bytes in the same run. The instrument sends
// at most 120 frames per second; the link should reach at least half the raw
// rate.

#include "BenchMain.h"

#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTcpSocket>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

constexpr int Shots = 64;
constexpr int SamplesPerShot = 512;
const int FramesPerPass = bench::sized(3000, 100);
constexpr std::size_t PayloadBytes = Shots * SamplesPerShot * 2;
constexpr std::size_t FrameBytes = FrameHeader::Size + PayloadBytes;

// The instrument's side: a plain blocking socket on its own thread that
// writes the frames as fast as the connection takes them.
class Sender
{
public:
    Sender()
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

        // A batch of frames with varying samples, written again and again.
        m_batch.resize(FrameBytes * 16);
        for (int f = 0; f < 16; ++f) {
            std::uint8_t* p = m_batch.data() + f * FrameBytes;
            FrameHeader{CMD_SHOTS_DATA, static_cast<std::uint32_t>(PayloadBytes)}.Write(p);
            for (std::size_t i = 0; i < PayloadBytes; ++i)
                p[FrameHeader::Size + i] = static_cast<std::uint8_t>(i * 31 + f);
        }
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
        std::size_t left = FrameBytes * FramesPerPass;
        std::size_t at = 0;
        while (left > 0) {
            const std::size_t n = std::min(left, m_batch.size() - at);
            const ssize_t w = ::send(s, m_batch.data() + at, n, MSG_NOSIGNAL);
            if (w <= 0)
                break;
            left -= static_cast<std::size_t>(w);
            at = (at + static_cast<std::size_t>(w)) % m_batch.size();
        }
        ::shutdown(s, SHUT_WR);
        char sink[256];
        while (::recv(s, sink, sizeof sink, 0) > 0) {
        }
        ::close(s);
    }

    int m_listen = -1;
    std::uint16_t m_port = 0;
    std::vector<std::uint8_t> m_batch;
    std::thread m_thread;
};

class FrameCounter : public platform::MessageWindow
{
public:
    FrameCounter()
    {
        OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
            const auto* f = reinterpret_cast<const INCOMING_DATA*>(w);
            checksum += static_cast<std::uint16_t>(f->samples[static_cast<std::size_t>(f->sampleCount - 1)]);
            ++frames;
            return LRESULT(0);
        });
    }
    int frames = 0;
    std::uint64_t checksum = 0;
};

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    lnk::RouteInstrumentFrame(code, payload, length);
}

// Seconds for one pass through the link, router and session.
double LinkPass()
{
    FrameCounter page;
    g_windows.dataWnd = page.GetSafeHwnd();
    Sender sender;
    CClnSocket socket;
    QElapsedTimer clock;
    bool done = false;
    socket.Connect(QStringLiteral("127.0.0.1"), [](void* user, int state) {
        if (state != CClnSocket::StateConnected)
            *static_cast<bool*>(user) = true;
    }, &RouterThunk, &done, sender.port());
    clock.start();
    while (page.frames < FramesPerPass && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() * 1e-9;
    socket.Disconnect();
    g_windows.dataWnd = 0;
    return page.frames == FramesPerPass ? seconds : -1.0;
}

// Seconds for the same bytes read into a buffer and nothing else.
double RawPass()
{
    Sender sender;
    QTcpSocket socket;
    std::vector<char> buffer(256 * 1024);
    qint64 got = 0;
    const qint64 total = static_cast<qint64>(FrameBytes) * FramesPerPass;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] {
        qint64 n;
        while ((n = socket.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0)
            got += n;
    });
    QElapsedTimer clock;
    socket.connectToHost(QStringLiteral("127.0.0.1"), sender.port());
    clock.start();
    while (got < total && socket.state() != QAbstractSocket::UnconnectedState)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() * 1e-9;
    socket.abort();
    return got == total ? seconds : -1.0;
}

void BM_LinkFramesAgainstRawLoopback(benchmark::State& state)
{
    CreateThreadSession();
    g_link.acqMode = 2;
    g_link.queuedMode = 0;
    double link = 0.0, raw = 0.0;
    for (auto _ : state) {
        const double r = RawPass();
        const double l = LinkPass();
        if (r <= 0.0 || l <= 0.0) {
            state.SkipWithError("a pass did not complete");
            break;
        }
        raw += r;
        link += l;
        state.SetIterationTime(l);
    }
    DestroyThreadSession();
    g_link.acqMode = 0;
    if (link <= 0.0 || raw <= 0.0)
        return;
    const double frames = static_cast<double>(state.iterations()) * FramesPerPass;
    const double linkFps = frames / link, rawFps = frames / raw;
    state.counters["link_fps"] = linkFps;
    state.counters["raw_fps"] = rawFps;
    // Goal: ratio >= 0.5 (the instrument sends at most 120 frames per second).
    state.counters["ratio"] = linkFps / rawFps;
}
BENCHMARK(BM_LinkFramesAgainstRawLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(bench::sized(2.0, 0.01));

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
