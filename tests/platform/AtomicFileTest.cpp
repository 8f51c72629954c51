#include "platform/AtomicFile.h"
#include "platform/BinaryWriter.h"
#include "support/KilledSave.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <unistd.h>

using platform::AtomicFile;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeRaw(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Only the target may be left in the folder: no temporary file.
QStringList entries(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(AtomicFile, CommitReplacesTheTargetWithEverythingWritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.bin"));
    writeRaw(path, "old contents");

    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    platform::BinaryWriter w(&file);
    w.u32(0x11223344);
    w.zeros(4);
    ASSERT_TRUE(w.seek(4));
    w.u16(0xBEEF);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(file.size(), 8);
    EXPECT_EQ(readAll(path), "old contents") << "nothing reaches the target before commit";
    ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
    EXPECT_EQ(readAll(path), QByteArray::fromHex("44332211efbe0000"));
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("scan.bin")});
}

TEST(AtomicFile, UncommittedOrDiscardedWorkLeavesTheTargetAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("list.dat"));
    writeRaw(path, "kept");
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        file.write("new");
    }
    EXPECT_EQ(readAll(path), "kept");
    AtomicFile file(path);
    ASSERT_TRUE(file.open());
    file.write("new");
    file.discard();
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(readAll(path), "kept");
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("list.dat")});
}

TEST(AtomicFile, AFullDiskFailsTheSaveAndKeepsThePreviousFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("registry.json"));
    const QByteArray previous(100, 'p');
    writeRaw(path, previous);

    const QByteArray big(4096, 'n');
    QString error;
    {
        testsupport::ScopedFileSizeLimit full(1000);
        EXPECT_FALSE(platform::WriteFileAtomically(path, big, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), previous);
    EXPECT_EQ(entries(dir), QStringList{QStringLiteral("registry.json")});

    // A failure part-way through a stream of small writes fails the commit
    // too, even if the caller ignores the write's result.
    {
        testsupport::ScopedFileSizeLimit full(1000);
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        for (int i = 0; i < 100; ++i)
            file.write(QByteArray(64, 'x'));
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(readAll(path), previous);

    // The limit gone, the same save succeeds.
    EXPECT_TRUE(platform::WriteFileAtomically(path, big, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), big);
}

TEST(AtomicFile, RefusesWhatItCannotWrite)
{
    QTemporaryDir dir;
    QString error;
    EXPECT_FALSE(platform::WriteFileAtomically(dir.filePath(QStringLiteral("no/such/folder/f.bin")), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(platform::WriteFileAtomically(dir.path(), "x", &error)) << "a folder is no file";
    AtomicFile file(dir.filePath(QStringLiteral("r.bin")));
    EXPECT_FALSE(file.open(QIODevice::ReadWrite));
}

TEST(AtomicFile, KeepsTheTargetsPermissions)
{
    for (const auto kind : {AtomicFile::TemporaryFile::Unnamed, AtomicFile::TemporaryFile::Named,
                            AtomicFile::TemporaryFile::UnnamedLinkRefused}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("p.qclr"));
        writeRaw(path, "a");
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        AtomicFile file(path);
        file.setTemporaryFile(kind);
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write("b"), 1);
        ASSERT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(readAll(path), "b");
        EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    }
}

// Where the unnamed temporary file cannot be had or cannot be linked (no
// /proc, the link refused) the save takes a named one and goes through; a
// failure on that path keeps the previous file and leaves nothing behind.
TEST(AtomicFile, WithoutAnUnnamedFileTheSaveTakesANamedOne)
{
    using Kind = AtomicFile::TemporaryFile;
    const QByteArray previous(3000, 'p');
    QByteArray big(3 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 % 251);
    for (const Kind kind : {Kind::Named, Kind::UnnamedWithoutProc, Kind::UnnamedLinkRefused}) {
        SCOPED_TRACE(int(kind));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("KRT00001.sab"));
        writeRaw(path, previous);
        // A file-size limit (0: none) while the bytes are written and while
        // the save is committed.
        const auto save = [&](long long limitWhileWriting, long long limitAtCommit) {
            AtomicFile file(path);
            file.setTemporaryFile(kind);
            if (!file.open())
                return false;
            std::optional<testsupport::ScopedFileSizeLimit> limit;
            if (limitWhileWriting != 0)
                limit.emplace(limitWhileWriting);
            file.write(big);
            limit.reset();
            if (limitAtCommit != 0)
                limit.emplace(limitAtCommit);
            const bool committed = file.commit();
            if (!committed) {
                EXPECT_FALSE(file.errorString().isEmpty());
            }
            return committed;
        };
        EXPECT_FALSE(save(1 << 20, 0)) << "cut while written";
        EXPECT_EQ(readAll(path), previous);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
        if (kind == Kind::UnnamedLinkRefused) {
            EXPECT_FALSE(save(0, 1 << 20)) << "cut while copied to its name";
            EXPECT_EQ(readAll(path), previous);
            EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
        }
        EXPECT_TRUE(save(0, 0));
        EXPECT_EQ(readAll(path), big);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("KRT00001.sab")});
    }
}

