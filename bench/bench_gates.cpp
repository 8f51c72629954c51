// Gate evaluation speed: one A-scan and one frame of shots through
// CBaseMeasure::EvaluateGates, and the echo list of one shot.
//
// Goal: under 5 microseconds per A-scan, so that the evaluation of every
// shot of every frame never limits the frame rate. EvaluateGates evaluates
// A-scans of up to 400 samples (the instrument's samples per shot); longer
// ones are ignored, so the 4096-sample and 512-sample cases time that
// rejection and the 400-sample cases the evaluation itself.

#include "BenchMain.h"

#include "app/Composition.h"
#include "measure/CMeasureStraight.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A-scan texture: low noise with an interface echo and two flaw echoes.
std::vector<std::int16_t> ascan(int n, int seed)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(n));
    unsigned x = 2463534242u + unsigned(seed);
    for (int i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        double v = 20 + (x % 30);
        for (double c : {0.05, 0.42, 0.71})
            v += 700 * std::exp(-std::pow((double(i) / n - c) * 120, 2));
        s[std::size_t(i)] = static_cast<std::int16_t>(std::min(v, 1023.0));
    }
    return s;
}

struct Fixture
{
    Fixture()
    {
        platform::RegistryStore::current().resetToMemory();
        app::InstallComposition();
        setupObject = std::make_unique<CInstrumentSetup>(5, 0, 0, false);
        m = dynamic_cast<CMeasureStraight*>(setupObject->GetMeasure());
        // Both gates on, over most of the trace.
        m->GetParam(CBaseMeasure::IndexAStart)->SetValue(10);
        m->GetParam(CBaseMeasure::IndexAWidth)->SetValue(40);
        m->GetParam(CBaseMeasure::IndexBStart)->SetValue(45);
        m->GetParam(CBaseMeasure::IndexBWidth)->SetValue(50);
        m->SetParamValue(CBaseMeasure::IndexASwitch, 1);
        m->SetParamValue(CBaseMeasure::IndexBSwitch, 1);
        m->GetParam(CBaseMeasure::IndexMeasValue)->SetValue(CBaseMeasure::MeasDeltaT);
    }
    std::unique_ptr<CInstrumentSetup> setupObject;
    CMeasureStraight* m = nullptr;
};

void evaluateOne(benchmark::State& state)
{
    Fixture f;
    const int n = static_cast<int>(state.range(0));
    auto s = ascan(n, 1);
    for (auto _ : state) {
        f.m->EvaluateGates(s.data(), n);
        benchmark::DoNotOptimize(f.m->GetGateResult(0));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(evaluateOne)->Arg(4096)->Arg(400)->Unit(benchmark::kMicrosecond);

// A frame of 64 shots evaluated shot by shot, as the C-scan does.
void evaluateFrame(benchmark::State& state)
{
    Fixture f;
    const int n = static_cast<int>(state.range(0));
    constexpr int Shots = 64;
    std::vector<std::int16_t> frame;
    for (int k = 0; k < Shots; ++k) {
        auto s = ascan(n, k);
        frame.insert(frame.end(), s.begin(), s.end());
    }
    for (auto _ : state) {
        for (int k = 0; k < Shots; ++k)
            f.m->EvaluateGates(frame.data() + std::size_t(k) * std::size_t(n), n);
        benchmark::DoNotOptimize(f.m->GetGateResult(1));
    }
    state.SetItemsProcessed(state.iterations() * Shots);
    // Seconds per A-scan.
    state.counters["per_ascan"] = benchmark::Counter(double(state.iterations()) * Shots,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(evaluateFrame)->Arg(512)->Arg(400)->Unit(benchmark::kMicrosecond);

// The echo list of one 400-sample shot.
void extractEchoes(benchmark::State& state)
{
    Fixture f;
    f.setupObject->GetShots()->SetShotLength(0, 400);
    f.m->UpdateGateAFractions();
    auto s = ascan(400, 3);
    std::vector<EchoItem> items(CBaseMeasure::MaxEchoItems);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.m->ExtractEchoes(s.data(), items.data(), CBaseMeasure::MaxEchoItems, -1, -1, -1));
}
BENCHMARK(extractEchoes)->Unit(benchmark::kMicrosecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
