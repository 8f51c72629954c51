// Drawing one 4096-sample rectified A-scan into an 800 x 300 A-scan control
// with gates A and B and the DAC curve on: the trace into the display
// buffer and its blit through the palette, as one paint does.
// Goal: under 1 ms.
#include "BenchMain.h"

#include "ascan/CAScanPainter.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

static void BM_PaintAScan4096(benchmark::State& state)
{
    CAScanPainter painter;
    painter.Create(QRect(0, 0, 400, 210), nullptr, 1);
    painter.resize(800, 300);
    painter.SetGate(0, 1, 0.2f, 0.3f, 40);
    painter.SetGate(1, 1, 0.6f, 0.25f, 70);
    std::vector<std::int16_t> dac(CAScanPainter::CurvePoints);
    for (int i = 0; i < CAScanPainter::CurvePoints; ++i)
        dac[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(400 - i / 2);
    painter.SetDacCurve(dac.data());
    painter.ShowDacCurves(1);

    // Noise with three echoes, rectified.
    constexpr int N = 4096;
    std::vector<std::int16_t> samples(N);
    unsigned seed = 12345;
    for (int i = 0; i < N; ++i) {
        seed = seed * 1103515245u + 12345u;
        double v = static_cast<double>((seed >> 16) % 40);
        for (int c : {700, 1900, 3100})
            v += 600.0 * std::exp(-0.5 * std::pow((i - c) / 12.0, 2)) * std::abs(std::cos(i * 0.9));
        samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(std::min(v, 1023.0));
    }
    painter.SetAScan(samples.data(), N);

    for (auto _ : state) {
        painter.Render(&painter.Buffer());
        benchmark::DoNotOptimize(painter.Buffer().memDc.constBits());
    }
}
BENCHMARK(BM_PaintAScan4096)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
