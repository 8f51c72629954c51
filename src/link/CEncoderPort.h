#pragma once

#include "platform/Event.h"

#include <QList>
#include <QThread>
#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <memory>

namespace lnk {

// What the encoder box search needs to know of one serial device.
struct SerialPortCandidate
{
    QString portName;         // e.g. "ttyUSB0"
    QString systemLocation;   // e.g. "/dev/ttyUSB0"
    bool hasVendorId = false;
    quint16 vendorId = 0;
    QString description;
    QString manufacturer;
};

// USB vendor id of the Silicon Labs CP210x bridge the encoder box uses.
inline constexpr quint16 SilabsVendorId = 0x10C4;

// The serial devices of the system.
QList<SerialPortCandidate> AvailableSerialPorts();

// The box among the given devices: a device behind the Silicon Labs bridge
// (vendor id, or "SILAB" in its description or manufacturer, compared in
// upper case). Returns 1 and its system location in *location when exactly
// one matches, 0 when none does, minus the number of matches when several do
// (the caller then opens nothing).
int FindSilabComPort(const QList<SerialPortCandidate>& ports, QString* location);

} // namespace lnk

// Reader of the USB-serial encoder box: two 24-bit counters, polled every
// 20 ms at 19200 8N1 with 'A' (7-byte answer: X and Y little-endian, then 3);
// 'B' zeroes the counters. A missing or lost box is searched for again every
// 20 ms until Stop. The counts are the box's raw values (0 .. 16,777,215);
// lnk::SignedCount24 gives the position.
class CEncoderPort
{
public:
    // Searches the system for exactly one box; with none or several the
    // reader runs but opens nothing until a port is named.
    CEncoderPort();
    // The box on the given device (a path such as "/dev/pts/3"); tests use a
    // pseudo-terminal.
    explicit CEncoderPort(const QString& portLocation);
    ~CEncoderPort();

    CEncoderPort(const CEncoderPort&) = delete;
    CEncoderPort& operator=(const CEncoderPort&) = delete;

    // 1 when already running, 0 when started, 2 when the thread could not
    // be created.
    int Start();
    // Stops the polling thread (each serial wait is bounded by 250 ms, so
    // this returns within about 300 ms) and clears the state. True when the
    // thread ended by itself.
    bool Stop();

    bool IsRunning() const { return m_running; }
    bool IsConnected() const { return m_connected.load(); }
    // Asks the polling thread to zero the counters ('B').
    void RequestReset();
    bool ResetPending() const { return m_resetRequest.load(); }

    // Raw 24-bit counts, 0 while not connected.
    std::uint32_t XCount() const { return m_xCount.load(); }
    std::uint32_t YCount() const { return m_yCount.load(); }
    // Signed positions in counts (two's complement of the raw values).
    std::int32_t XPosition() const;
    std::int32_t YPosition() const;
    // How many answers the box has given since the reader was made: a count
    // read after it changed came from the box after the one read before,
    // rather than being the last one kept.
    std::uint32_t Answers() const { return m_answers.load(); }

    // The device the reader opens (empty: none).
    QString PortLocation() const;
    // Names the device; takes effect at the next search.
    void SetPortLocation(const QString& location);

private:
    void PollThread();
    // One session on the open port; returns when polling stops.
    // Returns true when the stop event ended it.
    bool PollSession(class QSerialPort& port);

    mutable std::mutex m_portLock;
    QString m_portLocation;

    // A QThread, so that the serial port may be used on it.
    std::unique_ptr<QThread> m_thread;
    platform::Event m_stopEvent{true};
    bool m_running = false;
    std::atomic<bool> m_resetRequest{false};
    std::atomic<bool> m_connected{false};
    std::atomic<std::uint32_t> m_xCount{0};
    std::atomic<std::uint32_t> m_yCount{0};
    std::atomic<std::uint32_t> m_answers{0};
};
