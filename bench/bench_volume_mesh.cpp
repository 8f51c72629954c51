// The 3D view's boxes and grid lines of a 1100 x 256 x 200 scan volume
// holding a few blobs and scattered single echoes, reported as "ratio" =
// time of the build / time of a plain read of every cell in the same run
// (goal: at most 4), with the face and line counts. The small run's volume
// is 110 x 64 x 50 with 4 blobs.

#include "BenchMain.h"

#include "cscan/ScanVolume.h"
#include "views/VolumeMesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>

namespace {

const int Rows = bench::sized(1100, 110);
const int Columns = bench::sized(256, 64);
const int Depth = bench::sized(200, 50);

ScanVolume makeVolume()
{
    ScanVolume v;
    v.rows = Rows;
    v.columns = Columns;
    v.depthCells = Depth;
    v.stepX = v.stepY = 0.5f;
    v.stepDepth = 0.2f;
    v.cells.assign(std::size_t(v.rows) * v.columns * v.depthCells, ScanVolume::NoEcho);
    std::mt19937 rng(7);
    // Blobs: ellipsoids of strong echoes weakening outwards.
    for (int b = 0; b < bench::sized(40, 4); ++b) {
        const int ci = int(rng() % Rows), cj = int(rng() % Columns), ck = int(rng() % Depth);
        const int ri = 4 + int(rng() % 20), rj = 3 + int(rng() % 10), rk = 2 + int(rng() % 8);
        for (int i = std::max(0, ci - ri); i < std::min(Rows, ci + ri); ++i)
            for (int j = std::max(0, cj - rj); j < std::min(Columns, cj + rj); ++j)
                for (int k = std::max(0, ck - rk); k < std::min(Depth, ck + rk); ++k) {
                    const double d = double(i - ci) * (i - ci) / (ri * ri) + double(j - cj) * (j - cj) / (rj * rj)
                                   + double(k - ck) * (k - ck) / (rk * rk);
                    if (d <= 1.0)
                        v.Cells(i, j)[k] = std::uint8_t(d * 200.0);
                }
    }
    // Noise: one cell in 500 holds a weak echo.
    for (std::size_t n = 0; n < v.cells.size() / 500; ++n)
        v.cells[rng() % v.cells.size()] = std::uint8_t(150 + rng() % 100);
    return v;
}

void BM_VolumeMeshWithGrid(benchmark::State& state)
{
    static const ScanVolume volume = makeVolume();
    views::VolumeMeshInput in;
    in.volume = &volume;
    in.rowStart = 0;
    in.rowEnd = volume.rows;
    in.mapping = int(state.range(0));
    in.threshold = 200;
    double meshSeconds = 0.0, readSeconds = 0.0;
    std::size_t faces = 0, edges = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const views::VolumeMesh mesh = views::BuildVolumeMesh(in);
        const auto t1 = std::chrono::steady_clock::now();
        unsigned sum = 0;
        for (std::uint8_t c : volume.cells)
            sum += c;
        benchmark::DoNotOptimize(sum);
        const auto t2 = std::chrono::steady_clock::now();
        faces = mesh.faces.size();
        edges = mesh.edges.size();
        meshSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = readSeconds > 0.0 ? meshSeconds / readSeconds : 0.0;
    state.counters["mesh_ms"] = 1000.0 * meshSeconds / double(state.iterations());
    state.counters["read_ms"] = 1000.0 * readSeconds / double(state.iterations());
    state.counters["faces"] = double(faces);
    state.counters["lines"] = double(edges);
}
BENCHMARK(BM_VolumeMeshWithGrid)->Arg(0)->Arg(1)->ArgName("distance")->Unit(benchmark::kMillisecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
