// The defect map's Refresh (images, frame, ruler and 1000 defect frames
// with their labels into the back buffer, and the screen) on an 1800 x
// 1000 map over a scan wider than the map. Goal: under 10 ms, as the
// scroll buttons repeat every 100 ms. "ratio" = Refresh / a plain copy of
// the map's pixels (an 1800 x 1000 32-bit image) in the same run.

#include "BenchMain.h"

#include "cscan/ScanRecorder.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "views/CCTL_DefectsView.h"

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <random>

namespace {

void BM_DefectMapRefresh(benchmark::State& state)
{
    // 3000 x 400 x 100 cells of 0.5 mm (1500 x 200 mm), shown 2.4 pixels
    // per millimetre: images of 3600 x 480 and a 240-pixel depth strip.
    ScanVolume volume;
    volume.rows = 3000;
    volume.columns = 400;
    volume.depthCells = 100;
    volume.stepX = volume.stepY = volume.stepDepth = 0.5f;
    volume.extentX = 1500.0f;
    volume.extentY = 200.0f;
    volume.extentDepth = 50.0f;
    cscan::ScanImages images;
    images.stride = 3600;
    images.height = 480;
    images.stripHeight = 240;
    std::mt19937 rng(11);
    images.amplitude.resize(std::size_t(images.stride) * images.height);
    for (std::uint8_t& p : images.amplitude)
        p = std::uint8_t(rng() % 253);
    images.distance = images.amplitude;
    images.depthStrip.resize(std::size_t(images.stride) * images.stripHeight);
    for (std::uint8_t& p : images.depthStrip)
        p = std::uint8_t(rng() % 253);

    DefectList list;
    for (int n = 1; n <= 1000; ++n) {
        auto r = std::make_unique<DefectRecord>();
        r->number = n;
        r->lengthStart = std::int16_t(rng() % 2980);
        r->lengthEnd = std::int16_t(r->lengthStart + 2 + rng() % 18);
        r->widthStart = std::int16_t(rng() % 390);
        r->widthEnd = std::int16_t(r->widthStart + 2 + rng() % 8);
        r->depthStart = std::int16_t(rng() % 90);
        r->depthEnd = std::int16_t(r->depthStart + 2 + rng() % 8);
        list.Append(std::move(r));
    }

    QVector<QRgb> table(256);
    for (int i = 0; i < 256; ++i)
        table[i] = qRgb(i, 255 - i, (i * 7) & 255);
    CCTL_DefectsView map;
    map.volume = &volume;
    map.images = &images;
    map.imageWidth = images.stride;
    map.amplitudeTable = map.distanceTable = map.stripTable = table;
    map.resize(1800, 1000);
    map.show();
    QApplication::processEvents();
    map.SetDefects(list.head(), list.count());
    map.SelectDefect(500, 1);

    QImage source(1800, 1000, QImage::Format_RGB32);
    source.fill(qRgb(10, 20, 30));
    QImage target(1800, 1000, QImage::Format_RGB32);
    // The machine may be busy: the thread's own processor time is kept too.
    auto cpu = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
    };
    double refreshSeconds = 0.0, copySeconds = 0.0, refreshCpu = 0.0;
    for (auto _ : state) {
        const double c0 = cpu();
        const auto t0 = std::chrono::steady_clock::now();
        map.Refresh(0);
        const auto t1 = std::chrono::steady_clock::now();
        refreshCpu += cpu() - c0;
        std::memcpy(target.bits(), source.constBits(), std::size_t(source.sizeInBytes()));
        benchmark::DoNotOptimize(target.bits());
        const auto t2 = std::chrono::steady_clock::now();
        refreshSeconds += std::chrono::duration<double>(t1 - t0).count();
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["refresh_ms"] = 1000.0 * refreshSeconds / double(state.iterations());
    state.counters["refresh_cpu_ms"] = 1000.0 * refreshCpu / double(state.iterations());
    state.counters["copy_ms"] = 1000.0 * copySeconds / double(state.iterations());
    state.counters["ratio"] = copySeconds > 0.0 ? refreshSeconds / copySeconds : 0.0;
}
BENCHMARK(BM_DefectMapRefresh)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
