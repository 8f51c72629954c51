#include "SimProcess.h"

#include "support/TestSupport.h"

#include <QRegularExpression>

namespace linktest {

SimProcess::SimProcess(const QStringList& options)
    : m_options(options)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

SimProcess::~SimProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool SimProcess::Start()
{
    const QString program = qEnvironmentVariable("KELMORA_BINARY_DIR") + QStringLiteral("/tools/instrument-sim/instrument-sim");
    QStringList args = {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--udp-port"),
                        QStringLiteral("0"), QStringLiteral("--tcp-port"), QStringLiteral("0"), QStringLiteral("--log")};
    m_process.start(program, args + m_options);
    if (!m_process.waitForStarted(5000))
        return false;
    if (!testsupport::waitFor([this] { return m_tcp != 0 || m_process.state() == QProcess::NotRunning; }))
        return false;
    return m_tcp != 0;
}

void SimProcess::readOutput()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype nl;
    while ((nl = m_partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_partial.left(nl));
        m_partial.remove(0, nl + 1);
        m_lines << line;
        static const QRegularExpression ready(QStringLiteral("ready .* udp=(\\d+) tcp=(\\d+)"));
        const auto m = ready.match(line);
        if (m.hasMatch()) {
            m_udp = static_cast<std::uint16_t>(m.captured(1).toUInt());
            m_tcp = static_cast<std::uint16_t>(m.captured(2).toUInt());
        }
    }
}

QStringList SimProcess::linesStartingWith(const QString& prefix) const
{
    QStringList out;
    for (const QString& l : m_lines)
        if (l.startsWith(prefix))
            out << l;
    return out;
}

bool SimProcess::waitForLines(const QString& prefix, int count, std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] { return linesStartingWith(prefix).size() >= count; }, limit);
}

bool SimProcess::waitForExit(int* exitCode)
{
    const bool ended = testsupport::waitFor([this] { return m_process.state() == QProcess::NotRunning; });
    if (ended && exitCode)
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    return ended;
}

} // namespace linktest
