// Compressed items against plain zlib on the same A-scan-like bytes.
//
// ItemVsZlib/compress and ItemVsZlib/decompress time both paths on the same
// 256 MB in the same run and report ratio = zlib time / item time (goal: at
// least 0.9, i.e. the streaming through source, sink and file costs at most
// a tenth). RoundTrip100MB writes and reads back 100 MB and checks the bytes.
// The small run takes 4 MB and 3 MB: still several of the writer's blocks.
//
// The item's deflate bytes are one raw deflate stream, but not zlib's own
// beyond one block: the writer compresses blocks of 1 MB on several threads,
// each ending on a byte boundary. compress checks that plain zlib inflates
// the item's bytes to the data, ending where the item ends, and that they
// are within half a percent of zlib's one stream.

#include "BenchMain.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "report/CompressedItem.h"

#include <QBuffer>
#include <QtEndian>

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// Frames of i16 samples: low noise with two echoes per 1200-sample shot,
// the texture of stored A-scans.
QByteArray ascanBytes(qsizetype bytes)
{
    QByteArray out(bytes & ~qsizetype(1), Qt::Uninitialized);
    auto* s = reinterpret_cast<qint16*>(out.data());
    const qsizetype n = out.size() / 2;
    quint32 x = 12345;
    for (qsizetype i = 0; i < n; ++i) {
        x = x * 1664525u + 1013904223u;
        const qsizetype t = i % 1200;
        int v = int((x >> 24) % 13) - 6;
        if (t > 200 && t < 230)
            v += 400 - int(t - 200) * 12;
        if (t > 700 + (i / 1200) % 40 && t < 740 + (i / 1200) % 40)
            v += 250;
        s[i] = qint16(v);
    }
    return out;
}

const QByteArray& samples256()
{
    static const QByteArray data = ascanBytes(bench::sized(qsizetype(256) << 20, qsizetype(4) << 20));
    return data;
}

