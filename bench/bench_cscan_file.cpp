// Loading a C-scan file against plain zlib.
//
// LoadVsZlib reads a file holding 256 MB of stored frames (2048 frames of
// 64 shots x 1024 samples) with LoadFromFile and, in the same run, inflates
// the same deflate bytes with one plain zlib call into a buffer of the whole
// stream. ratio = zlib time / load time (goal: at least 0.8, i.e. reading
// the file, checking it and handing every frame to its own slot costs
// little beyond the inflation itself). Save writes the same file (compressed
// on several threads) against one thread deflating the same frames. Both
// write the file as SAVE does on the pages that hold a scan: their worker
// writes the scan and then the B-scan control's view block, which the load
// checks.

#include "BenchMain.h"

#include "app/Composition.h"
#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "platform/BinaryWriter.h"
#include "platform/RegistryStore.h"
#include "report/CompressedItem.h"
#include "scanfile/ScanFile.h"
#include "scanfile/ScanFileSave.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <ctime>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Shots = 64;
constexpr int SamplesPerShot = 1024;
constexpr int Total = Shots * SamplesPerShot;
// Two probe lines: 2048 frames of 128 KB (32 in the small run).
const int Rows = bench::sized(1024, 16);
constexpr int Columns = 2 * Shots;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Processor time of the whole process, all its threads.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::unique_ptr<CInstrumentSetup> makeSetup()
{
    app::InstallComposition();
    auto s = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeStoredScan, 0,
                                                false);
    s->SetShotCount(Shots);
    for (int i = 0; i < Shots; ++i)
        s->GetShots()->SetShotLength(i, SamplesPerShot);
    s->GetShots()->UpdateOffsets();
    return s;
}

// Low noise with two echoes per shot, the texture of stored A-scans.
void makeVolume(ScanVolume& v)
{
    v.rows = Rows;
    v.columns = Columns;
    v.depthCells = 60;
    v.stepX = 0.5f;
    v.extentX = Rows * 0.5f;
    v.stepY = 0.5f;
    v.extentY = Columns * 0.5f;
    v.stepDepth = 0.5f;
    v.extentDepth = 30.0f;
    v.frames.resize(static_cast<std::size_t>(Rows) * 2);
    quint32 x = 12345;
    for (std::size_t f = 0; f < v.frames.size(); ++f) {
        AScanSlot& slot = v.frames[f];
        slot.samples = std::make_unique<std::int16_t[]>(Total);
        slot.present = 1;
        for (int i = 0; i < Total; ++i) {
            x = x * 1664525u + 1013904223u;
            const int t = i % SamplesPerShot;
            int s = int((x >> 24) % 13) - 6;
            if (t > 200 && t < 230)
                s += 400 - (t - 200) * 12;
            if (t > 700 + int(f % 40) && t < 740 + int(f % 40))
                s += 250;
            slot.samples[i] = static_cast<std::int16_t>(s);
        }
    }
}

// SAVE on a page: the B-scan control's view block (the setup's shots, the
// control's view), then the pages' worker writing the scan and the block and
// committing the file.
bool saveAsThePageDoes(const QString& path, const CInstrumentSetup& setup, const ScanVolume& v,
                       const cscan::ScanViewState& state)
{
    platform::BinaryWriter viewBlock;
    return bscan::WriteViewState(viewBlock, setup, setup.GetShots()->GetShotCount(), bscan::BScanViewState{})
        && viewBlock.ok() && cscan::SaveScanFileOnWorker(path, setup, v, state, viewBlock.data(), nullptr);
}

// The deflate bytes of the frames' item ("ASCANS": its size, its header
// and its name before them), or none when the item is not there whole.
QByteArray framesDeflateBytes(const QByteArray& file)
{
    constexpr qsizetype NameLength = 6;
    const qsizetype name = file.indexOf("ASCANS");
    const qsizetype header = name - qsizetype(report::CompressedItemHeaderSize);
    if (header < 4)
        return {};
    const char* h = file.constData() + header;
    const qint32 size = qFromLittleEndian<qint32>(h - 4);
    if (qFromLittleEndian<quint32>(h) != report::CompressedItemSignature
        || qFromLittleEndian<quint16>(h + 28) != NameLength || qFromLittleEndian<quint16>(h + 30) != 0
        || qFromLittleEndian<quint16>(h + 32) != 0
        || size < qint32(report::CompressedItemHeaderSize + NameLength) || header + size > file.size())
        return {};
    return file.mid(name + NameLength, size - qsizetype(report::CompressedItemHeaderSize) - NameLength);
}

struct Scan
{
    QTemporaryDir dir;
    QString path;
    qint64 frameBytes = 0;
    QByteArray deflated;   // the item's deflate bytes

    Scan()
    {
        platform::RegistryStore::current().resetToMemory();
        path = dir.filePath(QStringLiteral("bench.sxy"));
        auto setup = makeSetup();
        ScanVolume v;
        makeVolume(v);
        frameBytes = static_cast<qint64>(v.frames.size()) * Total * 2;
        cscan::ScanViewState state;
        state.scanDate = QStringLiteral("7-Dec-2024 09:05");
        state.shots = Shots;
        if (!saveAsThePageDoes(path, *setup, v, state))
            return;
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            deflated = framesDeflateBytes(f.readAll());
    }
};

Scan& scan()
{
    static Scan s;
    return s;
}

