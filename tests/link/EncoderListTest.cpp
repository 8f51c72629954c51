/*
 * Checks that encoder lists survive being saved and loaded, that damaged list files are refused,
 * and that the helpers for the raw bits and the linked list keep their rules. Most cases build a
 * file byte by byte with makeFile, put it at the list's path with writeFile and load it; others
 * save a list and compare what comes back. That path lies outside the fixture's temporary folder,
 * so the fixture removes the file before and after each test. Lists are held by their head in a
 * ListPtr, which frees the whole chain.
 */
#include "common/FileHelpers.h"
#include "common/Globals.h"
#include "common/VersionHeader.h"
#include "link/EncoderIdentity.h"
#include "link/EncoderListEntry.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>

namespace {

// Frees the list from its head, so one ListPtr owns every entry linked behind it. An entry made
// with new and appended must not be deleted on its own.
struct ListDeleter
{
    void operator()(EncoderListEntry* e) const { lnk::FreeEncoderList(e); }
};
using ListPtr = std::unique_ptr<EncoderListEntry, ListDeleter>;

// Points g_folders.dataFolder at a temporary folder, while the list itself belongs in
// platform::Folders::dataFolder(). TearDown puts the old folder back, as the global outlives the
// test.
class EncoderListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The list lives in the data tree's root; the data folder a save
        // moves stays elsewhere, where no list must appear.
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = g_folders.dataFolder;
        g_folders.dataFolder = m_dir.path();
        ASSERT_TRUE(QDir().mkpath(platform::Folders::dataFolder()));
        // A list left by an earlier run would be loaded by the tests that expect a missing file.
        removeList();
    }
    void TearDown() override
    {
        removeList();
        g_folders.dataFolder = m_savedFolder;
    }
    // Removing a file that is not there just returns false, so this may run at any time. The
    // ".damaged" file beside the list goes too, so no test leaves one to the next.
    void removeList()
    {
        QFile::remove(path());
        QFile::remove(path() + QStringLiteral(".damaged"));
    }

    QString path() const { return lnk::EncoderListPath(); }

    void writeFile(const QByteArray& bytes)
    {
        // Opening with WriteOnly empties an existing file, so each call replaces the one before.
        // The file is closed when f goes out of scope, which puts the bytes on disk before the
        // caller loads them.
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // A list file built by hand: version, entries of (name, increments).
    static QByteArray makeFile(int version, const char* block, int count,
                               const QList<std::pair<QString, QList<float>>>& entries)
    {
        platform::BinaryWriter w;
        // Holds the place of the file's length, which is known only at the end. The header follows
        // at byte 4, the count at byte 16 and the first entry, starting with its name's length, at
        // byte 18; the tests that alter single bytes rely on these offsets.
        w.u32(0);
        WriteVersionHeader(version, w, block);
        // The count is passed apart from the entries, so that a case can make the two disagree.
        w.i16(int16_t(count));
        for (const auto& [name, inc] : entries) {
            WriteCString(name, w);
            for (float f : inc)
                w.f32(f);
        }
        // The length counts its own four bytes: it is the size of the whole file.
        const qint64 n = w.size();
        w.seek(0);
        w.u32(uint32_t(n));
        return w.data();
    }

    QTemporaryDir m_dir;
    QString m_savedFolder;
};

TEST(EncoderIdentity, KindModelAndSignedCount)
{
    // The kind starts at bit 20 and the model is the eight bits below it: 0x0012A000 shifted right
    // by 12 is 0x12A, which is kind 1 and model 0x2A.
    EXPECT_EQ(lnk::EncoderKind(0x00100000u), 1);
    EXPECT_EQ(lnk::EncoderModel(0x0012A000u), 0x2A);
    EXPECT_TRUE(lnk::EncoderPresent(0x001FF000u));
    EXPECT_FALSE(lnk::EncoderPresent(0x00200000u));
    // The shift is arithmetic: the top bit gives a negative kind.
    EXPECT_EQ(lnk::EncoderKind(0xFFF00000u), -1);

    // Only the low 24 bits count, with bit 23 as the sign. 8388607 is the largest position, one
    // more wraps to -8388608, and 0x01000005 loses its bit 24 and gives 5.
    struct { uint32_t raw; int32_t pos; } cases[] = {
        {0, 0}, {1, 1}, {8388607, 8388607}, {8388608, -8388608},
        {16777215, -1}, {16777214, -2}, {0x01000005u, 5},
    };
    for (auto c : cases)
        EXPECT_EQ(lnk::SignedCount24(c.raw), c.pos) << c.raw;
}