// A save killed mid-write: the target keeps its bytes, and no file is left
// under any name once the next start has cleaned up. Where the file system
// has unnamed temporary files there is nothing to clean up at all.
TEST(AtomicFile, ASaveKilledMidWriteLeavesOnlyThePreviousFile)
{
    using Kind = AtomicFile::TemporaryFile;
    for (const Kind kind : {Kind::Unnamed, Kind::Named, Kind::UnnamedWithoutProc}) {
        SCOPED_TRACE(int(kind));
        const bool unnamed = kind == Kind::Unnamed;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("SXY00001.sxy"));
        const QByteArray previous(5000, 'p');
        writeRaw(path, previous);
        const std::optional<QStringList> killed = testsupport::KillSaveMidWrite(path, 1 << 20, kind);
        ASSERT_TRUE(killed) << "the save did not start";
        const QStringList& during = *killed;
        if (unnamed) {
            EXPECT_EQ(during, QStringList{QStringLiteral("SXY00001.sxy")}) << "no name while it is written";
        } else {
            ASSERT_EQ(during.size(), 2) << during.join(u' ').toStdString();
            EXPECT_TRUE(during[0].startsWith(QLatin1String(".SXY00001.sxy.kelmora-save."))) << during[0].toStdString();
            EXPECT_TRUE(platform::IsSaveLeftoverName(during[0])) << during[0].toStdString();
        }
        EXPECT_EQ(readAll(path), previous);
        EXPECT_EQ(platform::RemoveSaveLeftovers(dir.path(), false), unnamed ? 0 : 1);
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("SXY00001.sxy")});
        EXPECT_EQ(readAll(path), previous);

        // The same save, not killed, replaces the file.
        AtomicFile file(path);
        file.setTemporaryFile(kind);
        ASSERT_TRUE(file.open());
        ASSERT_EQ(file.write("new"), 3);
        EXPECT_TRUE(file.commit()) << file.errorString().toStdString();
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(entries(dir), QStringList{QStringLiteral("SXY00001.sxy")});
    }
}

// Only the helper's own leftovers go, and only those no running save holds:
// hidden files of the operator's and of other programs, names that only
// look like a leftover, folders, links, another user's files stay;
// subfolders only when asked.
TEST(AtomicFile, RemoveSaveLeftoversTakesOnlyItsOwnDeadTemporaryFiles)
{
    QTemporaryDir dir;
    const QString root = dir.path();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("Reports/.keep.kelmora-save.AbC123")));
    const QStringList leftovers = {QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c3"),
                                   QStringLiteral(".registry.json.kelmora-save.ZZZZZZ")};
    const QStringList kept = {
        QStringLiteral("SXY00001.sxy"),
        QStringLiteral(".notes.backup"),                        // the operator's
        QStringLiteral(".cache.sqlite"),                        // another program's
        QStringLiteral(".scan.sxy.AbC123"),                     // another program's copy under way
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c"),     // one character short
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c-"),
        QStringLiteral(".SXY00001.sxy.kelmora-save.a1B2c3d"),
        QStringLiteral(".SXY00001.sxy.kelmora-sav.a1B2c3"),
        QStringLiteral("SXY00001.sxy.kelmora-save.a1B2c3"),     // not hidden
        QStringLiteral("..kelmora-save.abcdef"),                // no target name
        QStringLiteral(".x.kelmora-save.abc\xe9" "ef"),
    };
    for (const QString& name : leftovers + kept)
        writeRaw(dir.filePath(name), "x");
    writeRaw(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0")), "x");
    writeRaw(dir.filePath(QStringLiteral("Reports/.notes.backup")), "x");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("SXY00001.sxy")),
                            dir.filePath(QStringLiteral(".link.sxy.kelmora-save.AAAAAA"))));
    // A folder elsewhere reached through a link is not walked.
    QTemporaryDir elsewhere;
    writeRaw(elsewhere.filePath(QStringLiteral(".far.sxy.kelmora-save.BBBBBB")), "x");
    ASSERT_TRUE(QFile::link(elsewhere.path(), dir.filePath(QStringLiteral("linked"))));
    QStringList expected = kept + QStringList{QStringLiteral(".link.sxy.kelmora-save.AAAAAA"), QStringLiteral("busy.sxy")};
    // Another user's file, even under a leftover name (only root can make one).
    if (::geteuid() == 0) {
        const QString foreign = dir.filePath(QStringLiteral(".other.sxy.kelmora-save.CCCCCC"));
        writeRaw(foreign, "x");
        ASSERT_EQ(::chown(QFile::encodeName(foreign).constData(), 65534, 65534), 0);
        expected << QStringLiteral(".other.sxy.kelmora-save.CCCCCC");
    }

    // A save under way: its temporary file is locked.
    const QString busyTarget = dir.filePath(QStringLiteral("busy.sxy"));
    writeRaw(busyTarget, "before");
    AtomicFile busy(busyTarget);
    busy.setTemporaryFile(AtomicFile::TemporaryFile::Named);
    ASSERT_TRUE(busy.open());
    ASSERT_EQ(busy.write("after"), 5);

    for (const QString& name : leftovers)
        EXPECT_TRUE(platform::IsSaveLeftoverName(name)) << name.toStdString();
    for (const QString& name : kept)
        EXPECT_FALSE(platform::IsSaveLeftoverName(name)) << name.toStdString();

    EXPECT_EQ(platform::RemoveSaveLeftovers(root, false), 2);
    QStringList now = entries(dir);
    EXPECT_EQ(now.size(), expected.size() + 1) << now.join(u' ').toStdString();   // + the running save's file
    for (const QString& name : expected)
        EXPECT_TRUE(now.contains(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0"))));

    EXPECT_EQ(platform::RemoveSaveLeftovers(root, true), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.DOC00001.docx.kelmora-save.Qq9Zz0"))));
    EXPECT_EQ(entries(dir), now);
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("Reports/.notes.backup"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("Reports/.keep.kelmora-save.AbC123"))).isDir());
    EXPECT_TRUE(QFileInfo::exists(elsewhere.filePath(QStringLiteral(".far.sxy.kelmora-save.BBBBBB"))));
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("SXY00001.sxy"))), "x") << "a link's target stays";

    // The running save was left alone and still commits.
    ASSERT_TRUE(busy.commit()) << busy.errorString().toStdString();
    EXPECT_EQ(readAll(busyTarget), "after");
}
