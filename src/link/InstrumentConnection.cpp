#include "link/InstrumentConnection.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentEntry.h"
#include "link/SilenceWatch.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <memory>

namespace lnk {

namespace {

void CommandStateThunk(void* user, int state)
{
    static_cast<InstrumentConnection*>(user)->OnCommandSocketState(state);
}

void DataStateThunk(void* user, int state)
{
    static_cast<InstrumentConnection*>(user)->OnDataSocketState(state);
}

void DiscardFrame(void*, UINT, const BYTE*, DWORD)
{
}

void RouterThunk(void*, UINT code, const BYTE* payload, DWORD length)
{
    InstrumentConnection::OnInstrumentFrame(code, payload, length);
}

// Address text as the connect page compares it: dotted IPv4 also for an
// IPv4 address seen through an IPv6 socket.
QString AddressText(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

} // namespace

void RouteInstrumentFrame(UINT code, const BYTE* payload, DWORD length)
{
    // The instrument is heard, also when a page drops what it sent.
    LinkSilenceWatch().Heard(SilenceClockMs(), code == CMD_ASCAN_DATA || code == CMD_ASCAN_DATA_EX
                                                   || code == CMD_SHOTS_DATA || code == CMD_ASCAN_ENCODER_DATA);
    // While a page ignores data frames, the three sample frames are lost.
    if (g_link.ignoreDataFrames && code <= CMD_SHOTS_DATA)
        return;
    switch (code) {
    case CMD_ENCODER_ID:
        // Its readers take three u32 values.
        if (length >= EncoderIdSize && platform::IsWindow(g_windows.dataWnd))
            platform::SendMessage(g_windows.dataWnd, WM_ENCODER_ID, reinterpret_cast<WPARAM>(payload),
                                  static_cast<LPARAM>(length));
        return;
    case CMD_PROBE_CALIB_DATA:
        if (length >= 1)
            SaveProbeCalibration(payload[0], payload + 1, length - 1);
        return;
    case CMD_ASCAN_DATA:
    case CMD_ASCAN_DATA_EX:
    case CMD_SHOTS_DATA:
    case CMD_INSTRUMENT_BLOCK:
    case CMD_LINK_REFUSED:
    case CMD_INSTRUMENT_NOTICE:
    case CMD_INSTRUMENT_EVENT:
    case CMD_ASCAN_ENCODER_DATA:
        // The sockets belong to the main context, so its session takes the
        // frames also while another context's dialog runs.
        if (CInstrumentSession* session = MainSession())
            session->OnIncomingFrame(code, payload, length);
        return;
    default:
        return;
    }
}

InstrumentConnection::InstrumentConnection(std::function<HWND()> shownPage, LinkPorts ports)
    : m_shownPage(std::move(shownPage))
    , m_ports(ports)
    , m_silenceTimer(std::make_unique<QTimer>())
{
    m_silenceTimer->setInterval(static_cast<int>(SilenceWatch::TickMs));
    QObject::connect(m_silenceTimer.get(), &QTimer::timeout, [this] { OnSilenceTick(); });
}

InstrumentConnection::~InstrumentConnection()
{
    StopWatching();
    // Sockets made here call back into this object.
    if (g_link.dataSocket && g_link.dataSocket == m_madeData) {
        delete g_link.dataSocket;
        g_link.dataSocket = nullptr;
    }
    if (g_link.commandSocket && g_link.commandSocket == m_madeCommand) {
        delete g_link.commandSocket;
        g_link.commandSocket = nullptr;
    }
    ReleaseUnicastSocket();
}

void InstrumentConnection::OnInstrumentFrame(UINT code, const BYTE* payload, DWORD length)
{
    RouteInstrumentFrame(code, payload, length);
}

std::uint16_t InstrumentConnection::UnicastLocalPort() const
{
    return m_unicast ? m_unicast->localPort() : 0;
}

bool InstrumentConnection::EnsureUnicastSocket()
{
    if (m_unicast)
        return true;
    auto* s = new QUdpSocket;
    if (!s->bind(QHostAddress::AnyIPv4, m_ports.unicastLocal)) {
        delete s;
        return false;
    }
    QObject::connect(s, &QUdpSocket::readyRead, s, [this] { ReadDatagrams(); });
    m_unicast = s;
    return true;
}

void InstrumentConnection::ReleaseUnicastSocket()
{
    m_checkPending = false;
    if (!m_unicast)
        return;
    QUdpSocket* s = m_unicast;
    m_unicast = nullptr;
    QObject::disconnect(s, nullptr, nullptr, nullptr);
    s->close();
    s->deleteLater();
}

void InstrumentConnection::ReadDatagrams()
{
    QUdpSocket* const s = m_unicast;
    while (s && m_unicast == s && s->hasPendingDatagrams()) {
        const QNetworkDatagram d = s->receiveDatagram();
        const QByteArray data = d.data();
        if (data.size() < static_cast<qsizetype>(FrameHeader::Size))
            continue;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.constData());
        const FrameHeader h = FrameHeader::Read(bytes);
        // A discovery reply fits one datagram; anything else is not one.
        if (static_cast<qsizetype>(h.length) != data.size() - static_cast<qsizetype>(FrameHeader::Size))
            continue;
        OnInstrumentReply(AddressText(d.senderAddress()), static_cast<std::uint16_t>(d.senderPort()), h.code,
                          h.length ? bytes + FrameHeader::Size : nullptr, h.length);
    }
}

void InstrumentConnection::ConnectToInstrument(InstrumentEntry* entry, const platform::ThreadLaunch& launch)
{
    const std::unique_ptr<InstrumentEntry> chosen(entry);
    if (!chosen)
        return;
    m_host = chosen->address;
    m_hostName = chosen->name;
    m_linkUp = false;
    StopWatching();
    // Queued mode follows the instrument of this connect, whatever the one
    // before was.
    g_link.queuedMode = chosen->model == QueuedModel ? 1 : 0;
    if (CInstrumentSession* session = MainSession(); session && g_link.queuedMode) {
        if (const platform::Shortage shortage = session->StartDispatcher(launch);
            shortage != platform::Shortage::None) {
            PostConnectResult(0, shortage);
            return;
        }
    }
    if (!EnsureUnicastSocket()) {
        PostConnectResult(0);
        return;
    }
    if (chosen->model < 0 || chosen->model >= ModelCount)
        return;
    const QHostAddress host(m_host);
    if (host.isNull()) {
        PostConnectResult(0);
        return;
    }
    m_checkPort = m_ports.discovery[static_cast<std::size_t>(chosen->model)];
    m_checkPending = true;
    std::uint8_t request[FrameHeader::Size];
    FrameHeader{CMD_DISCOVER, 0}.Write(request);
    m_unicast->writeDatagram(reinterpret_cast<const char*>(request), sizeof request, host, m_checkPort);
}

void InstrumentConnection::OnInstrumentReply(const QString& sender, std::uint16_t senderPort, UINT code,
                                             const BYTE* payload, DWORD length)
{
    // Only the chosen instrument's answer to the pending check counts: a
    // stray reply must not tear down a live link.
    if (!m_checkPending || code != CMD_DISCOVER_REPLY)
        return;
    if (sender != m_host || senderPort != m_checkPort)
        return;
    if (length < 2)
        return;
    const int n = static_cast<std::int16_t>(GetU16(payload));
    if (n < 0 || static_cast<DWORD>(n) + 3 > length)
        return;   // no room for the name and the status byte
    m_checkPending = false;
    g_link.encoderPortOption = length > static_cast<DWORD>(n) + 4 ? (payload[n + 4] & 1) : 0;
    m_connectionCount = 0;

    DeleteSockets();
    g_link.dataSocket = m_madeData = new CClnSocket;
    g_link.commandSocket = m_madeCommand = new CClnSocket;
    g_link.commandSocket->Connect(m_host, &CommandStateThunk, &DiscardFrame, this, m_ports.tcp);
}

void InstrumentConnection::OnCommandSocketState(int state)
{
    switch (state) {
    case CClnSocket::StateConnected:
        ++m_connectionCount;
        if (g_link.dataSocket)
            g_link.dataSocket->Connect(m_host, &DataStateThunk, &RouterThunk, this, m_ports.tcp);
        return;
    case CClnSocket::StateConnectFailed:
    case CClnSocket::StateClosedByPeer:
    case CClnSocket::StateError:   // the link was dropped
        OnConnectionEnded();
        return;
    default:
        return;
    }
}

void InstrumentConnection::OnDataSocketState(int state)
{
    switch (state) {
    case CClnSocket::StateConnected:
        if (++m_connectionCount == 2) {
            m_linkUp = true;
            LinkSilenceWatch().Start(SilenceClockMs());
            m_silenceTimer->start();
            PostConnectResult(1);
            std::uint8_t one[4];
            PutU32(one, 1);
            CClnSocket::SendCommand(CMD_OPEN_LINK, 4, one);
        }
        return;
    case CClnSocket::StateConnectFailed:
    case CClnSocket::StateClosedByPeer:
    case CClnSocket::StateError:
        OnConnectionEnded();
        return;
    default:
        return;
    }
}

void InstrumentConnection::OnConnectionEnded()
{
    if (!m_linkUp) {
        PostConnectResult(0);
        return;
    }
    DropLink(LinkLoss::Closed);
}

void InstrumentConnection::DropLink(LinkLoss why)
{
    // The instrument went away (switched off, cable pulled, program ended,
    // or hung): both connections go at once, so that the other one's close
    // is no second report, and nothing is sent into a dead link, nor read
    // from it later. The operator is told from the event loop, outside this
    // notification.
    m_linkUp = false;
    m_lastLoss = why;
    m_connectionCount = 0;
    StopWatching();
    DeleteSockets();
    g_link.acqMode = 0;
    g_link.instrumentMode = 0;
    if (m_onLost)
        QTimer::singleShot(0, QCoreApplication::instance(), m_onLost);
}

void InstrumentConnection::OnSilenceTick()
{
    if (!m_linkUp)
        return;
    // In queued mode the frames come unasked while the acquisition runs for
    // a page that takes them.
    const bool streamPossible = g_link.queuedMode && g_link.acqMode != 0 && platform::IsWindow(g_windows.dataWnd);
    if (LinkSilenceWatch().Tick(SilenceClockMs(), streamPossible) != SilenceWatch::Silence::None)
        DropLink(LinkLoss::Silent);
}

void InstrumentConnection::StopWatching()
{
    if (m_silenceTimer)
        m_silenceTimer->stop();
    LinkSilenceWatch().Stop();
}

QString InstrumentConnection::HostDescription() const
{
    return m_hostName.isEmpty() ? m_host : QStringLiteral("%1 (%2)").arg(m_hostName, m_host);
}

void InstrumentConnection::PostConnectResult(WPARAM result, platform::Shortage shortage)
{
    if (m_shownPage)
        platform::PostMessage(m_shownPage(), WM_CONNECT_RESULT, result, static_cast<LPARAM>(shortage));
}

void InstrumentConnection::DeleteSockets()
{
    CClnSocket* data = g_link.dataSocket;
    CClnSocket* command = g_link.commandSocket;
    g_link.dataSocket = nullptr;
    g_link.commandSocket = nullptr;
    delete data;
    delete command;
}

void InstrumentConnection::Disconnect()
{
    m_linkUp = false;
    StopWatching();
    m_host.clear();
    m_connectionCount = 0;
    m_checkPending = false;
    DeleteSockets();
}

} // namespace lnk
