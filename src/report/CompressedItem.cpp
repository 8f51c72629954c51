#include "report/CompressedItem.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <zlib.h>

#include <algorithm>
#include <deque>
#include <future>
#include <limits>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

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

// A large stream is cut into blocks that are compressed on several threads.
// Every block but the last ends on a byte boundary (a sync flush) and is
// primed with the 32 KiB of input before it, so the blocks put together form
// one raw deflate stream that any inflater reads, compressed nearly as well
// as in one piece. A stream of one block comes out exactly as one deflate
// call makes it.
constexpr std::size_t BlockSize = report::CompressedItemBlockSize;
constexpr std::size_t DictionarySize = 32 * 1024;

struct Block {
    std::vector<char> input;
    std::vector<char> output;
    bool ok = false;
};

// Compresses `block.input` into `block.output`, primed with `dictionary`
// (the input's last bytes before this block; empty for the first block).
void deflateBlock(Block& block, const char* dictionary, std::size_t dictionaryLength, bool last)
{
    DeflateStream stream;
    if (!stream.ok())
        return;
    z_stream& zs = stream.z();
    if (dictionaryLength != 0
        && deflateSetDictionary(&zs, reinterpret_cast<const Bytef*>(dictionary), uInt(dictionaryLength)) != Z_OK)
        return;
    // Room for the worst case and a sync flush's marker; grown if ever short.
    block.output.resize(deflateBound(&zs, uLong(block.input.size())) + 16);
    zs.next_in = reinterpret_cast<Bytef*>(block.input.data());
    zs.avail_in = uInt(block.input.size());
    std::size_t produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        zs.next_out = reinterpret_cast<Bytef*>(block.output.data() + produced);
        zs.avail_out = uInt(block.output.size() - produced);
        const int ret = deflate(&zs, flush);
        if (ret == Z_STREAM_ERROR)
            return;
        produced = block.output.size() - zs.avail_out;
        if (last ? ret == Z_STREAM_END : (zs.avail_in == 0 && zs.avail_out != 0))
            break;
        block.output.resize(block.output.size() * 2);
    }
    block.output.resize(produced);
    block.ok = true;
}

unsigned compressorThreads()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

// Pulls the whole stream from `source` and hands the raw deflate bytes to
// `out` (which answers false on a write error). The source and `out` are
// called on the calling thread only, in stream order.
template <typename Out>
bool deflateAll(const report::CompressedSource& source, const report::CompressorThreadStart& startThread, Out&& out)
{
    const std::size_t window = 2 * compressorThreads();
    // A block without a valid future was compressed on this thread.
    std::deque<std::pair<std::shared_ptr<Block>, std::future<void>>> pending;
    // Hands the oldest block's bytes on once its thread is done.
    const auto finishOldest = [&] {
        auto [block, done] = std::move(pending.front());
        pending.pop_front();
        if (done.valid())
            done.get();   // memory that ran out on the block's thread goes on up from here
        return block->ok && (block->output.empty() || out(block->output.data(), block->output.size()));
    };
    const auto finishAll = [&] {
        bool ok = true;
        while (!pending.empty())
            ok = finishOldest() && ok;
        return ok;
    };

    try {
        std::shared_ptr<Block> previous;
        for (bool last = false; !last;) {
            auto block = std::make_shared<Block>();
            block->input.resize(BlockSize);
            std::size_t given = 0;
            const report::SourceAnswer answer = source(block->input.data(), BlockSize, given);
            // A source that goes on without giving anything would never end.
            if (answer == report::SourceAnswer::Error || given > BlockSize
                || (answer == report::SourceAnswer::More && given == 0)) {
                finishAll();
                return false;
            }
            last = answer == report::SourceAnswer::Last;
            block->input.resize(given);
            const char* dictionary = nullptr;
            std::size_t dictionaryLength = 0;
            if (previous) {
                dictionaryLength = std::min(DictionarySize, previous->input.size());
                dictionary = previous->input.data() + previous->input.size() - dictionaryLength;
            }
            // The previous block's input stays alive with its task until this
            // block's task has read the dictionary from it.
            const std::function<void()> work = [block, keep = previous, dictionary, dictionaryLength, last] {
                deflateBlock(*block, dictionary, dictionaryLength, last);
            };
            std::future<void> done;
            try {
                done = startThread(work);
            } catch (const std::system_error&) {
                // No thread to be had (the process's or the system's limit): the
                // threads already running go on, this block is done here.
                work();
            }
            pending.emplace_back(block, std::move(done));
            previous = block;
            if (pending.size() >= window && !finishOldest()) {
                finishAll();
                return false;
            }
        }
        return finishAll();
    } catch (...) {
        // Memory ran out: no block's thread outlives the write.
        for (auto& [block, done] : pending)
            if (done.valid())
                done.wait();
        throw;
    }
}

