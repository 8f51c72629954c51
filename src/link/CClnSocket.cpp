#include "link/CClnSocket.h"

#include "common/Globals.h"
#include "link/SilenceWatch.h"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <cstring>

namespace {

// Bytes handed to the socket layer but not yet written to the system: above
// this the sender waits for the next bytes-written notification, so a large
// frame holds back later commands instead of piling up in memory.
constexpr qint64 SendHighWater = 64 * 1024;

bool OnGuiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

CClnSocket::CClnSocket()
    : m_alive(std::make_shared<bool>(true))
{
}

CClnSocket::~CClnSocket()
{
    *m_alive = false;
    m_closing = true;
    ReleaseSocket();
}

bool CClnSocket::Connect(const QString& host, StateCallback stateCallback, ReceiveCallback receiveCallback,
                         void* user, std::uint16_t port)
{
    ReleaseSocket();
    m_stateCallback = stateCallback;
    m_receiveCallback = receiveCallback;
    m_user = user;
    m_reassembler.Reset();
    m_queue.clear();
    m_sending = false;
    m_sent = 0;
    m_connected = false;
    m_closing = false;

    m_socket = new QTcpSocket;
    QTcpSocket* s = m_socket;
    // Every notification counts as "on the stack" so that a callback that
    // closes or deletes this socket only schedules the Qt object's deletion.
    auto notify = [this](auto&& f) {
        auto alive = m_alive;
        ++m_notifyDepth;
        f();
        if (*alive)
            --m_notifyDepth;
    };
    QObject::connect(s, &QTcpSocket::connected, s, [this, notify] { notify([this] { OnConnect(0); }); });
    QObject::connect(s, &QTcpSocket::readyRead, s, [this, notify] { notify([this] { OnReceive(0); }); });
    QObject::connect(s, &QTcpSocket::bytesWritten, s, [this, notify](qint64) { notify([this] { OnSend(0); }); });
    QObject::connect(s, &QTcpSocket::disconnected, s, [this, notify] { notify([this] { OnClose(0); }); });
    QObject::connect(s, &QTcpSocket::errorOccurred, s, [this, notify](QAbstractSocket::SocketError err) {
        notify([this, err] {
            const int code = static_cast<int>(err) + 2;   // never 0
            if (!m_connected)
                OnConnect(code);
            else if (err != QAbstractSocket::RemoteHostClosedError)
                OnReceive(code);
            // A close by the peer arrives as disconnected().
        });
    });
    s->connectToHost(host, port);
    return true;
}

void CClnSocket::ReleaseSocket()
{
    if (!m_socket)
        return;
    QTcpSocket* s = m_socket;
    m_socket = nullptr;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->abort();
    if (m_notifyDepth > 0)
        s->deleteLater();   // one of its notifications is on the stack
    else
        delete s;
}

bool CClnSocket::IsConnected() const
{
    return m_socket && m_connected;
}

void CClnSocket::Disconnect()
{
    m_closing = true;
    m_connected = false;
    ReleaseSocket();
    m_reassembler.Reset();
    m_queue.clear();
    m_sending = false;
    m_sent = 0;
}

void CClnSocket::ReportState(int state)
{
    if (m_stateCallback)
        m_stateCallback(m_user, state);
}

void CClnSocket::DropLink()
{
    Disconnect();
    ReportState(StateError);
}

void CClnSocket::OnConnect(int error)
{
    if (m_closing || !m_socket)
        return;
    if (error != 0) {
        ReleaseSocket();
        ReportState(StateConnectFailed);
        return;
    }
    m_connected = true;
    // Short commands such as CMD_NEXT_FRAME must leave at once.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    auto alive = m_alive;
    ReportState(StateConnected);
    if (*alive)
        StartSendingIfIdle();   // commands queued while connecting
}

void CClnSocket::OnClose(int error)
{
    (void)error;
    if (m_closing || !m_socket)
        return;
    // Whole frames that arrived before the close are still delivered.
    auto alive = m_alive;
    OnReceive(0);
    if (!*alive || m_closing)
        return;
    m_connected = false;
    m_reassembler.Reset();
    m_queue.clear();
    m_sending = false;
    m_sent = 0;
    ReportState(StateClosedByPeer);
}

void CClnSocket::OnReceive(int error)
{
    if (m_closing || !m_socket)
        return;
    if (error != 0) {
        DropLink();
        return;
    }
    auto alive = m_alive;
    QTcpSocket* const s = m_socket;
    // The socket layer notifies once for whatever is buffered, so read until
    // it is empty; each complete frame goes to the callback at once.
    while (m_socket == s && !m_closing) {
        const lnk::FrameReassembler::Span span = m_reassembler.NextSpan();
        const qint64 got = s->read(reinterpret_cast<char*>(span.data), static_cast<qint64>(span.size));
        if (got <= 0)
            break;
        const auto result = m_reassembler.Commit(static_cast<std::size_t>(got));
        if (result == lnk::FrameReassembler::Result::ProtocolError) {
            DropLink();
            return;
        }
        if (result != lnk::FrameReassembler::Result::FrameComplete)
            continue;

        const UINT code = m_reassembler.Code();
        const DWORD length = m_reassembler.Length();
        // The payload moves to this frame of the stack: a callback that
        // disconnects or deletes the socket cannot free it under the caller.
        std::vector<std::uint8_t> payload = m_reassembler.TakePayload();
        if (m_receiveCallback)
            m_receiveCallback(m_user, code, length ? payload.data() : nullptr, length);
        if (!*alive)
            return;
        if (m_socket != s || m_closing)
            return;
        m_reassembler.GiveBack(std::move(payload));
        StartSendingIfIdle();   // a command that waited for this frame
        if (!*alive)
            return;
    }
}

void CClnSocket::StartSendingIfIdle()
{
    if (!m_sending && !m_queue.empty() && !m_reassembler.InFrame())
        OnSend(0);
}

void CClnSocket::OnSend(int error)
{
    if (m_closing || !m_socket)
        return;
    if (error != 0) {
        DropLink();
        return;
    }
    if (!m_connected || m_queue.empty())
        return;
    if (!m_sending) {
        m_sending = true;
        m_sent = 0;
    }
    while (!m_queue.empty()) {
        const QueuedCommand& head = m_queue.front();
        while (m_sent < head.frame.size()) {
            if (m_socket->bytesToWrite() >= SendHighWater)
                return;   // the next bytes-written notification continues
            const std::size_t n = std::min(SendChunkSize, head.frame.size() - m_sent);
            const qint64 w = m_socket->write(reinterpret_cast<const char*>(head.frame.data() + m_sent),
                                             static_cast<qint64>(n));
            if (w <= 0) {
                // Resending the frame later would desynchronise the stream.
                DropLink();
                return;
            }
            m_sent += static_cast<std::size_t>(w);
        }
        m_queue.pop_front();
        m_sent = 0;
        m_sending = !m_queue.empty();
    }
}

void CClnSocket::Enqueue(SentCommand code, DWORD length, const void* payload)
{
    QueuedCommand node;
    node.code = code;
    node.frame.resize(FrameHeader::Size + length);
    FrameHeader{code, length}.Write(node.frame.data());
    if (length)
        std::memcpy(node.frame.data() + FrameHeader::Size, payload, length);
    m_queue.push_back(std::move(node));
}

void CClnSocket::SendCommand(SentCommand code, DWORD length, const void* payload)
{
    if (length > 0 && !payload)
        return;
    if (length > lnk::MaxFramePayload)
        return;
    if (!OnGuiThread()) {
        // The sockets belong to the GUI thread (the B-scan page's frame-rate
        // regulator calls this from its worker).
        const auto* bytes = static_cast<const std::uint8_t*>(payload);
        std::vector<std::uint8_t> copy(bytes, bytes + length);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [code, copy = std::move(copy)] {
                SendCommand(code, static_cast<DWORD>(copy.size()), copy.empty() ? nullptr : copy.data());
            },
            Qt::QueuedConnection);
        return;
    }
    CClnSocket* socket = g_link.commandSocket;
    if (!socket)
        return;
    if (g_link.queuedMode && code == CMD_NEXT_FRAME)
        return;
    if (socket->m_suppressSend)
        return;
    // A closed or dropped link takes nothing; a connecting one keeps the
    // commands until it is up.
    if (!socket->m_socket || (!socket->m_connected && socket->m_socket->state() != QAbstractSocket::HostLookupState
                              && socket->m_socket->state() != QAbstractSocket::ConnectingState))
        return;
    socket->Enqueue(code, length, payload);
    socket->StartSendingIfIdle();
    // What the instrument now owes: a frame asked for while it runs; a stop
    // or a restart owes none of those asked for before.
    lnk::SilenceWatch& watch = lnk::LinkSilenceWatch();
    switch (code) {
    case CMD_NEXT_FRAME:
        if (g_link.acqMode != 0)
            watch.FrameRequested(lnk::SilenceClockMs());
        break;
    case CMD_STOP:
    case CMD_START_WITH_PROBE_CALIB:
    case CMD_REQUEST_PROBE_CALIB:
        watch.Stopped();
        break;
    default:
        break;
    }
}
