#pragma once

// A scriptable TCP peer on 127.0.0.1 for the link tests: it accepts
// connections, keeps what each one sent, writes what a test asks for and can
// stop reading to hold back a sender.

#include <QByteArray>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstdint>
#include <vector>

namespace linktest {

struct Frame
{
    std::uint32_t code = 0;
    QByteArray payload;
};

// Header and payload of one frame.
QByteArray MakeFrame(std::uint32_t code, const QByteArray& payload = {});
// Splits a byte stream into frames; trailing bytes of an incomplete frame
// stay in `rest`.
std::vector<Frame> ParseFrames(const QByteArray& stream, QByteArray* rest = nullptr);

// A loopback port that refuses connections for as long as the object lives:
// bound, never listening, so no other process can take it meanwhile.
class RefusingPort
{
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    std::uint16_t port() const { return m_port; }

private:
    int m_fd = -1;
    std::uint16_t m_port = 0;
};

class TestPeer : public QObject
{
public:
    TestPeer();
    ~TestPeer() override;

    std::uint16_t port() const { return m_server.serverPort(); }
    int connectionCount() const { return static_cast<int>(m_connections.size()); }
    QTcpSocket* connection(int i) const { return m_connections.at(static_cast<std::size_t>(i)); }
    // Bytes received so far on connection i.
    const QByteArray& received(int i) const { return m_received.at(static_cast<std::size_t>(i)); }

    void write(int i, const QByteArray& bytes);
    // While paused, nothing is read from the connections (the system's
    // buffers fill and the sender blocks).
    void setPaused(bool paused);
    void closeConnection(int i);

private:
    void readAll(std::size_t i);

    QTcpServer m_server;
    std::vector<QTcpSocket*> m_connections;
    std::vector<QByteArray> m_received;
    bool m_paused = false;
};

} // namespace linktest
