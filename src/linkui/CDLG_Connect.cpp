/*
 * Runs the page on which the operator finds and connects an instrument. A timer repeats the
 * discovery broadcast; replies come back through the socket callback, and each accepted one
 * refreshes or adds an entry and its row, while silent entries age out. Connecting stops
 * discovery, starts a time-out and passes a copy of the chosen entry to the main window. Success
 * then takes two steps, the connect result and an instrument event, and failures end in
 * FailAttempt. Rows hold plain pointers to the entries, so a row has to go before its entry does.
 */
#include "linkui/CDLG_Connect.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "common/VersionHeader.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/CUDPSocket.h"
#include "link/InstrumentEntry.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/Shortage.h"
#include "ui/CSmallButton.h"
#include "ui/DlgItem.h"

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QSysInfo>
#include <QTimer>
#include <QTreeWidget>

namespace {

constexpr char16_t LastCompKey[] = u"Software\\TARVEN\\Kelmora";
constexpr char16_t LastCompValue[] = u"LastComp";
const QString Caption = QStringLiteral("TARVEN Kelmora");
constexpr int TextDiscoveryPortTaken = 9320;
constexpr int TextConnectShortOf = 9323;

// Probe index of the mode command that opens the session.
constexpr int OpenProbeIndex = 28;

// Template size in dialog units and the fixed base units of the templates.
constexpr int TemplateWidthDu = 552;
constexpr int TemplateHeightDu = 387;

// The row's user data holds the entry's address as an integer. A null item, or a row without that
// data, gives null.
InstrumentEntry* EntryOf(const QTreeWidgetItem* item)
{
    return item ? reinterpret_cast<InstrumentEntry*>(item->data(0, Qt::UserRole).value<quintptr>()) : nullptr;
}

// A button's own enabled state, whatever its page's.
bool OwnEnabled(const QWidget* w)
{
    // isEnabled() would also be false when only the page is disabled, as OnConnect does; Qt sets
    // this attribute on the widget that was itself disabled.
    return !w->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

CDLG_Connect::CDLG_Connect(short mode, lnk::DiscoveryPortSet ports, UINT connectTimeoutMs)
    : CChildDialog(TemplateId, nullptr, TRUE)
    , m_mode(mode)
    , m_ports(ports)
    , m_connectTimeoutMs(connectTimeoutMs)
{
    // With integer arithmetic this is 552 * 3 / 2 = 828 by 387 * 2 = 774 pixels.
    resize(TemplateWidthDu * 3 / 2, TemplateHeightDu * 2);   // dialog units at the fixed base units

    m_group = new QGroupBox(QStringLiteral("SELECT INSTRUMENT "), this);
    m_group->setAlignment(Qt::AlignHCenter);
    ui::SetDlgCtrlID(m_group, IDC_GROUP);

    m_list = new QTreeWidget(this);
    ui::SetDlgCtrlID(m_list, IDC_LIST);
    m_list->setColumnCount(3);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSortingEnabled(false);   // rows are placed by name on insert only
    m_list->header()->setSectionsClickable(false);
    m_list->header()->setSectionsMovable(false);
    QObject::connect(m_list, &QTreeWidget::itemSelectionChanged, m_list, [this] { OnItemChanged(); });
    QObject::connect(m_list, &QTreeWidget::itemDoubleClicked, m_list, [this](QTreeWidgetItem*, int) {
        if (OwnEnabled(m_connect))
            OnConnect();
    });

    m_connect = new CSmallButton(this, IDC_CONNECT);
    m_connect->setText(QStringLiteral("CONNECT "));
    m_back = new CSmallButton(this, IDC_BACK);
    m_back->setText(QStringLiteral("BACK"));
    OnCommand(IDC_CONNECT, [this](WORD) { OnConnect(); });
    OnCommand(IDC_BACK, [this](WORD) { OnBack(); });

    OnMessage(WM_CONNECT_RESULT, [this](WPARAM w, LPARAM l) { return OnConnectResult(w, l); });
    OnMessage(WM_LINK_REFUSED, [this](WPARAM w, LPARAM l) { return OnLinkRefused(w, l); });
    OnMessage(WM_PROBE_CALIB_SAVE_FAILED, [this](WPARAM w, LPARAM l) { return OnProbeCalibSaveFailed(w, l); });
    OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM w, LPARAM l) { return OnInstrumentEvent(w, l); });
    OnMessage(WM_KEYPAD_KEY, [this](WPARAM k, LPARAM l) { return OnPanelKey(k, l); });

    // Kept last: OnInitDialog and Layout use the list, the buttons and the group, so these must
    // exist before the window is created.
    Create();
}

