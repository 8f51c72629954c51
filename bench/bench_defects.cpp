// Defect detection on two 512 x 512 x 512 volumes: 2000 blobs, and 10 % of
// the cells scattered at random (above the percolation limit of the
// 26-neighbourhood, so one defect spans the volume among a million small
// ones). BM_Collect is the component collection alone (compared with
// scipy.ndimage.label by bench/defects_vs_scipy.py, goal: faster),
// BM_Detect the whole detection with merging. The counter
// "extra_memory_ratio" is the peak of memory allocated during the call
// beyond what was held before, divided by the volume's bytes (goal <= 1.1);
// "list_bytes_ratio" is the part of it that the resulting records take.
// The small run takes volumes of 64 x 64 x 64 with 20 blobs.
//
// With --cells=FILE --rows=R --columns=C --depth=D --threshold=T the
// program instead times one collection and one detection of that raw volume
// and prints them as one line of JSON (used by defects_vs_scipy.py).

#include "AllocationCounter.h"
#include "BenchMain.h"

#include "cscan/ScanVolume.h"
#include "defects/DefectEvaluator.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace {

// Initialised at start-up through bench::sized, so these are const rather than constexpr. The full
// volume holds 512 * 512 * 512 = 134,217,728 one-byte cells, the small one 262,144.
const int Side = bench::sized(512, 64);
const int Blobs = bench::sized(2000, 20);
constexpr int Threshold = 200;

// Every cell starts as NoEcho, so the components found later come only from what the two builders
// below write into it.
ScanVolume emptyVolume()
{
    ScanVolume v;
    v.rows = v.columns = v.depthCells = Side;
    v.stepX = 0.5f;
    v.stepY = 1.0f;
    v.stepDepth = 0.1f;
    v.cells.assign(static_cast<std::size_t>(Side) * Side * Side, ScanVolume::NoEcho);
    return v;
}

// Ellipsoids with radii 2..12 cells at random places, echoes 0..199.
const ScanVolume& blobVolume()
{
    // Built on the first call and kept until the program ends. report receives a finished
    // reference, so building is never timed, and the volume's bytes are already held when the
    // allocation peak is started. The fixed seed gives the same blobs in every run with the same
    // standard library.
    static const ScanVolume v = [] {
        ScanVolume b = emptyVolume();
        std::mt19937 rng(2000);
        std::uniform_int_distribution<int> centre(0, Side - 1), radius(2, 12), value(0, Threshold - 1);
        for (int k = 0; k < Blobs; ++k) {
            const int cr = centre(rng), cc = centre(rng), cd = centre(rng);
            const int rr = radius(rng), rc = radius(rng), rd = radius(rng);
            // The bounds clip a blob that reaches past the volume: with cr = 3 and rr = 5 the rows
            // run from 0 to 8 instead of -2 to 8.
            for (int r = std::max(0, cr - rr); r <= std::min(Side - 1, cr + rr); ++r)
                for (int c = std::max(0, cc - rc); c <= std::min(Side - 1, cc + rc); ++c)
                    for (int d = std::max(0, cd - rd); d <= std::min(Side - 1, cd + rd); ++d) {
                        // Offsets are scaled by the radii, so a squared sum of at most 1 lies
                        // inside the ellipsoid. Radii start at 2, so no division by zero can
                        // occur. Where blobs overlap, the later one overwrites the cells and both
                        // can join into one component, so the count found may be below Blobs.
                        const double x = double(r - cr) / rr, y = double(c - cc) / rc, z = double(d - cd) / rd;
                        if (x * x + y * y + z * z <= 1.0)
                            b.Cells(r, c)[d] = static_cast<std::uint8_t>(value(rng));
                    }
        }
        return b;
    }();
    return v;
}

const ScanVolume& noiseVolume()
{
    static const ScanVolume v = [] {
        ScanVolume n = emptyVolume();
        std::mt19937 rng(10);
        std::uniform_int_distribution<int> u(0, 999), value(0, Threshold - 1);
        // A draw of 0..999 below 100 selects about one cell in ten. The echo value is drawn only
        // for selected cells and stays at most Threshold - 1.
        for (std::uint8_t& c : n.cells)
            if (u(rng) < 100)
                c = static_cast<std::uint8_t>(value(rng));
        return n;
    }();
    return v;
}

// The result of one run; both ratios are fractions of the volume's own byte count.
struct Run
{
    double seconds = 0;
    int defects = 0;
    double extraRatio = 0;
    double listRatio = 0;
};

