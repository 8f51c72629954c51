#pragma once

// Runs tools/instrument-sim on loopback ports of its own choosing and
// collects what it prints.

#include "link/InstrumentConnection.h"
#include "setup/SessionSetup.h"

#include <QProcess>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace linktest {

class SimProcess
{
public:
    enum class Ports
    {
        Free,        // ports the system picks (in-process tests pass them on)
        Instrument,  // the model's discovery port and TCP 9386, as the program expects
    };

    // The options come after --bind 127.0.0.1 --log and, for free ports,
    // --udp-port 0 --tcp-port 0.
    explicit SimProcess(const QStringList& options = {}, Ports ports = Ports::Free);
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
    // Ends the simulator at once, as a pulled plug would.
    void kill();
    // Holds the simulator (SIGSTOP) with its connections open, as a hung
    // instrument or a pulled cable would, and lets it go on (SIGCONT).
    void stop();
    void resume();

private:
    void readOutput();

    QStringList m_options;
    Ports m_ports;
    QProcess m_process;
    QByteArray m_partial;
    QStringList m_lines;
    std::uint16_t m_udp = 0;
    std::uint16_t m_tcp = 0;
};

// A shot table the simulator draws echoes for: every shot fires elements
// 1 to 16 with no delay, 30 dB, 400 samples over a 30 mm range.
struct ShotTableSetup : lnk::SessionSetup
{
    ShotTableSetup(int shots, std::uint16_t samples);
    bool SessionEnabled() const override { return true; }
    int SessionShotCount() const override { return static_cast<int>(lengths.size()); }
    const std::uint8_t* SessionShotRecords() const override { return records.data(); }
    const std::uint16_t* SessionShotLengths() const override { return lengths.data(); }

    std::vector<std::uint8_t> records;
    std::vector<std::uint16_t> lengths;
};

// The main dialog's connect sequence to the simulator as an instrument of
// `model`; the connection reports to the window `page` names.
std::unique_ptr<lnk::InstrumentConnection> ConnectToSim(const SimProcess& sim, std::function<HWND()> page, int model = 0);

// Closes the link and puts the link's process-wide variables back.
void DropLink(std::unique_ptr<lnk::InstrumentConnection>& link);

} // namespace linktest
