#pragma once

// Runs tools/instrument-sim on loopback ports of its own choosing and
// collects what it prints.

#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace linktest {

class SimProcess
{
public:
    // The options come after --bind 127.0.0.1 --udp-port 0 --tcp-port 0 --log.
    explicit SimProcess(const QStringList& options = {});
    ~SimProcess();

    // Starts the simulator and waits for its ready line.
    bool Start();
    std::uint16_t udpPort() const { return m_udp; }
    std::uint16_t tcpPort() const { return m_tcp; }

    // Lines printed so far (the event loop must run to collect them).
    const QStringList& lines() const { return m_lines; }
    QStringList linesStartingWith(const QString& prefix) const;
    bool waitForLines(const QString& prefix, int count, std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

    bool waitForExit(int* exitCode);

private:
    void readOutput();

    QStringList m_options;
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    std::uint16_t m_udp = 0;
    std::uint16_t m_tcp = 0;
};

} // namespace linktest