TEST_F(EncoderListTest, RoundTripKeepsOrderNamesAndThreeIncrements)
{
    ListPtr list(lnk::MakeDefaultEncoderEntry());
    auto* a = new EncoderListEntry;
    a->name = QStringLiteral("Wheel \u00e9");
    a->increment[0] = -0.0625f;
    a->increment[1] = 0.0f;
    a->increment[2] = 1.25f;
    // The list takes over the entry here; a stays usable for the comparisons below only as long as
    // list lives.
    lnk::AppendEncoderEntry(list.get(), a);

    QString error;
    ASSERT_EQ(SaveEncoderList(list.get(), &error), 1) << error.toStdString();
    // Length, header and count take 4, 12 and 2 bytes. Each entry has 2 bytes of name length, 16
    // of text and 12 for three floats. Both names have seven letters, so the text holds one 16-bit
    // unit more than the letters. The total is 78.
    EXPECT_EQ(QFileInfo(path()).size(), 4 + 12 + 2 + (2 + 16 + 12) + (2 + 16 + 12));

    ListPtr back(LoadEncoderList());
    ASSERT_TRUE(back);
    ASSERT_EQ(lnk::EncoderListCount(back.get()), 2);
    EXPECT_EQ(back->name, "Default");
    EXPECT_EQ(back->increment[0], 0.5f);
    const EncoderListEntry* b = back->next;
    EXPECT_EQ(b->prev, back.get());
    EXPECT_EQ(b->name, a->name);
    EXPECT_EQ(b->increment[0], -0.0625f);
    EXPECT_EQ(b->increment[1], 0.0f);
    EXPECT_EQ(b->increment[2], 1.25f);
}

TEST_F(EncoderListTest, TheListStaysInTheDataTreesRootWhereverTheLastSaveLeftTheDataFolder)
{
    // A post-processing save or an export leaves the data folder at the
    // folder it chose (a top-view folder, say); the list neither follows it
    // nor is left behind.
    const QString root = platform::Folders::dataFolder();
    EXPECT_EQ(path(), root + QStringLiteral("/encList.dat"));
    ListPtr list(lnk::MakeDefaultEncoderEntry());
    // 0.125 and its double are exact in binary, so the loaded value can be compared with ==.
    float increment = 0.125f;   // each save told apart from the one before
    for (const QString& folder : {root + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View/"),
                                  m_dir.path() + QStringLiteral("/Exports")}) {
        SCOPED_TRACE(folder.toStdString());
        ASSERT_TRUE(QDir().mkpath(folder));
        g_folders.dataFolder = folder;
        EXPECT_EQ(path(), root + QStringLiteral("/encList.dat"));
        list->increment[0] = increment;
        ASSERT_EQ(SaveEncoderList(list.get()), 1);
        EXPECT_TRUE(QFileInfo::exists(root + QStringLiteral("/encList.dat")));
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/encList.dat")));
        ListPtr back(LoadEncoderList());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->increment[0], increment);
        increment *= 2.0f;
    }
    // This folder was made in the data tree's root, which the temporary folder's own cleanup does
    // not reach.
    QDir(root + QStringLiteral("/TARVEN 4100-4200 PA KRTScan")).removeRecursively();
}

TEST_F(EncoderListTest, VersionOneGivesThirdIncrementZeroAndSavesAsVersionTwo)
{
    // A version 1 entry holds two increments, so the reader has to go by the version to know where
    // an entry ends.
    writeFile(makeFile(1, "ENCLST", 1, {{QStringLiteral("Old"), {0.1f, 0.2f}}}));
    ListPtr list(LoadEncoderList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->name, "Old");
    EXPECT_EQ(list->increment[0], 0.1f);
    EXPECT_EQ(list->increment[1], 0.2f);
    EXPECT_EQ(list->increment[2], 0.0f);

    ASSERT_EQ(SaveEncoderList(list.get()), 1);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // After the four length bytes come "XVER", the block's name and, at byte 14, the low byte of
    // the version.
    EXPECT_EQ(bytes.mid(4, 4), "XVER");
    EXPECT_EQ(bytes.mid(8, 6), "ENCLST");
    EXPECT_EQ(uint8_t(bytes[14]), 2);
}

