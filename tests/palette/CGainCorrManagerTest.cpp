/*
 * Checks the gain correction table in its two stored forms, a binary block and three registry
 * values, and what stays in the table when that input is short, oversized or invalid. The block()
 * helper assembles blocks with any header, count and flag, so that faulty ones can be made as
 * easily as good ones, and ReadFromFile must take a block whole or not at all. The registry load
 * is more lenient: it replaces, clears or keeps values depending on what is stored.
 */
#include "palette/CGainCorrManager.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegKey.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <limits>

namespace {

using platform::BinaryReader;
using platform::BinaryWriter;
using platform::RegKey;
using platform::RegistryStore;
using platform::RegStatus;

// The count is written as given and not taken from the list, which lets a test claim 30000 values
// and supply one. With withFlag false the flag argument is ignored.
QByteArray block(const char* header, int16_t mode, int16_t count, std::initializer_list<float> values, int32_t flag,
                 bool withFlag = true)
{
    BinaryWriter w;
    // The length is fixed at 12 because the header contains zero bytes and would be cut at the
    // first one as a C string. A header that begins with a zero byte contributes nothing, which
    // gives the older layout.
    w.raw(header, 12 * (header[0] != 0));
    w.i16(mode);
    w.i16(count);
    for (float v : values)
        w.f32(v);
    if (withFlag)
        w.i32(flag);
    return w.data();
}

// Nine letters, a zero byte and a two-byte version, low byte first, make up the 12 bytes; the
// literal's own terminator is not written.
constexpr char Header[] = "XVERGainC\0\x01\x00";
constexpr char NewerHeader[] = "XVERGainC\0\x02\x00";
constexpr char NoHeader[] = "";

// The reader is gone on return, so tests that look at its state or position create their own.
bool read(CGainCorrManager& t, const QByteArray& d)
{
    BinaryReader r(d);
    return t.ReadFromFile(r);
}

// An index outside 0 to 63, down to the extremes of int16_t, must give 0 rather than reach past
// the values.
TEST(CGainCorrManager, NewTableIsSixtyFourZerosInModeOne)
{
    const CGainCorrManager t;
    EXPECT_EQ(t.mode(), 1);
    EXPECT_EQ(t.count(), 64);
    EXPECT_EQ(t.flag(), 1);
    ASSERT_EQ(t.values().size(), 64u);
    for (int16_t i : {int16_t(-1), int16_t(0), int16_t(63), int16_t(64), int16_t(-32768), int16_t(32767)})
        EXPECT_EQ(t.ValueAt(i), 0.0f) << i;
}

TEST(CGainCorrManager, WritesTheGainCBlockByteForByte)
{
    CGainCorrManager t;
    t.SetCount(2);
    t.SetValue(0, 1.5f);
    t.SetValue(1, -2.0f);
    BinaryWriter w;
    t.WriteToFile(w);
    ASSERT_TRUE(w.ok());
    // After the 12 header bytes come mode 1 and count 2 as 16-bit numbers, then 1.5 (00 00 C0 3F),
    // -2.0 (00 00 00 C0) and the 32-bit flag, 28 bytes in all.
    EXPECT_EQ(w.data().toHex(' ').toUpper(),
              "58 56 45 52 47 61 69 6E 43 00 01 00 01 00 02 00 00 00 C0 3F 00 00 00 C0 01 00 00 00");

    CGainCorrManager back;
    BinaryReader r(w.data());
    ASSERT_TRUE(back.ReadFromFile(r));
    EXPECT_TRUE(r.atEnd());
    EXPECT_EQ(back.count(), 2);
    EXPECT_EQ(back.ValueAt(0), 1.5f);
    EXPECT_EQ(back.ValueAt(1), -2.0f);
}

TEST(CGainCorrManager, ReadingTakesTheStoredCountButNeverTheMode)
{
    CGainCorrManager t;
    QByteArray d = QByteArray(Header, 12);
    {
        BinaryWriter w;
        w.i16(4);   // another mode
        w.i16(32);
        for (int i = 0; i < 32; ++i)
            w.f32(0.5f * i);
        w.i32(0);
        d += w.data();
    }
    ASSERT_TRUE(read(t, d));
    EXPECT_EQ(t.mode(), 1);
    EXPECT_EQ(t.count(), 32);
    EXPECT_EQ(t.flag(), 0);
    EXPECT_EQ(t.ValueAt(31), 15.5f);
    // Index 40 was valid in the table of 64 but lies outside the 32 values now held, so it reads
    // as 0.
    EXPECT_EQ(t.ValueAt(40), 0.0f);

    // The older layout has no header and no flag; its flag is taken as 1.
    ASSERT_TRUE(read(t, block(NoHeader, 1, 3, {1.0f, 2.0f, 3.0f}, 0, false)));
    EXPECT_EQ(t.count(), 3);
    EXPECT_EQ(t.ValueAt(2), 3.0f);
    // The previous read left the flag at 0, so this proves that the older layout sets it to 1
    // rather than leaving it alone.
    EXPECT_EQ(t.flag(), 1);

    // A stored count of 0 leaves an empty table.
    ASSERT_TRUE(read(t, block(Header, 1, 0, {}, 1)));
    EXPECT_EQ(t.count(), 0);
    EXPECT_TRUE(t.values().empty());
    EXPECT_EQ(t.ValueAt(0), 0.0f);
}

// A refused block must leave count, values and flag alone and put the reader in its failed state.
// When the flag is cut short all values have already been read, so nothing may be stored in the
// table before the flag is in.
TEST(CGainCorrManager, DamagedBlocksLeaveTheTableAsItWas)
{
    const QByteArray good = block(Header, 1, 2, {1.5f, -2.0f}, 1);
    const struct {
        const char* what;
        QByteArray data;
    } cases[] = {
        {"negative count", block(Header, 1, -2, {1.5f, -2.0f}, 1)},
        {"negative legacy count", block(NoHeader, 1, -1, {}, 0, false)},
        {"count beyond the data", block(Header, 1, 30000, {1.0f}, 1)},
        {"values cut short", good.left(20)},
        {"flag cut short", good.left(26)},
        {"header cut short", good.left(8)},
        {"newer version", block(NewerHeader, 1, 2, {1.5f, -2.0f}, 1)},
    };
    for (const auto& c : cases) {
        CGainCorrManager t;
        // A value other than 0 distinguishes an untouched table from one that was reset to its
        // initial zeros.
        t.SetValue(5, 3.0f);
        BinaryReader r(c.data);
        EXPECT_FALSE(t.ReadFromFile(r)) << c.what;
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(t.count(), 64) << c.what;
        EXPECT_EQ(t.ValueAt(5), 3.0f) << c.what;
        EXPECT_EQ(t.flag(), 1) << c.what;
    }

    // Values that are not numbers become 0 dB.
    CGainCorrManager t;
    ASSERT_TRUE(read(t, block(Header, 1, 2, {std::numeric_limits<float>::quiet_NaN(), 2.0f}, 1)));
    EXPECT_EQ(t.ValueAt(0), 0.0f);
    EXPECT_EQ(t.ValueAt(1), 2.0f);
}

TEST(CGainCorrManager, CopyTakesEverythingButTheFlag)
{
    CGainCorrManager target;
    // The flag is brought to 0 by reading a block, because a new table, like the source below,
    // starts with 1 and a copied flag would otherwise go unnoticed.
    ASSERT_TRUE(read(target, block(Header, 1, 1, {9.0f}, 0)));
    ASSERT_EQ(target.flag(), 0);

    CGainCorrManager source;
    source.SetCount(3);
    source.SetValue(2, -4.5f);
    target.Copy(&source);
    EXPECT_EQ(target.count(), 3);
    EXPECT_EQ(target.ValueAt(2), -4.5f);
    EXPECT_EQ(target.flag(), 0);

    source.SetCount(0);
    target.Copy(&source);
    EXPECT_EQ(target.count(), 0);
    EXPECT_TRUE(target.values().empty());
}

class CGainCorrManagerRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegistryStore::current().resetToMemory();
        ASSERT_TRUE(m_key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
    }
    void TearDown() override
    {
        // The key is closed before the store behind it is reset.
        m_key.close();
        RegistryStore::current().resetToMemory();
    }

