// The whole program under its own virtual X server: it starts to the main
// dialog, refuses a small screen and a missing or damaged language file
// with its fixed texts, cleans up after its own killed saves only, and ends
// without a sanitizer report.

#include "ProgramUnderTest.h"

#include "common/LanguageFileWriter.h"
#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/RegistryStore.h"
#include "support/KilledSave.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>

using namespace std::chrono_literals;

namespace {

using programtest::Program;
using programtest::VirtualScreen;

QString binaryDir()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR");
}

// A copy of the program in a folder of its own, so that its language file
// can be missing or damaged.
QString programCopy(const QTemporaryDir& dir, const QByteArray* languageFile)
{
    const QString exe = dir.filePath(QStringLiteral("kelmora"));
    if (!QFile::copy(binaryDir() + QStringLiteral("/kelmora"), exe))
        return {};
    QFile::setPermissions(exe, QFile::permissions(binaryDir() + QStringLiteral("/kelmora")));
    if (languageFile) {
        QFile f(dir.filePath(QStringLiteral("qBrevant.qlg")));
        if (!f.open(QIODevice::WriteOnly) || f.write(*languageFile) != languageFile->size())
            return {};
    }
    return exe;
}

// Runs a program that must refuse to start: its box shows the text, and
// closing the box ends it with exit code 1.
void expectRefusal(VirtualScreen& screen, const QString& executable, const QString& text)
{
    Program program(screen, executable);
    ASSERT_TRUE(testsupport::waitFor([&] { return program.errors().contains(text); }, 30s))
        << qPrintable(program.errors());
    unsigned long box = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (box = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s));
    xtest::requestClose(screen.x(), box);
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(programtest::NoSanitizerReport(program.errors())) << qPrintable(program.errors());
}

// A save of `target` through the named temporary file (as where unnamed ones
// cannot be had), in a child process killed with SIGKILL mid-write; the
// path of what it left, empty when it left nothing new.
QString KilledSave(const QString& target)
{
    const QString folder = QFileInfo(target).absolutePath();
    const QStringList before = testsupport::FolderNames(folder);
    const std::optional<QStringList> during =
        testsupport::KillSaveMidWrite(target, 1 << 20, platform::AtomicFile::TemporaryFile::Named);
    if (!during)
        return {};
    QStringList left = *during;
    for (const QString& name : before)
        left.removeOne(name);
    return left.size() == 1 ? folder + u'/' + left[0] : QString();
}

} // namespace

TEST(Program, StartsToTheMainDialogAndEndsCleanly)
{
    VirtualScreen screen(QSize(1024, 768));
    ASSERT_TRUE(screen.ok());
    Program program(screen, programtest::BuiltProgram());
    unsigned long main = 0;
    QSize size;
    ASSERT_TRUE(testsupport::waitFor([&] { return (main = xtest::findWindow(screen.x(), "TARVEN Kelmora", &size)) != 0; }, 30s))
        << qPrintable(program.errors());
    EXPECT_GE(size.width(), 800);
    EXPECT_GE(size.height(), 600);
    EXPECT_FALSE(program.errors().contains(QStringLiteral("kelmora.app.startup")));

    // The main dialog's close button does nothing; the main menu's fourth
    // choice (F4) ends the program.
    xtest::requestClose(screen.x(), main);
    xtest::fakeKey(screen.x(), "F4");
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(programtest::NoSanitizerReport(program.errors())) << qPrintable(program.errors());
}

TEST(Program, RefusesAScreenSmallerThan800x600)
{
    VirtualScreen screen(QSize(799, 600));
    ASSERT_TRUE(screen.ok());
    expectRefusal(screen, binaryDir() + QStringLiteral("/kelmora"),
                  QStringLiteral("Screen resolution is not compatible for this software"));
}

