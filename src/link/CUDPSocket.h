#pragma once

#include "platform/WinTypes.h"

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QUdpSocket;

// The datagram socket of discovery. It sends queued datagrams (split into
// chunks of at most 4096 bytes) and puts together frames that arrive in
// several datagrams, separately for each sender: the first datagram carries
// the frame header, the continuations carry only payload bytes.
//
// Reassembly is bounded: a frame may announce at most MaxPayload bytes, at
// most MaxPending frames wait at once (the oldest is dropped for a new one)
// and a frame that is not complete within PendingLifetimeMs is dropped.
class CUDPSocket
{
public:
    // (user value, sender address text, sender port, command code, payload
    // or null, payload length). The payload is valid only during the call.
    using ReceiveCallback = void (*)(void* user, const QString& sender, std::uint16_t senderPort, std::uint32_t code,
                                     const BYTE* payload, DWORD length);

    static constexpr int ReceiveBufferSize = 60000;
    static constexpr DWORD MaxPayload = 65536;
    static constexpr std::size_t MaxPending = 16;
    static constexpr DWORD PendingLifetimeMs = 5000;

    CUDPSocket();
    ~CUDPSocket();
    CUDPSocket(const CUDPSocket&) = delete;
    CUDPSocket& operator=(const CUDPSocket&) = delete;

    // Binds to the local port on every IPv4 interface (0: any free port) and
    // allows broadcasts. False when the port cannot be bound, with the
    // system's reason in *error when given.
    bool Create(std::uint16_t localPort, QString* error = nullptr);
    std::uint16_t LocalPort() const;
    void SetCallback(void* user, ReceiveCallback callback);

    // Queues a CMD_DISCOVER datagram to the address (empty: the discovery
    // targets, see lnk::DiscoveryTargets) and starts sending when the queue
    // was empty.
    void SendDiscover(const QString& address, std::uint16_t port);

    // Notifications: data can be read / the socket can send again.
    void OnReceive(int errorCode);
    void OnSend(int errorCode);

    // One received datagram of c bytes (what OnReceive does with each).
    void OnDatagram(const QString& sender, std::uint16_t senderPort, const BYTE* data, int c);

    std::size_t PendingCount() const { return m_pending.size(); }
    std::size_t QueuedCount() const { return m_queue.size(); }
    DWORD chunkSize = 4096;

    // Tests drive the expiry clock.
    void SetClock(DWORD (*clock)()) { m_clock = clock; }

private:
    struct QueuedDatagram
    {
        QString address;
        std::uint16_t port = 0;
        std::vector<BYTE> data;
        std::size_t sent = 0;
    };
    struct PendingDatagram
    {
        QString sender;
        std::uint16_t senderPort = 0;
        std::uint32_t code = 0;
        std::vector<BYTE> data;      // the expected length, filled up to received
        DWORD received = 0;
        DWORD started = 0;
    };

    void Deliver(const QString& sender, std::uint16_t port, std::uint32_t code, const BYTE* payload, DWORD length);
    void DropExpired();
    void ScheduleRetry();

    QUdpSocket* m_socket = nullptr;
    std::vector<QueuedDatagram> m_queue;
    std::vector<PendingDatagram> m_pending;   // in arrival order
    std::vector<BYTE> m_receiveBuffer;
    void* m_user = nullptr;
    ReceiveCallback m_callback = nullptr;
    DWORD (*m_clock)() = nullptr;
    bool m_retryScheduled = false;
    std::shared_ptr<bool> m_alive;
};
