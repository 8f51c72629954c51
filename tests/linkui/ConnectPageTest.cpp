// The connect page: the list from discovery replies, its selection and
// ageing, and connecting through the link to the simulated instrument on
// loopback (success, refusal, silence).

#include "SimProcess.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "common/VersionHeader.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "linkui/CDLG_Connect.h"
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/RegKey.h"
#include "platform/Shortage.h"
#include "support/BoxCatcher.h"
#include "support/TestSupport.h"
#include "ui/CSmallButton.h"

#include <QApplication>
#include <QMessageBox>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <system_error>

using linktest::SimProcess;
using testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

// Stands in for the main dialog: connects on WM_CONNECT_INSTRUMENT through
// the real connect sequence and records WM_NAVIGATE.
class MainStandIn : public platform::MessageWindow
{
public:
    MainStandIn()
    {
        // WPARAM carries a heap entry that the sender gives up: it goes to the link or is deleted
        // here. Model and address are copied first because the entry is not touched after either
        // branch.
        OnMessage(WM_CONNECT_INSTRUMENT, [this](WPARAM w, LPARAM) {
            ++connectRequests;
            auto* entry = reinterpret_cast<InstrumentEntry*>(w);
            lastModel = entry->model;
            lastAddress = entry->address;
            if (link)
                link->ConnectToInstrument(entry, launch);
            else
                delete entry;
            return LRESULT(0);
        });
        // Records kind and choice as a pair. The tests see (5, 1) after a successful connect, and
        // on going back (5, 2) from mode 1 or (5, 4) from mode 2.
        OnMessage(WM_NAVIGATE, [this](WPARAM kind, LPARAM choice) {
            navigations.push_back({int(kind), int(choice)});
            return LRESULT(0);
        });
    }
    // Null until StartSim. Without it a connect request is only counted, so a page can be tested
    // while it is connecting with nobody to answer.
    std::unique_ptr<lnk::InstrumentConnection> link;
    platform::ThreadLaunch launch = platform::LaunchThread;
    int connectRequests = 0;
    int lastModel = -1;
    QString lastAddress;
    std::vector<std::pair<int, int>> navigations;
};

using testsupport::BoxCatcher;

// Builds a discovery reply: the name's length in bytes, the name as UTF-16 with the low byte
// first, the status, then the listing byte. "Mike" gives length 8 and 2 + 8 + 1 = 11 bytes in all.
// A listing of -1 leaves that byte out, which is not the same as sending 0.
std::vector<BYTE> ReplyPayload(const QString& name, int status, int listing = -1)
{
    std::vector<BYTE> p(2);
    lnk::PutU16(p.data(), static_cast<std::uint16_t>(name.size() * 2));
    for (QChar c : name) {
        p.push_back(static_cast<BYTE>(c.unicode()));
        p.push_back(static_cast<BYTE>(c.unicode() >> 8));
    }
    p.push_back(static_cast<BYTE>(status));
    if (listing >= 0)
        p.push_back(static_cast<BYTE>(listing));
    return p;
}

class ConnectPageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::LoadEnglish());
        session = CreateThreadSession();
        g_windows.mainWnd = main.GetSafeHwnd();
        platform::RegKey key;
        // A name saved by an earlier test would leave the page waiting for that instrument instead
        // of selecting the first row. If the key does not open there is nothing to delete.
        if (key.open(u"Software\\TARVEN\\Kelmora", platform::RegKey::Access::Write))
            key.deleteValue(u"LastComp");
        // Nothing answers on these ports unless a test puts a simulator there.
        ports.local = 0;
        // The values must differ, because a reply's model is told from its port. Index 0 is listed
        // as 4100, 1 as 4200 and 3 as 5300T.
        ports.models = {1, 2, 3, 4};
    }
    // The page goes first and the link next, then the sockets and the session. The globals outlive
    // the fixture, so pointers and modes are reset, or the next test would start with this one's
    // state.
    void TearDown() override
    {
        if (page) {
            page->DestroyWindow();
            page.reset();
        }
        main.link.reset();
        delete g_link.commandSocket;
        delete g_link.dataSocket;
        g_link.commandSocket = g_link.dataSocket = nullptr;
        DestroyThreadSession();
        g_windows.mainWnd = 0;
        g_windows.dataWnd = 0;
        g_link.queuedMode = 0;
        g_link.acqMode = 0;
        g_link.instrumentMode = 0;
        // Lets events still queued run while `main` exists; the fixture's members are destroyed
        // only after TearDown.
        testsupport::pump(10ms);
    }

    void Open(short mode, UINT timeoutMs = CDLG_Connect::ConnectTimeoutMs)
    {
        // The page receives the ports here, so StartSim and any change to `ports` have to come
        // before Open.
        page = std::make_unique<CDLG_Connect>(mode, ports, timeoutMs);
    }
    // A reply from 127.0.0.<host> on the discovery port of the model.
    void Reply(int host, int model, const QString& name, int status, int listing = -1)
    {
        const auto p = ReplyPayload(name, status, listing);
        // Calls the reply handler directly, so the row tests need neither a network nor waiting.
        // The address identifies the instrument: the same host number again updates its row.
        CDLG_Connect::OnDiscoveryReply(page.get(), QStringLiteral("127.0.0.%1").arg(host),
                                       ports.models[std::size_t(model)], CMD_DISCOVER_REPLY, p.data(),
                                       static_cast<DWORD>(p.size()));
    }
    QStringList Column(int column) const
    {
        QStringList out;
        for (int i = 0; i < page->List()->topLevelItemCount(); ++i)
            out << page->List()->topLevelItem(i)->text(column);
        return out;
    }
    QString SelectedName() const
    {
        return page->SelectedEntry() ? page->SelectedEntry()->name : QString();
    }
    void StartSim(const QStringList& options, int model, std::uint16_t tcpPort = 0)
    {
        sim = std::make_unique<SimProcess>(options);
        ASSERT_TRUE(sim->Start());
        // Puts the simulator's discovery port in the slot of the wanted model, so that the page
        // finds it and lists it as that model.
        ports.models[std::size_t(model)] = sim->udpPort();
        lnk::LinkPorts linkPorts;
        // A given tcpPort replaces the simulator's own, so that discovery succeeds while the
        // connection goes elsewhere.
        linkPorts.tcp = tcpPort ? tcpPort : sim->tcpPort();
        linkPorts.unicastLocal = 0;
        linkPorts.discovery = ports.models;
        // The window is looked up at each call because the link is made before the page is opened.
        // Once the page is gone the answer is 0.
        main.link = std::make_unique<lnk::InstrumentConnection>(
            [this] { return page ? page->GetSafeHwnd() : HWND(0); }, linkPorts);
    }

    // Not owned through this pointer: DestroyThreadSession ends the session.
    CInstrumentSession* session = nullptr;
    MainStandIn main;
    lnk::DiscoveryPortSet ports;
    std::unique_ptr<CDLG_Connect> page;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(ConnectPageTest, RowsArePlacedByNameOnInsertAndRenamedInPlace)
{
    Open(1);
    EXPECT_EQ(g_windows.dataWnd, page->GetSafeHwnd());
    EXPECT_FALSE(page->ConnectButton()->isEnabled());
    // The replies come out of name order, and the names differ in case. By character code "alpha"
    // (97) would follow "Zulu" (90), so the expected order also shows that case is ignored.
    Reply(1, 1, QStringLiteral("Mike"), 0);
    Reply(2, 0, QStringLiteral("alpha"), 1);
    Reply(3, 3, QStringLiteral("Zulu"), 0);
    EXPECT_EQ(Column(0), QStringList({"alpha", "Mike", "Zulu"}));
    EXPECT_EQ(Column(1), QStringList({"4100", "4200", "5300T"}));
    EXPECT_EQ(Column(2), QStringList({"Busy", "Available", "Available"}));
    // No last choice: the first row inserted while nothing was selected.
    EXPECT_EQ(SelectedName(), QStringLiteral("Mike"));
    EXPECT_TRUE(page->ConnectButton()->isEnabled());

    // A new name for a known address: same row, new text.
    Reply(1, 1, QStringLiteral("Yankee"), 0);
    EXPECT_EQ(Column(0), QStringList({"alpha", "Yankee", "Zulu"}));
    EXPECT_EQ(page->Instruments().Count(), 3);

    // Ignored: another code, a port of no model, a reply without status.
    const auto p = ReplyPayload(QStringLiteral("Other"), 0);
    CDLG_Connect::OnDiscoveryReply(page.get(), QStringLiteral("127.0.0.9"), ports.models[0], 0x2001, p.data(),
                                   static_cast<DWORD>(p.size()));
    CDLG_Connect::OnDiscoveryReply(page.get(), QStringLiteral("127.0.0.9"), 4000, CMD_DISCOVER_REPLY, p.data(),
                                   static_cast<DWORD>(p.size()));
    // "Other" makes 2 + 10 + 1 = 13 bytes. Passing 12 keeps the name whole and cuts off just the
    // status.
    CDLG_Connect::OnDiscoveryReply(page.get(), QStringLiteral("127.0.0.9"), ports.models[0], CMD_DISCOVER_REPLY,
                                   p.data(), static_cast<DWORD>(p.size() - 1));
    EXPECT_EQ(page->Instruments().Count(), 3);
}

