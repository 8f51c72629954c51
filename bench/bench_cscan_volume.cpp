// C-scan recording speed: one 64-shot frame evaluated and merged into a
// 1000 x 256 x 256 volume (goal: well under 1 ms per frame), and the whole
// volume projected to the top view, reported as "ratio" = time of a plain
// read of every cell / time of the projection in the same run (goal >= 0.3).
// BM_AddFrame64ShotsSetup evaluates the same frame size with the gates of a
// real KRT setup (on the evaluator's copy of it). The small run's volume is
// 60 x 256 x 64.

#include "BenchMain.h"

#include "app/Composition.h"
#include "cscan/ScanRecorder.h"
#include "cscan/SetupShotEvaluator.h"
#include "measure/CBaseMeasure.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollection.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <numeric>
#include <vector>

namespace {

constexpr int Shots = 64;
constexpr int SamplesPerShot = 256;
const int Rows = bench::sized(1000, 60);
const int DepthCells = bench::sized(256, 64);

// Three echoes per shot, at depths that move with the shot.
class SyntheticEvaluator : public cscan::ShotEvaluator
{
public:
    cscan::ShotRay PrepareShot(int shot) override
    {
        cscan::ShotRay r;
        r.pointCount = 2;
        r.secondX = 100.0f - shot * 1.0f;
        return r;
    }
    int ExtractEchoes(int shot, const std::int16_t* samples, int, EchoItem* items, int capacity) override
    {
        int n = 0;
        for (int k = 0; k < 3 && n < capacity; ++k) {
            EchoItem e;
            e.kind = EchoItem::Peak;
            e.value = static_cast<float>(samples[k] + 300);
            e.depth = 10.0f + ((shot * 7 + k * 60) % 250);
            items[n++] = e;
        }
        return n;
    }
};

struct Recording
{
    ScanVolume volume;
    cscan::ScanRecorder rec{volume};
    SyntheticEvaluator eval;

    explicit Recording(cscan::ShotEvaluator* evaluator = nullptr)
    {
        volume.rows = Rows;
        volume.columns = 256;
        volume.depthCells = DepthCells;
        volume.stepX = 1.0f;
        volume.extentX = float(Rows);
        volume.stepY = 1.0f;
        volume.extentY = 256.0f;
        volume.originDepth = 0.0f;
        volume.extentDepth = float(DepthCells);
        volume.stepDepth = 1.0f;
        cscan::ShotLayout l;
        l.shots = Shots;
        for (int i = 0; i < Shots; ++i) {
            l.offsets.push_back(i * SamplesPerShot);
            l.lengths.push_back(SamplesPerShot);
        }
        l.total = Shots * SamplesPerShot;
        rec.SetShotLayout(l, nullptr);
        rec.StartScan(nullptr);
        rec.SetImageSize(Rows, 512, 256, true, false);
        rec.SetEvaluator(evaluator ? evaluator : &eval);
        rec.SetScanning(true);
    }
};

// A KRT setup of 64 shots of 256 samples over rays of 256 mm, one pitch
// apart, with gate A over the whole trace at 50 %.
std::unique_ptr<CInstrumentSetup> makeSetup()
{
    platform::RegistryStore::current().resetToMemory();
    app::InstallComposition();
    auto s = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0,
                                                false);
    s->SetShotCount(Shots);
    for (int i = 0; i < Shots; ++i)
        s->GetShots()->SetShotLength(i, SamplesPerShot);
    s->GetShots()->UpdateOffsets();
    for (int i = 0; i < Shots; ++i) {
        RayRecord* r = s->GetRays()->GetRay(i);
        r->points = {RayPoint{100.0f - i, 5.0f, 0.0f}, RayPoint{100.0f - i, 0.0f, 0.0f},
                     RayPoint{100.0f - i, -256.0f, 0.0f}};
        r->length = 256.0f;
    }
    CParamCollection* m = s->GetMeasure();
    m->FindParam(CBaseMeasure::IdAStart)->LoadValue(0.0f);
    m->FindParam(CBaseMeasure::IdAWidth)->LoadValue(256.0f);
    m->FindParam(CBaseMeasure::IdAThreshold)->LoadValue(50.0f);   // percent
    return s;
}