Run runOnce(const ScanVolume& volume, bool merge)
{
    // A fresh evaluator for each run, so no records of an earlier run count as held memory or
    // shorten the work.
    DefectEvaluator e;
    e.SetVolume(&volume);
    e.SetThreshold(Threshold);
    // Taken after the evaluator is set up and before the clock starts, so neither the set-up nor
    // this call is part of the measured time.
    const long long before = bench::startAllocationPeak();
    const auto t0 = std::chrono::steady_clock::now();
    if (merge)
        e.DetectDefects(false);
    else
        e.CollectDefects();
    const auto t1 = std::chrono::steady_clock::now();
    Run run;
    run.seconds = std::chrono::duration<double>(t1 - t0).count();
    run.defects = e.list().count();
    const double bytes = static_cast<double>(volume.cells.size());
    run.extraRatio = static_cast<double>(bench::allocationPeak() - before) / bytes;
    // Read while the evaluator still lives, so what remains allocated beyond the start is what it
    // keeps, its records included. The peak also contains working memory already released.
    run.listRatio = static_cast<double>(bench::allocatedBytes() - before) / bytes;
    return run;
}

void report(benchmark::State& state, const ScanVolume& volume, bool merge)
{
    Run last;
    for (auto _ : state) {
        last = runOnce(volume, merge);
        // Manual time leaves the evaluator's construction and destruction out of the result. The
        // counters below come from the last iteration and are not averages.
        state.SetIterationTime(last.seconds);
    }
    state.counters["defects"] = last.defects;
    state.counters["extra_memory_ratio"] = last.extraRatio;
    state.counters["list_bytes_ratio"] = last.listRatio;
}

void BM_CollectBlobs(benchmark::State& s) { report(s, blobVolume(), false); }
void BM_CollectNoise(benchmark::State& s) { report(s, noiseVolume(), false); }
void BM_DetectBlobs(benchmark::State& s) { report(s, blobVolume(), true); }
void BM_DetectNoise(benchmark::State& s) { report(s, noiseVolume(), true); }
BENCHMARK(BM_CollectBlobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1));
BENCHMARK(BM_CollectNoise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(3, 1));
BENCHMARK(BM_DetectBlobs)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(2, 1));
BENCHMARK(BM_DetectNoise)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench::sized(2, 1));

// Returns the text after "name=" of the first match, pointing into argv, or null. The "=" must
// follow directly: "--rows=64" gives "64", while "--rows" alone does not match.
const char* option(int argc, char** argv, const char* name)
{
    const std::size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
            return argv[i] + n + 1;
    return nullptr;
}

int timeFile(int argc, char** argv)
{
    const char* rows = option(argc, argv, "--rows");
    const char* columns = option(argc, argv, "--columns");
    const char* depth = option(argc, argv, "--depth");
    const char* threshold = option(argc, argv, "--threshold");
    if (!rows || !columns || !depth || !threshold) {
        std::fprintf(stderr, "--cells needs --rows, --columns, --depth and --threshold\n");
        return 2;
    }
    ScanVolume v;
    v.rows = static_cast<std::int16_t>(std::atoi(rows));
    v.columns = static_cast<std::int16_t>(std::atoi(columns));
    v.depthCells = static_cast<std::int16_t>(std::atoi(depth));
    v.stepX = v.stepY = v.stepDepth = 1.0f;
    {
        std::ifstream in(option(argc, argv, "--cells"), std::ios::binary);
        // A file that cannot be opened yields no bytes, so for nonzero sizes the check below
        // rejects it.
        v.cells.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The cast makes the whole product std::size_t; 2000 * 2000 * 2000 would already overflow a
    // 32-bit int.
    if (v.cells.size() != static_cast<std::size_t>(v.rows) * v.columns * v.depthCells) {
        std::fprintf(stderr, "cell file does not match the sizes\n");
        return 2;
    }
    const int t = std::atoi(threshold);
    // Each call has its own evaluator, destroyed on return, so the detection starts without the
    // collection's records in its memory baseline.
    auto timed = [&](bool merge) {
        DefectEvaluator e;
        e.SetVolume(&v);
        e.SetThreshold(t);
        const long long before = bench::startAllocationPeak();
        const auto t0 = std::chrono::steady_clock::now();
        merge ? e.DetectDefects(false) : e.CollectDefects();
        Run run;
        run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.defects = e.list().count();
        run.extraRatio = static_cast<double>(bench::allocationPeak() - before) / static_cast<double>(v.cells.size());
        run.listRatio = static_cast<double>(bench::allocatedBytes() - before) / static_cast<double>(v.cells.size());
        return run;
    };
    const Run collect = timed(false);
    const Run detect = timed(true);
    // The key names are the interface to the script that reads this line, so renaming one means
    // changing both.
    std::printf("{\"collect_s\": %.6f, \"components\": %d, \"collect_extra_ratio\": %.4f, \"collect_list_ratio\": %.4f, "
                "\"detect_s\": %.6f, \"defects\": %d, \"detect_extra_ratio\": %.4f}\n",
                collect.seconds, collect.defects, collect.extraRatio, collect.listRatio, detect.seconds, detect.defects,
                detect.extraRatio);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (option(argc, argv, "--cells"))
        return timeFile(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