    // Gives first, first + 1 and so on in little-endian order. The buffer starts uninitialized, so
    // the loop has to fill all 4 * n bytes.
    static QByteArray floats(int n, float first)
    {
        QByteArray b(4 * n, Qt::Uninitialized);
        for (int i = 0; i < n; ++i)
            qToLittleEndian(first + i, b.data() + 4 * i);
        return b;
    }

    RegKey m_key;
};

TEST_F(CGainCorrManagerRegistry, SavesTypedValuesAndLoadsThemBack)
{
    CGainCorrManager t;
    t.SetCount(3);
    t.SetValue(0, 0.5f);
    t.SetValue(2, -1.25f);
    ASSERT_TRUE(t.SaveToRegistry(m_key));
    DWORD mode = 0, count = 0;
    QByteArray values;
    ASSERT_EQ(m_key.queryDWord(u"GainCorrMode", mode), RegStatus::Ok);
    ASSERT_EQ(m_key.queryDWord(u"GainCorrCount", count), RegStatus::Ok);
    ASSERT_EQ(m_key.queryBinary(u"GainCorrValues", values), RegStatus::Ok);
    EXPECT_EQ(mode, 1u);
    EXPECT_EQ(count, 3u);
    // The bytes are 0.5, then 0 for the value that was not set, then -1.25.
    EXPECT_EQ(values.toHex(), "0000003f00000000" "0000a0bf");

    CGainCorrManager back;
    back.LoadFromRegistry(m_key);
    EXPECT_EQ(back.count(), 3);
    EXPECT_EQ(back.ValueAt(0), 0.5f);
    EXPECT_EQ(back.ValueAt(2), -1.25f);

    // An empty table stores no values.
    RegistryStore::current().resetToMemory();
    ASSERT_TRUE(m_key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
    t.SetCount(0);
    ASSERT_TRUE(t.SaveToRegistry(m_key));
    EXPECT_FALSE(m_key.hasValue(u"GainCorrValues"));
    // The stored count of 0 has to replace the 3 that the table holds from the load above.
    back.LoadFromRegistry(m_key);
    EXPECT_EQ(back.count(), 0);
}

// Without a stored count, 100 bytes replace the first 25 values and the other 39 are kept, whereas
// 300 bytes, more than the 256 of a full table, or no bytes at all clear everything. With a usable
// count the table takes that size, and what the bytes do not cover becomes 0.
TEST_F(CGainCorrManagerRegistry, ValueSizesDecideWhatIsReplaced)
{
    const struct {
        const char* what;
        bool withCount;
        DWORD count;
        int valueBytes;   // -1: no value
        int16_t expectedCount;
        int replacedUpTo;   // values 0 .. replacedUpTo - 1 come from the store
        float rest;         // the others: kept (-9) or cleared (0)
    } cases[] = {
        {"100 bytes cover 25 values", false, 0, 100, 64, 25, -9.0f},
        {"300 bytes are too many", false, 0, 300, 64, 0, 0.0f},
        {"no values", false, 0, -1, 64, 0, 0.0f},
        {"stored count 8", true, 8, 32, 8, 8, 0.0f},
        {"count in the low 16 bits", true, 0x00050004u, 16, 4, 4, 0.0f},
        {"negative count is ignored", true, 0xFFFFFFFEu, 256, 64, 64, 0.0f},
        {"partial float is not used", true, 2, 6, 2, 1, 0.0f},
    };
    for (const auto& c : cases) {
        RegistryStore::current().resetToMemory();
        ASSERT_TRUE(m_key.create(u"Software\\TARVEN\\Kelmora\\Straight\\KRTScan"));
        // A stored mode other than 1 shows that loading ignores it, as reading a block does.
        m_key.setDWord(u"GainCorrMode", 3);
        if (c.withCount)
            m_key.setDWord(u"GainCorrCount", c.count);
        // For 6 bytes this yields one whole float and two filler bytes, so the second value has
        // only half its data and must come out as 0.
        if (c.valueBytes >= 0)
            m_key.setBinary(u"GainCorrValues", floats(c.valueBytes / 4, 1.0f).left(c.valueBytes)
                                                   + QByteArray(c.valueBytes % 4, '\x7f'));
        CGainCorrManager t;
        // The filler is neither 0 nor one of the stored numbers, so kept, cleared and replaced
        // values can be told apart.
        for (int16_t i = 0; i < t.count(); ++i)
            t.SetValue(i, -9.0f);   // values the load must keep, clear or replace
        t.LoadFromRegistry(m_key);
        EXPECT_EQ(t.mode(), 1) << c.what;
        ASSERT_EQ(t.count(), c.expectedCount) << c.what;
        for (int16_t i = 0; i < t.count(); ++i)
            EXPECT_EQ(t.ValueAt(i), i < c.replacedUpTo ? 1.0f + i : c.rest) << c.what << " value " << i;
    }
}

} // namespace