TEST_F(EncoderListTest, NamesAreReadBackExactlyEvenWithByteOrderMarks)
{
    // A name beginning with U+FEFF or U+FFFE is text like any other, not a
    // byte order mark to drop or obey.
    const QString names[] = {QStringLiteral("\uFEFFWheel"), QString(QChar(0xFFFE)) + QStringLiteral("\uFEFF"),
                             QString(QChar(0xFFFE)) + QStringLiteral("AB")};
    // Each name is loaded from a file built by hand, then saved and loaded again, so both the
    // reader and the writer have to leave the marks alone.
    for (const QString& name : names) {
        writeFile(makeFile(2, "ENCLST", 1, {{name, {1, 2, 3}}}));
        ListPtr list(LoadEncoderList());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->name, name);
        ASSERT_EQ(SaveEncoderList(list.get()), 1);
        ListPtr back(LoadEncoderList());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->name, name);
    }

    // The file the fuzzer found had U+FFFE U+FEFF as its second name (the
    // second case above); its increments (denormals near 1e-31) are no
    // calibration's and refuse it now.
    const QByteArray found = QByteArray::fromBase64(
        "SgAAAFhWRVJFTkNMU1QCAAIAAAAABgBXAGgAZWF1AAACAP7///4APwAAAD8AAAANBgBXAGgAZQBlAGwAAAUAAIAAPgAAAL4AwD8=");
    EXPECT_EQ(lnk::ParseEncoderList(found), nullptr);
}

// Each case breaks one thing and leaves the rest of the file valid, so a refusal can be put down
// to that one check. The loader has to give no list at all, even when the first entry is good and
// only the second is damaged.
TEST_F(EncoderListTest, DamagedFilesAreRefused)
{
    const QByteArray good = makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {1, 2, 3}}});
    QByteArray wrongLength = good;
    // The stored length is now one more than the file's size.
    wrongLength[0] = char(wrongLength[0] + 1);
    // Here too the length is right; the reader runs out of bytes at the second entry.
    QByteArray truncated = makeFile(2, "ENCLST", 2, {{QStringLiteral("E"), {1, 2, 3}}});
    // The stored length is right for these: the count or a name's length
    // changed after writing.
    QByteArray countFlipped = makeFile(2, "ENCLST", 2, {{QStringLiteral("E"), {1, 2, 3}}, {QStringLiteral("F"), {1, 2, 3}}});
    // The low byte of the count goes from 2 to 1, so a whole entry is left over after the last one
    // counted.
    countFlipped[16] = 1;
    QByteArray nameFlipped = makeFile(2, "ENCLST", 2, {{QStringLiteral("Enc"), {1, 2, 3}}, {QStringLiteral("F"), {1, 2, 3}}});
    // This is the low byte of the first name's length. With 2 in it, the rest of the name is taken
    // for increments and everything after it is read from the wrong place.
    nameFlipped[18] = 2;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    QByteArray noHeader;
    {
        platform::BinaryWriter w;
        // The length is right for these six bytes, so the missing header is the reason for the
        // refusal.
        w.u32(4 + 2);
        w.i16(1);
        noHeader = w.data();
    }
    struct Case { const char* what; QByteArray bytes; } cases[] = {
        {"empty file", QByteArray()},
        {"stored length differs", wrongLength},
        {"another block", makeFile(2, "PRBSTR", 1, {{QStringLiteral("E"), {1, 2, 3}}})},
        {"no version header", noHeader},
        {"newer version", makeFile(3, "ENCLST", 1, {{QStringLiteral("E"), {1, 2, 3, 4}}})},
        {"count zero", makeFile(2, "ENCLST", 0, {})},
        {"negative count", makeFile(2, "ENCLST", -1, {})},
        {"more entries counted than stored", truncated},
        {"fewer entries counted than stored", countFlipped},
        {"name length flipped", nameFlipped},
        {"increment not a number", makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {nan, 2, 3}}})},
        {"increment infinite", makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {1, -inf, 3}}})},
        {"increment 1.7e38", makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {1, 2, 1.7e38f}}})},
        {"increment beyond 300 mm per count", makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {-305, 2, 3}}})},
        {"increment below one count in 2^31", makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {1e-8f, 2, 3}}})},
        {"second entry damaged", makeFile(2, "ENCLST", 2, {{QStringLiteral("E"), {1, 2, 3}}, {QStringLiteral("F"), {nan, 0, 0}}})},
    };
    for (const auto& c : cases) {
        writeFile(c.bytes);
        EXPECT_EQ(LoadEncoderList(), nullptr) << c.what;
    }
    // The last case's file is still there and has to go before the missing file can be tried.
    QFile::remove(path());
    EXPECT_EQ(LoadEncoderList(), nullptr) << "missing file";

    // Every increment a calibration gives loads: backwards moves give
    // negative ones, 300 mm over one count the largest.
    writeFile(makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {-0.5f, 304.8f, 300.0f / 2147483647.0f}}}));
    // The limits lie just outside these values: 304.8 is 12 in over one count and loads, where 305
    // was refused above. 300 / 2147483647 is about 1.4e-7 and loads, where 1e-8 was refused.
    ListPtr list(LoadEncoderList());
    ASSERT_TRUE(list);
    EXPECT_EQ(list->increment[0], -0.5f);
}

