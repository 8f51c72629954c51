/*
 * Exercises the binary and file utilities shared by readers and writers: version headers, counted
 * strings, optional blocks, refusal messages, unique names, folder deletion, rounding and text
 * measuring. The format tests build bytes with a BinaryWriter or spell them in hex, run them
 * through a BinaryReader and compare the result together with the reader's position or its ok()
 * state. Refusals arrive through a hook set by a free function, so a test that provokes one
 * installs a RefusalRecorder first. File tests work in temporary folders that go away with the
 * test.
 */
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/FileRefusal.h"
#include "common/RoundHalfAway.h"
#include "common/VersionHeader.h"
#include "platform/Shortage.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFont>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <vector>

using platform::BinaryReader;
using platform::BinaryWriter;

namespace {

// fromHex skips characters that are not hex digits, and adjacent literals are joined by the
// compiler, so callers can split a literal at field borders without changing the bytes.
QByteArray hex(const char* h)
{
    return QByteArray::fromHex(h);
}

// Records what the shell would show.
struct RefusalRecorder
{
    // Refusals in the order they came. Loops clear it before each case, so its size counts that
    // case alone.
    std::vector<std::pair<VersionRefusal, QString>> shown;
    RefusalRecorder()
    {
        // The lambda keeps this pointer, so a recorder has to stay where it was built for as long
        // as the hook is set.
        SetVersionRefusalHook([this](VersionRefusal k, const QString& m) { shown.emplace_back(k, m); });
    }
    // Without this the next refusal would call into a dead object. The hook is emptied rather than
    // set back to an earlier one, so recorders cannot be nested.
    ~RefusalRecorder() { SetVersionRefusalHook({}); }
};

// ASSERT_TRUE needs a void function and returns only from here: after a failed open the calling
// test still runs on.
void touch(const QString& path)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

} // namespace

TEST(VersionHeader, WritesTheTwelveBytes)
{
    BinaryWriter w;
    WriteVersionHeader(2, w, "DLCAXY");
    // Four fixed bytes, six of name and a little-endian 16-bit version, 4 + 6 + 2 = 12: version 2
    // becomes 02 00.
    EXPECT_EQ(w.data(), hex("58564552" "444C43415859" "0200"));

    // A short name is padded with NULs, never followed by whatever lies
    // after it in memory; a long one is cut to six bytes.
    BinaryWriter s;
    WriteVersionHeader(1, s, "GainC");
    WriteVersionHeaderW(u"QCLR2", s, 3);
    // The view is eight bytes long, so G and H are dropped. Version -1 is stored as its 16-bit
    // two's complement, ff ff.
    WriteVersionHeader(-1, s, QByteArrayView("ABCDEFGH", 8));
    EXPECT_EQ(s.data(), hex("58564552" "4761696E4300" "0100"
                            "58564552" "51434C523200" "0300"
                            "58564552" "414243444546" "ffff"));
}

TEST(VersionHeader, ReadsPresentAbsentAndNewerHeaders)
{
    RefusalRecorder rec;
    BinaryWriter w;
    WriteVersionHeader(3, w, "PRBSTR");
    // A value behind the header: reading it back shows that ReadVersionHeader stops exactly after
    // the twelve bytes.
    w.u32(0xCAFE);

    int found = -1;
    // version goes in as the highest version the caller supports and comes out as the one found, 0
    // without a header, or -1 when the header is refused or damaged.
    int version = 3;  // equal to the supported one: accepted
    BinaryReader ok(w.data());
    EXPECT_EQ(ReadVersionHeader(ok, found, version, "PRBSTR"), QStringLiteral("PRBSTR"));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(ok.u32(), 0xCAFEu);
    EXPECT_TRUE(rec.shown.empty());

    version = 2;  // one below what the file holds: refused
    BinaryReader newer(w.data());
    EXPECT_EQ(ReadVersionHeader(newer, found, version, "PRBSTR"), QStringLiteral("PRBSTR"));
    EXPECT_EQ(found, 1);
    EXPECT_EQ(version, -1);
    // Fatal, because the next checks index shown[0].
    ASSERT_EQ(rec.shown.size(), 1u);
    EXPECT_EQ(rec.shown[0].first, VersionRefusal::Header);
    EXPECT_TRUE(rec.shown[0].second.endsWith(QStringLiteral("\n") + SupportPageAddress));

    // No header: the oldest layout, read again from the same byte.
    const QByteArray old = hex("0102030405");
    // The reader is moved on by one byte first, so the checks below tell a return to the starting
    // position (1) from a jump back to 0.
    BinaryReader legacy(old);
    legacy.u8();
    version = 9;
    EXPECT_TRUE(ReadVersionHeader(legacy, found, version, "PRBSTR").isEmpty());
    EXPECT_EQ(found, 0);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(legacy.pos(), 1);
    EXPECT_EQ(legacy.u8(), 2);
    EXPECT_TRUE(legacy.ok());

    // Files too short for a header: no header, nothing moves, no error.
    for (const char* tiny : {"", "58", "585645"}) {
        BinaryReader r(hex(tiny));
        version = 1;
        EXPECT_TRUE(ReadVersionHeader(r, found, version, {}).isEmpty());
        EXPECT_EQ(found, 0);
        EXPECT_EQ(version, 0);
        EXPECT_EQ(r.pos(), 0);
        EXPECT_TRUE(r.ok());
    }

    // A header cut inside its name: an error, not a header.
    BinaryReader cut(hex("58564552444C43"));
    // The fixed bytes are complete here and only three of the six name bytes follow, so this no
    // longer counts as a file without a header: the reader fails and version becomes -1.
    version = 5;
    EXPECT_TRUE(ReadVersionHeader(cut, found, version, {}).isEmpty());
    EXPECT_EQ(version, -1);
    EXPECT_FALSE(cut.ok());
    // Still the single refusal from the newer header above: a missing or a cut header does not
    // call the hook.
    EXPECT_EQ(rec.shown.size(), 1u);
}

