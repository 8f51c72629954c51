// Region statistics of a polygon over the whole top view of a
// 1000 x 256 x 256 volume (amplitudes of every depth cell, and first-echo
// depths), reported as "ratio" = time of a plain read of the same cells /
// time of the statistics in the same run (goal >= 0.3). The small run takes
// 100 x 32 x 32.

#include "BenchMain.h"

#include "cscan/CScanViewGeometry.h"
#include "cscan/RegionStatistics.h"
#include "cscan/ScanVolume.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

namespace {

const int Rows = bench::sized(1000, 100);
const int Columns = bench::sized(256, 32);
const int Depth = bench::sized(256, 32);

struct Region
{
    ScanVolume volume;
    std::vector<int> rowEnds, columnEnds;
    cscan::PixelRegion region;
    cscan::RegionInput in;

    Region()
    {
        volume.rows = Rows;
        volume.columns = Columns;
        volume.depthCells = Depth;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = float(Rows);
        volume.extentY = float(Columns);
        volume.extentDepth = float(Depth);
        volume.cells.assign(std::size_t(Rows) * Columns * Depth, ScanVolume::NoEcho);
        for (std::size_t i = 0; i < volume.cells.size(); i += 7)
            volume.cells[i] = static_cast<std::uint8_t>(i % 253);
        // A top view of 1000 x 512 pixels: one pixel per row, two per column.
        for (int r = 1; r <= Rows; ++r)
            rowEnds.push_back(r);
        for (int c = 1; c <= Columns; ++c)
            columnEnds.push_back(2 * c);
        region = cscan::RasterizePolygon({{0, 0}, {Rows, 0}, {Rows, 2 * Columns}, {0, 2 * Columns}});
        in.volume = &volume;
        in.rowEnds = &rowEnds;
        in.columnEnds = &columnEnds;
        in.imageWidth = Rows;
        in.imageHeight = 2 * Columns;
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

KELMORA_BENCHMARK_MAIN();
