#include "ProgramUnderTest.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace programtest {

namespace {

// Display numbers this harness hands out, away from the usual displays and
// the ones xvfb-run picks from 99 up.
constexpr int FirstDisplay = 200;
constexpr int DisplayCount = 800;

// Whether something else on this machine uses the display number: an X
// server's lock file or socket.
bool displayInUse(int number)
{
    return QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number))
        || QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number));
}

} // namespace

VirtualScreen::VirtualScreen(QSize size)
{
    // The display number is claimed here, not left to Xvfb: a suite in a
    // network namespace of its own sees none of the other servers' sockets,
    // so every such Xvfb would pick the same lowest number, and servers of
    // the same number compile their keymaps into the same file
    // (/var/lib/xkb/server-N.xkm) and fail to start when they do it at the
    // same moment. A lock file held while the server runs keeps the number
    // to this process in every namespace.
    const int start = int(QCoreApplication::applicationPid() % DisplayCount);
    int failedStarts = 0;
    for (int i = 0; i < DisplayCount && !m_x && failedStarts < 3; ++i) {
        const int number = FirstDisplay + (start + i) % DisplayCount;
        const QByteArray lockPath = QStringLiteral("/tmp/.kelmora-test-display-%1.lock").arg(number).toLocal8Bit();
        const int lock = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || displayInUse(number)) {
            ::close(lock);
            continue;
        }
        m_server.setProgram(QStringLiteral("Xvfb"));
        m_server.setArguments({QStringLiteral(":%1").arg(number), QStringLiteral("-displayfd"), QStringLiteral("1"),
                               QStringLiteral("-screen"), QStringLiteral("0"),
                               QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()),
                               QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        m_server.start();
        testsupport::waitFor([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 15s);
        const QByteArray line = m_server.readLine().trimmed();
        if (line == QByteArray::number(number)) {
            m_display = QStringLiteral(":") + QString::fromLatin1(line);
            m_x = xtest::open(m_display);
        }
        if (m_x) {
            m_lock = lock;
        } else {
            std::fprintf(stderr, "test: Xvfb on :%d did not start: %s\n", number, m_server.readAllStandardError().constData());
            m_server.kill();
            m_server.waitForFinished(5000);
            m_display.clear();
            ::close(lock);
            ++failedStarts;
        }
    }
}

VirtualScreen::~VirtualScreen()
{
    xtest::close(m_x);
    m_server.terminate();
    m_server.waitForFinished(5000);
    if (m_lock >= 0)
        ::close(m_lock);
}

Program::Program(const VirtualScreen& screen, const QString& executable, const QString& model)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), screen.name());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=1:abort_on_error=0"));
    env.insert(QStringLiteral("LSAN_OPTIONS"), QStringLiteral("suppressions=") + qEnvironmentVariable("KELMORA_SOURCE_DIR")
                                                   + QStringLiteral("/tests/app/lsan-system.supp:print_suppressions=0"));
    if (model.isEmpty())
        env.remove(QStringLiteral("KELMORA_INSTRUMENT_MODEL"));
    else
        env.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), model);
    m_process.setProcessEnvironment(env);
    m_process.setProgram(executable);
    m_process.start();
}

Program::~Program()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

QString Program::errors()
{
    m_errors += QString::fromLocal8Bit(m_process.readAllStandardError());
    return m_errors;
}

bool Program::finished(std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] { return !running(); }, limit);
}

bool Program::endsCleanly()
{
    if (!finished(30s))
        return false;
    return exitStatus() == QProcess::NormalExit && exitCode() == 0 && NoSanitizerReport(errors());
}

QString BuiltProgram()
{
    return qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/kelmora");
}

bool NoSanitizerReport(const QString& errors)
{
    return !errors.contains(QStringLiteral("Sanitizer")) && !errors.contains(QStringLiteral("runtime error"));
}

} // namespace programtest