// The block name is compared before the version: a file of another kind is
// never refused as "newer", whichever version wrote it. Under a refusal
// scope a newer version is counted for the reader's caller to tell, not
// shown.
TEST(VersionHeader, KindBeforeVersionAndRefusalScope)
{
    RefusalRecorder rec;
    BinaryWriter w;
    WriteVersionHeader(99, w, "DELKRT");
    // highest goes into ReadVersionHeader through its version argument, version is what must come
    // out, and shown is the number of hook calls expected.
    struct Case { const char* kind; int highest; QString name; int version; std::size_t shown; };
    const Case cases[] = {
        {"QCLR2", 3, QStringLiteral("DELKRT"), -1, 0},    // another kind, newer: not refused as newer
        {"DELKRT", 3, QStringLiteral("DELKRT"), -1, 1},   // its kind, newer: refused
        {"DELKRT", 99, QStringLiteral("DELKRT"), 99, 0},
        {"", 3, QStringLiteral("DELKRT"), -1, 1},         // any kind: the version decides
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        rec.shown.clear();
        BinaryReader r(w.data());
        int found = 0;
        int version = c.highest;
        // The name found is returned even when the header is not accepted, so a caller can still
        // tell which kind of file it holds.
        EXPECT_EQ(ReadVersionHeader(r, found, version, c.kind), c.name);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(rec.shown.size(), c.shown);
        // Another kind or a newer version is an answer, not a read error, so the reader stays
        // usable.
        EXPECT_TRUE(r.ok());
    }

    rec.shown.clear();
    {
        VersionRefusalScope outer;
        {
            VersionRefusalScope inner;
            BinaryReader r(w.data());
            int found = 0;
            int version = 3;
            ReadVersionHeader(r, found, version, "DELKRT");
            EXPECT_TRUE(inner.Refused());
        }
        // The innermost scope takes the refusal and does not pass it outwards. Once it has ended,
        // the next refusal, 8 against a highest of 7, counts for the outer one.
        EXPECT_FALSE(outer.Refused());
        BinaryReader bare(hex("0800"));
        EXPECT_EQ(ReadVersion(bare, 7), -1);
        EXPECT_TRUE(outer.Refused());
    }
    EXPECT_TRUE(rec.shown.empty());
}

TEST(VersionHeader, BareVersionWord)
{
    RefusalRecorder rec;
    struct Case {
        const char* data;
        int highest;
        int expected;
        bool refused;
    };
    // The word is a little-endian signed 16-bit number: 08 00 is 8, and ff ff is -1.
    const Case cases[] = {
        {"0700", 7, 7, false},
        {"0800", 7, -1, true},
        {"ffff", 7, -1, true},  // negative: damaged or from far ahead
        {"07", 7, -1, false},   // short
    };
    for (const Case& c : cases) {
        rec.shown.clear();
        BinaryReader r(hex(c.data));
        EXPECT_EQ(ReadVersion(r, c.highest), c.expected) << c.data;
        // Both a refusal and a short read return -1; only the hook tells them apart. The check is
        // fatal because shown[0] is read next.
        ASSERT_EQ(rec.shown.size(), c.refused ? 1u : 0u) << c.data;
        if (c.refused) {
            EXPECT_EQ(rec.shown[0].first, VersionRefusal::BareVersion);
            EXPECT_TRUE(rec.shown[0].second.endsWith(SupportPageAddress));
            EXPECT_FALSE(rec.shown[0].second.contains(u'\n'));
        }
    }
}

