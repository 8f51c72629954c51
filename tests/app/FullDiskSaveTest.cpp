#include "app/Printers.h"
#include "common/Globals.h"
#include "link/CInstrumentSession.h"
#include "link/EncoderListEntry.h"
#include "palette/PaletteFileCodec.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = g_folders.dataFolder;
        g_folders.dataFolder = m_dir.path();
        platform::RegistryStore::current().resetToMemory();
    }
    void TearDown() override
    {
        QFile::remove(lnk::EncoderListPath());   // in the data tree's root, not m_dir
        g_folders.dataFolder = m_savedFolder;
        platform::RegistryStore::current().resetToMemory();
    }
    QTemporaryDir m_dir;
    QString m_savedFolder;
};

} // namespace

// Every writer of the program on a disk that takes no more than a few bytes
// per file (a file-size limit stands in for the full disk: writes past it
// fail with EFBIG). Each save must fail, say so, and leave the bytes that were
// there before; without the limit the same save succeeds.
TEST_F(FullDisk, EverySaveFailsAndKeepsThePreviousFile)
{
    const QString dir = m_dir.path();
    // What the two keep-aside rows find: a damaged settings file and an
    // unreadable encoder list.
    put(dir + "/damaged/registry.json", QByteArray(200, '{'));
    put(dir + "/unreadable/encList.dat", QByteArray(200, 'x'));

    struct Row
    {
        const char* writer;
        QString path;
        // Runs the save; true when it reported success. error gets its text
        // where the writer gives one (the others tell their window).
        std::function<bool(QString& error)> save;
        bool givesText = true;
        QByteArray previous = "previous bytes";
    };
    const std::vector<Row> rows = {
        {"registry.json", dir + "/config/registry.json",
         [&](QString& error) {
             platform::RegistryStore store;
             store.attachFile(dir + "/config/registry.json");
             store.createKey(u"Software\\TARVEN\\Kelmora");
             store.setValue(u"Software\\TARVEN\\Kelmora", u"MeasUnit", platform::RegValue::fromDWord(1));
             const bool ok = store.flush();
             error = store.lastError();
             store.resetToMemory();   // no second try from the destructor
             return ok;
         },
         true, R"({"kind": "TARVEN registry", "version": 1, "root": {}})"},
        {"registry.json kept aside as damaged", dir + "/damaged/registry.json.damaged",
         [&](QString& error) {
             platform::RegistryStore store;
             store.attachFile(dir + "/damaged/registry.json");
             QString keptAs;
             store.takeDamagedNotice(&keptAs);
             error = store.lastError();
             store.resetToMemory();
             return !keptAs.isEmpty();
         }},
        {"encList.dat", lnk::EncoderListPath(),
         [&](QString& error) {
             EncoderListEntry* list = lnk::MakeDefaultEncoderEntry();
             const bool ok = SaveEncoderList(list, &error) == 1;
             lnk::FreeEncoderList(list);
             return ok;
         }},
        {"encList.dat kept aside as damaged", dir + "/unreadable/encList.dat.damaged",
         [&](QString& error) {
             QString aside;
             return lnk::KeepUnreadableEncoderList(dir + "/unreadable/encList.dat", &aside, &error);
         }},
        {".qclr palette", dir + "/CP000001.qclr",
         [&](QString& error) {
             CColorRepresentation palette;
             const auto work = palette::PaletteWorkingCopy::fromPalette(palette, 0, 0);
             return palette::WriteQclrFile(dir + "/CP000001.qclr", work, palette, &error);
         }},
        {"probe file", dir + "/probe.prb",
         [&](QString& error) {
             CInstrumentSetup setup(5, 0, 0, false);
             return setup.GetProbe()->SaveToFile(dir + "/probe.prb", &error);
         }},
        {"probe calibration", lnk::ProbeCalibrationFile(7),
         [&](QString&) {
             const QByteArray data(300, 'c');
             return SaveProbeCalibration(7, reinterpret_cast<const BYTE*>(data.constData()), DWORD(data.size()));
         },
         false},
        {"default printer (lpoptions)", dir + "/cups/lpoptions",
         [&](QString&) { return app::SetDefaultDestination(dir + "/cups/lpoptions", QString(40, QChar('P'))); },
         false},
    };

    for (const Row& row : rows) {
        SCOPED_TRACE(row.writer);
        put(row.path, row.previous);
        const QDir folder = QFileInfo(row.path).absoluteDir();
        const QStringList before = folder.entryList(QDir::Files | QDir::Hidden);
        QString error;
        bool saved = true;
        {
            testsupport::ScopedFileSizeLimit full(16);
            saved = row.save(error);
        }
        EXPECT_FALSE(saved);
        if (row.givesText) {
            EXPECT_FALSE(error.isEmpty());
        }
        EXPECT_EQ(contents(row.path), row.previous);
        EXPECT_EQ(folder.entryList(QDir::Files | QDir::Hidden), before);   // no temporary file left

        // With room on the disk the same save goes through.
        error.clear();
        EXPECT_TRUE(row.save(error)) << error.toStdString();
        EXPECT_NE(contents(row.path), row.previous);
    }
}
