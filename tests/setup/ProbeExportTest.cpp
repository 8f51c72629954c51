/*
 * Checks that a probe export is an 8-byte header followed by the bytes SaveToStream produces, and
 * that writing it to disk replaces the target whole or leaves it alone. BuildProbeExport supplies
 * the expected bytes for WriteProbeExport, so the layout is checked first in memory and then on
 * disk.
 */
#include "SetupTestSupport.h"

#include "platform/BinaryWriter.h"
#include "setup/CProbeStraight.h"
#include "setup/ProbeExport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace setuptest;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class ProbeExport : public SetupTest
{
};

} // namespace

TEST_F(ProbeExport, HeaderThenTheProbeFileItself)
{
    for (bool twoRow : {false, true}) {
        CInstrumentSetup s(twoRow ? 60 : 6, 0, 0, false);
        CProbeStraight& p = *s.GetProbe();
        p.SetName(QStringLiteral("5L64-A2"));
        platform::BinaryWriter probeFile;
        p.SaveToStream(probeFile);
        const QByteArray bytes = BuildProbeExport(p);
        ASSERT_EQ(bytes.size(), 8 + probeFile.data().size());
        platform::BinaryWriter head;
        head.i32(1);
        // The header is two 32-bit integers, 1 and the length of the probe file, so the probe data
        // starts at offset 8.
        head.i32(static_cast<std::int32_t>(probeFile.data().size()));
        EXPECT_EQ(bytes.left(8), head.data());
        EXPECT_EQ(bytes.mid(8), probeFile.data());
        EXPECT_EQ(bytes.mid(8, 4), "XVER");
        EXPECT_EQ(bytes.mid(12, 6), "PRBSTR");
        // Offset 18 is the 8 header bytes plus the ten letters XVERPRBSTR; version 4 follows as
        // two bytes, low byte first.
        EXPECT_EQ(static_cast<unsigned char>(bytes[18]), 4);
        EXPECT_EQ(bytes[19], 0);
    }
}

TEST_F(ProbeExport, OnlyTheChosenFileIsWrittenAndAFailureKeepsTheOldOne)
{
    QTemporaryDir dir;
    CInstrumentSetup s(6, 0, 0, false);
    const CProbeStraight& p = *s.GetProbe();
    const QString tmp = dir.filePath(QStringLiteral("tmp.dat"));
    {
        QFile f(tmp);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("operator's own file");
    }
    const QString path = dir.filePath(QStringLiteral("DBS00001.dbs"));
    QString error;
    ASSERT_TRUE(WriteProbeExport(path, p, &error)) << error.toStdString();
    EXPECT_EQ(readAll(path), BuildProbeExport(p));
    EXPECT_EQ(readAll(tmp), "operator's own file");
    // The two files are tmp.dat and the export; hidden files are counted so that a leftover
    // temporary would show.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);

    // A file that cannot be written leaves the previous export whole,
    // never a 4-byte stub.
    const QByteArray before = readAll(path);
    {
        // The limit ends with this block, before the old export is read back.
        testsupport::ScopedFileSizeLimit limit(4);
        EXPECT_FALSE(WriteProbeExport(path, p, &error));
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(path), before);
    EXPECT_FALSE(WriteProbeExport(dir.filePath(QStringLiteral("missing/DBS00001.dbs")), p, &error));
}
