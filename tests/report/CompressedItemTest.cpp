/*
 * Exercises writing and reading of a compressed item: a 4-byte size, a 46-byte header, a name and
 * a raw deflate stream. Test data goes through a pull source into the writer; the bytes made are
 * compared with zlib's own stream, read back through a sink or into target rooms, or damaged
 * first. A fixed clock goes into each write, so the header does not depend on the time of the run.
 * The last tests make the device, the source or the starting of threads fail, and check the result
 * and what is left behind.
 */
#include "report/CompressedItem.h"

#include "platform/AtomicFile.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <future>
#include <random>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace {

// With 27 seconds on the clock, the header test can tell that the seconds are left out of the
// stored time.
const QDateTime FixedClock(QDate(2024, 3, 15), QTime(13, 45, 27));

// A-scan-like bytes: i16 samples, noise around zero with a few echoes.
QByteArray ascanSamples(qsizetype samples, unsigned seed = 7)
{
    // A fixed seed gives the same bytes on each call within a run, so a test can call this again
    // for the expected data. What std::uniform_int_distribution makes may differ between standard
    // libraries, so expected sizes are computed and not written down.
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    QByteArray out(samples * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        // The pattern repeats after 1200 samples. The first echo falls from 388 at t = 201 to 52
        // at t = 229, the second is flat at 250, both with noise of up to 6 either way on top.
        const qsizetype t = i % 1200;
        int v = noise(rng);
        if (t > 200 && t < 230)
            v += 400 - int(t - 200) * 12;
        if (t > 700 && t < 740)
            v += 250;
        qToLittleEndian<qint16>(qint16(v), out.data() + 2 * i);
    }
    return out;
}

// Gives the bytes of `data` as the item writer pulls them.
report::CompressedSource sourceOf(const QByteArray& data)
{
    // The position is shared because a std::function can be copied, and copies have to go on from
    // the same place. One pass uses a source up, so each write needs a new one.
    auto offset = std::make_shared<qsizetype>(0);
    return [data, offset](char* buffer, std::size_t requested, std::size_t& given) {
        const qsizetype n = std::min<qsizetype>(qsizetype(requested), data.size() - *offset);
        std::memcpy(buffer, data.constData() + *offset, size_t(n));
        *offset += n;
        given = size_t(n);
        // Last comes together with the final bytes, not on a later empty call; for empty data the
        // first call gives 0 bytes and Last.
        return *offset == data.size() ? report::SourceAnswer::Last : report::SourceAnswer::More;
    };
}

QByteArray writeItem(const char* name, const QByteArray& data)
{
    platform::BinaryWriter w;
    EXPECT_TRUE(WriteCompressedItem(w, name, sourceOf(data), FixedClock));
    EXPECT_EQ(w.pos(), w.size()); // left at the end of the item
    return w.data();
}

bool readItem(const QByteArray& file, QByteArray& out, qint64* posAfter = nullptr)
{
    platform::BinaryReader r(file);
    out.clear();
    const bool ok = ReadCompressedItem(r, [&out](const char* d, std::size_t n) {
        out.append(d, qsizetype(n));
        return true;
    });
    if (posAfter)
        *posAfter = r.pos();
    return ok;
}

QByteArray referenceDeflate(const QByteArray& data)
{
    // The negative window size asks zlib for a raw stream without header or checksum. deflateBound
    // gives room for the worst case, so a single call with Z_FINISH must reach Z_STREAM_END; the
    // result is then cut to the bytes made.
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 5, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    QByteArray out(qsizetype(deflateBound(&zs, uLong(data.size()))), Qt::Uninitialized);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return out;
}

// The leading 32-bit size does not count its own 4 bytes.
qint32 storedSize(const QByteArray& item)
{
    return qFromLittleEndian<qint32>(item.constData());
}

void putU16(QByteArray& b, int at, quint16 v)
{
    qToLittleEndian<quint16>(v, b.data() + at);
}

void putU32(QByteArray& b, int at, quint32 v)
{
    qToLittleEndian<quint32>(v, b.data() + at);
}

} // namespace

