/*
 * Sends discovery requests from a queue and rebuilds incoming frames that may span several
 * datagrams. SendDiscover queues a request and OnSend drains the queue, with a short timer taking
 * over while the send buffer is full. In the other direction OnReceive reads each waiting
 * datagram, OnDatagram matches it to an unfinished frame or reads a header from it, and Deliver
 * passes finished frames to the callback. No lock guards the queue or the unfinished frames, so
 * calls belong on the thread that runs the socket's events.
 */
#include "link/CUDPSocket.h"

#include "common/InstrumentProtocol.h"
#include "link/Discovery.h"
#include "platform/SteadyClock.h"

#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cstring>

CUDPSocket::CUDPSocket()
    : m_receiveBuffer(ReceiveBufferSize)
    , m_alive(std::make_shared<bool>(true))
{
}

CUDPSocket::~CUDPSocket()
{
    *m_alive = false;
    m_queue.clear();
    m_pending.clear();
    if (m_socket) {
        // No signal may reach this object while close() runs. The retry timer has the socket as
        // its context, so deleting the socket also cancels a pending retry.
        QObject::disconnect(m_socket, nullptr, nullptr, nullptr);
        m_socket->close();
        delete m_socket;
    }
}

bool CUDPSocket::Create(std::uint16_t localPort, QString* error)
{
    auto* s = new QUdpSocket;
    // IPv4 only, so that sender texts are dotted addresses.
    if (!s->bind(QHostAddress::AnyIPv4, localPort)) {
        if (error)
            *error = s->errorString();
        delete s;
        return false;
    }
    QObject::connect(s, &QUdpSocket::readyRead, s, [this] { OnReceive(0); });
    m_socket = s;
    return true;
}

std::uint16_t CUDPSocket::LocalPort() const
{
    return m_socket ? m_socket->localPort() : 0;
}

void CUDPSocket::SetCallback(void* user, ReceiveCallback callback)
{
    m_user = user;
    m_callback = callback;
}

void CUDPSocket::SendDiscover(const QString& address, std::uint16_t port)
{
    QueuedDatagram d;
    d.address = address;
    d.port = port;
    d.data.resize(FrameHeader::Size);
    FrameHeader{CMD_DISCOVER, 0}.Write(d.data.data());
    const bool wasEmpty = m_queue.empty();
    m_queue.push_back(std::move(d));
    // A queue that already held something is waiting for its retry, which will send this request
    // too.
    if (wasEmpty)
        OnSend(0);
}

void CUDPSocket::OnSend(int errorCode)
{
    if (errorCode != 0 || m_queue.empty() || !m_socket) {
        m_queue.clear();
        return;
    }
    while (!m_queue.empty()) {
        QueuedDatagram& head = m_queue.front();
        const std::size_t left = head.data.size() - head.sent;
        // With chunks of 4096, 10000 bytes go out as 4096, 4096 and 1808; the entry leaves the
        // queue with the last one.
        const std::size_t n = std::min<std::size_t>(chunkSize, left);
        const char* bytes = reinterpret_cast<const char*>(head.data.data() + head.sent);
        bool ok = true;
        bool wouldBlock = false;
        const auto sendTo = [&](const QHostAddress& to) {
            const qint64 w = m_socket->writeDatagram(bytes, static_cast<qint64>(n), to, head.port);
            if (w != static_cast<qint64>(n)) {
                ok = false;
                wouldBlock = wouldBlock || m_socket->error() == QAbstractSocket::TemporaryError;
            }
        };
        if (head.address.isEmpty()) {
            // If the target list is empty, ok stays true and the request leaves the queue without
            // being sent.
            for (const QHostAddress& to : lnk::DiscoveryTargets())
                sendTo(to);
        } else {
            const QHostAddress to(head.address);
            if (to.isNull())
                ok = false;
            else
                sendTo(to);
        }
        if (!ok) {
            // A full send buffer: try again shortly. Anything else (an
            // unreachable network, a bad address): give the queue up; the
            // next discovery tick sends anew.
            if (wouldBlock)
                ScheduleRetry();
            else
                m_queue.clear();
            return;
        }
        if (chunkSize < left)
            head.sent += n;
        else
            m_queue.erase(m_queue.begin());
    }
}

