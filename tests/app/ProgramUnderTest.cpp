#include "ProgramUnderTest.h"

#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace programtest {

VirtualScreen::VirtualScreen(QSize size)
{
    m_server.setProgram(QStringLiteral("Xvfb"));
    m_server.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height()), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    m_server.start();
    testsupport::waitFor([&] { return m_server.canReadLine() || m_server.state() == QProcess::NotRunning; }, 15s);
    const QByteArray line = m_server.readLine().trimmed();
    if (!line.isEmpty())
        m_display = QStringLiteral(":") + QString::fromLatin1(line);
    if (!m_display.isEmpty())
        m_x = xtest::open(m_display);
}

VirtualScreen::~VirtualScreen()
{
    xtest::close(m_x);
    m_server.terminate();
    m_server.waitForFinished(5000);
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