TEST_F(ConnectPageTest, ThisComputersNameBecomesThisInstrumentAndStaysSo)
{
    Open(1);
    const QString me = page->ComputerName();
    ASSERT_FALSE(me.isEmpty());
    Reply(1, 0, me, 0);
    EXPECT_EQ(Column(0), QStringList({"This Instrument"}));
    // The instrument still sends the computer's real name, which differs from the text in the row.
    // An update must not put the real name back.
    Reply(1, 0, me, 0);
    EXPECT_EQ(Column(0), QStringList({"This Instrument"}));
}

TEST_F(ConnectPageTest, EncoderModeListsOnlyInstrumentsWithTheListingBit)
{
    Open(2);
    Reply(1, 0, QStringLiteral("NoFlags"), 0);          // ends after the status byte
    // Listing 2 has its lowest bit clear and listing 1 has it set, so a test for any nonzero value
    // would wrongly list this one.
    Reply(2, 0, QStringLiteral("FlagClear"), 0, 2);
    Reply(3, 0, QStringLiteral("Listed"), 0, 1);
    EXPECT_EQ(Column(0), QStringList({"Listed"}));
}

TEST_F(ConnectPageTest, StatusDecidesWhetherTheSelectionCanBeConnected)
{
    Open(1);
    // The first row is selected even when it is busy, so having a selection is not enough to
    // enable Connect.
    Reply(1, 0, QStringLiteral("Busy one"), 1);
    ASSERT_EQ(SelectedName(), QStringLiteral("Busy one"));
    EXPECT_FALSE(page->ConnectButton()->isEnabled());
    // Double click, Enter and F8 do nothing.
    page->List()->itemDoubleClicked(page->List()->topLevelItem(0), 0);
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ENTER, 0);
    platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, 8, 0);
    EXPECT_EQ(main.connectRequests, 0);
    // It becomes free while selected: Connect at once.
    Reply(1, 0, QStringLiteral("Busy one"), 0);
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
    EXPECT_EQ(Column(2), QStringList({"Available"}));
}

TEST_F(ConnectPageTest, LastChoiceIsSelectedOnInsertAndSilentInstrumentsAgeOut)
{
    {
        platform::RegKey key;
        ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora"));
        key.setString(u"LastComp", QStringLiteral("Favourite"));
    }
    Open(1);
    Reply(1, 0, QStringLiteral("Another"), 0);
    EXPECT_EQ(page->SelectedEntry(), nullptr);        // waiting for the last choice
    Reply(2, 0, QStringLiteral("Favourite"), 0);
    EXPECT_EQ(SelectedName(), QStringLiteral("Favourite"));

    // The favourite falls silent: gone after five ticks, then the first row.
    for (int tick = 0; tick < 5; ++tick) {
        // A reply before each tick keeps "Another" fresh, while "Favourite", last heard before the
        // loop, misses five ticks in a row. The later loop sends no replies, so "Another" goes the
        // same way.
        Reply(1, 0, QStringLiteral("Another"), 0);
        page->OnDiscoveryTick();
    }
    EXPECT_EQ(Column(0), QStringList({"Another"}));
    EXPECT_EQ(SelectedName(), QStringLiteral("Another"));
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
    for (int tick = 0; tick < 5; ++tick)
        page->OnDiscoveryTick();
    EXPECT_EQ(page->List()->topLevelItemCount(), 0);
    EXPECT_EQ(page->SelectedEntry(), nullptr);
    EXPECT_FALSE(page->ConnectButton()->isEnabled());
}

TEST_F(ConnectPageTest, BackSavesTheChoiceAndLeavesByMode)
{
    for (short mode : {short(1), short(2)}) {
        SCOPED_TRACE(mode);
        main.navigations.clear();
        Open(mode);
        // The listing bit is needed for mode 2, which would otherwise leave the list empty with no
        // choice to save.
        Reply(1, 0, QStringLiteral("Kept"), 0, 1);
        platform::SendMessage(page->GetSafeHwnd(), WM_KEYPAD_KEY, KEYPAD_ESC, 0);
        ASSERT_EQ(main.navigations.size(), 1u);
        EXPECT_EQ(main.navigations[0], std::make_pair(5, mode == 1 ? 2 : 4));
        platform::RegKey key;
        ASSERT_TRUE(key.open(u"Software\\TARVEN\\Kelmora"));
        QString stored;
        key.queryString(u"LastComp", stored);
        EXPECT_EQ(stored.left(4), QStringLiteral("Kept"));
        // The next Open builds its page before the assignment drops the old one. Without this the
        // two would overlap, and the old page's clean-up would run after the new one's start.
        page->DestroyWindow();
        page.reset();
    }
}