CDLG_Connect::~CDLG_Connect()
{
    // The override cursor belongs to the whole application, so a page that goes away while waiting
    // must take its own back.
    EndWait();
    delete m_socket;
    m_socket = nullptr;
}

BOOL CDLG_Connect::OnInitDialog()
{
    CChildDialog::OnInitDialog();
    Layout();
    m_list->clear();
    m_instruments.Clear();
    m_selected = nullptr;
    // The receive router posts instrument replies to dataWnd, so this page has to be the target
    // before it can see the answer to its mode command.
    g_windows.dataWnd = GetSafeHwnd();
    g_windows.keyTargetWnd = GetSafeHwnd();
    m_connect->setEnabled(false);
    // Before the first reply can arrive.
    m_computerName = QSysInfo::machineHostName().left(15);
    StartDiscovery();
    LoadLastComp();
    g_link.queuedMode = 0;
    return TRUE;
}

BOOL CDLG_Connect::OnClosing()
{
    g_langDb.SaveLanguageName();
    return TRUE;
}

void CDLG_Connect::InitControls()
{
    m_boldFont = QFont(g_style.fontFamilyUi);
    // Ten points at 96 dots per inch: 960 / 72 gives 13 pixels after integer division.
    m_boldFont.setPixelSize(10 * 96 / 72);
    m_boldFont.setBold(true);
    m_group->setFont(m_boldFont);
}

void CDLG_Connect::SetTexts()
{
    m_connect->fontSize = 12.0f;
    m_connect->SetWindowText(LangText(936));
    m_connect->update();
    m_back->fontSize = 12.0f;
    m_back->SetWindowText(LangText(13));
    m_back->update();
    m_group->setTitle(LangText(931));

    m_list->setHeaderLabels({LangText(932), LangText(933), LangText(687)});
    m_list->setColumnWidth(0, 251);
    m_list->setColumnWidth(1, 102);
    m_list->setColumnWidth(2, 102);
    QTreeWidgetItem* header = m_list->headerItem();
    header->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
    header->setTextAlignment(1, Qt::AlignCenter);
    header->setTextAlignment(2, Qt::AlignCenter);
}

void CDLG_Connect::Layout()
{
    // Shown maximised: the whole client area of the main dialog.
    if (QWidget* p = parentWidget())
        setGeometry(p->rect());
    const int cx = width() / 2;
    const int cy = height() / 2;
    m_group->setGeometry(cx - 250, cy - 270, 500, 420);
    // A QRect made from two points includes both corners, so the list is 461 by 321 pixels, not
    // 460 by 320.
    m_list->setGeometry(QRect(QPoint(cx - 230, cy - 250), QPoint(cx + 230, cy + 70)));
    m_connect->setGeometry(QRect(QPoint(cx - 150, cy + 80), QPoint(cx + 150, cy + 140)));
    m_back->setGeometry(QRect(QPoint(cx - 150, cy + 170), QPoint(cx + 150, cy + 230)));
    m_connect->RebuildImages();
    m_back->RebuildImages();
}

std::uint16_t CDLG_Connect::DiscoveryLocalPort() const
{
    return m_socket ? m_socket->LocalPort() : 0;
}

void CDLG_Connect::StartDiscovery()
{
    auto* s = new CUDPSocket;
    QString cause;
    if (s->Create(m_ports.local, &cause)) {
        s->SetCallback(this, &CDLG_Connect::OnDiscoveryReply);
        m_socket = s;
        BroadcastDiscover();
    } else {
        // The list would stay empty with no reason given: the operator is
        // told which port is taken, once the page is on the screen. The
        // page stays, so that BACK leads away.
        delete s;
        const QString text = LangText(TextDiscoveryPortTaken)
                                 .arg(QString::number(m_ports.local), cause.isEmpty() ? QStringLiteral("?") : cause);
        // The zero delay runs the box from the event loop, after initialisation has returned. With
        // the page as context, the call is dropped if the page is deleted first.
        QTimer::singleShot(0, this, [this, text] { ShowMessage(this, text, Caption, MB_OK | MB_ICONWARNING); });
    }
    // Started even when no socket could be opened; BroadcastDiscover then returns at once and the
    // list stays empty.
    m_discoveryTimer = platform::SetTimer(GetSafeHwnd(), DiscoveryTimer, DiscoveryIntervalMs);
}

void CDLG_Connect::BroadcastDiscover()
{
    if (!m_socket)
        return;
    for (std::uint16_t port : m_ports.models)
        m_socket->SendDiscover(QString(), port);
}

