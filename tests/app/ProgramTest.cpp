// The whole program under its own virtual X server: it starts to the main
// dialog, refuses a small screen and a missing or damaged language file
// with its fixed texts, and ends without a sanitizer report.

#include "XWindows.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace {

QString binaryDir()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR");
}

// An Xvfb of the given size on a display number it picks itself.
class VirtualScreen
{
public:
    explicit VirtualScreen(QSize size)
    {
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                               QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.start();
        testsupport::waitFor([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; },
                             15s);
        const QByteArray line = m_server.readLine().trimmed();
        if (!line.isEmpty())
            m_display = QStringLiteral(":") + QString::fromLatin1(line);
        if (!m_display.isEmpty())
            m_x = xtest::open(m_display);
    }
    ~VirtualScreen()
    {
        xtest::close(m_x);
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    bool ok() const { return m_x != nullptr; }
    const QString& name() const { return m_display; }

    unsigned long findWindow(const char* title, QSize* size = nullptr) { return xtest::findWindow(m_x, title, size); }
    void requestClose(unsigned long w) { xtest::requestClose(m_x, w); }
    void sendKey(unsigned long w, const char* keysym) { xtest::sendKey(m_x, w, keysym); }

private:
    QProcess m_server;
    QString m_display;
    xtest::Connection* m_x = nullptr;
};

// The program on a virtual screen, with leak checking on.
class Program
{
public:
    Program(const VirtualScreen& screen, const QString& executable)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), screen.name());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:abort_on_error=0"));
        env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + qEnvironmentVariable("KELMORA_SOURCE_DIR")
                                                       + QStringLiteral("/tests/app/lsan-system.supp:print_suppressions=0"));
        env.remove(QStringLiteral("KELMORA_INSTRUMENT_MODEL"));
        m_process.setProcessEnvironment(env);
        m_process.setProgram(executable);
        m_process.start();
    }
    ~Program()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QString errors()
    {
        m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_errors;
    }
    bool finished(std::chrono::milliseconds limit)
    {
        return testsupport::waitFor([&] { return m_process.state() == QProcess::NotRunning; }, limit);
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }

private:
    QProcess m_process;
    QString m_errors;
};

bool noSanitizerReport(const QString& errors)
{
    return !errors.contains(QStringLiteral("Sanitizer")) && !errors.contains(QStringLiteral("runtime error"));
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
    ASSERT_TRUE(testsupport::waitFor([&] { return (box = screen.findWindow("TARVEN Kelmora")) != 0; }, 30s));
    screen.requestClose(box);
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_TRUE(noSanitizerReport(program.errors())) << qPrintable(program.errors());
}

} // namespace

TEST(Program, StartsToTheMainDialogAndEndsCleanly)
{
    VirtualScreen screen(QSize(1024, 768));
    ASSERT_TRUE(screen.ok());
    Program program(screen, binaryDir() + QStringLiteral("/kelmora"));
    unsigned long main = 0;
    QSize size;
    ASSERT_TRUE(testsupport::waitFor([&] { return (main = screen.findWindow("TARVEN Kelmora", &size)) != 0; }, 30s))
        << qPrintable(program.errors());
    EXPECT_GE(size.width(), 800);
    EXPECT_GE(size.height(), 600);
    EXPECT_FALSE(program.errors().contains(QStringLiteral("kelmora.app.startup")));

    // The main dialog's close button does nothing; the main menu's fourth
    // choice (F4) ends the program.
    screen.requestClose(main);
    screen.sendKey(main, "F4");
    ASSERT_TRUE(program.finished(30s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(noSanitizerReport(program.errors())) << qPrintable(program.errors());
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

    for (const QByteArray* language : {static_cast<const QByteArray*>(nullptr), &damaged}) {
        QTemporaryDir dir(binaryDir() + QStringLiteral("/program-test-XXXXXX"));
        const QString exe = programCopy(dir, language);
        ASSERT_FALSE(exe.isEmpty());
        expectRefusal(screen, exe, QStringLiteral("Language support file is missing or corrupted"));
    }
}