TEST_F(ConnectPageTest, SimulatorIsListedAndConnectLeadsToTheNextPage)
{
    StartSim({QStringLiteral("--name"), QStringLiteral("Bay 3")}, 0);
    Open(1);
    ASSERT_TRUE(waitFor([&] { return page->List()->topLevelItemCount() == 1; }, 2500ms));
    EXPECT_EQ(Column(0), QStringList({"Bay 3"}));
    EXPECT_EQ(Column(1), QStringList({"4100"}));
    ASSERT_TRUE(page->ConnectButton()->isEnabled());

    // Cleared so that the 64 found below must come from this connect.
    g_link.channelCount = 0;
    page->ConnectButton()->click();
    EXPECT_EQ(main.connectRequests, 1);
    EXPECT_EQ(main.lastModel, 0);
    EXPECT_EQ(main.lastAddress, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(g_link.channelCount, 64);
    // The page is locked while the connect runs; the tests of failed connects check that it is
    // enabled again.
    EXPECT_FALSE(page->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !main.navigations.empty(); }));
    EXPECT_EQ(main.navigations[0], std::make_pair(5, 1));
    EXPECT_EQ(g_windows.dataWnd, HWND(0));
    // The mode command went out: the calibration of probe 28 is asked for
    // (none is stored here) and then sent back with mode 2.
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1031"), 1));
}

TEST_F(ConnectPageTest, QueuedModelSetsQueuedModeAndThirtyTwoChannels)
{
    Open(1);
    Reply(1, 3, QStringLiteral("T"), 0);
    ASSERT_TRUE(page->ConnectButton()->isEnabled());
    EXPECT_EQ(g_link.queuedMode, 0);
    page->OnConnect();   // nobody answers here; the page is destroyed before its time-out
    EXPECT_EQ(g_link.queuedMode, 1);
    EXPECT_EQ(g_link.channelCount, 32);
    EXPECT_EQ(main.lastModel, 3);
    EXPECT_TRUE(page->IsConnecting());
}

TEST_F(ConnectPageTest, RefusalShowsItsBoxAndClosesBothConnections)
{
    StartSim({QStringLiteral("--refuse")}, 1);
    Open(1);
    ASSERT_TRUE(waitFor([&] { return page->ConnectButton()->isEnabled(); }, 2500ms));
    // The catcher has to be up before the connect, so that the box is caught however soon it
    // appears.
    BoxCatcher box;
    page->OnConnect();
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_EQ(box.text, LangText(938));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    // After a refusal the socket objects remain, merely disconnected, and TearDown deletes them.
    // The assertion guards the two calls that follow.
    ASSERT_TRUE(g_link.commandSocket && g_link.dataSocket);
    EXPECT_FALSE(g_link.commandSocket->IsConnected());
    EXPECT_FALSE(g_link.dataSocket->IsConnected());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_FALSE(page->IsConnecting());
    EXPECT_TRUE(main.navigations.empty());
}

TEST_F(ConnectPageTest, FailedConnectionShowsOneBoxAndNoTimeOutAfterIt)
{
    // The instrument answers discovery, but nothing takes its TCP port.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    // Read before close(), because a server that is not listening reports port 0.
    const std::uint16_t refusing = closed.serverPort();
    closed.close();
    StartSim({}, 1, refusing);
    Open(1, 300);
    ASSERT_TRUE(waitFor([&] { return page->ConnectButton()->isEnabled(); }, 2500ms));
    BoxCatcher failure;
    page->OnConnect();
    ASSERT_TRUE(waitFor([&] { return failure.seen; }));
    EXPECT_EQ(failure.text, LangText(937));
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
    EXPECT_FALSE(page->IsConnecting());
    EXPECT_TRUE(page->isEnabled());

    // Well past the time-out: no "does not answer" box follows.
    BoxCatcher timeout;
    testsupport::pump(900ms);
    EXPECT_FALSE(timeout.seen) << qPrintable(timeout.text);
    EXPECT_EQ(main.connectRequests, 1);
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
}

