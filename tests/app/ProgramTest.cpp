// The whole program under its own virtual X server: it starts to the main
// dialog, refuses a small screen and a missing or damaged language file
// with its fixed texts, and ends without a sanitizer report.

#include "ProgramUnderTest.h"

#include "common/LanguageFileWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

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
    xtest::sendKey(screen.x(), main, "F4");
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
    xtest::sendKey(screen.x(), main, "F4");
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.errors().count(told), 1);
    EXPECT_TRUE(programtest::NoSanitizerReport(program.errors())) << qPrintable(program.errors());

    QFile aside(file + QStringLiteral(".damaged"));
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), damaged);
}