// Static callback of the discovery socket; the page comes in as the context pointer. A reply must
// pass every filter below before it touches the list, so an unparsable or unwanted one neither
// adds an entry nor keeps an old one from ageing out.
void CDLG_Connect::OnDiscoveryReply(void* page, const QString& sender, std::uint16_t senderPort, std::uint32_t code,
                                    const BYTE* payload, DWORD length)
{
    auto* self = static_cast<CDLG_Connect*>(page);
    if (!self || code != CMD_DISCOVER_REPLY)
        return;
    // While a connect is pending only the chosen instrument may change the list.
    if (self->m_connecting && sender != self->m_chosenAddress)
        return;
    lnk::DiscoveryReply reply;
    if (!lnk::ParseDiscoveryReply(payload, length, reply))
        return;
    if (self->m_mode != 1 && !reply.ListedForEncoders())
        return;
    // The model is told by the port the reply was sent from, not by its payload. A port that
    // belongs to no model gives a negative index and the reply is dropped.
    const int model = lnk::ModelFromPort(senderPort, self->m_ports);
    if (model < 0)
        return;
    self->UpdateInstrumentList(reply.name, sender, reply.status, model);
}

QString CDLG_Connect::StatusText(int status)
{
    return LangText(status == 0 ? 935 : 934);
}

QTreeWidgetItem* CDLG_Connect::RowOf(const InstrumentEntry* entry) const
{
    // Compares pointers only and does not read through them. An entry does not know its row, hence
    // the search.
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (EntryOf(m_list->topLevelItem(i)) == entry)
            return m_list->topLevelItem(i);
    return nullptr;
}

// The address identifies an instrument: two with the same name get two rows, and a new name at a
// known address renames the existing row. The model is set only when the entry is first made.
void CDLG_Connect::UpdateInstrumentList(const QString& name, const QString& address, int status, int model)
{
    if (InstrumentEntry* e = m_instruments.Find(address)) {
        e->age = 0;
        QTreeWidgetItem* row = RowOf(e);
        // An entry for this computer is shown as "This Instrument", which differs from the name in
        // its replies. Without the second test the next reply would put the computer's name back.
        if (name != e->name && name != m_computerName) {
            e->name = name;
            if (row)
                row->setText(0, name);   // renamed in place: the row does not move
        }
        if (status != e->status) {
            e->status = status;
            if (row)
                row->setText(2, StatusText(status));
            if (e == m_selected)
                UpdateConnectButton();
        }
        return;
    }

    auto* e = new InstrumentEntry;
    e->address = address;
    e->name = name == m_computerName ? QStringLiteral("This Instrument") : name;
    e->status = status;
    e->model = model;
    e->age = 0;
    m_instruments.Append(e);

    auto* row = new QTreeWidgetItem;
    row->setText(0, e->name);
    row->setText(1, lnk::ModelText(model));
    row->setText(2, StatusText(status));
    row->setTextAlignment(1, Qt::AlignCenter);
    row->setTextAlignment(2, Qt::AlignCenter);
    // The row only borrows the entry; m_instruments keeps it until it ages out or the list is
    // cleared.
    row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(e)));
    // Equal names count as smaller, so a newcomer goes after them: "beta" added to "Alpha", "Beta"
    // lands at index 2.
    int at = 0;
    while (at < m_list->topLevelItemCount()
           && QString::compare(m_list->topLevelItem(at)->text(0), e->name, Qt::CaseInsensitive) <= 0)
        ++at;
    m_list->insertTopLevelItem(at, row);

    const bool noneSelected = m_list->selectedItems().isEmpty();
    // With no remembered name the first arrival is selected. With one, only an exact match is
    // selected here, even over another selection; a row that merely came first waits for
    // OnDiscoveryTick to fall back on it.
    if ((noneSelected && m_lastComp.isEmpty()) || m_lastComp == e->name)
        SelectRow(at);
}

void CDLG_Connect::RemoveRow(InstrumentEntry* entry)
{
    QTreeWidgetItem* row = RowOf(entry);
    // Cleared before the delete because OnItemChanged may run during it and pick a neighbouring
    // row; clearing afterwards would throw that choice away.
    if (entry == m_selected)
        m_selected = nullptr;
    delete row;   // may notify a selection change
}

