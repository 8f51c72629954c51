#pragma once

#include "common/InstrumentProtocol.h"
#include "platform/Shortage.h"
#include "platform/WinTypes.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CClnSocket;
class QTimer;
class QUdpSocket;
struct InstrumentEntry;

namespace lnk {

// Ports of the connect sequence; tests use ports of their own.
struct LinkPorts
{
    std::uint16_t tcp = InstrumentTcpPort;
    std::uint16_t unicastLocal = UnicastQueryPort;
    std::array<std::uint16_t, ModelCount> discovery{DiscoveryPorts[0], DiscoveryPorts[1], DiscoveryPorts[2],
                                                    DiscoveryPorts[3]};
};

// The main dialog's side of the link: the connect sequence on
// WM_CONNECT_INSTRUMENT (a unicast discovery check of the chosen instrument,
// then the command connection, then the data connection, then
// CMD_OPEN_LINK), the disconnect on WM_DISCONNECT_INSTRUMENT, and the receive
// router of the data connection. The main dialog owns one and forwards the
// two messages:
//
//   OnMessage(WM_CONNECT_INSTRUMENT, [this](WPARAM w, LPARAM) {
//       m_link.ConnectToInstrument(reinterpret_cast<InstrumentEntry*>(w)); return 0; });
//   OnMessage(WM_DISCONNECT_INSTRUMENT, [this](WPARAM, LPARAM) { m_link.Disconnect(); return 0; });
//
// WM_CONNECT_RESULT (1: both connections up, 0: failed or lost) is posted to
// the page the main dialog shows, which shownPage() names; a failure for want
// of a thread carries the platform::Shortage in lParam (0 otherwise).
//
// While the link is up it ticks LinkSilenceWatch(): an instrument that has
// gone quiet with its connections open is taken as lost too.
enum class LinkLoss {
    Closed,   // a connection closed or failed (a bad frame among the causes)
    Silent,   // the instrument stopped sending what was awaited, or answering
};

class InstrumentConnection
{
public:
    explicit InstrumentConnection(std::function<HWND()> shownPage, LinkPorts ports = {});
    // Closes and deletes the connections it made (their callbacks refer to
    // this object) and the unicast socket.
    ~InstrumentConnection();
    InstrumentConnection(const InstrumentConnection&) = delete;
    InstrumentConnection& operator=(const InstrumentConnection&) = delete;

    // WM_CONNECT_INSTRUMENT: takes the heap copy of the chosen entry and
    // deletes it. An instrument of queued mode needs the main session's
    // dispatcher: one that could not be started is started now, with
    // `launch`, and the connect fails when it still cannot be.
    void ConnectToInstrument(InstrumentEntry* entry, const platform::ThreadLaunch& launch = platform::LaunchThread);
    // WM_DISCONNECT_INSTRUMENT: closes and deletes the data socket, then the
    // command socket. The unicast socket stays.
    void Disconnect();
    // The main dialog drops the unicast socket when it goes back from the
    // online file page to the connect page.
    void ReleaseUnicastSocket();

    const QString& Host() const { return m_host; }
    // The chosen instrument as the operator knows it: its name and address.
    QString HostDescription() const;
    // Called (from the event loop, never inside a socket's notification)
    // once a link that was up has been lost and torn down: either
    // connection closed by the instrument or failed, or the instrument went
    // silent (LastLoss() tells which).
    void SetLinkLostHandler(std::function<void()> handler) { m_onLost = std::move(handler); }
    LinkLoss LastLoss() const { return m_lastLoss; }
    bool IsLinkUp() const { return m_linkUp; }
    int ConnectionCount() const { return m_connectionCount; }
    bool IsCheckPending() const { return m_checkPending; }
    std::uint16_t UnicastLocalPort() const;

    // Callbacks of the unicast socket, the command socket and the data
    // socket.
    void OnInstrumentReply(const QString& sender, std::uint16_t senderPort, UINT code, const BYTE* payload,
                           DWORD length);
    void OnCommandSocketState(int state);
    void OnDataSocketState(int state);
    // The receive router (the data socket's receive callback).
    static void OnInstrumentFrame(UINT code, const BYTE* payload, DWORD length);

private:
    bool EnsureUnicastSocket();
    void ReadDatagrams();
    void DeleteSockets();
    void PostConnectResult(WPARAM result, platform::Shortage shortage = platform::Shortage::None);
    // A connection closed or failed: before the link was up the connect
    // page hears of it; after, the link is torn down once and the handler
    // runs.
    void OnConnectionEnded();
    // The link that was up goes: torn down once, the handler told.
    void DropLink(LinkLoss why);
    void OnSilenceTick();
    void StopWatching();

    std::function<HWND()> m_shownPage;
    LinkPorts m_ports;
    QString m_host;
    QString m_hostName;
    bool m_linkUp = false;
    std::function<void()> m_onLost;
    LinkLoss m_lastLoss = LinkLoss::Closed;
    std::unique_ptr<QTimer> m_silenceTimer;
    int m_connectionCount = 0;
    QUdpSocket* m_unicast = nullptr;
    bool m_checkPending = false;
    std::uint16_t m_checkPort = 0;
    CClnSocket* m_madeData = nullptr;
    CClnSocket* m_madeCommand = nullptr;
};

// The routing of one frame from the data connection: replies become window
// messages to g_windows.dataWnd, calibration data goes to the calibration store, data
// frames and relayed replies to the main context's session.
void RouteInstrumentFrame(UINT code, const BYTE* payload, DWORD length);

} // namespace lnk