TEST_F(ConnectPageTest, AQueuedInstrumentWithoutADispatcherThreadFailsTheConnectWithItsCauseAndCanBeRetried)
{
    // The session found no thread for its dispatcher at start-up, and none
    // can be had at the connect either.
    DestroyThreadSession();
    // Throws the error std::thread itself reports when the system has no thread to give, so the
    // failure takes the path of a real shortage.
    const platform::ThreadLaunch noThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    session = CreateThreadSession(noThread);
    ASSERT_FALSE(session->IsDispatching());
    StartSim({QStringLiteral("--model"), QStringLiteral("5300T")}, 3);
    // Both launches have to fail: the session's own at start-up, and this one, which the connect
    // uses to try again.
    main.launch = noThread;
    Open(1);
    ASSERT_TRUE(waitFor([&] { return page->ConnectButton()->isEnabled(); }, 2500ms));
    BoxCatcher failure;
    page->OnConnect();
    ASSERT_TRUE(waitFor([&] { return failure.seen; }));
    EXPECT_EQ(failure.text, LangText(9323).arg(platform::ShortageText(platform::Shortage::Thread)));
    EXPECT_TRUE(failure.text.contains(QStringLiteral("temporarily unavailable"))) << qPrintable(failure.text);
    EXPECT_EQ(failure.icon, QMessageBox::Critical);
    EXPECT_FALSE(page->IsConnecting());
    EXPECT_TRUE(page->isEnabled());
    // Unlike a refusal, which leaves two closed sockets behind, this failure leaves no command
    // socket.
    EXPECT_EQ(g_link.commandSocket, nullptr);
    EXPECT_TRUE(main.navigations.empty());

    // Once a thread can be had the same CONNECT goes through.
    main.launch = platform::LaunchThread;
    ASSERT_TRUE(page->ConnectButton()->isEnabled());
    page->ConnectButton()->click();
    EXPECT_TRUE(session->IsDispatching());
    ASSERT_TRUE(waitFor([&] { return !main.navigations.empty(); }));
    EXPECT_EQ(main.navigations[0], std::make_pair(5, 1));
    // The failed attempt and the retry.
    EXPECT_EQ(main.connectRequests, 2);
}

TEST_F(ConnectPageTest, TakenDiscoveryPortIsNamedWithItsCauseAndBackStillLeaves)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(QHostAddress::AnyIPv4, 0));
    // `holder` keeps the port bound for the whole test, so the page cannot bind it. The box comes
    // up on opening, which is why the catcher precedes Open.
    ports.local = holder.localPort();
    BoxCatcher box;
    Open(1);
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    // The space after the number keeps a longer one from matching: 4100 is not found in "UDP port
    // 41003 ".
    EXPECT_TRUE(box.text.contains(QStringLiteral("UDP port %1 ").arg(ports.local))) << qPrintable(box.text);
    EXPECT_TRUE(box.text.contains(QStringLiteral("in use"))) << qPrintable(box.text);
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(page->DiscoveryLocalPort(), 0);
    page->OnPanelKey(WPARAM(KEYPAD_ESC), 0);
    EXPECT_EQ(main.navigations, (std::vector<std::pair<int, int>>{{5, 2}}));
}

TEST_F(ConnectPageTest, SilentInstrumentTimesOutAndLeavesNoConnectionOpen)
{
    // The silence concerns the connection only: the simulator still answers discovery, or the
    // Connect button would not become enabled below.
    StartSim({QStringLiteral("--silent")}, 2);
    Open(1, 400);
    ASSERT_TRUE(waitFor([&] { return page->ConnectButton()->isEnabled(); }, 2500ms));
    BoxCatcher box;
    page->OnConnect();
    ASSERT_TRUE(waitFor([&] { return box.seen; }));
    EXPECT_EQ(box.text, LangText(939) + QLatin1Char('\n') + QString::fromLatin1(SupportPageAddress));
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    // Either outcome will do: a socket that is gone or one that is no longer connected.
    EXPECT_TRUE(!g_link.commandSocket || !g_link.commandSocket->IsConnected());
    EXPECT_TRUE(!g_link.dataSocket || !g_link.dataSocket->IsConnected());
    EXPECT_TRUE(page->isEnabled());
    EXPECT_TRUE(main.navigations.empty());
    // Discovery stays stopped: Connect may be pressed again.
    EXPECT_TRUE(page->ConnectButton()->isEnabled());
}

} // namespace
