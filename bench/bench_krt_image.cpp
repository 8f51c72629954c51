// Composing a full 773 x 343 KRT picture from a 64-shot frame of 512
// samples through the image builder: splitting the frame into the shot
// buffers, resampling every shot and composing the palette image.
// Goal: under 2 ms.
#include "bscan/KrtImageBuilder.h"
#include "common/IncomingData.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bscan;

static void BM_ComposeKrtImage(benchmark::State& state)
{
    constexpr int Shots = 64;
    constexpr int Samples = 512;
    std::vector<RayRecord> rays(Shots);
    for (int i = 0; i < Shots; ++i) {
        const double a = (i - 32) * 3.14159265358979 / 180.0;
        rays[i].points = {{0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::tan(a)), -40, 0}};
    }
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

    INCOMING_DATA frame;
    frame.sampleCount = Shots * Samples;
    frame.samples.resize(static_cast<std::size_t>(frame.sampleCount));
    for (std::size_t i = 0; i < frame.samples.size(); ++i)
        frame.samples[i] = static_cast<std::int16_t>((i * 7919) % 700);
    KrtRenderSettings settings;
    settings.paintFill = true;
    for (auto _ : state) {
        builder.Compose(&frame, table, lookup, settings);
        benchmark::DoNotOptimize(builder.Image().data());
    }
}
BENCHMARK(BM_ComposeKrtImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
