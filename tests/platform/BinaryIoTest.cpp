/*
 * Checks the byte writer and reader against literal hex, against each other through a file, and on
 * input that is too short or carries an impossible count. Expected bytes are spelled out, so a
 * byte-order mistake made alike on both sides still shows. A failed reader hands back zero or
 * empty values, so the tests look at ok() or error() as well as at the value. The last test covers
 * the one-byte text conversion on its own.
 */
#include "platform/Ansi.h"
#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

using platform::BinaryReader;
using platform::BinaryWriter;

namespace {

QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

} // namespace

TEST(BinaryIo, WritesLittleEndianBytes)
{
    BinaryWriter w;
    w.u8(0x01);
    w.u16(0x0302);
    w.u32(0x07060504);
    w.u64(0x0F0E0D0C0B0A0908ull);
    // Stored as two's complement, low byte first: -2 is 0xFFFE, so the bytes are fe ff.
    w.i16(-2);
    w.f32(1.0f);
    w.f64(-2.0);
    // Only the code units are written, with no length and no terminator: 41 00 e9 00.
    w.utf16(u"A\u00e9");
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.data(), hex("01" "0203" "04050607" "08090a0b0c0d0e0f" "feff" "0000803f"
                            "00000000000000c0" "4100e900"));
}

TEST(BinaryIo, RoundTripsThroughAFileAndMemory)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("values.bin");
    {
        // The inner scope closes the file, which flushes it, before it is opened again for
        // reading.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        BinaryWriter w(&f);
        w.i8(-128);
        w.i32(std::numeric_limits<int32_t>::min());
        w.i64(-1);
        w.f32(3.25f);
        w.f64(1e300);
        w.utf16(QStringView(u"Zürich"));
        ASSERT_TRUE(w.ok());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray all = f.readAll();
    // readAll() left the position at the end; without this the first pass would find nothing to
    // read.
    f.seek(0);
    for (int pass = 0; pass < 2; ++pass) {
        BinaryReader r = pass == 0 ? BinaryReader(&f) : BinaryReader(all);
        EXPECT_EQ(r.size(), all.size());
        EXPECT_EQ(r.i8(), -128);
        EXPECT_EQ(r.i32(), std::numeric_limits<int32_t>::min());
        EXPECT_EQ(r.i64(), -1);
        EXPECT_EQ(r.f32(), 3.25f);
        EXPECT_EQ(r.f64(), 1e300);
        // The count is in UTF-16 units, not bytes, and must be known by the caller because the
        // file holds none.
        EXPECT_EQ(r.utf16String(6), QStringLiteral("Zürich"));
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(r.bytesLeft(), 0);
        EXPECT_TRUE(r.atEnd());
    }
}

TEST(BinaryIo, ShortReadIsStickyAndReadsZero)
{
    const QByteArray data = hex("010203");
    BinaryReader r(data);
    EXPECT_EQ(r.u16(), 0x0201);
    EXPECT_EQ(r.u32(), 0u);  // one byte left: short
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error(), BinaryReader::Error::ShortRead);
    EXPECT_EQ(r.u8(), 0);    // even though one byte is still there
    // The failed u32 consumed nothing, so the position still stands after the u16.
    EXPECT_EQ(r.pos(), 2);
    EXPECT_TRUE(r.bytes(1).isEmpty());
    // Offset 0 is valid, but a failed reader refuses even that, so seeking cannot clear the error.
    EXPECT_FALSE(r.seek(0));
}

TEST(BinaryIo, ShortReadOnADevice)
{
    QByteArray data = hex("0102");
    QBuffer buf(&data);
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    BinaryReader r(&buf);
    EXPECT_EQ(r.u32(), 0u);
    EXPECT_FALSE(r.ok());
}

