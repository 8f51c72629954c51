#pragma once

#include "link/Discovery.h"
#include "ui/CChildDialog.h"

#include <QFont>
#include <QString>

class CSmallButton;
class CUDPSocket;
class QGroupBox;
class QTreeWidget;
class QTreeWidgetItem;
struct InstrumentEntry;

// The connect page: lists the instruments that answer discovery, with their
// model and whether they can be connected, remembers the last one chosen
// ("LastComp") and hands the chosen one to the main dialog
// (WM_CONNECT_INSTRUMENT), then waits for the link and the instrument's
// answer to the mode command, or reports the failure.
//
// Mode 1 connects for scanning, mode 2 for the encoder settings (only
// instruments that ask to be listed for it appear).
class CDLG_Connect : public CChildDialog
{
public:
    static constexpr int TemplateId = 201;
    static constexpr int IDC_GROUP = 1008;
    static constexpr int IDC_LIST = 1010;
    static constexpr int IDC_CONNECT = 1011;
    static constexpr int IDC_BACK = 1127;
    static constexpr UINT_PTR DiscoveryTimer = 1;
    static constexpr UINT_PTR TimeoutTimer = 2;
    static constexpr UINT DiscoveryIntervalMs = 2000;
    static constexpr UINT ConnectTimeoutMs = 10000;

    // Creates the page's window (a child of the main dialog when there is
    // one) and starts discovery.
    explicit CDLG_Connect(short mode, lnk::DiscoveryPortSet ports = {}, UINT connectTimeoutMs = ConnectTimeoutMs);
    ~CDLG_Connect() override;

    BOOL OnInitDialog() override;
    BOOL OnClosing() override;
    void SetTexts() override;
    void Layout() override;
    void InitControls() override;

    void OnConnect();
    void OnBack();
    void OnItemChanged();
    LRESULT OnConnectResult(WPARAM result, LPARAM);
    LRESULT OnLinkRefused(WPARAM, LPARAM);
    LRESULT OnProbeCalibSaveFailed(WPARAM, LPARAM);
    LRESULT OnInstrumentEvent(WPARAM, LPARAM);
    LRESULT OnPanelKey(WPARAM key, LPARAM);

    // The discovery socket's receive callback (user value: the page).
    static void OnDiscoveryReply(void* page, const QString& sender, std::uint16_t senderPort, std::uint32_t code,
                                 const BYTE* payload, DWORD length);
    void UpdateInstrumentList(const QString& name, const QString& address, int status, int model);
    void OnDiscoveryTick();
    void SelectRow(int index);
    void UpdateConnectButton();

    void LoadLastComp();
    void SaveLastComp();

    // What the page shows (tests and the main dialog).
    short Mode() const { return m_mode; }
    const lnk::InstrumentList& Instruments() const { return m_instruments; }
    InstrumentEntry* SelectedEntry() const { return m_selected; }
    QTreeWidget* List() const { return m_list; }
    CSmallButton* ConnectButton() const { return m_connect; }
    CSmallButton* BackButton() const { return m_back; }
    bool IsConnecting() const { return m_connecting; }
    const QString& ComputerName() const { return m_computerName; }
    std::uint16_t DiscoveryLocalPort() const;

protected:
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

private:
    void StartDiscovery();
    void BroadcastDiscover();
    void OnConnectTimeout();
    // Ends the attempt after a failure: timer 2 killed, both connections
    // closed, the box shown, the page enabled again.
    void FailAttempt(const QString& text, UINT icon);
    void DisconnectSockets();
    void BeginWait();
    void EndWait();
    void RemoveRow(InstrumentEntry* entry);
    QTreeWidgetItem* RowOf(const InstrumentEntry* entry) const;
    static QString StatusText(int status);

    QGroupBox* m_group = nullptr;
    QTreeWidget* m_list = nullptr;
    CSmallButton* m_connect = nullptr;
    CSmallButton* m_back = nullptr;
    QFont m_boldFont;
    lnk::InstrumentList m_instruments;
    InstrumentEntry* m_selected = nullptr;
    CUDPSocket* m_socket = nullptr;
    UINT_PTR m_discoveryTimer = 0;
    UINT_PTR m_timeoutTimer = 0;
    QString m_lastComp;
    QString m_computerName;
    short m_mode;
    lnk::DiscoveryPortSet m_ports;
    UINT m_connectTimeoutMs;
    bool m_connecting = false;
    QString m_chosenAddress;
    bool m_waitCursor = false;
};
