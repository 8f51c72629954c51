// The save dialog composes its name beside a folder full of numbered files
// (DOC00001..DOC20000): measured against one listing of the same folder,
// the least any lookup has to do. Asking the file system for every index
// was about a stat call per file. The small run's folder holds 300 files.

#include "BenchMain.h"

#include "common/SaveNameModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

const int FileCount = bench::sized(20000, 300);

const QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    static const bool filled = [] {
        for (int i = 1; i <= FileCount; ++i) {
            QFile f(dir.filePath(QStringLiteral("DOC%1.doc").arg(i, 5, 10, QLatin1Char('0'))));
            if (!f.open(QIODevice::WriteOnly))
                return false;
        }
        return true;
    }();
    (void)filled;
    return dir;
}

void BM_ComposeBesideNumberedFiles(benchmark::State& state)
{
    common::SaveNameModel model(QStringLiteral("doc"), QStringLiteral("DOC00001.doc"));
    model.SetStandardPrefix(QStringLiteral("DOC"));
    model.OnFolderChange(folder().path());
    for (auto _ : state) {
        const QString name = model.Compose(QStringLiteral("DOC"));
        if (name != QStringLiteral("DOC%1.doc").arg(FileCount + 1, 5, 10, QLatin1Char('0')))
            state.SkipWithError("wrong name");
        benchmark::DoNotOptimize(name);
    }
}
BENCHMARK(BM_ComposeBesideNumberedFiles)->Unit(benchmark::kMillisecond);

void BM_ListFolder(benchmark::State& state)
{
    const QString path = folder().path();
    for (auto _ : state) {
        const QStringList entries = QDir(path).entryList();
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_ListFolder)->Unit(benchmark::kMillisecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