// Every refusal names the file (without its folder) and says why, from one
// table whatever the reader.
TEST(FileRefusal, NamesTheFileAndTheReason)
{
    // The expected reasons come from LangText, so the English texts have to be loaded before the
    // table is built.
    ASSERT_TRUE(testsupport::LoadEnglish());
    const QString name = QStringLiteral("it's a \"scan\" 2.sxy");
    const QString path = QStringLiteral("/data/Scans/") + name;
    // The last row is a code outside the list: it falls back to the text used for a file of
    // another kind.
    const struct { int code; QString reason; } cases[] = {
        {LoadDamaged, LangText(9105)},
        {LoadOtherKind, LangText(273)},
        {LoadInMillimetres, LangText(125)},
        {LoadInInches, LangText(127)},
        {LoadDacForLinear, LangText(562)},
        {LoadLinearForDac, LangText(561)},
        {LoadNoMemory, platform::ShortageText(platform::Shortage::Memory)},
        {LoadNoThread, platform::ShortageText(platform::Shortage::Thread)},
        {LoadAligned, LangText(994)},
        {LoadNewerVersion, LangText(673)},
        {LoadUnreadable, LangText(9106)},
        {99, LangText(273)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const QString message = FileRefusalMessage(path, c.code);
        const QStringList lines = message.split(u'\n');
        ASSERT_GE(lines.size(), 2);
        EXPECT_EQ(lines[0], LangText(9104).arg(name));
        // contains() is true for an empty string, so a missing text would pass the next check
        // unnoticed.
        EXPECT_FALSE(c.reason.isEmpty());
        EXPECT_TRUE(message.contains(c.reason)) << qPrintable(message);
        EXPECT_FALSE(message.contains(QStringLiteral("/data/Scans")));
    }
    EXPECT_TRUE(FileRefusalMessage(path, LoadAccepted).isEmpty());
}

TEST(FileHelpers, CStringForm)
{
    BinaryWriter w;
    EXPECT_TRUE(WriteCString(u"AB", w));
    EXPECT_TRUE(WriteCString(u"", w));
    // The count is a 16-bit number of UTF-16 units including the closing NUL: "AB" gives 3 and the
    // empty string 1, not 0.
    EXPECT_EQ(w.data(), hex("0300" "4100" "4200" "0000" "0100" "0000"));

    BinaryReader r(w.data());
    EXPECT_EQ(ReadCString(r), QStringLiteral("AB"));
    EXPECT_EQ(ReadCString(r), QString());
    EXPECT_TRUE(r.ok());

    // Cut at the first NUL; a count of 0 is an empty string.
    BinaryReader nul(hex("0400" "41000000" "4200" "0000" "0000"));
    // The count says four units and all four are consumed, though the text ends after the first.
    // Otherwise the next read would take its count from the middle of this string.
    EXPECT_EQ(ReadCString(nul), QStringLiteral("A"));
    EXPECT_EQ(ReadCString(nul), QString());
    EXPECT_TRUE(nul.atEnd());

    // Negative and too-long counts fail.
    BinaryReader neg(hex("ffff0000"));
    EXPECT_TRUE(ReadCString(neg).isEmpty());
    EXPECT_FALSE(neg.ok());
    // Five units need ten bytes, and only three follow the count.
    BinaryReader shortData(hex("0500410042"));
    EXPECT_TRUE(ReadCString(shortData).isEmpty());
    EXPECT_FALSE(shortData.ok());

    BinaryWriter limit;
    // With its NUL, 32766 characters make a count of 32767, the largest a signed 16-bit word
    // holds. One more would read back as negative, so it is refused and the writer is marked as
    // failed.
    EXPECT_TRUE(WriteCString(QString(32766, u'x'), limit));
    EXPECT_TRUE(limit.ok());
    EXPECT_FALSE(WriteCString(QString(32767, u'x'), limit));
    EXPECT_FALSE(limit.ok());
}

TEST(FileHelpers, SkipOptionalBlock)
{
    // flag, offset, then 4 filler bytes: the block starts at byte 16.
    BinaryWriter w;
    w.u32(1);
    w.u64(16);
    w.u32(0);
    w.u32(0xB10C);
    BinaryReader r(w.data());
    // The offset counts from the start of the data, not from the current position. Flag and offset
    // take 4 + 8 = 12 bytes, so without the jump to 16 the filler would be read as the block.
    EXPECT_TRUE(SkipOptionalBlock(r));
    EXPECT_EQ(r.u32(), 0xB10Cu);

    struct Case {
        const char* data;
        qint64 posAfter;
    };
    const Case stays[] = {
        {"00000000" "ffffffff", 4},                          // absent: only the flag is read
        {"01000000" "0000000000000000", 12},                 // offset 0
        {"01000000" "0d00000000000000", 12},                 // one past the end
        {"01000000" "ffffffffffffffff", 12},                 // huge
    };
    // An offset that cannot be used is handled like an absent block: the reader stays behind the
    // fields it has read, without an error, and the caller goes on from there.
    for (const Case& c : stays) {
        BinaryReader s(hex(c.data));
        EXPECT_FALSE(SkipOptionalBlock(s)) << c.data;
        EXPECT_EQ(s.pos(), c.posAfter) << c.data;
        EXPECT_TRUE(s.ok()) << c.data;
    }
    BinaryReader end(hex("01000000" "0c00000000000000"));  // exactly the length: allowed
    EXPECT_TRUE(SkipOptionalBlock(end));
    EXPECT_TRUE(end.atEnd());
}

TEST(FileHelpers, MakeUniqueFileName)
{
    QTemporaryDir dir;
    touch(dir.filePath("DOC00001.doc"));
    touch(dir.filePath("DOC00002.doc"));
    QDir(dir.path()).mkdir("CP000005.bmp");  // a folder of that name counts too

    // The index is padded to bring prefix and digits to eight characters: five digits after DOC,
    // six after CP, eight with no prefix. The eleven-character prefix below still gets four.
    EXPECT_EQ(MakeUniqueFileName(dir.path(), u"DOC", u"doc", 1), dir.filePath("DOC00003.doc"));
    // A closing backslash is taken as the folder separator, so none is doubled or left in the
    // name.
    EXPECT_EQ(MakeUniqueFileName(dir.path() + "\\", u"CP", u"bmp", 5), dir.filePath("CP000006.bmp"));
    EXPECT_EQ(MakeUniqueFileName(dir.path(), u"PP-scan0001", u"bsc", 1), dir.filePath("PP-scan00010001.bsc"));
    EXPECT_EQ(MakeUniqueFileName(dir.path(), u"", u"x", 1), dir.filePath("00000001.x"));
    // A missing folder gives the first index.
    EXPECT_EQ(MakeUniqueFileName(dir.filePath("none"), u"XLS", u"xls", 7), dir.filePath("none/XLS00007.xls"));

    // Threads asking at the same time never get the same name.
    std::vector<QString> names(64);
    // names has its 4 x 16 elements from the start. Each thread writes its own sixteen, so no lock
    // is needed and nothing is reallocated under a running thread.
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the thread runs. The references
        // stay valid, as the threads are joined in this scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 16; ++i)
                names[size_t(t * 16 + i)] = MakeUniqueFileName(dir.path(), u"IMG", u"png", 1);
        });
    }
    for (auto& th : threads)
        th.join();
    // A set drops duplicates, so equal sizes mean 64 different names. No IMG file is ever created,
    // so the names handed out must be remembered by the function itself.
    EXPECT_EQ(std::set<QString>(names.begin(), names.end()).size(), names.size());
}