void CDLG_Connect::OnDiscoveryTick()
{
    BroadcastDiscover();
    // Entries returned by Age() are deleted here, so they must already be out of the list. The row
    // goes first, as it still points at the entry.
    for (InstrumentEntry* gone : m_instruments.Age()) {
        RemoveRow(gone);
        delete gone;
    }
    if (m_list->selectedItems().isEmpty()) {
        if (m_list->topLevelItemCount() == 0) {
            m_selected = nullptr;
            m_connect->setEnabled(false);
        } else {
            int found = -1;
            if (!m_lastComp.isEmpty()) {
                // MatchFixedString ignores case, unlike the comparison made when a row is added.
                // If nothing matches, row 0 is taken.
                const auto matches = m_list->findItems(m_lastComp, Qt::MatchFixedString, 0);
                if (!matches.isEmpty())
                    found = m_list->indexOfTopLevelItem(matches.first());
            }
            SelectRow(found >= 0 ? found : 0);
        }
    }
    UpdateConnectButton();
}

void CDLG_Connect::SelectRow(int index)
{
    if (index < 0 || index >= m_list->topLevelItemCount())
        return;
    QTreeWidgetItem* row = m_list->topLevelItem(index);
    m_list->setCurrentItem(row);
    row->setSelected(true);
    // Set directly as well, because selecting a row that is already selected sends no change
    // notification.
    m_selected = EntryOf(row);
}

void CDLG_Connect::UpdateConnectButton()
{
    m_connect->setEnabled(m_instruments.Count() > 0 && m_selected && m_selected->status == 0);
}

void CDLG_Connect::OnItemChanged()
{
    const auto selected = m_list->selectedItems();
    if (selected.isEmpty()) {
        m_selected = nullptr;
        m_connect->setEnabled(false);
        return;
    }
    m_selected = EntryOf(selected.first());
    m_connect->setEnabled(m_instruments.Count() > 0 && m_selected && m_selected->status == 0);
}

// Starts one attempt. The model's settings, the time-out and the pending state are all in place
// before the main window is asked to connect, because the handlers of the outcome depend on them.
void CDLG_Connect::OnConnect()
{
    if (!m_selected)
        return;
    g_link.channelCount = lnk::ModelChannelCount(m_selected->model);
    if (m_selected->model == lnk::QueuedModel)
        g_link.queuedMode = 1;
    BeginWait();
    setEnabled(false);
    SaveLastComp();
    platform::KillTimer(GetSafeHwnd(), DiscoveryTimer);
    m_discoveryTimer = 0;
    // Covers the whole attempt: a good connect result leaves it running, and only the instrument
    // event or a failure stops it.
    m_timeoutTimer = platform::SetTimer(GetSafeHwnd(), TimeoutTimer, m_connectTimeoutMs);
    // OnConnectResult ignores results while this is false, and discovery replies are narrowed to
    // m_chosenAddress while it is true.
    m_connecting = true;
    m_chosenAddress = m_selected->address;

    // The receiver deletes what it is sent, so it gets its own copy. The links are cleared so that
    // the copy does not point into this page's list.
    auto* copy = new InstrumentEntry(*m_selected);
    copy->next = copy->previous = nullptr;
    platform::SendMessage(g_windows.mainWnd, WM_CONNECT_INSTRUMENT, reinterpret_cast<WPARAM>(copy), 0);
    if (!g_windows.mainWnd)
        delete copy;   // nobody took it
}

LRESULT CDLG_Connect::OnConnectResult(WPARAM result, LPARAM shortage)
{
    // A result that arrives after the attempt ended (the other connection
    // failing as well, or after the time-out) changes nothing.
    if (!m_connecting)
        return 0;
    if (result == 1) {
        // Both connections are up, but the session is not open yet. The page sends the mode
        // command and stays in the waiting state until WM_INSTRUMENT_EVENT arrives.
        SetInstrumentMode(2, OpenProbeIndex);
        return 0;
    }
    // The attempt has failed: the time-out stops here and the connections
    // close, so that no second box ("does not answer") follows this one.
    // A thread this computer could not give is named in its own words.
    const QString reason = platform::ShortageText(static_cast<platform::Shortage>(shortage));
    FailAttempt(reason.isEmpty() ? LangText(937) : LangText(TextConnectShortOf).arg(reason), MB_ICONERROR);
    return 0;
}

// Common end of a failed attempt. The pending state is cleared before the sockets close, so that a
// connect result caused by closing them is ignored. The wait cursor goes before the box appears,
// and the page takes input again only after ShowMessage returns.
void CDLG_Connect::FailAttempt(const QString& text, UINT icon)
{
    platform::KillTimer(GetSafeHwnd(), TimeoutTimer);
    m_timeoutTimer = 0;
    m_connecting = false;
    DisconnectSockets();
    EndWait();
    ShowMessage(this, text, Caption, MB_OK | icon);
    setEnabled(true);
}

