// Shot alignment speed: one frame of 64 image shots of 512 samples, each
// with an alignment window of 600 samples in two sub-shots (400 and 200),
// through bscan::AlignShotsOnThreshold: the window searched for the
// interface echo's first crossing and each shot copied from there.
//
// Goal: under 0.5 ms a frame (a 120 frames/s instrument leaves 8.3 ms for
// everything a frame needs). The ratio to a memcpy of the frame's samples,
// timed in the same run, shows how close the alignment is to the copy it
// cannot avoid.

#include "BenchMain.h"

#include "app/Composition.h"
#include "bscan/ShotAlignment.h"
#include "measure/CBaseMeasure.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int ImageShots = 64;
constexpr int ShotSamples = 512;
constexpr int Window = 600;
constexpr int K = 3;

struct Fixture
{
    Fixture()
    {
        platform::RegistryStore::current().resetToMemory();
        app::InstallComposition();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        auto* pulrec = dynamic_cast<CPulrec*>(setup->GetPulrec());
        pulrec->alignmentWindow = Window;
        dynamic_cast<CBaseMeasure*>(setup->GetMeasure())->GetParam(CBaseMeasure::IndexIEThreshold)->LoadValue(50);
        setup->SetShotCount(ImageShots * K);
        CShotsManager* shots = setup->GetShots();
        const auto pieces = bscan::AlignedSubShotPieces(Window, K);
        for (int i = 0; i < ImageShots; ++i) {
            shots->SetShotLength(i, ShotSamples);
            for (int j = 0; j < K - 1; ++j)
                shots->SetShotLength(bscan::AlignedSubShotIndex(ImageShots, K, i, j), pieces[std::size_t(j)]);
        }
        shots->UpdateOffsets();
        frame.assign(std::size_t(shots->GetTotal()), 0);
        // Low noise, and each window's interface echo at a place of its own
        // in the second half of the window (the search runs that far).
        unsigned x = 2463534242u;
        for (auto& s : frame) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            s = std::int16_t(x % 40);
        }
        for (int i = 0; i < ImageShots; ++i) {
            const int at = shots->GetShotOffset(bscan::AlignedSubShotIndex(ImageShots, K, i, 0));
            const int echo = 300 + (i * 37) % 280;
            for (int d = 0; d < 8; ++d)
                frame[std::size_t(at + echo + d)] = 900;
        }
        bscan::AllocateAlignedShots(*setup, record, ImageShots);
        copy.assign(frame.size(), 0);
    }

    std::unique_ptr<CInstrumentSetup> setup;
    std::vector<std::int16_t> frame;
    std::vector<std::int16_t> copy;
    AlignedShotRecord record;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

double secondsPer(int reps, auto&& work)
{
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < reps; ++r)
        work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / reps;
}

void BM_AlignShotsOnThreshold(benchmark::State& state)
{
    Fixture& f = fixture();
    const auto align = [&f] {
        bscan::AlignShotsOnThreshold(f.frame.data(), std::int64_t(f.frame.size()), *f.setup, f.record, K);
        benchmark::DoNotOptimize(f.record.samples.data());
        benchmark::ClobberMemory();
    };
    const auto copy = [&f] {
        std::memcpy(f.copy.data(), f.frame.data(), f.frame.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    };
    for (auto _ : state)
        align();
    // Both timed again side by side for the ratio.
    const int reps = bench::sized(2000, 20);
    const double memcpyS = secondsPer(reps, copy);
    const double alignS = secondsPer(reps, align);
    state.counters["ms_per_frame"] = alignS * 1e3;
    state.counters["memcpy_ms"] = memcpyS * 1e3;
    state.counters["ratio_to_memcpy"] = memcpyS > 0 ? alignS / memcpyS : 0.0;
    state.counters["goal_ms"] = 0.5;
    state.SetItemsProcessed(state.iterations() * ImageShots);
}
BENCHMARK(BM_AlignShotsOnThreshold)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheFrame(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        std::memcpy(f.copy.data(), f.frame.data(), f.frame.size() * sizeof(std::int16_t));
        benchmark::DoNotOptimize(f.copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(f.frame.size() * sizeof(std::int16_t)));
}
BENCHMARK(BM_MemcpyOfTheFrame)->Unit(benchmark::kMicrosecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
