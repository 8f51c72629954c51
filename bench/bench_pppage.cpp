// Re-evaluation of a stored 1000-row scan on the post-processing page (the
// skip command: settings from the setup, every stored frame evaluated again,
// end view, strip and pictures redrawn, B-scan shown again) and, in the same
// run, a bare ScanRecorder::RebuildImages over the same volume, frames,
// evaluator and image size. Goal: x_bare at most 1.1. The small run's scan
// has 40 rows.
#include "BenchMain.h"

#include "app/Composition.h"
#include "cscan/ScanRecorder.h"
#include "cscan/ScanSetupInput.h"
#include "cscan/SetupShotEvaluator.h"
#include "platform/RegistryStore.h"
#include "postproc/CDLG_CScanPPDelayKRT.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "views/CCTLT_CScan.h"

#include "postproc/TestScanFile.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <memory>

namespace {

const int Rows = bench::sized(1000, 40);

double micros(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void BM_PageRegate(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("long.sxy"));
    QString error;
    if (!pptest::WriteTestScan(path, 6, &error, Rows, true)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    // Owned by itself once its window is destroyed.
    auto* page = new CDLG_CScanPPDelayKRT(path);
    page->Start(nullptr);
    QElapsedTimer wait;
    wait.start();
    while (!page->Loaded() && !page->LoadFailed() && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!page->Loaded()) {
        page->DestroyWindow();
        state.SkipWithError("the scan did not load");
        return;
    }

    // The bare rebuild: a copy of the page's volume with its frames, the
    // same shot layout, settings, evaluator and image size.
    ScanVolume copy;
    const ScanVolume& v = page->Volume();
    copy.rows = v.rows;
    copy.columns = v.columns;
    copy.depthCells = v.depthCells;
    copy.stepX = v.stepX;
    copy.stepY = v.stepY;
    copy.stepDepth = v.stepDepth;
    copy.extentX = v.extentX;
    copy.extentY = v.extentY;
    copy.extentDepth = v.extentDepth;
    copy.originDepth = v.originDepth;
    const cscan::ScanRecorder& pageRec = *page->CScan()->Recorder();
    const long long samples = pageRec.Layout().total;
    copy.frames.resize(v.frames.size());
    for (std::size_t i = 0; i < v.frames.size(); ++i) {
        copy.frames[i].present = v.frames[i].present;
        if (v.frames[i].samples) {
            copy.frames[i].samples = std::make_unique<std::int16_t[]>(static_cast<std::size_t>(samples));
            std::copy(v.frames[i].samples.get(), v.frames[i].samples.get() + samples, copy.frames[i].samples.get());
        }
    }
    cscan::ScanRecorder bare(copy);
    bare.SetShotLayout(pageRec.Layout(), nullptr);
    bare.Settings() = cscan::EvaluationSettingsFromSetup(*page->Setup(), false);
    cscan::SetupShotEvaluator evaluator(*page->Setup());
    bare.SetEvaluator(&evaluator);
    bare.AllocateVolume(nullptr);
    const cscan::ScanImages& im = pageRec.Images();
    bare.SetImageSize(im.stride, im.height, im.stripHeight, im.hasThickness, im.chosenLength);

    double pageTotal = 0.0, bareTotal = 0.0;
    std::int64_t n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        page->OnShowAllSkips();
        pageTotal += micros(t0);
        t0 = std::chrono::steady_clock::now();
        bare.RebuildImages();
        bareTotal += micros(t0);
        ++n;
    }
    state.counters["page_ms"] = n > 0 ? pageTotal / n / 1000.0 : 0.0;
    state.counters["bare_ms"] = n > 0 ? bareTotal / n / 1000.0 : 0.0;
    state.counters["x_bare"] = bareTotal > 0.0 ? pageTotal / bareTotal : 0.0;
    page->DestroyWindow();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

BENCHMARK(BM_PageRegate)->Unit(benchmark::kMillisecond)->Iterations(bench::sized(10, 1));

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app::InstallComposition();
    return bench::runBenchmarks(argc, argv);
}
