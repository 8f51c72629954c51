// The live B-scan's frame path with the starter table (49 shots, 40 mm
// plate, aperture 16): frames of the table's size from a loopback peer
// through CClnSocket, the receive router and the session (direct mode) to
// a data window that does what the live page does with a frame: the size
// check, the gain curves, the request pacing, the KRT picture of the image
// area and its blit through the palette (offscreen). Two image areas: the
// page's normal one (793 x 363) and the full page (800 x 600).
//
// Prints t, the time per frame, and the headroom 1 / (120 x t). Goal:
// headroom >= 4 on one core, so that the program never limits the
// instrument's 120 frames per second.

#include "app/Composition.h"
#include "bscan/KrtImageBuilder.h"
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

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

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

// The live page's work on each frame, without its window.
class LiveFrames : public platform::MessageWindow
{
public:
    LiveFrames(CInstrumentSetup& setup, int width, int height)
        : m_setup(setup)
        , m_screen(width, height, QImage::Format_RGB32)
    {
        m_builder.ComputeGeometry(setup, setup.GetShots()->GetShotCount(), width, height);
        m_builder.InitShots(*setup.GetShots());
        m_palette.resize(256);
        for (int i = 0; i < 256; ++i)
            m_palette[i] = qRgb(i, 255 - i, (i * 3) & 255);
        m_rays = [this](int i) -> const RayRecord* { return m_setup.GetRays()->GetRay(i); };
        m_render.paintFill = true;
        OnMessage(WM_FRAME_DIRECT, [this](WPARAM w, LPARAM) {
            processFrame(reinterpret_cast<INCOMING_DATA*>(w));
            return LRESULT(0);
        });
        m_clock.start();
    }

    int frames = 0;
    int skipped = 0;
    qint64 gainNs = 0, composeNs = 0, blitNs = 0;

private:
    void processFrame(INCOMING_DATA* frame)
    {
        const CShotsManager& table = *m_setup.GetShots();
        if (!bscan::FrameFitsTable(frame->sampleCount, table.GetTotal(), false)) {
            ++skipped;
            ++frames;
            return;
        }
        const qint64 g0 = m_clock.nsecsElapsed();
        m_setup.ApplyGainCurveToShots(frame);
        const qint64 t0 = m_clock.nsecsElapsed();
        gainNs += t0 - g0;
        const double elapsed = (t0 - m_lastRequest) * 1e-9;
        m_lastRequest = t0;
        m_builder.Compose(frame, table, m_rays, m_render);
        const qint64 c1 = m_clock.nsecsElapsed();
        composeNs += c1 - t0;
        const auto& image = m_builder.Image();
        QImage indexed(image.data(), m_screen.width(), m_screen.height(), m_screen.width(), QImage::Format_Indexed8);
        indexed.setColorTable(m_palette);
        {
            QPainter p(&m_screen);
            p.drawImage(0, 0, indexed);
        }
        blitNs += m_clock.nsecsElapsed() - c1;
        const double busy = (m_clock.nsecsElapsed() - m_lastRequest) * 1e-9;
        benchmark::DoNotOptimize(bscan::PaceFrameRequest(elapsed, busy, frames > 0));
        ++frames;
    }

    CInstrumentSetup& m_setup;
    bscan::KrtImageBuilder m_builder;
    bscan::RayLookup m_rays;
    bscan::KrtRenderSettings m_render;
    QList<QRgb> m_palette;
    QImage m_screen;
    QElapsedTimer m_clock;
    qint64 m_lastRequest = 0;
};

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    lnk::RouteInstrumentFrame(code, payload, length);
}

struct Stages
{
    double gain = 0, compose = 0, blit = 0;
};

double LivePass(CInstrumentSetup& setup, int width, int height, int& skipped, Stages& stages)
{
    LiveFrames page(setup, width, height);
    g_windows.dataWnd = page.GetSafeHwnd();
    Sender sender(std::size_t(setup.GetShots()->GetTotal()) * 2);
    CClnSocket socket;
    bool done = false;
    socket.Connect(QStringLiteral("127.0.0.1"), [](void* user, int state) {
        if (state != CClnSocket::StateConnected)
            *static_cast<bool*>(user) = true;
    }, &RouterThunk, &done, sender.port());
    QElapsedTimer clock;
    clock.start();
    while (page.frames < FramesPerPass && !done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double seconds = clock.nsecsElapsed() * 1e-9;
    socket.Disconnect();
    g_windows.dataWnd = 0;
    skipped = page.skipped;
    stages.gain += page.gainNs * 1e-9;
    stages.compose += page.composeNs * 1e-9;
    stages.blit += page.blitNs * 1e-9;
    return page.frames == FramesPerPass ? seconds : -1.0;
}

void BM_LiveBScanFrames(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    auto setup = starterSetup();
    CreateThreadSession();
    g_link.acqMode = 2;
    g_link.queuedMode = 0;
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    double total = 0.0;
    int skipped = 0;
    Stages stages;
    for (auto _ : state) {
        const double s = LivePass(*setup, width, height, skipped, stages);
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
    // Where the time goes: gain curves, picture, blit (the rest is the link).
    state.counters["gain_ms"] = stages.gain / frames * 1e3;
    state.counters["picture_ms"] = stages.compose / frames * 1e3;
    state.counters["blit_ms"] = stages.blit / frames * 1e3;
    state.counters["t_ms"] = t * 1e3;
    state.counters["headroom"] = 1.0 / (120.0 * t);   // goal >= 4
    state.counters["samples"] = setup->GetShots()->GetTotal();
}
BENCHMARK(BM_LiveBScanFrames)
    ->Args({793, 363})
    ->Args({800, 600})
    ->ArgNames({"W", "H"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
