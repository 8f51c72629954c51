#pragma once

// What every benchmark program shares: the size it runs at and the run of
// its benchmarks.
//
// With KELMORA_BENCH_SMALL=1 in the environment a benchmark runs at a small
// size, once: the test suite runs every benchmark so, in its sanitizer
// build, so that one that errors or no longer builds fails the suite. The
// figures of such a run mean nothing; the full size is the default.
//
// A program linked with BenchMain.cpp runs, from before main, with HOME and
// the XDG folders in a temporary folder of its own, as the tests do.

namespace bench {

// KELMORA_BENCH_SMALL is set (and not 0). Read at registration too.
bool small();

// `full`, or `reduced` in the small run.
template <typename T>
T sized(T full, T reduced)
{
    return small() ? reduced : full;
}

// Runs the benchmarks registered (Google Benchmark's flags in argv) and
// returns the process's exit code: 1 when an argument is not known or a
// benchmark ended with SkipWithError (Google Benchmark itself exits 0 then),
// else 0. The small run gives each benchmark without a time or count of its
// own a short minimum time.
int runBenchmarks(int argc, char** argv);

} // namespace bench

// BENCHMARK_MAIN, with the run's errors in the exit code (the declaration at
// the end takes the semicolon, as BENCHMARK_MAIN's does).
#define KELMORA_BENCHMARK_MAIN() \
    int main(int argc, char** argv) { return bench::runBenchmarks(argc, argv); } \
    int main(int, char**)
