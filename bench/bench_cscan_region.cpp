// Region statistics of a polygon over the whole top view of a
// 1000 x 256 x 256 volume (amplitudes of every depth cell, and first-echo
// depths), reported as "ratio" = time of a plain read of the same cells /
// time of the statistics in the same run (goal >= 0.3).

#include "cscan/CScanViewGeometry.h"
#include "cscan/RegionStatistics.h"
#include "cscan/ScanVolume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

struct Region
{
    ScanVolume volume;
    std::vector<int> rowEnds, columnEnds;
    cscan::PixelRegion region;
    cscan::RegionInput in;

    Region()
    {
        volume.rows = 1000;
        volume.columns = 256;
        volume.depthCells = 256;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = 1000.0f;
        volume.extentY = 256.0f;
        volume.extentDepth = 256.0f;
        volume.cells.assign(std::size_t(1000) * 256 * 256, ScanVolume::NoEcho);
        for (std::size_t i = 0; i < volume.cells.size(); i += 7)
            volume.cells[i] = static_cast<std::uint8_t>(i % 253);
        // A top view of 1000 x 512 pixels: one pixel per row, two per column.
        for (int r = 1; r <= 1000; ++r)
            rowEnds.push_back(r);
        for (int c = 1; c <= 256; ++c)
            columnEnds.push_back(2 * c);
        region = cscan::RasterizePolygon({{0, 0}, {1000, 0}, {1000, 512}, {0, 512}});
        in.volume = &volume;
        in.rowEnds = &rowEnds;
        in.columnEnds = &columnEnds;
        in.imageWidth = 1000;
        in.imageHeight = 512;
    }
};

void run(benchmark::State& state, bool amplitude)
{
    Region r;
    r.in.amplitude = amplitude;
    double statsSeconds = 0.0, readSeconds = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const cscan::RegionStatistics s = cscan::ComputeRegionStatistics(r.region, r.in);
        benchmark::DoNotOptimize(s.mean);
        const auto t1 = std::chrono::steady_clock::now();
        unsigned sum = 0;
        for (std::uint8_t c : r.volume.cells)
            sum += c;
        benchmark::DoNotOptimize(sum);
        const auto t2 = std::chrono::steady_clock::now();
        statsSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = statsSeconds > 0.0 ? readSeconds / statsSeconds : 0.0;
}

void BM_RegionAmplitudeWholeView(benchmark::State& state)
{
    run(state, true);
}
BENCHMARK(BM_RegionAmplitudeWholeView)->Unit(benchmark::kMillisecond);

void BM_RegionDepthWholeView(benchmark::State& state)
{
    run(state, false);
}
BENCHMARK(BM_RegionDepthWholeView)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
