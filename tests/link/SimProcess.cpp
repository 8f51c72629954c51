/*
 * Runs the instrument simulator as a child process and connects the program's link code to it.
 * Start launches it and waits until readOutput has found the ports in its ready line; ConnectToSim
 * then points an InstrumentConnection at those ports, so it needs a started simulator. Output is
 * gathered line by line as Qt signals it, and the waiting methods poll that list or the process
 * state. DropLink undoes the connection and the global link state between tests.
 */
#include "SimProcess.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/InstrumentEntry.h"
#include "support/TestSupport.h"

#include <QRegularExpression>

#include <csignal>
#include <sys/types.h>

namespace linktest {

SimProcess::SimProcess(const QStringList& options, Ports ports)
    : m_options(options)
    , m_ports(ports)
{
    QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readOutput(); });
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

// The wait belongs here because output may still arrive during it, and m_partial and m_lines are
// destroyed before m_process.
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
    QStringList args = {QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("--log")};
    if (m_ports == Ports::Free)
        args << QStringLiteral("--udp-port") << QStringLiteral("0") << QStringLiteral("--tcp-port") << QStringLiteral("0");
    m_process.start(program, args + m_options);
    if (!m_process.waitForStarted(5000))
        return false;
    // Also ends when the process does, so a simulator that fails at startup is not waited for
    // until the time limit.
    if (!testsupport::waitFor([this] { return m_tcp != 0 || m_process.state() == QProcess::NotRunning; }))
        return false;
    return m_tcp != 0;
}

void SimProcess::readOutput()
{
    m_partial += m_process.readAllStandardOutput();
    qsizetype nl;
    // A read may end in the middle of a line; the rest stays in m_partial until its newline comes.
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

// Counts every line since the start, not since this call, so a repeated wait needs a higher count.
bool SimProcess::waitForLines(const QString& prefix, int count, std::chrono::milliseconds limit)
{
    return testsupport::waitFor([&] { return linesStartingWith(prefix).size() >= count; }, limit);
}

bool SimProcess::waitForExit(int* exitCode)
{
    const bool ended = testsupport::waitFor([this] { return m_process.state() == QProcess::NotRunning; });
    // A crash or a kill gives -1. On a timeout *exitCode is left untouched, and a null pointer is
    // allowed.
    if (ended && exitCode)
        *exitCode = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    return ended;
}

void SimProcess::kill()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

void SimProcess::stop()
{
    // The check is essential: processId() is 0 when nothing runs, and ::kill(0, ...) would stop
    // the test's own process group.
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGSTOP);
}

void SimProcess::resume()
{
    if (m_process.state() != QProcess::NotRunning)
        ::kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
}

ShotTableSetup::ShotTableSetup(int shots, std::uint16_t samples)
    : records(static_cast<std::size_t>(shots) * 335, 0)
    , lengths(static_cast<std::size_t>(shots), samples)
{
    for (int s = 0; s < shots; ++s) {
        std::uint8_t* r = records.data() + static_cast<std::size_t>(s) * 335;
        for (int e = 1; e <= 16; ++e) {
            // Elements count down within blocks of 16: element 1 gives b = 3, k = 15 and element
            // 16 gives b = 3, k = 0. The low bytes set to 1 mean firing without delay, while 0
            // leaves an element off.
            const int b = (64 - e) / 16, k = (64 - 16 * b) - e;
            r[81 * b + 16 + 2 * k + 1] = 1;
            r[81 * b + 49 + 2 * k + 1] = 1;
        }
        r[327] = 175;
        r[328] = 78;
        r[330] = 200;
        r[332] = 200;
        // The timing is 200 pairs of 4 + 1 = 5 ticks, 1000 ticks in all with none left over.
        r[334] = 4;
    }
}

std::unique_ptr<lnk::InstrumentConnection> ConnectToSim(const SimProcess& sim, std::function<HWND()> page, int model)
{
    lnk::LinkPorts ports;
    ports.tcp = sim.tcpPort();
    ports.unicastLocal = 0;
    ports.discovery.fill(1);
    // `model` must be a valid index, as [] does not check it.
    ports.discovery[static_cast<std::size_t>(model)] = sim.udpPort();
    auto link = std::make_unique<lnk::InstrumentConnection>(std::move(page), ports);
    auto* entry = new InstrumentEntry;
    entry->address = QStringLiteral("127.0.0.1");
    entry->model = model;
    link->ConnectToInstrument(entry);
    return link;
}

void DropLink(std::unique_ptr<lnk::InstrumentConnection>& link)
{
    link.reset();
    // Deleting a null pointer does nothing, so this also works when no socket was opened.
    delete g_link.commandSocket;
    delete g_link.dataSocket;
    g_link.commandSocket = g_link.dataSocket = nullptr;
    g_link.acqMode = 0;
    g_link.queuedMode = 0;
    g_link.instrumentMode = 0;
    g_link.encoderPortOption = 0;
    // A set left over from the last test would otherwise release the next wait too early.
    g_frameProcessedEvent.Reset();
}

} // namespace linktest