void CUDPSocket::ScheduleRetry()
{
    // One timer serves the whole queue, so a second one is not started while it runs.
    if (m_retryScheduled || !m_socket)
        return;
    m_retryScheduled = true;
    QTimer::singleShot(20, m_socket, [this] {
        m_retryScheduled = false;
        if (!m_queue.empty())
            OnSend(0);
    });
}

void CUDPSocket::OnReceive(int errorCode)
{
    if (errorCode != 0 || !m_socket)
        return;
    // Held on the stack, so it can still be asked after the callback has deleted this object and
    // its members.
    const std::weak_ptr<bool> alive = m_alive;
    while (m_socket->hasPendingDatagrams()) {
        QHostAddress from;
        quint16 port = 0;
        const qint64 c = m_socket->readDatagram(reinterpret_cast<char*>(m_receiveBuffer.data()), ReceiveBufferSize,
                                                &from, &port);
        if (c <= 0)
            continue;
        // An IPv4 address in IPv6 form becomes dotted text too. The text must be the same for each
        // datagram of a sender, because OnDatagram compares it to find the unfinished frame.
        bool ok = false;
        const quint32 v4 = from.toIPv4Address(&ok);
        const QString sender = ok ? QHostAddress(v4).toString() : from.toString();
        OnDatagram(sender, port, m_receiveBuffer.data(), static_cast<int>(c));
        // The callback may have deleted this socket.
        if (alive.expired() || !*alive.lock())
            return;
    }
}

void CUDPSocket::OnDatagram(const QString& sender, std::uint16_t senderPort, const BYTE* data, int c)
{
    if (c <= 0 || !data)
        return;
    // Done first, so that an outdated frame cannot take this datagram as its continuation.
    DropExpired();
    const DWORD count = static_cast<DWORD>(c);

    // A continuation of a frame from the same sender with room for it.
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->sender != sender || it->senderPort != senderPort)
            continue;
        // Continuations have no header, so sender and size alone decide. With 5000 bytes expected
        // and 4000 received, up to 1000 are appended; a larger datagram is tried on the next frame
        // and finally as a new one.
        const DWORD missing = static_cast<DWORD>(it->data.size()) - it->received;
        if (missing < count)
            continue;
        std::memcpy(it->data.data() + it->received, data, count);
        it->received += count;
        if (it->received == it->data.size()) {
            // Moved out and erased before the call, because the callback may delete this socket or
            // change m_pending.
            PendingDatagram done = std::move(*it);
            m_pending.erase(it);
            Deliver(done.sender, done.senderPort, done.code, done.data.data(), done.received);
        }
        return;
    }

    if (count < FrameHeader::Size)
        return;
    const FrameHeader h = FrameHeader::Read(data);
    // Summed in 64 bits, since an announced length near the 32-bit limit would wrap to a small
    // number.
    const std::uint64_t whole = std::uint64_t(h.length) + FrameHeader::Size;
    if (count == whole) {
        Deliver(sender, senderPort, h.code, h.length ? data + FrameHeader::Size : nullptr, h.length);
        return;
    }
    if (count > whole || h.length > MaxPayload)
        return;
    if (m_pending.size() >= MaxPending)
        m_pending.erase(m_pending.begin());
    PendingDatagram p;
    p.sender = sender;
    p.senderPort = senderPort;
    p.code = h.code;
    p.data.resize(h.length);
    // Here count is below whole, so the received part is shorter than h.length and the copy fits.
    // A header alone is enough to open a frame.
    p.received = count - static_cast<DWORD>(FrameHeader::Size);
    std::memcpy(p.data.data(), data + FrameHeader::Size, p.received);
    // Continuations do not renew this time: the whole frame has to arrive within the lifetime.
    p.started = m_clock ? m_clock() : platform::TickCount();
    m_pending.push_back(std::move(p));
}

void CUDPSocket::DropExpired()
{
    const DWORD now = m_clock ? m_clock() : platform::TickCount();
    // The unsigned difference survives a wrap of the tick count: from 0xFFFFFF00 to 0x100 is 512
    // ms.
    std::erase_if(m_pending, [now](const PendingDatagram& p) { return now - p.started >= PendingLifetimeMs; });
}

void CUDPSocket::Deliver(const QString& sender, std::uint16_t port, std::uint32_t code, const BYTE* payload,
                         DWORD length)
{
    if (m_callback)
        m_callback(m_user, sender, port, code, length ? payload : nullptr, length);
}
