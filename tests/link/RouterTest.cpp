/*
 * Checks how received instrument frames become window messages, and how a connect attempt gets
 * from the UDP check to the two sockets. The first two tests feed raw frames to the router, which
 * reports to the window named in g_windows.dataWnd, and then read what the recording page
 * collected. The third drives an InstrumentConnection against a local UDP socket and hands replies
 * straight to OnInstrumentReply. Both parts work on process-wide state such as g_link, so the
 * fixture sets it before a test and puts it back afterwards.
 */
#include "TestDataWindow.h"
#include "TestPeer.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "support/TestSupport.h"

#include <QNetworkDatagram>
#include <QUdpSocket>

#include <gtest/gtest.h>

using linktest::TestDataWindow;
using testsupport::waitFor;

namespace {

class LinkRouterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CreateThreadSession();
        // The router finds its target through this global, so the handle has to be in place before
        // the first Route call.
        g_windows.dataWnd = page.GetSafeHwnd();
        g_link.acqMode = 2;
    }
    void TearDown() override
    {
        DestroyThreadSession();
        // These globals outlive the fixture, so whatever a test switched on is cleared here and
        // the next one starts from zeros.
        g_windows.dataWnd = 0;
        g_link.acqMode = 0;
        g_link.ignoreDataFrames = 0;
        g_link.encoderPortOption = 0;
        g_link.queuedMode = 0;
    }
    // An empty QByteArray still has a non-null constData(), so it is turned into a null pointer
    // with size 0 to stand for a frame without payload.
    void Route(std::uint32_t code, const QByteArray& payload)
    {
        lnk::RouteInstrumentFrame(code, payload.isEmpty() ? nullptr : reinterpret_cast<const BYTE*>(payload.constData()),
                                  static_cast<DWORD>(payload.size()));
    }

    TestDataWindow page;
};

} // namespace