TEST(BinaryIo, CountsAreBoundedByLimitAndBytesLeft)
{
    // Each row starts with a little-endian 16-bit count. It is refused above the limit, or when
    // count times elementSize exceeds the bytes after it: 3 elements of 2 bytes need 6, and 4 are
    // left.
    struct Case {
        const char* data;
        qint64 limit;
        qint64 elementSize;
        qint64 expected;  // -1: refused
    };
    const Case cases[] = {
        {"0300" "aabbcc", 10, 1, 3},          // exactly the bytes left
        {"0400" "aabbcc", 10, 1, -1},         // one more than present
        {"0300" "aabbccddeeff", 2, 1, -1},    // above the model limit
        {"0200" "aabbccdd", 10, 2, 2},        // elements of two bytes
        {"0300" "aabbccdd", 10, 2, -1},       // 6 bytes needed, 4 left
        {"0000", 10, 4, 0},                   // empty is fine
    };
    for (const Case& c : cases) {
        BinaryReader r(hex(c.data));
        EXPECT_EQ(r.readCount<uint16_t>(c.limit, c.elementSize), c.expected) << c.data;
        EXPECT_EQ(r.ok(), c.expected >= 0) << c.data;
    }

    // A negative signed count and a huge unsigned one are refused.
    BinaryReader neg(hex("ffff"));
    EXPECT_EQ(neg.readCount<int16_t>(100), -1);
    BinaryReader huge(hex("ffffffffffffffff"));
    // The limit is the largest possible, yet 2^64-1 lies above it; converted to a signed type
    // first it would turn into -1.
    EXPECT_EQ(huge.readCount<uint64_t>(std::numeric_limits<qint64>::max()), -1);
    EXPECT_EQ(huge.error(), BinaryReader::Error::BadCount);

    // Raw reads with a damaged length never reach past the data.
    BinaryReader raw(hex("0102"));
    EXPECT_TRUE(raw.bytes(3).isEmpty());
    EXPECT_FALSE(raw.ok());
    BinaryReader text(hex("41004200"));
    EXPECT_TRUE(text.utf16(3).empty());
    EXPECT_FALSE(text.ok());
}

TEST(BinaryIo, SeekSkipAndStringsCutAtNul)
{
    BinaryReader r(hex("4100000042004300"));
    EXPECT_EQ(r.utf16String(4), QStringLiteral("A"));
    ASSERT_TRUE(r.seek(0));
    // The length is given because a plain literal would end at the NUL; utf16() keeps all four
    // units, while utf16String() cuts.
    EXPECT_EQ(r.utf16(4), std::u16string(u"A\0BC", 4));
    EXPECT_TRUE(r.seek(r.size()));
    EXPECT_FALSE(r.skip(1));
    EXPECT_FALSE(r.ok());

    BinaryReader s(hex("00112233"));
    EXPECT_FALSE(s.seek(5));
    EXPECT_EQ(s.error(), BinaryReader::Error::SeekFailed);
}

TEST(BinaryIo, WriterSeeksBackToPatchAndReportsDeviceFailure)
{
    BinaryWriter w;
    w.u32(0);
    w.u16(0xBEEF);
    ASSERT_TRUE(w.seek(0));
    w.u32(6);
    // Writing at an earlier position overwrites, so without going back to the end the zeros would
    // replace efbe.
    ASSERT_TRUE(w.seek(w.size()));
    w.zeros(3);
    EXPECT_EQ(w.data(), hex("06000000" "efbe" "000000"));

    QBuffer readOnly;
    readOnly.open(QIODevice::ReadOnly);
    BinaryWriter bad(&readOnly);
    bad.u32(1);
    EXPECT_FALSE(bad.ok());
}

TEST(BinaryIo, AnsiIsWindows1252)
{
    // Byte 81 has no character in Windows-1252; it maps to U+0081 so that it survives the way
    // back.
    const QByteArray bytes = hex("41" "80" "e9" "9f" "81");
    const QString text = platform::fromAnsi(bytes);
    EXPECT_EQ(text, QString::fromUtf16(u"A\u20AC\u00e9\u0178\u0081"));
    EXPECT_EQ(platform::toAnsi(text), bytes);
    EXPECT_EQ(platform::toAnsi(u"\u4e2d"), QByteArray("?"));
}
