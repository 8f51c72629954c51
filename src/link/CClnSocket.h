#pragma once

#include "common/InstrumentProtocol.h"
#include "link/FrameReassembler.h"
#include "platform/WinTypes.h"

#include <QString>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class QTcpSocket;

// One command waiting in a socket's send queue: its code and the whole frame
// (header and a copy of the payload).
struct QueuedCommand
{
    std::uint32_t code = 0;
    std::vector<std::uint8_t> frame;

    std::uint32_t Length() const { return static_cast<std::uint32_t>(frame.size() - FrameHeader::Size); }
};

// A framed TCP connection to the instrument. Commands go out whole and in
// call order through a send queue, in pieces of at most 4096 bytes; received
// frames are put back together and handed to the receive callback one by
// one. Lives on the GUI thread; SendCommand may be called from any thread.
//
// A callback may call Disconnect() or delete the socket: the socket notices
// and touches nothing of itself afterwards.
class CClnSocket
{
public:
    // States given to the state callback.
    enum State
    {
        StateConnected = 1,
        StateConnectFailed = 2,
        StateClosedByPeer = 3,
        // A socket error, a send error or a protocol error (a frame longer
        // than the protocol carries): the link has been dropped.
        StateError = 4,
    };

    using StateCallback = void (*)(void* user, int state);
    using ReceiveCallback = void (*)(void* user, UINT code, const BYTE* payload, DWORD length);

    static constexpr std::size_t SendChunkSize = 4096;

    CClnSocket();
    virtual ~CClnSocket();
    CClnSocket(const CClnSocket&) = delete;
    CClnSocket& operator=(const CClnSocket&) = delete;

    // Starts a non-blocking connect to host (an address text) at the
    // instrument's port; the outcome arrives as state 1 or 2.
    bool Connect(const QString& host, StateCallback stateCallback, ReceiveCallback receiveCallback,
                 void* user, std::uint16_t port = lnk::InstrumentTcpPort);

    // Queues a command on g_link.commandSocket. Dropped when there is no command
    // socket, when it suppresses sending, or for CMD_NEXT_FRAME in queued
    // mode. Returns before the bytes are on the wire. From a thread other
    // than the GUI thread the command is handed to the GUI thread first.
    static void SendCommand(SentCommand code, DWORD length, const void* payload);

    // Closes the connection and drops the frame being received, the frame
    // being sent and every queued command.
    void Disconnect();

    // While set, SendCommand drops every command (the reader of older setup
    // files sets it while it applies a file's parameters).
    BOOL GetSuppressSend() const { return m_suppressSend; }
    void SetSuppressSend(BOOL suppress) { m_suppressSend = suppress; }

    bool IsConnected() const;
    // Commands waiting or being sent (the head is the one on its way).
    std::size_t QueuedCount() const { return m_queue.size(); }
    // Part of a frame is in, the rest has not arrived.
    bool IsReceivingFrame() const { return m_reassembler.InFrame(); }

protected:
    // The socket layer's notifications (error 0 = none).
    virtual void OnReceive(int error);
    virtual void OnSend(int error);
    virtual void OnConnect(int error);
    virtual void OnClose(int error);

private:
    void Enqueue(SentCommand code, DWORD length, const void* payload);
    void StartSendingIfIdle();
    // Drops the connection after an error and reports state 4.
    void DropLink();
    void ReportState(int state);
    void ReleaseSocket();

    QTcpSocket* m_socket = nullptr;
    StateCallback m_stateCallback = nullptr;
    ReceiveCallback m_receiveCallback = nullptr;
    void* m_user = nullptr;

    lnk::FrameReassembler m_reassembler;

    std::deque<QueuedCommand> m_queue;
    std::size_t m_sent = 0;        // bytes of the head frame on their way
    bool m_sending = false;        // the head frame has started

    BOOL m_suppressSend = 0;
    bool m_connected = false;
    bool m_closing = false;        // closed by us: no notifications
    int m_notifyDepth = 0;         // callbacks of this socket on the stack
    std::shared_ptr<bool> m_alive; // false once the object is gone
};