TEST_F(EncoderListTest, TheLoadTellsAMissingFileFromAnUnreadableOne)
{
    // Starting from Ok makes sure that Missing was written by the load. The same goes for the last
    // step, where the status is Unreadable before the good file is loaded.
    lnk::EncoderListStatus status = lnk::EncoderListStatus::Ok;
    EXPECT_EQ(lnk::LoadEncoderListFrom(path(), &status), nullptr);
    EXPECT_EQ(status, lnk::EncoderListStatus::Missing);
    // A well-formed file with no entries counts as unreadable, not as missing.
    writeFile(makeFile(2, "ENCLST", 0, {}));
    EXPECT_EQ(lnk::LoadEncoderListFrom(path(), &status), nullptr);
    EXPECT_EQ(status, lnk::EncoderListStatus::Unreadable);
    writeFile(makeFile(2, "ENCLST", 1, {{QStringLiteral("E"), {1, 2, 3}}}));
    ListPtr list(lnk::LoadEncoderListFrom(path(), &status));
    EXPECT_TRUE(list);
    EXPECT_EQ(status, lnk::EncoderListStatus::Ok);
}

TEST_F(EncoderListTest, FailedSaveIsReportedAndKeepsTheOldFile)
{
    // No list is a failed save, and the error text may be left out.
    EXPECT_EQ(SaveEncoderList(nullptr), 0);

    ListPtr list(lnk::MakeDefaultEncoderEntry());
    ASSERT_EQ(SaveEncoderList(list.get()), 1);
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // A name too long for the file form is refused before anything is written.
    auto* big = new EncoderListEntry;
    big->name = QString(40000, QChar('x'));
    // The long name stands behind a good entry, so the save has to check the whole list before it
    // touches the file. The bytes read below must equal those saved before.
    lnk::AppendEncoderEntry(list.get(), big);
    QString error;
    EXPECT_EQ(SaveEncoderList(list.get(), &error), 0);
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);
    f.close();

    // A folder that cannot be written to.
    error.clear();
    ListPtr small(lnk::MakeDefaultEncoderEntry());
    // Linux lets nobody create a file in /proc, not even root, so this fails whatever user runs
    // the tests.
    EXPECT_EQ(lnk::SaveEncoderListTo(small.get(), QStringLiteral("/proc/encList.dat"), &error), 0);
    EXPECT_FALSE(error.isEmpty());
}

TEST(EncoderListHelpers, RemoveRelinksAndMovesTheHead)
{
    EncoderListEntry* first = nullptr;
    const char* names[] = {"a", "b", "c"};
    for (const char* n : names) {
        auto* e = new EncoderListEntry;
        e->name = QString::fromLatin1(n);
        // Appending to a null list makes the new entry the head, so the result has to be kept.
        first = lnk::AppendEncoderEntry(first, e);
    }
    // Taking out the middle entry has to join its neighbours in both directions; the head stays
    // the same.
    first = lnk::RemoveEncoderEntry(first, lnk::FindEncoderEntry(first, "b"));
    ASSERT_EQ(lnk::EncoderListCount(first), 2);
    EXPECT_EQ(first->next->name, "c");
    EXPECT_EQ(first->next->prev, first);
    // Removing the head returns the next entry, whose prev must then be null. The old pointer no
    // longer leads to the list, so the result replaces it, and after the last entry it is null.
    first = lnk::RemoveEncoderEntry(first, first);
    EXPECT_EQ(first->name, "c");
    EXPECT_EQ(first->prev, nullptr);
    first = lnk::RemoveEncoderEntry(first, first);
    EXPECT_EQ(first, nullptr);
}

} // namespace
