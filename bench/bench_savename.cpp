// The save dialog composes its name beside a folder full of numbered files
// (DOC00001..DOC20000): measured against one listing of the same folder,
// the least any lookup has to do. Asking the file system for every index
// was about a stat call per file.

#include "common/SaveNameModel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int FileCount = 20000;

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
        if (name != QStringLiteral("DOC20001.doc"))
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

BENCHMARK_MAIN();
