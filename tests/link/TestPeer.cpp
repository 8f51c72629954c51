/*
 * Builds and splits protocol frames and provides loopback endpoints to send them to. The order of
 * acceptance gives each connection an index, which ties its socket in m_connections to its bytes
 * in m_received; entries are not removed, so an index stays valid. TestPeer works from Qt signals,
 * so a test has to run the event loop before connections or bytes show up.
 */
#include "TestPeer.h"

#include "common/InstrumentProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace linktest {

// The length field counts the payload alone: 3 payload bytes give length 3.
QByteArray MakeFrame(std::uint32_t code, const QByteArray& payload)
{
    QByteArray out(static_cast<qsizetype>(FrameHeader::Size), '\0');
    FrameHeader{code, static_cast<std::uint32_t>(payload.size())}.Write(reinterpret_cast<std::uint8_t*>(out.data()));
    return out + payload;
}

std::vector<Frame> ParseFrames(const QByteArray& stream, QByteArray* rest)
{
    std::vector<Frame> frames;
    qsizetype at = 0;
    while (stream.size() - at >= 8) {
        const FrameHeader h = FrameHeader::Read(reinterpret_cast<const std::uint8_t*>(stream.constData() + at));
        // Stops with `at` on the incomplete frame's header, so `rest` starts there. With 21 bytes
        // and a first length of 5, `at` becomes 13; if the next header announces 4 bytes, its 8
        // bytes are the rest.
        if (stream.size() - at - 8 < static_cast<qsizetype>(h.length))
            break;
        frames.push_back({h.code, stream.mid(at + 8, h.length)});
        at += 8 + h.length;
    }
    if (rest)
        *rest = stream.mid(at);
    return frames;
}

RefusingPort::RefusingPort()
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
        && ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        m_port = ntohs(a.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

TestPeer::TestPeer()
{
    m_server.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            const std::size_t i = m_connections.size();
            // Without this limit Qt would go on buffering while paused, and the sender would not
            // block.
            s->setReadBufferSize(64 * 1024);
            s->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            m_connections.push_back(s);
            m_received.emplace_back();
            QObject::connect(s, &QTcpSocket::readyRead, this, [this, i] { readAll(i); });
        }
    });
}

TestPeer::~TestPeer()
{
    for (QTcpSocket* s : m_connections) {
        // Keeps abort() from calling back into this object.
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

void TestPeer::readAll(std::size_t i)
{
    if (m_paused)
        return;
    m_received[i] += m_connections[i]->readAll();
}

void TestPeer::write(int i, const QByteArray& bytes)
{
    QTcpSocket* s = connection(i);
    s->write(bytes);
    s->flush();
}

void TestPeer::setPaused(bool paused)
{
    m_paused = paused;
    if (!paused) {
        // Bytes that arrived during the pause may bring no further readyRead, so they are fetched
        // here.
        for (std::size_t i = 0; i < m_connections.size(); ++i)
            readAll(i);
    }
}

void TestPeer::closeConnection(int i)
{
    QTcpSocket* s = connection(i);
    s->flush();
    s->disconnectFromHost();
}

} // namespace linktest
