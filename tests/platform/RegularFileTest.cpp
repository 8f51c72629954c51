#include "platform/RegularFile.h"

#include "support/NonRegularFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <iostream>

#include <sys/inotify.h>
#include <unistd.h>

using platform::OpenRegularFile;
using platform::RegularFileOpen;

namespace {

constexpr qint64 Largest = 1000;

void write(const QString& path, const QByteArray& bytes)
{
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    ASSERT_EQ(out.write(bytes), bytes.size());
}

} // namespace

// A file, or a link to one, of up to the largest size its kind holds opens
// for reading with its bytes; an empty one and a larger one are refused by
// their size and left closed.
TEST(RegularFile, OpensARegularFileOfItsKindsSizeOnly)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scan.sxy"));
    write(file, "XVER");
    const QString link = dir.filePath(QStringLiteral("link.sxy"));
    ASSERT_TRUE(QFile::link(file, link));
    for (const QString& path : {file, link}) {
        SCOPED_TRACE(qPrintable(path));
        QFile in(path);
        ASSERT_EQ(OpenRegularFile(in, Largest), RegularFileOpen::Opened);
        EXPECT_FALSE(in.isSequential());
        EXPECT_EQ(in.size(), 4);
        EXPECT_EQ(in.readAll(), QByteArray("XVER"));
    }

    const QString empty = dir.filePath(QStringLiteral("EMPTY.sxy"));
    write(empty, {});
    const QString largest = dir.filePath(QStringLiteral("largest.sxy"));
    ASSERT_TRUE(testsupport::MakeSparseFile(largest, Largest));
    const QString larger = dir.filePath(QStringLiteral("larger.sxy"));
    ASSERT_TRUE(testsupport::MakeSparseFile(larger, Largest + 1));
    // 64 GiB of holes: read whole, it would take the memory.
    const QString big = dir.filePath(QStringLiteral("BIG.sab"));
    ASSERT_TRUE(testsupport::MakeSparseFile(big, qint64(64) << 30));
    const struct { QString path; RegularFileOpen result; } sizes[] = {
        {empty, RegularFileOpen::Empty},
        {largest, RegularFileOpen::Opened},
        {larger, RegularFileOpen::TooLarge},
        {big, RegularFileOpen::TooLarge},
    };
    for (const auto& s : sizes) {
        SCOPED_TRACE(qPrintable(s.path));
        QFile in(s.path);
        EXPECT_EQ(OpenRegularFile(in, Largest), s.result);
        EXPECT_EQ(in.isOpen(), s.result == RegularFileOpen::Opened);
    }
}

// A missing name and every name that leads to no regular file are refused
// at once, and none is opened on the way: its kind is asked first. A named
// pipe nobody writes to would hold a plain open until a writer came; a
// device's open alone may do something. The opens in the folder are
// watched.
TEST(RegularFile, RefusesANameThatIsNoFileWithoutOpeningIt)
{
    QTemporaryDir dir;
    std::vector<testsupport::NonRegularName> names = testsupport::MakeNonRegularNames(dir.path(), QStringLiteral("sxy"));
    ASSERT_EQ(names.size(), 4u);
    names.push_back({"missing", dir.filePath(QStringLiteral("none.sxy"))});
    const QString device = dir.filePath(QStringLiteral("device.sxy"));
    if (testsupport::MakeNullDevice(device))
        names.push_back({"device node", device});
    else
        std::cerr << "[   NOTE   ] not root: no device node made here, the link to /dev/null stands for it\n";

    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(dir.path()).constData(), IN_OPEN), 0);
    testsupport::PipeHangBreaker breaker(dir.path());
    for (const testsupport::NonRegularName& name : names) {
        SCOPED_TRACE(name.what);
        QFile in(name.path);
        EXPECT_EQ(OpenRegularFile(in, Largest), RegularFileOpen::NotAFile);
        EXPECT_FALSE(in.isOpen());
    }
    EXPECT_FALSE(breaker.Broke()) << "the open hung on the named pipe";
    alignas(inotify_event) char events[4096];
    const ssize_t n = ::read(watch, events, sizeof events);
    QStringList opened;
    for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(events + at);
        opened << QString::fromLocal8Bit(e->len ? e->name : "(the folder)");
        at += ssize_t(sizeof(inotify_event) + e->len);
    }
    EXPECT_TRUE(opened.isEmpty()) << "opened: " << opened.join(u", ").toStdString();
    ::close(watch);
}
