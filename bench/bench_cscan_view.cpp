// Redraw of the C-scan view (578 x 375) over a 4000-row scan: the scanning
// redraw (composite and overlay) and the full redraw with the background,
// each with its ratio to a memcpy of the same pixels measured in the same
// run. Goal: well under 8 ms (120 frames/s).
#include "BenchMain.h"

#include "cscan/ScanRecorder.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "views/CCTLT_CScan.h"

#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Times repeated redraws of one prepared widget. run() builds a View once, outside the measured
// loop, so filling the volume and projecting its cells don't count; it then sums the Redraw times
// and divides their mean by the result of memcpyMicros. The two benchmarks differ only in the
// ScanState value and the Redraw argument. main must create the QApplication first, because View
// constructs a widget.
struct View
{
    // Members are destroyed in reverse order, so view goes before the volume and setup whose
    // pointers it received in AttachScan. Keep it last.
    std::unique_ptr<CInstrumentSetup> setup;
    ScanVolume volume;
    std::unique_ptr<CCTL_CScanDelayKRT> view;

    explicit View(int state)
    {
        platform::RegistryStore::current().resetToMemory();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0,
                                                   false);
        volume.rows = 4000;
        volume.columns = 64;
        volume.depthCells = 60;
        volume.stepX = 0.5f;
        volume.extentX = 2000.0f;
        volume.stepY = 1.0f;
        volume.extentY = 64.0f;
        volume.stepDepth = 1.0f;
        volume.extentDepth = 60.0f;
        view = std::make_unique<CCTL_CScanDelayKRT>();
        view->resize(578, 375);
        view->show();
        view->AttachScan(setup.get(), &volume);
        cscan::ShotLayout l;
        l.shots = 16;
        for (int i = 0; i < 16; ++i) {
            l.offsets.push_back(i * 4);
            l.lengths.push_back(4);
        }
        l.total = 64;
        view->Recorder()->SetShotLayout(l, nullptr);
        view->Recorder()->StartScan(nullptr);
        view->AllocateImages();
        // Marks one cell in every seventh row. Row 700 gives column 100 % 64 = 36, depth 40 and
        // value 194, and the projection call gets 36 rounded down to a multiple of 16, which is
        // 32.
        for (int r = 0; r < volume.rows; r += 7) {
            volume.Cells(r, (r / 7) % 64)[r % 60] = static_cast<std::uint8_t>(r % 253);
            view->Recorder()->ProjectCells(r, ((r / 7) % 64) / 16 * 16);
        }
        view->ScanState = static_cast<std::int16_t>(state);
        view->ScrollX = 1200;
        view->CursorX = 1400;
        view->CursorY = 80;
        view->markers[0] = {true, 700.0f};
    }
};

double memcpyMicros()
{
    const std::size_t bytes = 578u * 375u * 4u;
    std::vector<char> a(bytes, 1), b(bytes);
    constexpr int n = 200;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) {
        std::memcpy(b.data(), a.data(), bytes);
        // Together with ClobberMemory this keeps the compiler from dropping copies whose result is
        // never read.
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
}

void run(benchmark::State& state, int scanState, bool background)
{
    View v(scanState);
    double total = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        v.view->Redraw(background ? 1 : 0);
        total += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        ++n;
    }
    const double copy = memcpyMicros();
    state.counters["memcpy_us"] = copy;
    // Mean redraw time over copy time: 3000 us for 10 redraws against a 50 us copy gives 6. With
    // no iterations or a zero copy time it reports 0 instead of dividing.
    state.counters["x_memcpy"] = n > 0 && copy > 0.0 ? total / n / copy : 0.0;
}

void BM_ScanningRedraw(benchmark::State& state) { run(state, 2, false); }
void BM_FullRedraw(benchmark::State& state) { run(state, 3, true); }

} // namespace

BENCHMARK(BM_ScanningRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so this must come before it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
