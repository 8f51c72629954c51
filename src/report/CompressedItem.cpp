#include "report/CompressedItem.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <zlib.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace report {

std::uint16_t dosTime(const QTime& time)
{
    return static_cast<std::uint16_t>(time.hour() * 2048 + time.minute() * 32);
}

std::uint16_t dosDate(const QDate& date)
{
    const int year = std::clamp(date.year(), 1980, 2107);
    return static_cast<std::uint16_t>((year - 1980) * 512 + date.month() * 32 + date.day());
}

} // namespace report

namespace {

// zlib moves data in chunks of this size; large enough that the per-call
// overhead of the source, the sink and the file vanishes next to deflate.
constexpr std::size_t ChunkSize = 256 * 1024;
constexpr int WindowBits = -15; // raw deflate, 32 KiB window
constexpr int MemLevel = 8;

class DeflateStream {
public:
    DeflateStream() { m_ok = deflateInit2(&m_zs, report::CompressionLevel, Z_DEFLATED, WindowBits, MemLevel, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~DeflateStream() { if (m_ok) deflateEnd(&m_zs); }
    DeflateStream(const DeflateStream&) = delete;
    DeflateStream& operator=(const DeflateStream&) = delete;
    bool ok() const { return m_ok; }
    z_stream& z() { return m_zs; }

private:
    z_stream m_zs{};
    bool m_ok = false;
};

class InflateStream {
public:
    InflateStream() { m_ok = inflateInit2(&m_zs, WindowBits) == Z_OK; }
    ~InflateStream() { if (m_ok) inflateEnd(&m_zs); }
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;
    bool ok() const { return m_ok; }
    z_stream& z() { return m_zs; }

private:
    z_stream m_zs{};
    bool m_ok = false;
};

// Pulls the whole stream from `source` and hands the raw deflate bytes to
// `out` (which answers false on a write error).
template <typename Out>
bool deflateAll(const report::CompressedSource& source, Out&& out)
{
    DeflateStream stream;
    if (!stream.ok())
        return false;
    z_stream& zs = stream.z();
    const auto in = std::make_unique<char[]>(ChunkSize);
    const auto outBuf = std::make_unique<char[]>(ChunkSize);
    bool last = false;
    for (;;) {
        if (zs.avail_in == 0 && !last) {
            std::size_t given = 0;
            const report::SourceAnswer answer = source(in.get(), ChunkSize, given);
            if (answer == report::SourceAnswer::Error || given > ChunkSize)
                return false;
            // A source that goes on without giving anything would never end.
            if (answer == report::SourceAnswer::More && given == 0)
                return false;
            last = answer == report::SourceAnswer::Last;
            zs.next_in = reinterpret_cast<Bytef*>(in.get());
            zs.avail_in = static_cast<uInt>(given);
        }
        const int flush = last ? Z_FINISH : Z_NO_FLUSH;
        int ret;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(outBuf.get());
            zs.avail_out = static_cast<uInt>(ChunkSize);
            ret = deflate(&zs, flush);
            if (ret == Z_STREAM_ERROR)
                return false;
            const std::size_t produced = ChunkSize - zs.avail_out;
            if (produced != 0 && !out(outBuf.get(), produced))
                return false;
        } while (zs.avail_out == 0);
        if (ret == Z_STREAM_END)
            return true;
    }
}

// Inflates exactly `length` bytes of raw deflate data pulled through `in`
// (which fills a buffer completely or answers false) and hands the result
// to `sink`. The stream must end exactly at the last of those bytes.
template <typename In>
bool inflateExactly(std::uint64_t length, In&& in, const report::CompressedSink& sink)
{
    InflateStream stream;
    if (!stream.ok())
        return false;
    z_stream& zs = stream.z();
    const auto inBuf = std::make_unique<char[]>(ChunkSize);
    const auto outBuf = std::make_unique<char[]>(ChunkSize);
    std::uint64_t remaining = length;
    bool needInput = true;
    for (;;) {
        if (zs.avail_in == 0 && needInput) {
            if (remaining == 0)
                return false; // the item ends before the deflate stream does
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, ChunkSize));
            if (!in(inBuf.get(), want))
                return false;
            remaining -= want;
            zs.next_in = reinterpret_cast<Bytef*>(inBuf.get());
            zs.avail_in = static_cast<uInt>(want);
        }
        zs.next_out = reinterpret_cast<Bytef*>(outBuf.get());
        zs.avail_out = static_cast<uInt>(ChunkSize);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            return false; // damaged data (or a preset dictionary, which raw deflate never has)
        const std::size_t produced = ChunkSize - zs.avail_out;
        if (produced != 0 && !sink(outBuf.get(), produced))
            return false;
        if (ret == Z_STREAM_END)
            return zs.avail_in == 0 && remaining == 0; // nothing may follow inside the item
        // Without progress zlib needs more input; anything else is a stuck stream.
        if (ret == Z_BUF_ERROR && zs.avail_in != 0)
            return false;
        // A full output buffer may leave output pending inside zlib: drain it
        // before asking the file for more.
        needInput = zs.avail_out != 0;
    }
}

} // namespace