report::CompressedSource sourceOf(const QByteArray& data, qsizetype& offset)
{
    offset = 0;
    return [&data, &offset](char* buffer, std::size_t requested, std::size_t& given) {
        const qsizetype n = std::min<qsizetype>(qsizetype(requested), data.size() - offset);
        std::memcpy(buffer, data.constData() + offset, size_t(n));
        offset += n;
        given = size_t(n);
        return offset == data.size() ? report::SourceAnswer::Last : report::SourceAnswer::More;
    };
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Plain zlib: one call over the whole input into a buffer of deflateBound size.
QByteArray zlibDeflate(const QByteArray& in)
{
    z_stream zs{};
    deflateInit2(&zs, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(in.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.constData()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// Inflates the raw deflate stream into `out`, which it must fill exactly,
// ending with the input's last byte.
bool zlibInflate(const char* in, qsizetype inSize, QByteArray& out)
{
    z_stream zs{};
    inflateInit2(&zs, -15);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    zs.avail_in = uInt(inSize);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    const int ret = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    return ret == Z_STREAM_END && zs.avail_in == 0 && zs.avail_out == 0;
}

// Where the item's deflate bytes start: behind its size, its header and the
// name, extra field and comment the header counts. -1 when the size or the
// header do not describe the item.
qsizetype deflateAt(const QByteArray& item)
{
    constexpr qsizetype Header = qsizetype(report::CompressedItemHeaderSize);
    if (item.size() < 4 + Header)
        return -1;
    const char* h = item.constData() + 4;
    const qsizetype at = 4 + Header + qFromLittleEndian<quint16>(h + 28) + qFromLittleEndian<quint16>(h + 30)
                       + qFromLittleEndian<quint16>(h + 32);
    if (qFromLittleEndian<qint32>(item.constData()) != item.size() - 4
        || qFromLittleEndian<quint32>(h) != report::CompressedItemSignature || at > item.size())
        return -1;
    return at;
}

// The item written into memory whose room is reserved up front, as a file
// would have it: no copies of the whole stream on the way.
QByteArray writeItem(const QByteArray& data)
{
    QByteArray file;
    file.reserve(data.size() / 2 + 4096);
    QBuffer device(&file);
    device.open(QIODevice::WriteOnly);
    platform::BinaryWriter writer(&device);
    qsizetype offset = 0;
    if (!WriteCompressedItem(writer, "ASCANS", sourceOf(data, offset)))
        return {};
    device.close();
    return file;
}

bool readItem(const QByteArray& file, QByteArray& out)
{
    platform::BinaryReader reader(file);
    qsizetype at = 0;
    return ReadCompressedItem(reader, [&out, &at](const char* bytes, std::size_t n) {
        if (at + qsizetype(n) > out.size())
            return false;
        std::memcpy(out.data() + at, bytes, n);
        at += qsizetype(n);
        return true;
    }) && at == out.size();
}

void ItemVsZlibCompress(benchmark::State& state)
{
    const QByteArray& data = samples256();
    double zlibTotal = 0, itemTotal = 0;
    qsizetype compressed = 0, itemCompressed = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        QByteArray plain = zlibDeflate(data);
        auto t1 = Clock::now();
        QByteArray item = writeItem(data);
        auto t2 = Clock::now();
        const qsizetype at = deflateAt(item);
        QByteArray back(data.size(), Qt::Uninitialized);
        constexpr qsizetype NameAt = 4 + qsizetype(report::CompressedItemHeaderSize);
        if (at < 0 || item.mid(NameAt, at - NameAt) != "ASCANS"
            || !zlibInflate(item.constData() + at, item.size() - at, back) || back != data
            || item.size() - at > plain.size() + plain.size() / 200) {
            state.SkipWithError("item does not hold a deflate stream of the data as small as zlib's");
            return;
        }
        compressed = plain.size();
        itemCompressed = item.size() - at;
        zlibTotal += seconds(t1 - t0);
        itemTotal += seconds(t2 - t1);
        benchmark::DoNotOptimize(item.data());
    }
    state.counters["ratio"] = zlibTotal / itemTotal;
    state.counters["zlib_MBps"] = double(data.size()) * state.iterations() / zlibTotal / 1e6;
    state.counters["item_MBps"] = double(data.size()) * state.iterations() / itemTotal / 1e6;
    state.counters["size_ratio"] = double(compressed) / double(data.size());
    state.counters["item_size_vs_zlib"] = double(itemCompressed) / double(compressed);
}

void ItemVsZlibDecompress(benchmark::State& state)
{
    const QByteArray& data = samples256();
    const QByteArray item = writeItem(data);
    const qsizetype DataAt = deflateAt(item);
    if (DataAt < 0) {
        state.SkipWithError("the item was not written whole");
        return;
    }
    QByteArray out(data.size(), Qt::Uninitialized);
    double zlibTotal = 0, itemTotal = 0;
    for (auto _ : state) {
        auto t0 = Clock::now();
        const bool plainOk = zlibInflate(item.constData() + DataAt, item.size() - DataAt, out);
        auto t1 = Clock::now();
        const bool itemOk = readItem(item, out);
        auto t2 = Clock::now();
        if (!plainOk || !itemOk || out != data) {
            state.SkipWithError("round trip failed");
            return;
        }
        zlibTotal += seconds(t1 - t0);
        itemTotal += seconds(t2 - t1);
    }
    state.counters["ratio"] = zlibTotal / itemTotal;
    state.counters["zlib_MBps"] = double(data.size()) * state.iterations() / zlibTotal / 1e6;
    state.counters["item_MBps"] = double(data.size()) * state.iterations() / itemTotal / 1e6;
}

void RoundTrip100MB(benchmark::State& state)
{
    const QByteArray data = ascanBytes(bench::sized<qsizetype>(100'000'000, 3'000'000));
    QByteArray out(data.size(), Qt::Uninitialized);
    for (auto _ : state) {
        const QByteArray item = writeItem(data);
        if (item.isEmpty() || !readItem(item, out) || out != data) {
            state.SkipWithError("100 MB round trip failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * data.size());
}

} // namespace

BENCHMARK(ItemVsZlibCompress)->Name("ItemVsZlib/compress")->Iterations(bench::sized(2, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(ItemVsZlibDecompress)->Name("ItemVsZlib/decompress")->Iterations(bench::sized(3, 1))->Unit(benchmark::kMillisecond);
BENCHMARK(RoundTrip100MB)->Iterations(1)->Unit(benchmark::kMillisecond);

KELMORA_BENCHMARK_MAIN();
