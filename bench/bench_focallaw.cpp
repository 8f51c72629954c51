// The shot table of a 64-element probe: 128 focal laws (aperture positions
// swept with the steering angle) through a 20 mm delay line into a 20 mm
// plate, each law's delays and its central ray traced through the plate
// profile. The whole table should be recomputed in well under 10 ms on one
// core; the counter shows the time per law.

#include "BenchMain.h"

#include "app/Composition.h"
#include "common/Globals.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int Laws = 128;

void BM_FocalLawShotTable(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    g_link.channelCount = 64;
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, 0, 0, false);
    auto* law = dynamic_cast<CFocalLawStraight*>(setup.GetFocalLaw());
    CProbeStraight* probe = setup.GetProbe();
    if (!law || !probe) {
        state.SkipWithError("no focal law");
        return;
    }
    probe->SetElementCount(64, false);
    probe->SetPitch(0.6f, false);
    probe->SetDelayLineHeight(20.0f, false);
    probe->ComputeElementPositions();
    law->SetEmitAperture(16, 1);
    law->SetThickness(20, 1);
    law->SetEmitSkip(1.5f, 1);
    law->SetEmitFocalDepth(12, 1);
    setup.GetRays()->SetRayCount(Laws);

    int valid = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state) {
        valid = 0;
        for (int n = 0; n < Laws; ++n) {
            law->SetEmitStart(static_cast<float>(1 + n % 49), 0);
            law->SetRcvStart(static_cast<float>(1 + n % 49), 0);
            law->SetEmitIncidence(-30.0f + 60.0f * static_cast<float>(n) / (Laws - 1), 0);
            law->ComputeEmitLaw();
            setup.GetRays()->SetCurrentRay(n);
            law->ComputeCentralRay(n == 0 ? 1 : 0);
            valid += law->IsValid();
        }
        benchmark::DoNotOptimize(valid);
    }
    if (valid != Laws)
        state.SkipWithError("a law failed");
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count();
    state.counters["us_per_law"] = us / (static_cast<double>(state.iterations()) * Laws);
}

} // namespace

BENCHMARK(BM_FocalLawShotTable)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    app::InstallComposition();
    return bench::runBenchmarks(argc, argv);
}
