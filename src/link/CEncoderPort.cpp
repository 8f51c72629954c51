/*
 * Keeps the counts of a serial counter box up to date from a worker thread and publishes them
 * through atomics. Start launches PollThread, which opens the stored device, tries one exchange
 * and then stays in PollSession until a transfer fails or the stop event is set. After a failure
 * it waits one interval and opens the device afresh. The device name is shared under m_portLock;
 * m_thread and m_running have no lock, so Start and Stop belong on one thread.
 */
#include "link/CEncoderPort.h"

#include "link/EncoderIdentity.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QSerialPortInfo>


namespace {

constexpr int PollIntervalMs = 20;
constexpr int ReadTimeoutMs = 250;
constexpr int WriteTimeoutMs = 50;
constexpr int AnswerSize = 7;
constexpr char PollByte = 'A';
constexpr char ResetByte = 'B';
constexpr unsigned char AnswerEnd = 3;

// A time-out counts as no failure, because the zero wait in Discard runs into one whenever the
// line is quiet.
bool PortFailed(const QSerialPort& port)
{
    const auto e = port.error();
    return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
}

// Reads exactly n bytes within the time-out; false when fewer arrive or
// the port fails.
bool ReadExactly(QSerialPort& port, char* buffer, int n, int timeoutMs)
{
    // One deadline covers all n bytes: when the first three take 100 of 250 ms, the other four
    // have 150 ms left.
    QDeadlineTimer deadline(timeoutMs);
    int got = 0;
    while (got < n) {
        if (port.bytesAvailable() <= 0) {
            const qint64 left = deadline.remainingTime();
            if (left <= 0 || !port.waitForReadyRead(int(left)))
                return false;
        }
        const qint64 r = port.read(buffer + got, n - got);
        if (r < 0)
            return false;
        got += int(r);
    }
    return true;
}

bool WriteByte(QSerialPort& port, char byte)
{
    if (port.write(&byte, 1) != 1)
        return false;
    port.waitForBytesWritten(WriteTimeoutMs);
    return port.bytesToWrite() == 0 && !PortFailed(port);
}

bool Discard(QSerialPort& port)
{
    // Drops whatever the box sent before (answers to 'B', late answers).
    port.clearError();
    // The zero wait pulls bytes pending in the driver into Qt's buffer without blocking, so that
    // readAll can drop them.
    port.waitForReadyRead(0);
    port.readAll();
    if (PortFailed(port))
        return false;
    port.clearError();
    return port.clear(QSerialPort::Input);
}

// Sends 'A' and reads the 7-byte answer; true with the raw counts when the
// box answered properly.
bool Poll(QSerialPort& port, std::uint32_t& x, std::uint32_t& y)
{
    if (!WriteByte(port, PollByte))
        return false;
    unsigned char a[AnswerSize];
    if (!ReadExactly(port, reinterpret_cast<char*>(a), AnswerSize, ReadTimeoutMs))
        return false;
    // The end byte shows whether the answer is in step; on a mismatch x and y stay untouched.
    if (a[6] != AnswerEnd)
        return false;
    // Low byte first: 0x10, 0x27, 0x00 gives 0x2710, which is 10,000.
    x = a[0] | (std::uint32_t(a[1]) << 8) | (std::uint32_t(a[2]) << 16);
    y = a[3] | (std::uint32_t(a[4]) << 8) | (std::uint32_t(a[5]) << 16);
    return true;
}

bool IsSilab(const lnk::SerialPortCandidate& p)
{
    if (p.hasVendorId && p.vendorId == lnk::SilabsVendorId)
        return true;
    return p.description.toUpper().contains(u"SILAB") || p.manufacturer.toUpper().contains(u"SILAB");
}

} // namespace

namespace lnk {

QList<SerialPortCandidate> AvailableSerialPorts()
{
    QList<SerialPortCandidate> result;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        SerialPortCandidate c;
        c.portName = info.portName();
        c.systemLocation = info.systemLocation();
        c.hasVendorId = info.hasVendorIdentifier();
        c.vendorId = info.vendorIdentifier();
        c.description = info.description();
        c.manufacturer = info.manufacturer();
        result.append(c);
    }
    return result;
}

