// Composing a KRT picture through the image builder: splitting the frame
// into the shot buffers, resampling every shot and composing the palette
// image. Two geometries:
//   - sector: 64 rays of 512 samples from one entry point, -32 .. 31
//     degrees, 773 x 343 (the builder's own test picture);
//   - starter: the starter file's live table (64 elements, 40 mm plate,
//     aperture 16, focus 20 mm, 0 degrees: 49 shots of 400 samples), at the
//     live page's picture (793 x 363) and the full page (800 x 600).
// Goal: under 2 ms a frame with the blit, so the picture well under 1 ms.
// A resize (geometry, tables and the first frame) is timed separately, and
// at every zoom (x1 .. x4 of the page's picture and of the full page's
// 780 x 580) for both geometries. Goal for a zoom: at most 100 ms and 64 MB;
// the counter "peak_MB" is the peak of memory allocated during one resize
// beyond what was held before it.
#include "AllocationCounter.h"
#include "BenchMain.h"

#include "app/Composition.h"
#include "bscan/KrtImageBuilder.h"
#include "platform/LargeBlock.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "common/IncomingData.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"
#include "support/StarterKrtSetup.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace bscan;

namespace {

INCOMING_DATA frameOf(int samples, int modulo)
{
    INCOMING_DATA frame;
    frame.sampleCount = samples;
    frame.samples.resize(static_cast<std::size_t>(samples));
    for (std::size_t i = 0; i < frame.samples.size(); ++i)
        frame.samples[i] = static_cast<std::int16_t>((i * 7919) % modulo);
    return frame;
}

constexpr int Shots = 64;
constexpr int Samples = 512;

std::vector<RayRecord> sectorRays()
{
    std::vector<RayRecord> rays(Shots);
    for (int i = 0; i < Shots; ++i) {
        const double a = (i - 32) * 3.14159265358979 / 180.0;
        rays[i].points = {{0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::tan(a)), -40, 0}};
    }
    return rays;
}

void BM_ComposeKrtImage(benchmark::State& state)
{
    const std::vector<RayRecord> rays = sectorRays();
    RayLookup lookup = [&](int i) -> const RayRecord* { return i >= 0 && i < Shots ? &rays[i] : nullptr; };
    CShotsManager table;
    table.SetShotCount(Shots);
    for (int i = 0; i < Shots; ++i)
        table.SetShotLength(i, Samples);
    table.UpdateOffsets();

    KrtViewSettings view;
    view.W = 773;
    view.H = 343;
    view.depth = 50.0;
    KrtImageBuilder builder;
    if (!builder.ComputeGeometry(lookup, Shots, std::vector<int>(Shots, Samples), view)) {
        state.SkipWithError("no geometry");
        return;
    }
    builder.InitShots(table);

    const INCOMING_DATA frame = frameOf(Shots * Samples, 700);
    KrtRenderSettings settings;
    settings.paintFill = true;
    for (auto _ : state) {
        builder.Compose(&frame, table, lookup, settings);
        benchmark::DoNotOptimize(builder.Image().data());
    }
}
BENCHMARK(BM_ComposeKrtImage)->Unit(benchmark::kMillisecond);

// The setup the starter file holds, with its live shot table and rays.
std::unique_ptr<CInstrumentSetup> starterSetup()
{
    static const bool composed = [] {
        platform::RegistryStore::current().resetToMemory();
        app::InstallComposition();
        return true;
    }();
    (void)composed;
    return StarterKrtSetup();
}

void BM_ComposeStarterKrtImage(benchmark::State& state)
{
    const auto setup = starterSetup();
    const CShotsManager& table = *setup->GetShots();
    KrtImageBuilder builder;
    if (!builder.ComputeGeometry(*setup, table.GetShotCount(), int(state.range(0)), int(state.range(1)))) {
        state.SkipWithError("no geometry");
        return;
    }
    builder.InitShots(table);
    const INCOMING_DATA frame = frameOf(table.GetTotal(), 1400);
    const RayLookup rays = RayLookupOf(*setup);
    KrtRenderSettings settings;
    settings.paintFill = true;
    for (auto _ : state) {
        builder.Compose(&frame, table, rays, settings);
        benchmark::DoNotOptimize(builder.Image().data());
    }
    state.counters["shots"] = table.GetShotCount();
    state.counters["samples"] = table.GetTotal();
}
BENCHMARK(BM_ComposeStarterKrtImage)->Args({793, 363})->Args({800, 600})->ArgNames({"W", "H"})->Unit(benchmark::kMillisecond);