// Counts the echo records the setup's gate set gives.
class CountingEvaluator : public cscan::ShotEvaluator
{
public:
    explicit CountingEvaluator(cscan::ShotEvaluator& inner) : m_inner(inner) {}
    void BeginFrame() override { m_inner.BeginFrame(); }
    void EndFrame() override { m_inner.EndFrame(); }
    cscan::ShotRay PrepareShot(int shot) override { return m_inner.PrepareShot(shot); }
    int ExtractEchoes(int shot, const std::int16_t* samples, int count, EchoItem* items, int capacity) override
    {
        const int n = m_inner.ExtractEchoes(shot, samples, count, items, capacity);
        echoes += n;
        return n;
    }
    long long echoes = 0;

private:
    cscan::ShotEvaluator& m_inner;
};

void BM_AddFrame64ShotsSetup(benchmark::State& state)
{
    const std::unique_ptr<CInstrumentSetup> setup = makeSetup();
    cscan::SetupShotEvaluator inner(*setup);
    CountingEvaluator evaluator(inner);
    Recording r(&evaluator);
    // Three echoes per shot, at depths that move with the shot.
    std::vector<std::int16_t> frame(Shots * SamplesPerShot, 20);
    for (int j = 0; j < Shots; ++j)
        for (int k = 0; k < 3; ++k)
            frame[static_cast<std::size_t>(j * SamplesPerShot + 10 + (j * 7 + k * 60) % 240)] = 400;
    // The probe goes back and forth over 50 rows, line after line, so that
    // every frame merges into one stored row; a first pass (not timed)
    // creates the frame store's slots of these rows.
    constexpr int Rows = 50;
    long long step = 0;
    auto next = [&] {
        const long long pass = step / Rows;
        const int i = static_cast<int>(step % Rows);
        const int row = pass % 2 == 0 ? i : Rows - 1 - i;
        const int column = static_cast<int>(pass % 4) * Shots;
        ++step;
        r.rec.AddFrame(row + 0.5f, static_cast<float>(column), frame.data(), static_cast<long long>(frame.size()));
    };
    for (int k = 0; k < 4 * Rows; ++k)
        next();
    evaluator.echoes = 0;
    for (auto _ : state)
        next();
    state.SetItemsProcessed(state.iterations());
    state.counters["echoRecordsPerShot"] =
        benchmark::Counter(static_cast<double>(evaluator.echoes) / Shots, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AddFrame64ShotsSetup)->Unit(benchmark::kMicrosecond);

void BM_AddFrame64Shots(benchmark::State& state)
{
    Recording r;
    std::vector<std::int16_t> frame(Shots * SamplesPerShot);
    std::iota(frame.begin(), frame.end(), std::int16_t{0});
    float x = 0.5f;
    int column = 0;
    for (auto _ : state) {
        r.rec.AddFrame(x, static_cast<float>(column), frame.data(), static_cast<long long>(frame.size()));
        column = (column + Shots) % (256 - Shots + 1);
        if (column == 0)
            x = x + 1.0f > float(Rows - 1) ? 0.5f : x + 1.0f;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AddFrame64Shots)->Unit(benchmark::kMicrosecond);

void BM_ProjectWholeVolume(benchmark::State& state)
{
    Recording r;
    for (AScanSlot& s : r.volume.frames)
        s.present = 1;
    for (std::size_t i = 0; i < r.volume.cells.size(); i += 97)
        r.volume.cells[i] = static_cast<std::uint8_t>(i % 253);
    double projectSeconds = 0.0;
    double readSeconds = 0.0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        r.rec.ReprojectImages();
        auto t1 = std::chrono::steady_clock::now();
        unsigned sum = 0;
        for (std::uint8_t c : r.volume.cells)
            sum += c;
        benchmark::DoNotOptimize(sum);
        auto t2 = std::chrono::steady_clock::now();
        projectSeconds += std::chrono::duration<double>(t1 - t0).count();
        readSeconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["ratio"] = projectSeconds > 0.0 ? readSeconds / projectSeconds : 0.0;
}
BENCHMARK(BM_ProjectWholeVolume)->Unit(benchmark::kMillisecond);

} // namespace

KELMORA_BENCHMARK_MAIN();