// Goes through the whole list instead of stopping at the first match, so that two boxes give -2
// and *location stays unwritten.
int FindSilabComPort(const QList<SerialPortCandidate>& ports, QString* location)
{
    int matches = 0;
    QString found;
    for (const SerialPortCandidate& p : ports) {
        if (IsSilab(p)) {
            ++matches;
            found = p.systemLocation.isEmpty() ? p.portName : p.systemLocation;
        }
    }
    if (matches == 1) {
        if (location)
            *location = found;
        return 1;
    }
    return -matches;
}

} // namespace lnk

// The device list is searched once, here; PollThread only retries the stored location.
CEncoderPort::CEncoderPort()
{
    QString location;
    if (lnk::FindSilabComPort(lnk::AvailableSerialPorts(), &location) > 0)
        m_portLocation = location;
}

CEncoderPort::CEncoderPort(const QString& portLocation)
    : m_portLocation(portLocation)
{
}

CEncoderPort::~CEncoderPort()
{
    Stop();
}

QString CEncoderPort::PortLocation() const
{
    std::lock_guard lock(m_portLock);
    return m_portLocation;
}

// A session in progress keeps its port; PollThread reads the new name after that session has
// failed.
void CEncoderPort::SetPortLocation(const QString& location)
{
    std::lock_guard lock(m_portLock);
    m_portLocation = location;
}

int CEncoderPort::Start()
{
    if (m_running || m_thread)
        return 1;
    m_connected = false;
    m_xCount = 0;
    m_yCount = 0;
    m_stopEvent.Reset();
    m_thread.reset(QThread::create([this] { PollThread(); }));
    if (!m_thread)
        return 2;
    m_thread->start();
    if (!m_thread->isRunning() && !m_thread->isFinished()) {
        m_thread.reset();
        return 2;
    }
    m_resetRequest = false;
    m_running = true;
    return 0;
}

bool CEncoderPort::Stop()
{
    if (m_thread) {
        m_stopEvent.Set();
        m_thread->wait();
        m_thread.reset();
    }
    m_running = false;
    m_resetRequest = false;
    m_connected = false;
    m_xCount = 0;
    m_yCount = 0;
    return true;
}

// Only leaves a flag, because the port belongs to the polling thread; requests made before it is
// seen merge into one.
void CEncoderPort::RequestReset()
{
    m_resetRequest = true;
}

std::int32_t CEncoderPort::XPosition() const
{
    return lnk::SignedCount24(m_xCount.load());
}

std::int32_t CEncoderPort::YPosition() const
{
    return lnk::SignedCount24(m_yCount.load());
}

void CEncoderPort::PollThread()
{
    for (;;) {
        const QString location = PortLocation();
        if (!location.isEmpty()) {
            QSerialPort port;
            port.setPortName(location);
            if (port.open(QIODevice::ReadWrite)) {
                port.setBaudRate(QSerialPort::Baud19200);
                port.setDataBits(QSerialPort::Data8);
                port.setParity(QSerialPort::NoParity);
                port.setStopBits(QSerialPort::OneStop);
                port.setFlowControl(QSerialPort::NoFlowControl);
                bool stopped = false;
                std::uint32_t x = 0, y = 0;
                // The trial poll tells the box from a device that merely opens; its counts are
                // dropped and PollSession reads its own.
                if (Discard(port) && Poll(port, x, y)) {
                    m_connected = true;
                    stopped = PollSession(port);
                }
                port.close();
                m_connected = false;
                if (stopped)
                    return;
            }
        }
        m_connected = false;
        // Also the pause between attempts, without which an absent device would be retried in a
        // busy loop.
        if (m_stopEvent.Wait(PollIntervalMs))
            return;
    }
}

bool CEncoderPort::PollSession(QSerialPort& port)
{
    for (;;) {
        // A late answer left in the buffer would be taken for the start of the next one.
        if (!Discard(port))
            return false;
        std::uint32_t x = 0, y = 0;
        if (!Poll(port, x, y))
            return false;
        m_xCount = x;
        m_yCount = y;
        ++m_answers;

        // Reading and clearing in one step keeps a request that comes in while 'B' is being sent
        // for the next pass.
        if (m_resetRequest.exchange(false)) {
            m_xCount = 0;
            m_yCount = 0;
            if (!Discard(port) || !WriteByte(port, ResetByte))
                return false;
        }
        if (m_stopEvent.Wait(PollIntervalMs))
            return true;
    }
}