TEST(FileHelpers, DeleteFolderTreeNeverFollowsLinks)
{
    QTemporaryDir dir;
    QTemporaryDir outside;
    touch(outside.filePath("keep.txt"));
    const QString root = dir.filePath("HALVIC");
    QDir().mkpath(root + "/a/b");
    touch(root + "/a/b/f.txt");
    touch(root + "/.hidden");
    // The link points out of the tree. A deletion that walked through it would take keep.txt
    // along.
    ASSERT_TRUE(QFile::link(outside.path(), root + "/a/link"));

    // FALSE empties the folder and keeps it; TRUE, below, removes the folder as well.
    EXPECT_TRUE(DeleteFolderTree(root, FALSE));
    EXPECT_TRUE(QDir(root).exists());
    // Hidden and System have to be named, or a left-over .hidden or dangling link would not be
    // listed and the folder would pass as empty.
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFile::exists(outside.filePath("keep.txt")));

    QDir().mkpath(root + "/c");
    EXPECT_TRUE(DeleteFolderTree(root + "/", TRUE));
    EXPECT_FALSE(QDir(root).exists());
    EXPECT_FALSE(DeleteFolderTree(root, TRUE));
}

TEST(FileHelpers, RoundingTrimmingAndSmallQueries)
{
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it gives exactly
    // 1.0, so rounding by floor(x + 0.5) would answer 1.
    const std::pair<double, int> rounds[] = {
        {-2.5, -3}, {2.5, 3}, {-0.4, 0}, {0.49999999999999994, 0}, {1e12, std::numeric_limits<int>::max()},
        {-1e12, std::numeric_limits<int>::min()}, {std::nan(""), 0},
    };
    for (auto [x, expected] : rounds)
        EXPECT_EQ(RoundToInt(x), expected) << x;

    // Zeros go only behind a decimal point, and the point goes with the last of them: "2.000"
    // becomes "2" while "100" stays.
    const std::pair<const char*, const char*> trims[] = {
        {"1.500", "1.5"}, {"2.000", "2"}, {"100", "100"}, {"10", "10"}, {"0.0", "0"}, {"-0.250", "-0.25"},
    };
    for (auto [in, out] : trims) {
        QString s = QString::fromLatin1(in);
        TrimTrailingZeros(s);
        EXPECT_EQ(s, QString::fromLatin1(out)) << in;
    }

    EXPECT_TRUE(QRegularExpression("^\\d+\\.\\d+\\.\\d+\\.\\d+$").match(GetProgramVersion()).hasMatch())
        << qPrintable(GetProgramVersion());
    EXPECT_TRUE(IsExcelAvailable());

    QByteArray format;
    // The result is an index, so 0 is a success and only -1 means not found.
    EXPECT_GE(GetEncoderClsid("image/png", &format), 0);
    EXPECT_EQ(format, "png");
    EXPECT_EQ(GetEncoderClsid("image/PNG", &format), -1);  // exact match only
}