TEST(CompressedItem, HeaderBytesForAFixedClock)
{
    const QByteArray item = writeItem("ASCANS", {});
    // 13:45 -> 13*2048 + 45*32 = 0x6DA0 (seconds stored as 0); 2024-03-15 -> 44*512 + 3*32 + 15 = 0x586F.
    const unsigned char expected[46] = {
        0x50, 0x4B, 0x01, 0x02, // signature
        0x14, 0x0B,             // version made by
        20, 0,                  // version needed
        0, 0,                   // flags
        8, 0,                   // method
        0xA0, 0x6D,             // time
        0x6F, 0x58,             // date
        0x00, 0x00, 0xA0, 0x6D, // CRC field: the time in the high half
        0xFF, 0xFF, 0xFF, 0x7F, // compressed size
        0, 0, 0, 0,             // uncompressed size
        6, 0,                   // name length
        0, 0, 0, 0, 0, 0,       // extra, comment, disk
        0xFF, 0xFF,             // internal attributes
        0, 0, 0, 0, 0, 0, 0, 0, // external attributes, local header offset
    };
    // 4 bytes of size, 46 of header and 6 of name come before the stream, hence the offsets 4, 50
    // and 56.
    ASSERT_GE(item.size(), 56);
    EXPECT_EQ(item.mid(4, 46), QByteArray(reinterpret_cast<const char*>(expected), 46));
    EXPECT_EQ(item.mid(50, 6), QByteArray("ASCANS"));
    // The empty stream: just the shortest final block.
    EXPECT_EQ(item.mid(56), referenceDeflate({}));
}

TEST(CompressedItem, SizeCountsHeaderNameAndDeflateBytes)
{
    const QByteArray data = ascanSamples(5000);
    const QByteArray deflated = referenceDeflate(data);
    // The overhead is 46 plus the name length: 52 for six letters, 54 for eight.
    for (const auto& [name, overhead] : {std::pair{"ASCANS", 52}, std::pair{"MEASURES", 54}}) {
        SCOPED_TRACE(name);
        const QByteArray item = writeItem(name, data);
        EXPECT_EQ(storedSize(item), overhead + deflated.size());
        EXPECT_EQ(item.size(), 4 + storedSize(item));
        // Level 5, raw deflate with a 32 KiB window: the same bytes as zlib makes.
        EXPECT_EQ(item.mid(4 + overhead), deflated);
    }
}

TEST(CompressedItem, BlocksCompressedApartCompressAsWellAsOneStream)
{
    // Each block is primed with the input before it: across blocks the
    // item stays within a fraction of a percent of one zlib stream.
    const QByteArray data = ascanSamples(5 * report::CompressedItemBlockSize / 2, 11);
    const QByteArray item = writeItem("ASCANS", data);
    const qsizetype oneStream = referenceDeflate(data).size();
    // The 56 bytes before the stream are taken off; a two-hundredth allows 0.5 percent, or 5,000
    // bytes on a stream of 1,000,000.
    EXPECT_LE(item.size() - 56, oneStream + oneStream / 200);
}

