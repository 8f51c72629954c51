// The file-selection list of a folder holding 20,000 scans against Qt's own
// listing of that folder, in the same run.
//
// FileList/listing times the widget-free listing (match, date, sort) and
// FileList/page the page's whole refill (listing plus the list's rows); both
// report ratio = time / QDir::entryInfoList time of the same folder (goal:
// at most 3). The small run lists 300 files.

#include "BenchMain.h"

#include "filesel/CDLG_FileSelection.h"
#include "filesel/CFSTree.h"
#include "filesel/FileListing.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

const int FileCount = bench::sized(20000, 300);

QString g_folder;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

double entryInfoListSeconds()
{
    const auto t0 = Clock::now();
    const QFileInfoList infos = QDir(g_folder).entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
    qint64 sum = 0;
    for (const QFileInfo& i : infos)
        sum += i.lastModified().toSecsSinceEpoch();
    benchmark::DoNotOptimize(sum);
    return seconds(Clock::now() - t0);
}

void FileListListing(benchmark::State& state)
{
    double ours = 0.0, qt = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        const auto rows = filesel::ListFiles(g_folder, {QStringLiteral("lxy"), QStringLiteral("sxy")});
        ours += seconds(Clock::now() - t0);
        if (rows.size() != std::size_t(FileCount))
            state.SkipWithError("not every file listed");
        qt += entryInfoListSeconds();
    }
    state.counters["ratio"] = ours / qt;
    state.counters["entryInfoList_ms"] = qt * 1e3 / double(state.iterations());
}

void FileListPage(benchmark::State& state)
{
    CDLG_FileSelection page(1);
    QTreeWidgetItem* folder = page.Tree()->FindPath(g_folder, true);
    if (!folder) {
        state.SkipWithError("folder not in the tree");
        return;
    }
    page.Tree()->setCurrentItem(folder);
    double ours = 0.0, qt = 0.0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        page.FillFileList();
        ours += seconds(Clock::now() - t0);
        if (page.List()->topLevelItemCount() != FileCount)
            state.SkipWithError("not every file listed");
        qt += entryInfoListSeconds();
    }
    state.counters["ratio"] = ours / qt;
    state.counters["entryInfoList_ms"] = qt * 1e3 / double(state.iterations());
    page.DestroyWindow();
}

BENCHMARK(FileListListing)->Name("FileList/listing")->Iterations(bench::sized(5, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(FileListPage)->Name("FileList/page")->Iterations(bench::sized(5, 1))->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Settings and data of a private HOME; no display needed.
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray h = home.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);

    g_folder = home.path() + QStringLiteral("/scans");
    QDir().mkpath(g_folder);
    for (int i = 0; i < FileCount; ++i) {
        QFile f(g_folder + QStringLiteral("/scan%1.%2").arg(i, 5, 10, QLatin1Char('0')).arg(i % 2 ? "LXY" : "sxy"));
        if (!f.open(QIODevice::WriteOnly))
            return 2;
    }

    return bench::runBenchmarks(argc, argv);
}