TEST(FileHelpers, CopyForPrintWhitensThePanelColourOnly)
{
    // Three neighbours: the panel colour itself, the same with blue one lower, and an unrelated
    // dark blue. Only an exact match may turn white.
    QImage img(3, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, qRgb(0xD7, 0xE9, 0xFF));
    img.setPixel(1, 0, qRgb(0xD7, 0xE9, 0xFE));
    img.setPixel(2, 0, qRgb(0, 0, 0x80));
    const QImage out = CopyBitmapForPrint(img);
    ASSERT_EQ(out.size(), img.size());
    EXPECT_EQ(out.pixel(0, 0), qRgb(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(out.pixel(1, 0), qRgb(0xD7, 0xE9, 0xFE));
    EXPECT_EQ(out.pixel(2, 0), qRgb(0, 0, 0x80));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0xD7, 0xE9, 0xFF));  // the original is untouched
    EXPECT_TRUE(CopyBitmapForPrint(QImage()).isNull());
}

TEST(FileHelpers, TextExtentIncludesTrailingSpaces)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    // Set in pixels, so the size does not depend on the screen's resolution.
    font.setPixelSize(20);
    float right = 0, bottom = 0, baseline = 0;
    MeasureTextExtent(font, &right, &bottom, &baseline, QStringLiteral("dB"));
    float rightSpaced = 0;
    // Extents that are not wanted may be passed as null.
    MeasureTextExtent(font, &rightSpaced, nullptr, nullptr, QStringLiteral("dB  "));
    EXPECT_GT(right, 0.f);
    EXPECT_GT(rightSpaced, right);
    EXPECT_GT(baseline, 0.f);
    // The baseline is measured from the top, so it lies above the bottom by the room for
    // descenders.
    EXPECT_LT(baseline, bottom);

    QRectF one, two;
    MeasureStringBounds(QStringLiteral("dB"), font, one);
    MeasureStringBounds(QStringLiteral("dB\ndB"), font, two);
    EXPECT_FLOAT_EQ(float(one.width()), right);
    // The width of several lines is that of the widest, not their sum; only the height grows with
    // the second line.
    EXPECT_FLOAT_EQ(float(two.width()), float(one.width()));
    EXPECT_GT(two.height(), one.height());
}