bool WriteCompressedItem(platform::BinaryWriter& file, std::string_view name, const report::CompressedSource& source,
                         const QDateTime& now)
{
    const auto fail = [&file] {
        file.setError(); // a caller that only checks the writer never commits a broken file
        return false;
    };
    if (!file.ok() || name.size() > std::numeric_limits<std::uint16_t>::max())
        return fail();

    const qint64 sizePos = file.pos();
    file.i32(0);

    // S counts everything behind the size field and must fit in its i32.
    std::uint64_t count = 0;
    const auto put = [&](const char* data, std::size_t n) {
        count += n;
        return count <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) && file.raw(data, qint64(n));
    };

    CompressedItemHeader header;
    const QDateTime local = now.toLocalTime();
    header.time = report::dosTime(local.time());
    header.date = report::dosDate(local.date());
    header.crc = std::uint32_t(header.time) << 16;
    header.nameLength = static_cast<std::uint16_t>(name.size());

    file.u32(header.signature);
    file.u16(header.versionMadeBy);
    file.u16(header.versionNeeded);
    file.u16(header.flags);
    file.u16(header.method);
    file.u16(header.time);
    file.u16(header.date);
    file.u32(header.crc);
    file.u32(header.compressedSize);
    file.u32(header.uncompressedSize);
    file.u16(header.nameLength);
    file.u16(header.extraLength);
    file.u16(header.commentLength);
    file.u16(header.diskNumber);
    file.u16(header.internalAttributes);
    file.u32(header.externalAttributes);
    file.u32(header.localHeaderOffset);
    count += report::CompressedItemHeaderSize;
    if (!file.ok() || !put(name.data(), name.size()))
        return fail();

    if (!deflateAll(source, put))
        return fail();

    const qint64 endPos = sizePos + 4 + qint64(count);
    file.seek(sizePos);
    file.i32(static_cast<std::int32_t>(count));
    file.seek(endPos);
    return file.ok() ? true : fail();
}

bool ReadCompressedItem(platform::BinaryReader& file, const report::CompressedSink& sink)
{
    const auto fail = [&file] {
        file.setError(); // the position inside the item means nothing now
        return false;
    };
    const std::int32_t size = file.i32();
    if (!file.ok() || size < std::int32_t(report::CompressedItemHeaderSize) || size > file.bytesLeft())
        return fail();

    CompressedItemHeader header;
    header.signature = file.u32();
    header.versionMadeBy = file.u16();
    header.versionNeeded = file.u16();
    header.flags = file.u16();
    header.method = file.u16();
    file.skip(28 - 12); // time, date, CRC field and the two sizes are not used
    header.nameLength = file.u16();
    header.extraLength = file.u16();
    header.commentLength = file.u16();
    file.skip(report::CompressedItemHeaderSize - 34); // disk, attributes, offset
    if (!file.ok() || header.signature != report::CompressedItemSignature || (header.flags & 1) != 0
        || header.method != 8)
        return fail();

    const qint64 named = qint64(header.nameLength) + header.extraLength + header.commentLength;
    const qint64 dataLength = qint64(size) - qint64(report::CompressedItemHeaderSize) - named;
    if (dataLength < 0 || !file.skip(named))
        return fail();

    const auto pull = [&file](char* buffer, std::size_t n) { return file.readRaw(buffer, qint64(n)); };
    if (!inflateExactly(std::uint64_t(dataLength), pull, sink))
        return fail();
    return file.ok() ? true : fail();
}