void LoadVsZlib(benchmark::State& state)
{
    Scan& s = scan();
    if (s.deflated.isEmpty()) {
        state.SkipWithError("the scan could not be written");
        return;
    }
    // Like the load, the plain inflate writes into memory this process has
    // not touched yet on its first run, and into the same memory again on
    // the later ones (the load keeps its frames' block for the next load).
    const std::size_t plainBytes = static_cast<std::size_t>(s.frameBytes);
    const std::unique_ptr<char[]> plain(new char[plainBytes]);
    double zlibTotal = 0, loadTotal = 0, firstRatio = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        z_stream zs{};
        inflateInit2(&zs, -15);
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.deflated.constData()));
        zs.avail_in = uInt(s.deflated.size());
        zs.next_out = reinterpret_cast<Bytef*>(plain.get());
        zs.avail_out = uInt(plainBytes);
        const int ret = inflate(&zs, Z_FINISH);
        inflateEnd(&zs);
        auto t1 = Clock::now();
        auto setup = makeSetup();
        auto t2 = Clock::now();
        std::int16_t error = 0;
        auto loaded = cscan::LoadFromFile(s.path, *setup, {}, error);
        auto t3 = Clock::now();
        // The page reads the view block that ends the file once the scan is loaded.
        bscan::KrtShotBuffers shots;
        bscan::BScanViewState view;
        if (ret != Z_STREAM_END || !loaded
            || std::memcmp(loaded->content.volume.frames.back().samples.get(),
                           plain.get() + plainBytes - Total * 2, Total * 2) != 0
            || cscan::ReadScanFileEnd(*loaded, *setup, shots, view) != cscan::ScanFileLoaded) {
            state.SkipWithError("load failed");
            return;
        }
        if (loadTotal == 0)
            firstRatio = seconds(t1 - t0) / seconds(t3 - t2);
        zlibTotal += seconds(t1 - t0);
        loadTotal += seconds(t3 - t2);
        loaded.reset();
    }
    state.counters["ratio"] = zlibTotal / loadTotal;
    // The run's first load: the frames' block is not yet one kept from a load before.
    state.counters["first_ratio"] = firstRatio;
    state.counters["zlib_MBps"] = double(s.frameBytes) * state.iterations() / zlibTotal / 1e6;
    state.counters["load_MBps"] = double(s.frameBytes) * state.iterations() / loadTotal / 1e6;
    state.counters["size_ratio"] = double(s.deflated.size()) / double(s.frameBytes);
}

// One zlib stream at the item's level over the frames' bytes in stream order,
// on the calling thread alone: how SAVE compressed before its blocks were
// spread over several threads. Returns the compressed size (0 on failure).
qint64 deflateOnOneThread(const ScanVolume& v)
{
    z_stream zs{};
    if (deflateInit2(&zs, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 0;
    std::vector<char> out(256 * 1024);
    qint64 total = 0;
    int ret = Z_OK;
    for (std::size_t f = 0; f < v.frames.size() && ret != Z_STREAM_ERROR; ++f) {
        const bool last = f + 1 == v.frames.size();
        zs.next_in = reinterpret_cast<Bytef*>(v.frames[f].samples.get());
        zs.avail_in = uInt(Total * 2);
        do {
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = uInt(out.size());
            ret = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            total += qint64(out.size() - zs.avail_out);
        } while (zs.avail_out == 0 && ret != Z_STREAM_ERROR);
    }
    deflateEnd(&zs);
    return ret == Z_STREAM_END ? total : 0;
}

// SAVE against one thread compressing the same frames at the same level, in
// the same run: speedup = one-thread deflate time / save time (goal: at least
// 3; the threads can only go as fast as the free processors let them).
// work_ratio = the processor time of the save (all threads) / that of the one
// thread: the extra work the split costs; busy_threads = the save's processor
// time / its time: how many processors it kept busy.
void Save(benchmark::State& state)
{
    platform::RegistryStore::current().resetToMemory();
    auto setup = makeSetup();
    ScanVolume v;
    makeVolume(v);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("save.sxy"));
    double oneThreadTotal = 0, saveTotal = 0, oneThreadCpu = 0, saveCpu = 0, firstSpeedup = 0;
    qint64 oneThreadBytes = 0;
    for (auto _ : state) {
        const double c0 = processSeconds();
        auto t0 = Clock::now();
        oneThreadBytes = deflateOnOneThread(v);
        auto t1 = Clock::now();
        const double c1 = processSeconds();
        if (!saveAsThePageDoes(path, *setup, v, {}) || oneThreadBytes == 0) {
            state.SkipWithError("save failed");
            return;
        }
        auto t2 = Clock::now();
        const double c2 = processSeconds();
        oneThreadCpu += c1 - c0;
        saveCpu += c2 - c1;
        if (saveTotal == 0)
            firstSpeedup = seconds(t1 - t0) / seconds(t2 - t1);
        oneThreadTotal += seconds(t1 - t0);
        saveTotal += seconds(t2 - t1);
    }
    const double bytes = double(state.iterations()) * double(v.frames.size()) * Total * 2;
    state.counters["speedup"] = oneThreadTotal / saveTotal;
    state.counters["first_speedup"] = firstSpeedup;
    state.counters["one_thread_MBps"] = bytes / oneThreadTotal / 1e6;
    state.counters["save_MBps"] = bytes / saveTotal / 1e6;
    state.counters["work_ratio"] = saveCpu / oneThreadCpu;
    state.counters["busy_threads"] = saveCpu / saveTotal;
    state.counters["size_vs_one_stream"] = double(QFileInfo(path).size()) / double(oneThreadBytes);
    state.SetBytesProcessed(state.iterations() * static_cast<qint64>(v.frames.size()) * Total * 2);
}

} // namespace

BENCHMARK(LoadVsZlib)->Iterations(bench::sized(3, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(Save)->Iterations(bench::sized(2, 1))->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // SAVE's worker ends the page's local event loop.
    QCoreApplication app(argc, argv);
    return bench::runBenchmarks(argc, argv);
}
