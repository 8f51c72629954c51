#include "BenchMain.h"

#include "support/PrivateHome.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace bench {

namespace {

bool startsWith(const char* arg, const char* prefix)
{
    return std::strncmp(arg, prefix, std::strlen(prefix)) == 0;
}

// Shows the runs as the reporter the flags ask for would and keeps the ones
// that ended in an error: Google Benchmark reports them and exits 0.
class ErrorKeepingReporter final : public benchmark::BenchmarkReporter
{
public:
    explicit ErrorKeepingReporter(std::unique_ptr<benchmark::BenchmarkReporter> shown) : m_shown(std::move(shown)) {}

    bool ReportContext(const Context& context) override { return m_shown->ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.error_occurred)
                errors.push_back(run.benchmark_name() + ": " + run.error_message);
        m_shown->ReportRuns(runs);
    }
    void Finalize() override { m_shown->Finalize(); }

    std::vector<std::string> errors;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_shown;
};

// The display reporter of --benchmark_format: json, or the console's (in
// colour on a terminal).
std::unique_ptr<benchmark::BenchmarkReporter> shownReporter(int argc, char** argv)
{
    std::string format = "console";
    for (int i = 1; i < argc; ++i)
        if (startsWith(argv[i], "--benchmark_format="))
            format = argv[i] + std::strlen("--benchmark_format=");
    if (format == "json")
        return std::make_unique<benchmark::JSONReporter>();
    return std::make_unique<benchmark::ConsoleReporter>(isatty(STDOUT_FILENO) ? benchmark::ConsoleReporter::OO_Color
                                                                              : benchmark::ConsoleReporter::OO_None);
}

// As the tests, a benchmark never touches the real user's settings or data
// folders. Made before main, so before a benchmark's own main makes its
// QApplication or reads a setting; the folder goes when the program ends.
struct BenchHome
{
    BenchHome()
    {
        if (!home.ok()) {
            std::fprintf(stderr, "error: no temporary home folder\n");
            std::exit(1);
        }
    }
    const testsupport::PrivateHome home{"kelmora-bench"};
};
const BenchHome g_home;

} // namespace

bool small()
{
    const char* value = std::getenv("KELMORA_BENCH_SMALL");
    return value && *value && std::strcmp(value, "0") != 0;
}

int runBenchmarks(int argc, char** argv)
{
    std::vector<char*> args(argv, argv + argc);
    // A benchmark that sets neither runs until this much time has passed:
    // one iteration, or a few, in the small run.
    char shortTime[] = "--benchmark_min_time=0.01";
    bool timeGiven = false;
    for (char* arg : args)
        timeGiven = timeGiven || startsWith(arg, "--benchmark_min_time");
    if (small() && !timeGiven)
        args.push_back(shortTime);
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);

    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    ErrorKeepingReporter reporter(shownReporter(argc, argv));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    for (const std::string& error : reporter.errors)
        std::fprintf(stderr, "error: %s\n", error.c_str());
    return reporter.errors.empty() ? 0 : 1;
}

} // namespace bench
