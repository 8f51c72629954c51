#include "platform/RegularFile.h"

#include "support/NonRegularFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A file, or a link to one, opens for reading with its bytes; a missing
// name and every name that leads to no regular file are refused at once and
// leave the file closed. A named pipe nobody writes to would hold a plain
// open until a writer came.
TEST(RegularFile, OpensRegularFilesOnlyAndNeverWaits)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("scan.sxy"));
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("XVER");
    }
    const QString link = dir.filePath(QStringLiteral("link.sxy"));
    ASSERT_TRUE(QFile::link(file, link));
    for (const QString& path : {file, link}) {
        SCOPED_TRACE(qPrintable(path));
        QFile in(path);
        ASSERT_TRUE(platform::OpenRegularFile(in));
        EXPECT_FALSE(in.isSequential());
        EXPECT_EQ(in.size(), 4);
        EXPECT_EQ(in.readAll(), QByteArray("XVER"));
    }

    std::vector<testsupport::NonRegularName> names = testsupport::MakeNonRegularNames(dir.path(), QStringLiteral("sxy"));
    ASSERT_EQ(names.size(), 4u);
    names.push_back({"missing", dir.filePath(QStringLiteral("none.sxy"))});
    testsupport::PipeHangBreaker breaker(dir.path());
    for (const testsupport::NonRegularName& name : names) {
        SCOPED_TRACE(name.what);
        QFile in(name.path);
        EXPECT_FALSE(platform::OpenRegularFile(in));
        EXPECT_FALSE(in.isOpen());
    }
    EXPECT_FALSE(breaker.Broke()) << "the open hung on the named pipe";
}