void CDLG_Connect::DisconnectSockets()
{
    // Each socket is tested on its own, since an attempt can fail in the discovery check, before
    // either exists. They are only disconnected here; deleting them is left to the
    // InstrumentConnection that made them.
    if (g_link.commandSocket)
        g_link.commandSocket->Disconnect();
    if (g_link.dataSocket)
        g_link.dataSocket->Disconnect();
}

void CDLG_Connect::OnConnectTimeout()
{
    FailAttempt(LangText(939) + QLatin1Char('\n') + QString::fromLatin1(SupportPageAddress), MB_ICONWARNING);
}

LRESULT CDLG_Connect::OnLinkRefused(WPARAM, LPARAM)
{
    FailAttempt(LangText(938), MB_ICONERROR);
    return 0;
}

LRESULT CDLG_Connect::OnProbeCalibSaveFailed(WPARAM, LPARAM)
{
    FailAttempt(LangText(457), MB_ICONWARNING);
    return 0;
}

// Last step of a successful attempt: the arrival of the message counts, its parameters are not
// read. The time-out must be stopped first, or it could still report a failure on a working link.
LRESULT CDLG_Connect::OnInstrumentEvent(WPARAM, LPARAM)
{
    platform::KillTimer(GetSafeHwnd(), TimeoutTimer);
    m_timeoutTimer = 0;
    m_connecting = false;
    EndWait();
    // Cleared before navigating so that later instrument replies are not addressed to a page that
    // is being destroyed.
    g_windows.dataWnd = 0;
    // The main dialog destroys this page inside the call: nothing after it.
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 5, m_mode == 1 ? 1 : 3);
    return 0;
}

void CDLG_Connect::OnBack()
{
    // Saving and restoring the cursor come before the navigation message, because the page may be
    // gone when that call returns.
    SaveLastComp();
    EndWait();
    platform::SendMessage(g_windows.mainWnd, WM_NAVIGATE, 5, m_mode == 1 ? 2 : 4);
}

LRESULT CDLG_Connect::OnPanelKey(WPARAM key, LPARAM)
{
    // Panel keys arrive as messages and bypass the button widgets, so a disabled button has to be
    // respected by this test.
    if ((key == WPARAM(KEYPAD_ENTER) || key == 8) && OwnEnabled(m_connect))
        OnConnect();
    else if (key == WPARAM(KEYPAD_ESC) && OwnEnabled(m_back))
        OnBack();
    return 0;
}

void CDLG_Connect::OnTimer(UINT_PTR id)
{
    if (id == DiscoveryTimer)
        OnDiscoveryTick();
    else if (id == TimeoutTimer)
        OnConnectTimeout();
}

void CDLG_Connect::OnDestroy()
{
    CChildDialog::OnDestroy();
    // The rows are cleared while their entries still exist, because clearing can notify
    // OnItemChanged, which reads entries through the rows.
    m_list->clear();
    m_selected = nullptr;
    m_instruments.Clear();
    platform::KillTimer(GetSafeHwnd(), DiscoveryTimer);
    platform::KillTimer(GetSafeHwnd(), TimeoutTimer);
    EndWait();
    delete m_socket;
    m_socket = nullptr;
    // Another page may have made itself the target already; its handle must not be wiped.
    if (g_windows.dataWnd == GetSafeHwnd())
        g_windows.dataWnd = 0;
}

void CDLG_Connect::LoadLastComp()
{
    platform::RegKey key;
    if (!key.open(LastCompKey))
        return;
    QString name;
    // Cuts the stored text at its first null character, so "LAB1" followed by a null and leftovers
    // gives "LAB1". Text without one is taken whole.
    if (key.queryString(LastCompValue, name) == platform::RegStatus::Ok)
        m_lastComp = name.left(name.indexOf(QChar(0)) >= 0 ? name.indexOf(QChar(0)) : name.size());
    else
        m_lastComp.clear();
}

void CDLG_Connect::SaveLastComp()
{
    g_langDb.SaveLanguageName();
    platform::RegKey key;
    if (!key.create(LastCompKey))
        return;
    // Stores the name as displayed, "This Instrument" included, so that it matches the entry's
    // name next time. With nothing selected the earlier value stays.
    if (m_selected)
        key.setString(LastCompValue, m_selected->name);
}

void CDLG_Connect::BeginWait()
{
    // Qt stacks override cursors. The flag keeps this page to one push, so that the single restore
    // in EndWait is enough.
    if (!m_waitCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
}

void CDLG_Connect::EndWait()
{
    // Makes repeated calls harmless: OnDestroy and the destructor both come here, and an extra
    // restore could remove a cursor set elsewhere.
    if (m_waitCursor) {
        QApplication::restoreOverrideCursor();
        m_waitCursor = false;
    }
}