// Hands the stream to a push sink through a buffer of its own.
class SinkTarget final : public report::CompressedTarget
{
public:
    explicit SinkTarget(const report::CompressedSink& sink) : m_sink(sink), m_buffer(std::make_unique<char[]>(ChunkSize)) {}
    std::span<char> Room() override
    {
        m_used = 0;
        return {m_buffer.get(), ChunkSize};
    }
    bool Filled(std::size_t count) override
    {
        const char* data = m_buffer.get() + m_used;
        m_used += count;
        return m_sink(data, count);
    }

private:
    const report::CompressedSink& m_sink;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_used = 0;
};

// Inflates exactly `length` bytes of raw deflate data pulled through `in`
// (which fills a buffer completely or answers false) into `target`'s room.
// The stream must end exactly at the last of those bytes.
template <typename In>
bool inflateExactly(std::uint64_t length, In&& in, report::CompressedTarget& target)
{
    InflateStream stream;
    if (!stream.ok())
        return false;
    z_stream& zs = stream.z();
    const auto inBuf = std::make_unique<char[]>(ChunkSize);
    std::uint64_t remaining = length;
    bool needInput = true;
    std::span<char> room;
    bool roomAsked = false;
    char beyond = 0;   // where a byte the target has no room for lands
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
        if (room.empty() && !roomAsked) {
            room = target.Room();
            roomAsked = room.empty(); // the target has no more room: ask no more
        }
        const std::size_t offered = room.empty() ? 1 : std::min<std::size_t>(room.size(), 1u << 30);
        zs.next_out = reinterpret_cast<Bytef*>(room.empty() ? &beyond : room.data());
        zs.avail_out = static_cast<uInt>(offered);
        const int ret = inflate(&zs, Z_NO_FLUSH);
        if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
            return false; // damaged data (or a preset dictionary, which raw deflate never has)
        const std::size_t produced = offered - zs.avail_out;
        if (produced != 0) {
            if (room.empty() || !target.Filled(produced))
                return false;
            room = room.subspan(produced);
        }
        if (ret == Z_STREAM_END)
            return zs.avail_in == 0 && remaining == 0; // nothing may follow inside the item
        // Without progress zlib needs more input; anything else is a stuck stream.
        if (ret == Z_BUF_ERROR && zs.avail_in != 0)
            return false;
        // A full room may leave output pending inside zlib: drain it before
        // asking the file for more.
        needInput = zs.avail_out != 0;
    }
}

} // namespace

bool WriteCompressedItem(platform::BinaryWriter& file, std::string_view name, const report::CompressedSource& source,
                         const QDateTime& now)
{
    return WriteCompressedItem(file, name, source, now, platform::StartThread<void>);
}

bool WriteCompressedItem(platform::BinaryWriter& file, std::string_view name, const report::CompressedSource& source,
                         const QDateTime& now, const report::CompressorThreadStart& startThread)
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

    try {
        if (!deflateAll(source, startThread, put))
            return fail();
    } catch (...) {
        fail();
        throw;
    }

    const qint64 endPos = sizePos + 4 + qint64(count);
    file.seek(sizePos);
    file.i32(static_cast<std::int32_t>(count));
    file.seek(endPos);
    return file.ok() ? true : fail();
}

bool ReadCompressedItem(platform::BinaryReader& file, const report::CompressedSink& sink)
{
    SinkTarget target(sink);
    return ReadCompressedItem(file, target);
}

bool ReadCompressedItem(platform::BinaryReader& file, report::CompressedTarget& target)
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
    if (!inflateExactly(std::uint64_t(dataLength), pull, target))
        return fail();
    return file.ok() ? true : fail();
}