// A resize: the geometry and its tables, then the first frame, which also
// reduces the tables to the picture's state.
void BM_StarterKrtResize(benchmark::State& state)
{
    const auto setup = starterSetup();
    const CShotsManager& table = *setup->GetShots();
    const INCOMING_DATA frame = frameOf(table.GetTotal(), 1400);
    const RayLookup rays = RayLookupOf(*setup);
    KrtRenderSettings settings;
    settings.paintFill = true;
    KrtImageBuilder builder;
    builder.InitShots(table);
    for (auto _ : state) {
        if (!builder.ComputeGeometry(*setup, table.GetShotCount(), int(state.range(0)), int(state.range(1)))) {
            state.SkipWithError("no geometry");
            return;
        }
        builder.Compose(&frame, table, rays, settings);
        benchmark::DoNotOptimize(builder.Image().data());
    }
}
BENCHMARK(BM_StarterKrtResize)->Args({793, 363})->Args({800, 600})->ArgNames({"W", "H"})->Unit(benchmark::kMillisecond);

// Visible picture x zoom: the page's 773 x 343 and the full page's 780 x 580.
// The small run leaves out x4, its longest.
void zooms(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"W", "H", "zoom"});
    for (const auto& [w, h] : {std::pair{773, 343}, {780, 580}})
        for (int zoom : {1, 2, 4})
            if (zoom < 4 || !bench::small())
                b->Args({w, h, zoom});
}

// One resize at a zoom: geometry, tables and the first frame, with the peak
// of memory taken meanwhile.
template <typename Geometry>
void zoomResize(benchmark::State& state, const Geometry& computeGeometry, const CShotsManager& table,
                const RayLookup& rays)
{
    const int W = static_cast<int>(state.range(0) * state.range(2));
    const int H = static_cast<int>(state.range(1) * state.range(2));
    const INCOMING_DATA frame = frameOf(table.GetTotal(), 1400);
    KrtRenderSettings settings;
    settings.paintFill = true;
    settings.visibleWidth = static_cast<int>(state.range(0));
    settings.visibleHeight = static_cast<int>(state.range(1));
    long long peak = 0;
    for (auto _ : state) {
        KrtImageBuilder builder;
        builder.InitShots(table);
        const long long before = bench::startAllocationPeak();
        if (!computeGeometry(builder, W, H)) {
            state.SkipWithError("no geometry");
            return;
        }
        builder.Compose(&frame, table, rays, settings);
        benchmark::DoNotOptimize(builder.Image().data());
        peak = std::max(peak, bench::allocationPeak() - before);
    }
    state.counters["peak_MB"] = static_cast<double>(peak) / (1 << 20);
}

void BM_StarterKrtZoom(benchmark::State& state)
{
    const auto setup = starterSetup();
    const CShotsManager& table = *setup->GetShots();
    zoomResize(
        state,
        [&](KrtImageBuilder& b, int W, int H) { return b.ComputeGeometry(*setup, table.GetShotCount(), W, H); },
        table, RayLookupOf(*setup));
}
BENCHMARK(BM_StarterKrtZoom)->Apply(zooms)->Unit(benchmark::kMillisecond);

void BM_SectorKrtZoom(benchmark::State& state)
{
    const std::vector<RayRecord> rays = sectorRays();
    const RayLookup lookup = [&](int i) -> const RayRecord* { return i >= 0 && i < Shots ? &rays[i] : nullptr; };
    CShotsManager table;
    table.SetShotCount(Shots);
    for (int i = 0; i < Shots; ++i)
        table.SetShotLength(i, Samples);
    table.UpdateOffsets();
    zoomResize(
        state,
        [&](KrtImageBuilder& b, int W, int H) {
            KrtViewSettings view;
            view.W = W;
            view.H = H;
            view.depth = 50.0;
            return b.ComputeGeometry(lookup, Shots, std::vector<int>(Shots, Samples), view);
        },
        table, lookup);
}
BENCHMARK(BM_SectorKrtZoom)->Apply(zooms)->Unit(benchmark::kMillisecond);

} // namespace

// The program's own keeping of freed memory, as its main sets it first.
[[maybe_unused]] const bool keepsFreedMemory = (platform::keepFreedMemoryForReuse(), true);

KELMORA_BENCHMARK_MAIN();