// Samples take 2 bytes, so half the block size in samples is one block. Lengths one byte below, at
// and one byte above that edge check how the last block is closed.
TEST(CompressedItem, RoundTrips)
{
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"empty stream", {}},
        {"one byte", QByteArray(1, '\x5A')},
        {"samples over several chunks", ascanSamples(900'000)},
        {"one block less a byte", ascanSamples(report::CompressedItemBlockSize / 2 - 1) + QByteArray(1, '\x11')},
        {"exactly one block", ascanSamples(report::CompressedItemBlockSize / 2)},
        {"one block and a byte", ascanSamples(report::CompressedItemBlockSize / 2) + QByteArray(1, '\x22')},
        {"many blocks", ascanSamples(9 * report::CompressedItemBlockSize / 2 + 777)},
        {"incompressible bytes", [] {
             std::mt19937 rng(3);
             QByteArray b(700'000, Qt::Uninitialized);
             for (char& c : b)
                 c = char(rng());
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray back;
        qint64 after = 0;
        const QByteArray item = writeItem("ASCANS", c.data);
        ASSERT_TRUE(readItem(item, back, &after));
        EXPECT_EQ(back, c.data);
        EXPECT_EQ(after, item.size());
    }
}

// The words before and behind the item show that reading starts at the current position and stops
// at the item's end; one byte too many or too few would garble the second word.
TEST(CompressedItem, ItemInsideAFileLeavesTheReaderBehindIt)
{
    platform::BinaryWriter w;
    w.u32(0xAABBCCDD);
    ASSERT_TRUE(WriteCompressedItem(w, "MEASURES", sourceOf(ascanSamples(300)), FixedClock));
    w.u32(0x11223344);

    platform::BinaryReader r(w.data());
    EXPECT_EQ(r.u32(), 0xAABBCCDDu);
    QByteArray back;
    ASSERT_TRUE(ReadCompressedItem(r, [&back](const char* d, std::size_t n) {
        back.append(d, qsizetype(n));
        return true;
    }));
    EXPECT_EQ(back, ascanSamples(300));
    EXPECT_EQ(r.u32(), 0x11223344u);
    EXPECT_TRUE(r.ok());
}

// Time, checksum and sizes in the header can be overwritten without any effect on the result,
// because the extent of the item comes from the leading 32-bit size. The offsets are 4 for that
// size plus the place within the header.
TEST(CompressedItem, ReaderIgnoresTheFieldsItDoesNotUse)
{
    QByteArray item = writeItem("ASCANS", ascanSamples(100));
    putU16(item, 4 + 4, 0x1234);       // version made by
    putU16(item, 4 + 12, 0xFFFF);      // time
    putU32(item, 4 + 16, 0xDEADBEEF);  // CRC field
    putU32(item, 4 + 20, 17);          // compressed size
    putU32(item, 4 + 24, 99);          // uncompressed size
    putU16(item, 4 + 36, 0);           // internal attributes
    putU32(item, 4 + 42, 0x100);       // local header offset
    QByteArray back;
    ASSERT_TRUE(readItem(item, back));
    EXPECT_EQ(back, ascanSamples(100));
}

// Several changes miss a limit by just one: 46 + 5 is one less than the header with its six-letter
// name, and a name length of s - 46 + 1 is one more than what follows the header. Setting both
// bits of 0x06 in the first stream byte gives block type 3, which deflate reserves as invalid.
TEST(CompressedItem, DamagedItemsFailWithoutReadingPastThem)
{
    const QByteArray good = writeItem("ASCANS", ascanSamples(2000));
    const int dataAt = 4 + 46 + 6;
    const qint32 s = storedSize(good);

    const struct {
        const char* what;
        std::function<void(QByteArray&)> damage;
    } cases[] = {
        {"negative size", [](QByteArray& b) { putU32(b, 0, 0xFFFFFFF0); }},
        {"size smaller than the header", [](QByteArray& b) { putU32(b, 0, 45); }},
        // Where the file goes on behind the item, its bytes must not count as the item's.
        {"size smaller than header and name", [](QByteArray& b) { putU32(b, 0, 46 + 5); b.append(4096, 'x'); }},
        {"size past the end of the file", [](QByteArray& b) { b.chop(1); }},
        {"file ends inside the header", [](QByteArray& b) { b.truncate(30); }},
        {"item cut in its deflate data", [s](QByteArray& b) { b.truncate(4 + s / 2); putU32(b, 0, quint32(s / 2)); }},
        {"wrong signature", [](QByteArray& b) { b[4 + 3] = 0x03; }},
        {"encrypted", [](QByteArray& b) { putU16(b, 4 + 8, 1); }},
        {"stored, not deflated", [](QByteArray& b) { putU16(b, 4 + 10, 0); }},
        {"name longer than the item", [s](QByteArray& b) { putU16(b, 4 + 28, quint16(s - 46 + 1)); b.append(4096, 'x'); }},
        {"extra field longer than the item", [s](QByteArray& b) { putU16(b, 4 + 30, quint16(s - 46 - 6 + 1)); b.append(4096, 'x'); }},
        {"comment longer than the item", [s](QByteArray& b) { putU16(b, 4 + 32, quint16(s - 46 - 6 + 1)); b.append(4096, 'x'); }},
        {"invalid deflate block type", [dataAt](QByteArray& b) { b[dataAt] = char(b[dataAt] | 0x06); }},
        {"deflate stream runs past the item", [s](QByteArray& b) { putU32(b, 0, quint32(s - 1)); }},
        {"deflate stream ends before the item", [s](QByteArray& b) { b.append('\0'); putU32(b, 0, quint32(s + 1)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray bad = good;
        c.damage(bad);
        // The reader gets exactly the damaged bytes (no slack behind them) so an
        // over-read shows up under the address sanitizer.
        QByteArray back;
        EXPECT_FALSE(readItem(bad, back));
    }
}

// The sink refuses as soon as its total would pass 1000 of the 100,000 bytes, whatever the chunk
// size; the refusal has to reach both the result and the state of the reader.
TEST(CompressedItem, SinkErrorFailsTheRead)
{
    const QByteArray item = writeItem("ASCANS", ascanSamples(50'000));
    platform::BinaryReader r(item);
    std::size_t taken = 0;
    EXPECT_FALSE(ReadCompressedItem(r, [&taken](const char*, std::size_t n) {
        if (taken + n > 1000)
            return false;
        taken += n;
        return true;
    }));
    EXPECT_FALSE(r.ok());
}

namespace {

// Offers the rooms of `sizes` one after another, then none.
class RoomsTarget final : public report::CompressedTarget
{
public:
    explicit RoomsTarget(std::vector<std::size_t> sizes) : m_sizes(std::move(sizes)) {}
    std::span<char> Room() override
    {
        if (m_next == m_sizes.size())
            return {};
        // A new room is appended to the buffer, so rooms of 1 and 7 bytes lie at 0 and at 1 to 7.
        // Growing the vector can move it, which makes a span from an earlier call invalid; only
        // the latest one may be written to.
        const std::size_t at = m_buffer.size();
        m_buffer.resize(at + m_sizes[m_next++]);
        return {m_buffer.data() + at, m_buffer.size() - at};
    }
    bool Filled(std::size_t count) override
    {
        // Counts are added up over the rooms, so the filled bytes form one unbroken run only if a
        // room is filled before the next is asked for. A count beyond the space offered gives
        // false.
        m_filled += count;
        return m_filled <= m_buffer.size();
    }
    // Every room offered is full.
    bool full() const { return m_next == m_sizes.size() && m_filled == m_buffer.size(); }
    QByteArray data() const { return QByteArray(m_buffer.data(), qsizetype(m_filled)); }

private:
    std::vector<std::size_t> m_sizes;
    std::size_t m_next = 0;
    std::vector<char> m_buffer;
    std::size_t m_filled = 0;
};

} // namespace

// Rooms of any size take the stream where it lies; a stream longer than
// the rooms fails, one that ends inside them leaves the rest unfilled.
TEST(CompressedItem, TargetRoomsTakeTheStreamInPlace)
{
    const QByteArray plain = ascanSamples(50'000);
    const std::size_t n = std::size_t(plain.size());
    const QByteArray item = writeItem("ASCANS", plain);
    // The flag read tells whether the stream must fit, full whether the rooms must end up filled.
    // The four small rooms add up to 4362, which leaves n - 4362 for the last; n / 2 and n / 2 - 1
    // make n - 1. With no rooms, 0 of 0 bytes are filled, so full holds there too.
    struct Case { const char* name; std::vector<std::size_t> rooms; bool read; bool full; };
    const Case cases[] = {
        {"one exact room", {n}, true, true},
        {"tiny rooms, then the rest", {1, 7, 258, 4096, n - 4362}, true, true},
        {"one room too large", {n + 100}, true, false},
        {"one byte short", {n / 2, n / 2 - 1}, false, true},
        {"no room", {}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::BinaryReader r(item);
        RoomsTarget target(c.rooms);
        EXPECT_EQ(ReadCompressedItem(r, target), c.read);
        EXPECT_EQ(r.ok(), c.read);
        EXPECT_EQ(target.full(), c.full);
        if (c.read) {
            EXPECT_EQ(target.data(), plain);
            EXPECT_EQ(r.pos(), item.size());
        }
    }
}

namespace {

// A file that takes `limit` bytes and then refuses every write.
class FullDisk : public QIODevice
{
public:
    explicit FullDisk(qint64 limit) : m_limit(limit) { open(QIODevice::ReadWrite); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 n) override
    {
        // A write that would cross the limit is refused whole and not shortened: after 1900 of
        // 2000 bytes, a write of 200 gives -1 and the count stays at 1900.
        if (m_written + n > m_limit)
            return -1;
        m_written += n;
        return n;
    }

private:
    qint64 m_limit;
    qint64 m_written = 0;
};

} // namespace

TEST(CompressedItem, WriteFailuresAreReportedAndMarkTheWriter)
{
    const QByteArray data = ascanSamples(200'000, 11);
    {
        SCOPED_TRACE("file refuses writes in the middle of the deflate data");
        FullDisk disk(2000);
        platform::BinaryWriter w(&disk);
        EXPECT_FALSE(WriteCompressedItem(w, "ASCANS", sourceOf(data), FixedClock));
        EXPECT_FALSE(w.ok());
    }
    {
        SCOPED_TRACE("source fails");
        platform::BinaryWriter w;
        int calls = 0;
        // The first two calls deliver full buffers and the third reports an error although it
        // fills its buffer too, so the failure comes after data has been accepted.
        const report::CompressedSource failing = [&calls](char* buffer, std::size_t requested, std::size_t& given) {
            std::memset(buffer, 1, requested);
            given = requested;
            return ++calls < 3 ? report::SourceAnswer::More : report::SourceAnswer::Error;
        };
        EXPECT_FALSE(WriteCompressedItem(w, "ASCANS", failing, FixedClock));
        EXPECT_FALSE(w.ok());
    }
}

// Threads that cannot be made part-way through a save: the blocks left are
// compressed on the saving thread and the file comes out byte for byte as
// with every thread; a save that fails anyway (its source gives out) leaves
// the previous file. The process goes on either way.
TEST(CompressedItem, ASaveGoesOnWhenNoMoreThreadsCanBeMade)
{
    const QByteArray data = ascanSamples(9 * report::CompressedItemBlockSize / 2 + 777, 5);   // 10 blocks
    const QByteArray whole = writeItem("ASCANS", data);
    struct Case
    {
        const char* what;
        std::function<bool(int)> threadMade;   // for the n-th block
    };
    const Case cases[] = {
        {"no thread at all", [](int) { return false; }},
        {"none after the first", [](int n) { return n < 1; }},
        {"none after three", [](int n) { return n < 3; }},
        {"every other one", [](int n) { return n % 2 == 0; }},
    };
    for (const Case& c : cases) {
        for (const bool sourceFails : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (sourceFails ? ", the source fails at the eighth block" : ""));
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("SXY00001.sxy"));
            {
                QFile previous(path);
                ASSERT_TRUE(previous.open(QIODevice::WriteOnly));
                previous.write("previous");
            }
            int started = 0, refused = 0;
            // std::async reports a thread that cannot be made by throwing std::system_error with
            // this code, and this function does the same. The count starts at 0, so n < 3 lets the
            // first three through.
            const report::CompressorThreadStart start = [&](std::function<void()> work) {
                if (!c.threadMade(started++)) {
                    ++refused;
                    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
                }
                return std::async(std::launch::async, std::move(work));
            };
            report::CompressedSource source = sourceOf(data);
            int pulls = 0;
            // Pulls one to seven pass on to the real source; the eighth gives the error without
            // calling it.
            const report::CompressedSource failing = [&](char* buffer, std::size_t requested, std::size_t& given) {
                return ++pulls == 8 ? report::SourceAnswer::Error : source(buffer, requested, given);
            };
            platform::AtomicFile file(path);
            ASSERT_TRUE(file.open());
            platform::BinaryWriter w(&file);
            const bool written = WriteCompressedItem(w, "ASCANS", sourceFails ? failing : source, FixedClock, start);
            // Makes sure the shortage came up at all; without a refused thread the checks below
            // would prove nothing about it.
            EXPECT_GT(refused, 0);
            EXPECT_EQ(written, !sourceFails);
            if (written) {
                ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
            } else {
                // After a failed write the new content is dropped and not committed, so the path
                // must still hold the old content.
                file.discard();
            }
            QFile back(path);
            ASSERT_TRUE(back.open(QIODevice::ReadOnly));
            const QByteArray bytes = back.readAll();
            if (sourceFails) {
                EXPECT_EQ(bytes, "previous");
                continue;
            }
            EXPECT_EQ(bytes, whole);
            QByteArray read;
            ASSERT_TRUE(readItem(bytes, read));
            EXPECT_EQ(read, data);
        }
    }
}
