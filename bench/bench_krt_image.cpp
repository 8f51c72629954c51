// Composing a full 773 x 343 KRT picture from a 64-shot frame of 512
// samples: resampling every shot, then the palette image. Goal: under 2 ms.
#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "bscan/KrtImage.h"
#include "setup/RayRecord.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace bscan;

static void BM_ComposeKrtImage(benchmark::State& state)
{
    std::vector<RayRecord> rays(64);
    for (int i = 0; i < 64; ++i) {
        const double a = (i - 32) * 3.14159265358979 / 180.0;
        rays[i].points = {{0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::tan(a)), -40, 0}};
    }
    RayLookup lookup = [&](int i) -> const RayRecord* { return i >= 0 && i < 64 ? &rays[i] : nullptr; };
    const int W = 773, H = 343;
    const auto g = ComputeKrtGeometry(W, H, ComputeLateralExtent(lookup, 64), 50.0, false);
    CViewTransformer t;
    ApplyToTransformer(g, W, H, t);
    PathGeometry pg{&t, W, H, g.worldWidth, g.worldHeight, g.surfaceRow};
    PixelEntryTable table(g.rowStride, g.dataRows);
    std::vector<std::vector<RayPixel>> paths;
    std::vector<std::vector<std::int32_t>> maps;
    for (int i = 0; i < 64; ++i) {
        paths.push_back(TraceRayPath(&rays[i], pg));
        RegisterRayPixels(i, paths[i], table);
        maps.push_back(BuildSampleMap(static_cast<int>(paths[i].size()), 512));
    }
    FillGapsBetweenRays(paths, lookup, {W, g.worldWidth, false, false}, table);
    FillHoles(table);
    FillHoles(table);

    std::vector<std::int16_t> frame(64 * 512);
    for (std::size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<std::int16_t>((i * 7919) % 700);
    ComposeParams p;
    p.paintFill = true;
    p.columnEnd = W;
    p.rowEnd = g.dataRows;
    std::vector<std::vector<std::int16_t>> values(64);
    std::vector<std::uint8_t> image, shots;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i)
            values[i] = ResampleShot(std::span<const std::int16_t>(frame.data() + i * 512, 512), maps[i], {});
        ComposeImage(table, values, p, image, shots);
        benchmark::DoNotOptimize(image.data());
    }
}
BENCHMARK(BM_ComposeKrtImage)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
