#include "platform/AtomicFile.h"
#include "platform/BinaryWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.qclr"));
    writeRaw(path, "a");
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    ASSERT_TRUE(platform::WriteFileAtomically(path, "b"));
    EXPECT_EQ(QFile::permissions(path) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);
}
