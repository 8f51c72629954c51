// One frame through the B-scan image control (SetData: split, resample,
// compose, then the control's own mask, background and blit with overlays)
// at the page's 773 x 343 picture and at a whole 800 x 600 page, beside the
// builder alone and a plain QImage conversion of the same indexed pixels.
// Goals: the control's share (frame less builder) at most 3 x the
// conversion; the whole frame under 4 ms (of 8.3 ms at 120 frames/s).
#include "BenchMain.h"

#include "app/Composition.h"
#include "bscan/KrtImageBuilder.h"
#include "common/IncomingData.h"
#include "platform/RegistryStore.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrecParam.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "views/CCTL_BScanDelayKRT.h"

#include <QApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace bscan;

namespace {

constexpr int Shots = 64;
constexpr int Samples = 512;

// A 64-shot sector, 40 mm deep in a 50 mm part, and one busy frame.
struct Scene
{
    Scene()
    {
        platform::RegistryStore::current().resetToMemory();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        setup->SetShotCount(Shots);
        for (int i = 0; i < Shots; ++i)
            setup->GetShots()->SetShotLength(i, Samples);
        setup->GetShots()->UpdateOffsets();
        setup->GetRays()->SetRayCount(Shots);
        for (int i = 0; i < Shots; ++i) {
            const double a = (i - 32) * 3.14159265358979 / 180.0;
            setup->GetRays()->GetRay(i)->points = {
                {0, 5, 0}, {0, 0, 0}, {static_cast<float>(40 * std::tan(a)), -40, 0}};
        }
        if (CPulrecParam* t = setup->FindParam(CFocalLawStraight::IdThickness))
            t->LoadValue(50.0f);
        frame.sampleCount = Shots * Samples;
        frame.samples.resize(static_cast<std::size_t>(frame.sampleCount));
        for (std::size_t i = 0; i < frame.samples.size(); ++i)
            frame.samples[i] = static_cast<std::int16_t>((i * 7919) % 700);
    }
    std::unique_ptr<CInstrumentSetup> setup;
    INCOMING_DATA frame;
};

struct Page
{
    Page(Scene& scene, int clientW, int clientH)
    {
        host.resize(clientW, clientH);
        control = new CCTL_BScanDelayKRT(&host);
        control->setGeometry(0, 0, clientW, clientH);
        host.show();
        control->InitShots(scene.setup.get(), Shots, 1, TRUE);
        control->SetPalette(0, 255, 1, 1);
        control->paintFlag = 1;
    }
    QWidget host;
    CCTL_BScanDelayKRT* control = nullptr;
};

// Client sizes: the page's picture (773 x 343 inside the rulers) and a
// whole 800 x 600 page.
void sizes(benchmark::internal::Benchmark* b)
{
    b->Args({793, 363})->Args({800, 600});
}

} // namespace

static void BM_ControlFrame(benchmark::State& state)
{
    Scene scene;
    Page page(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        page.control->SetData(&scene.frame, FALSE);
        benchmark::DoNotOptimize(page.control->VisibleBitmap().constBits());
    }
}
BENCHMARK(BM_ControlFrame)->Apply(sizes)->Unit(benchmark::kMicrosecond);

static void BM_BuilderOnly(benchmark::State& state)
{
    Scene scene;
    Page page(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    KrtImageBuilder builder;
    const int W = page.control->ImageWidth();
    const int H = page.control->ImageHeight();
    if (!builder.ComputeGeometry(*scene.setup, Shots, W, H)) {
        state.SkipWithError("no geometry");
        return;
    }
    builder.InitShots(*scene.setup->GetShots());
    KrtRenderSettings settings = RenderSettingsOf(*scene.setup);
    settings.paintFill = true;
    settings.visibleWidth = page.control->VisibleWidth();
    settings.visibleHeight = page.control->VisibleHeight();
    const RayLookup rays = RayLookupOf(*scene.setup);
    for (auto _ : state) {
        builder.Compose(&scene.frame, *scene.setup->GetShots(), rays, settings);
        benchmark::DoNotOptimize(builder.Image().data());
    }
}
BENCHMARK(BM_BuilderOnly)->Apply(sizes)->Unit(benchmark::kMicrosecond);

// The yardstick: the same indexed pixels (the data rows, row stride wide)
// turned into a 32-bit picture by QImage.
static void BM_QImageConversion(benchmark::State& state)
{
    Scene scene;
    Page page(scene, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    page.control->SetData(&scene.frame, FALSE);
    const KrtImageBuilder& b = page.control->Builder();
    const KrtGeometry& g = b.Geometry();
    QVector<QRgb> colours(256);
    for (int i = 0; i < 256; ++i)
        colours[i] = page.control->Palette().Entries()[static_cast<std::size_t>(i)] | 0xFF000000u;
    const QImage indexed(b.Image().data(), page.control->ImageWidth(), g.dataRows, g.rowStride, QImage::Format_Indexed8);
    QImage source = indexed.copy();
    source.setColorTable(colours);
    if (source.isNull() || b.Image().empty()) {
        state.SkipWithError("no picture");
        return;
    }
    state.counters["pixels"] = static_cast<double>(source.width()) * source.height();
    for (auto _ : state) {
        QImage rgb = source.convertToFormat(QImage::Format_RGB32);
        benchmark::DoNotOptimize(rgb.constBits());
    }
}
BENCHMARK(BM_QImageConversion)->Apply(sizes)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    app::InstallComposition();
    return bench::runBenchmarks(argc, argv);
}