TEST_F(LinkRouterTest, RepliesBecomeMessagesToTheDataWindow)
{
    struct Case
    {
        std::uint32_t code;
        QByteArray payload;
        UINT message;   // 0: nothing
        WPARAM wParam;
    };
    const QByteArray id("\1\0\0\0\0\x30\x10\0\7\0\0\0", 12);
    const std::vector<Case> cases = {
        {CMD_INSTRUMENT_EVENT, "\5", WM_INSTRUMENT_EVENT, 5},
        {CMD_INSTRUMENT_EVENT, {}, 0, 0},
        {CMD_LINK_REFUSED, "\2", WM_LINK_REFUSED, 2},
        {CMD_INSTRUMENT_NOTICE, "\3", WM_INSTRUMENT_NOTICE, 3},
        {CMD_INSTRUMENT_BLOCK, "abc", WM_INSTRUMENT_BLOCK, 0},
        {CMD_ENCODER_ID, id, WM_ENCODER_ID, 0},
        {CMD_ENCODER_ID, id.left(8), 0, 0},   // too short to read the id word
        {CMD_PROBE_CALIB_DATA, {}, 0, 0},     // no probe index
        {0x2100, "\1", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // The page keeps adding to its list, so without this the size check below would count the
        // rows before it too.
        page.messages.clear();
        Route(c.code, c.payload);
        if (c.message == 0) {
            EXPECT_TRUE(page.messages.empty());
            continue;
        }
        ASSERT_EQ(page.messages.size(), 1u);
        EXPECT_EQ(page.messages[0].message, c.message);
        // These two carry a pointer in wParam, so the content is compared instead: the page copied
        // the bytes inside its handler, and the table's wParam of 0 goes unused.
        if (c.message == WM_INSTRUMENT_BLOCK || c.message == WM_ENCODER_ID) {
            EXPECT_EQ(page.messages[0].bytes, c.payload);
        } else {
            EXPECT_EQ(page.messages[0].wParam, c.wParam);
        }
    }
}

TEST_F(LinkRouterTest, IgnoringDataFramesStillLetsEventsAndEncoderIdsThrough)
{
    g_link.ignoreDataFrames = 1;
    const QByteArray samples("\1\0\2\0", 4);
    for (std::uint32_t code : {CMD_ASCAN_DATA, CMD_ASCAN_DATA_EX, CMD_SHOTS_DATA})
        Route(code, samples + QByteArray(12, '\0'));
    Route(CMD_INSTRUMENT_EVENT, "\1");
    Route(CMD_ENCODER_ID, QByteArray(12, '\1'));
    Route(CMD_ASCAN_ENCODER_DATA, samples + QByteArray(20, '\0'));
    // The size is tested first, so && keeps an empty vector from being indexed.
    EXPECT_TRUE(page.directFrames.size() == 1 && page.directFrames[0].sampleCount == 2);
    EXPECT_EQ(page.Count(WM_INSTRUMENT_EVENT), 1);
    EXPECT_EQ(page.Count(WM_ENCODER_ID), 1);
}

TEST_F(LinkRouterTest, TheConnectCheckAcceptsOnlyTheChosenInstrumentsReply)
{
    // An instrument's discovery port and a TCP port nobody listens on.
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress::LocalHost, 0));
    linktest::RefusingPort closed;
    lnk::LinkPorts ports;
    ports.tcp = closed.port();
    ports.unicastLocal = 0;
    // Indexed by model: model 0 gets the bound socket's port, the one the replies below have to
    // come from.
    ports.discovery = {instrument.localPort(), 1, 2, 3};
    lnk::InstrumentConnection link([this] { return page.GetSafeHwnd(); }, ports);

    auto* entry = new InstrumentEntry;
    entry->address = QStringLiteral("127.0.0.1");
    entry->model = 0;
    link.ConnectToInstrument(entry);
    // The check goes to the model's port.
    ASSERT_TRUE(waitFor([&] { return instrument.hasPendingDatagrams(); }));
    EXPECT_EQ(instrument.receiveDatagram().data(), QByteArray("\0\x10\0\0\0\0\0\0", 8));
    EXPECT_EQ(g_link.queuedMode, 0);

    // Name "A" (n = 2), status, flags, options with the encoder port.
    const QByteArray reply("\2\0A\0\0\0\1", 7);
    const auto* p = reinterpret_cast<const BYTE*>(reply.constData());
    const std::uint16_t port = instrument.localPort();
    // All four replies have to be turned down and leave the check pending. The name length leads
    // as a little-endian word, so n = 2 puts the status at byte 4, the flags at 5 and the options
    // at 6.
    link.OnInstrumentReply(QStringLiteral("127.0.0.2"), port, CMD_DISCOVER_REPLY, p, 7);   // other host
    link.OnInstrumentReply(QStringLiteral("127.0.0.1"), port + 1, CMD_DISCOVER_REPLY, p, 7);   // other port
    link.OnInstrumentReply(QStringLiteral("127.0.0.1"), port, CMD_DISCOVER_REPLY, p, 3);   // no status byte
    // As a signed little-endian word this name length is -2, which would put the status at 2 - 2 =
    // 0, inside the length itself.
    const QByteArray negative("\xFE\xFF\0\0", 4);
    link.OnInstrumentReply(QStringLiteral("127.0.0.1"), port, CMD_DISCOVER_REPLY,
                           reinterpret_cast<const BYTE*>(negative.constData()), 4);
    EXPECT_TRUE(link.IsCheckPending());
    EXPECT_EQ(g_link.commandSocket, nullptr);

    link.OnInstrumentReply(QStringLiteral("127.0.0.1"), port, CMD_DISCOVER_REPLY, p, 7);
    EXPECT_FALSE(link.IsCheckPending());
    EXPECT_EQ(g_link.encoderPortOption, 1);
    ASSERT_NE(g_link.commandSocket, nullptr);
    ASSERT_NE(g_link.dataSocket, nullptr);
    // Nothing listens: the page hears of the failure.
    ASSERT_TRUE(waitFor([&] { return page.Count(WM_CONNECT_RESULT) == 1; }));
    EXPECT_EQ(page.LastWParam(WM_CONNECT_RESULT), 0u);

    // Queued mode follows each connect's model; a reply without the option
    // byte clears the option.
    for (int model : {3, 1, 0}) {
        // The order matters: 1 after 3 shows that the mode is cleared again, and ending on 0
        // leaves the check waiting for the bound port, where the reply below comes from.
        auto* e = new InstrumentEntry;
        e->address = QStringLiteral("127.0.0.1");
        e->model = model;
        link.ConnectToInstrument(e);
        EXPECT_EQ(g_link.queuedMode, model == 3 ? 1 : 0);
    }
    // Six of the seven bytes: the status at byte 4 is there, the options at byte 6 are not.
    link.OnInstrumentReply(QStringLiteral("127.0.0.1"), port, CMD_DISCOVER_REPLY, p, 6);
    EXPECT_EQ(g_link.encoderPortOption, 0);

    // A model outside the table starts nothing.
    auto* unknown = new InstrumentEntry;
    unknown->address = QStringLiteral("127.0.0.1");
    // Entries 0 to 3 were filled above, so 4 is the first index past them.
    unknown->model = 4;
    link.ConnectToInstrument(unknown);
    EXPECT_FALSE(link.IsCheckPending());

    link.Disconnect();
    EXPECT_EQ(g_link.commandSocket, nullptr);
    EXPECT_EQ(g_link.dataSocket, nullptr);
    EXPECT_TRUE(link.Host().isEmpty());
}