TEST(Program, RefusesAMissingOrDamagedLanguageFile)
{
    VirtualScreen screen(QSize(1024, 768));
    ASSERT_TRUE(screen.ok());
    QFile built(binaryDir() + QStringLiteral("/qBrevant.qlg"));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QByteArray damaged = built.readAll().chopped(1);

    app::LanguageSource key;
    key.key = QStringLiteral("English");
    const QByteArray noTexts = app::buildLanguageFile({key});   // a text count of 0
    for (const QByteArray* language : {static_cast<const QByteArray*>(nullptr), &damaged, &noTexts}) {
        QTemporaryDir dir(binaryDir() + QStringLiteral("/program-test-XXXXXX"));
        const QString exe = programCopy(dir, language);
        ASSERT_FALSE(exe.isEmpty());
        expectRefusal(screen, exe, QStringLiteral("Language support file is missing or corrupted"));
    }
}

TEST(Program, TellsOnceOfADamagedSettingsFileAndStartsWithDefaults)
{
    const QString file = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/TARVEN/registry.json");
    const QByteArray damaged = "{\"kind\": \"TARVEN registry\", \"vers";
    QDir().mkpath(QFileInfo(file).absolutePath());
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(damaged), damaged.size());
    }
    VirtualScreen screen(QSize(1024, 768));
    ASSERT_TRUE(screen.ok());
    Program program(screen, programtest::BuiltProgram());
    const QString told = QStringLiteral("It was kept as ") + file + QStringLiteral(".damaged");
    ASSERT_TRUE(testsupport::waitFor([&] { return program.errors().contains(told); }, 30s))
        << qPrintable(program.errors());
    // The box comes before the main dialog; closing it lets the program start.
    unsigned long box = 0;
    QSize size;
    ASSERT_TRUE(testsupport::waitFor([&] { return (box = xtest::findWindow(screen.x(), "TARVEN Kelmora", &size)) != 0; }, 30s));
    EXPECT_LT(size.width(), 800);
    xtest::requestClose(screen.x(), box);
    unsigned long main = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        main = xtest::findWindow(screen.x(), "TARVEN Kelmora", &size);
        return main != 0 && size.width() >= 800;
    }, 30s)) << qPrintable(program.errors());
    xtest::fakeKey(screen.x(), "F4");
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.errors().count(told), 1);
    EXPECT_TRUE(programtest::NoSanitizerReport(program.errors())) << qPrintable(program.errors());

    QFile aside(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
}

// A start removes what the program's own killed saves left and nothing
// else: hidden files of the operator's and of other programs stay, in the
// data folder, a subfolder of it and the settings folder.
TEST(Program, AStartRemovesOnlyWhatItsOwnKilledSavesLeft)
{
    const QString data = platform::Folders::dataFolder();
    const QString scans = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan");
    const QString settings = QFileInfo(platform::RegistryStore::defaultFilePath()).absolutePath();
    std::map<QString, QByteArray> others;
    for (const QString& folder : {data, scans, settings}) {
        ASSERT_TRUE(QDir().mkpath(folder));
        for (const char* name : {"/.notes.backup", "/.cache.sqlite", "/.scan.sxy.AbC123"}) {
            const QString path = folder + QLatin1String(name);
            const QByteArray bytes = "not the program's: " + path.toUtf8();
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(bytes), bytes.size());
            others[path] = bytes;
        }
    }
    const QString scan = scans + QStringLiteral("/KRT00001.sab");
    {
        QFile f(scan);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the previous scan");
    }
    others[scan] = "the previous scan";
    const QStringList own = {KilledSave(scan), KilledSave(data + QStringLiteral("/encList.dat")),
                             KilledSave(settings + QStringLiteral("/registry.json"))};
    for (const QString& path : own) {
        ASSERT_FALSE(path.isEmpty()) << "a killed save left no temporary file";
        ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    }

    VirtualScreen screen(QSize(1024, 768));
    ASSERT_TRUE(screen.ok());
    Program program(screen, programtest::BuiltProgram());
    unsigned long main = 0;
    QSize size;
    ASSERT_TRUE(testsupport::waitFor([&] {
        main = xtest::findWindow(screen.x(), "TARVEN Kelmora", &size);
        return main != 0 && size.width() >= 800;
    }, 30s)) << qPrintable(program.errors());
    for (const QString& path : own)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    for (const auto& [path, bytes] : others) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << qPrintable(path);
        EXPECT_EQ(f.readAll(), bytes) << qPrintable(path);
    }
    xtest::fakeKey(screen.x(), "F4");
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(programtest::NoSanitizerReport(program.errors())) << qPrintable(program.errors());
}
