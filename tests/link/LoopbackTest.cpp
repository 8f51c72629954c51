// The link, router and session against the simulated instrument on loopback.

#include "SimProcess.h"
#include "TestDataWindow.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "platform/SteadyClock.h"
#include "support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using linktest::SimProcess;
using linktest::TestDataWindow;
using testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

// 32-bit FNV-1a. The cast keeps bytes from 0x80 up from being sign-extended before the XOR. An
// empty array returns the start value 2166136261, which is 0x811c9dc5, the hash the zero-length
// frame test expects.
std::uint32_t Fnv(const QByteArray& bytes)
{
    std::uint32_t h = 2166136261u;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

// Builds a line in the simulator's log format, so a test can compare a whole transfer as one
// string: direction, code, size and payload hash. The space after the size matters in prefix
// searches: "rx 0x1000 2 " does not match a size of 20.
QString Line(const char* direction, std::uint32_t code, const QByteArray& payload)
{
    return QString::asprintf("%s 0x%04x %lld %08x", direction, code, static_cast<long long>(payload.size()), Fnv(payload));
}

void Send(SentCommand code, const QByteArray& payload = {})
{
    CClnSocket::SendCommand(code, static_cast<DWORD>(payload.size()), payload.isEmpty() ? nullptr : payload.constData());
}

// Copies the value in the host's byte order: 300 (0x012C) becomes 2C 01 on a little-endian
// machine.
QByteArray U16(std::uint16_t v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 2);
}

QByteArray F32(float v)
{
    return QByteArray(reinterpret_cast<const char*>(&v), 4);
}

// Gives each test its own session and page window. A test starts the simulator with its options,
// connects, and usually uploads a shot table before it sets the acquisition mode and asks for
// frames. The link globals are shared by the whole process, so TearDown() has to bring them back.
class LinkLoopbackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = CreateThreadSession();
        g_windows.dataWnd = page.GetSafeHwnd();
    }
    void TearDown() override
    {
        // The link goes first, while the session, the page and the simulator still exist.
        linktest::DropLink(link);
        DestroyThreadSession();
        g_windows.dataWnd = 0;
        // Lets events that are already queued run before the page window is destroyed.
        testsupport::pump(10ms);
    }

    void StartSim(const QStringList& options = {})
    {
        sim = std::make_unique<SimProcess>(options);
        ASSERT_TRUE(sim->Start());
    }

    // The main dialog's connect sequence up to the instrument's answer.
    void Connect(int model)
    {
        // The wait wants exactly one result, so messages from an earlier connection must have been
        // cleared. If the result is not 1, the simulator's log is printed with the failure.
        link = linktest::ConnectToSim(*sim, [this] { return page.GetSafeHwnd(); }, model);
        ASSERT_TRUE(waitFor([&] { return page.Count(WM_CONNECT_RESULT) == 1; }));
        ASSERT_EQ(page.LastWParam(WM_CONNECT_RESULT), 1u) << sim->lines().join(QLatin1Char('\n')).toStdString();
    }

    // The event that follows the connect is consumed here, so a test that triggers another one
    // waits for a count of 2.
    void ConnectAndWaitForEvent(int model)
    {
        Connect(model);
        ASSERT_TRUE(waitFor([&] { return page.Count(WM_INSTRUMENT_EVENT) == 1; }));
    }

    void UploadTable(int shots, std::uint16_t samples)
    {
        // The session gets a plain pointer; the fixture owns the setup, which therefore outlives
        // this call.
        table = std::make_unique<linktest::ShotTableSetup>(shots, samples);
        session->AddSetup(table.get());
        session->CountShots();
        session->SendShotSetups();
        session->SendShotLengths();
    }

    // Finds the first line with the prefix, or -1 if there is none. As log lines stand in order of
    // occurrence, comparing two indexes compares the order of two events.
    int IndexOf(const QString& prefix) const
    {
        const QStringList& lines = sim->lines();
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith(prefix))
                return i;
        return -1;
    }

    CInstrumentSession* session = nullptr;
    // Declared before link and so destroyed after it, because the link's callback reaches into the
    // page.
    TestDataWindow page;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    std::unique_ptr<linktest::ShotTableSetup> table;
};

} // namespace

TEST_F(LinkLoopbackTest, ConnectOpensTheLinkAfterBothConnectionsAndRoutesTheReplies)
{
    StartSim({QStringLiteral("--encoder-port")});
    ConnectAndWaitForEvent(0);
    EXPECT_EQ(g_link.encoderPortOption, 1);
    const int command = IndexOf(QStringLiteral("conn command"));
    const int data = IndexOf(QStringLiteral("conn data"));
    const int open = IndexOf(QStringLiteral("rx 0x1006 4 "));
    // Checking the first index is enough: the two comparisons below then force the others above
    // it, which rules out -1 for them as well.
    ASSERT_GE(command, 0);
    EXPECT_LT(command, data);
    EXPECT_LT(data, open);

    // The start with the probe's calibration: requested, stored, sent back.
    SetInstrumentMode(2, 28);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("start "), 1));
    EXPECT_EQ(sim->linesStartingWith(QStringLiteral("start ")).front(), QStringLiteral("start mode=2 probe=28 calib=ok"));
    // The first event came with the connect, the second follows the start.
    ASSERT_TRUE(waitFor([&] { return page.Count(WM_INSTRUMENT_EVENT) == 2; }));
    EXPECT_LT(IndexOf(QStringLiteral("rx 0x1031 1 ")), IndexOf(QStringLiteral("rx 0x1032 ")));
    // The stored calibration is only an intermediate step: its file must be gone by now.
    EXPECT_FALSE(QFile::exists(lnk::ProbeCalibrationFile(28)));

    Send(CMD_REQUEST_ENCODER_ID);
    ASSERT_TRUE(waitFor([&] { return page.Count(WM_ENCODER_ID) == 1; }));
    QByteArray id;
    for (const auto& m : page.messages)
        if (m.message == WM_ENCODER_ID)
            id = m.bytes;
    ASSERT_EQ(id.size(), 12);
    std::uint32_t word;
    // Copied rather than cast, as the byte array promises no alignment for a 32-bit read. This is
    // the second word of the 12 bytes, and the check below looks at its top 12 bits: 0x00100000 >>
    // 20 is 1.
    std::memcpy(&word, id.constData() + 4, 4);
    EXPECT_EQ(word >> 20, 1u);   // an encoder on the instrument's port
}

TEST_F(LinkLoopbackTest, DirectModeGetsOneFramePerRequestAfterTheShotTableInOrder)
{
    StartSim();
    ConnectAndWaitForEvent(0);
    UploadTable(4, 100);
    SetAcquisitionMode(2);
    Send(CMD_NEXT_FRAME);
    ASSERT_TRUE(waitFor([&] { return page.directFrames.size() == 1; }));
    // 4 shots of 100 samples each.
    EXPECT_EQ(page.directFrames[0].sampleCount, 400);
    // Gives an unrequested frame time to arrive; the count must stay at 1 until the next request.
    testsupport::pump(100ms);
    EXPECT_EQ(page.directFrames.size(), 1u);
    Send(CMD_NEXT_FRAME);
    ASSERT_TRUE(waitFor([&] { return page.directFrames.size() == 2; }));

    const int count = IndexOf(QStringLiteral("rx 0x1000 2 "));
    // Sizes for 4 shots: 4 * 335 = 1340 bytes of setups and 4 * 2 = 8 bytes of lengths, after a
    // 2-byte count.
    const int setups = IndexOf(QStringLiteral("rx 0x1003 1340 "));
    const int lengths = IndexOf(QStringLiteral("rx 0x1001 8 "));
    ASSERT_GE(count, 0);
    EXPECT_LT(count, setups);
    EXPECT_LT(setups, lengths);
}

TEST_F(LinkLoopbackTest, QueuedModeDropsTheFifthWaitingFrameAndRepostsAfterFiveSeconds)
{
    StartSim({QStringLiteral("--model"), QStringLiteral("5300T"), QStringLiteral("--stream-count"), QStringLiteral("6")});
    ConnectAndWaitForEvent(3);
    ASSERT_EQ(g_link.queuedMode, 1);
    std::vector<long long> arrivals;
    // Only notes the time and does not set g_frameProcessedEvent, so the page counts as busy and
    // later frames have to queue.
    page.onQueued = [&](INCOMING_DATA&) { arrivals.push_back(platform::MicroTicks()); };   // busy page
    UploadTable(1, 64);
    SetAcquisitionMode(2);
    // Slowly until the page holds the first frame, then fast.
    Send(CMD_SET_FRAME_RATE, F32(2.0f));
    Send(CMD_NEXT_FRAME);   // never sent in queued mode
    ASSERT_TRUE(waitFor([&] { return arrivals.size() == 1; }));
    Send(CMD_SET_FRAME_RATE, F32(120.0f));

    // Six frames in all: one with the page, four waiting, one dropped.
    ASSERT_TRUE(waitFor([&] { return page.Count(WM_FRAME_DROPPED) == 1; }));
    EXPECT_EQ(arrivals.size(), 1u);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("tx 0x1003"), 6));
    EXPECT_EQ(session->QueuedFrameCount(), 4u);

    // The page never reports the frame: the next one comes 5000 ms later.
    ASSERT_TRUE(waitFor([&] { return arrivals.size() == 2; }, 7000ms));
    // The ticks are microseconds: 4900 * 1000 is 4.9 s, which leaves 100 ms of tolerance below the
    // 5000 ms.
    EXPECT_GE(arrivals[1] - arrivals[0], 4900 * 1000);

    page.onQueued = nullptr;   // caught up: each frame is reported at once
    g_frameProcessedEvent.Set();
    // Six frames sent less the one dropped leaves five. The extra pumping below would reveal a
    // sixth delivery or a second drop.
    ASSERT_TRUE(waitFor([&] { return page.queuedFrames.size() == 5; }));
    testsupport::pump(50ms);
    EXPECT_EQ(page.queuedFrames.size(), 5u);
    EXPECT_EQ(page.Count(WM_FRAME_DROPPED), 1);
    // -1 means no match: the simulator received no 0x1030 during the whole run.
    EXPECT_EQ(IndexOf(QStringLiteral("rx 0x1030")), -1);
}

TEST_F(LinkLoopbackTest, ZeroLengthSplitAndBurstFramesArriveExactly)
{
    StartSim({QStringLiteral("--split"), QStringLiteral("1000"), QStringLiteral("--burst"), QStringLiteral("3"),
              QStringLiteral("--zero-frames")});
    // Records what a socket reports, without router or page. Each frame is written as the
    // simulator's own "tx" line, so the received list can be compared directly with the log,
    // including order, sizes and hashes.
    struct Rec
    {
        std::vector<int> states;
        QStringList frames;
        static void State(void* u, int s) { static_cast<Rec*>(u)->states.push_back(s); }
        static void Frame(void* u, UINT code, const BYTE* p, DWORD n)
        {
            static_cast<Rec*>(u)->frames << Line("tx", code, QByteArray(reinterpret_cast<const char*>(p), static_cast<qsizetype>(n)));
            // An empty frame has to come with a null pointer. The additional entry makes the
            // comparison with the log fail if it does not.
            if (n == 0 && p != nullptr)
                static_cast<Rec*>(u)->frames << QStringLiteral("non-null empty payload");
        }
    } cmd, data;
    g_link.commandSocket = new CClnSocket;
    g_link.commandSocket->Connect(QStringLiteral("127.0.0.1"), &Rec::State, &Rec::Frame, &cmd, sim->tcpPort());
    // Both sockets use the same port, so the data connection is started only after the command
    // connection has reported a state.
    ASSERT_TRUE(waitFor([&] { return !cmd.states.empty(); }));
    g_link.dataSocket = new CClnSocket;
    g_link.dataSocket->Connect(QStringLiteral("127.0.0.1"), &Rec::State, &Rec::Frame, &data, sim->tcpPort());
    ASSERT_TRUE(waitFor([&] { return !data.states.empty(); }));

    Send(CMD_SET_SHOT_COUNT, U16(2));
    // 2 shots of 300 samples make 600 samples per frame. At two bytes each, that is the 1200 bytes
    // expected in the second line.
    Send(CMD_SET_SHOT_LENGTHS, U16(300) + U16(300));
    Send(CMD_SET_ACQ_MODE, U16(2));
    Send(CMD_NEXT_FRAME);
    Send(CMD_NEXT_FRAME);
    ASSERT_TRUE(waitFor([&] { return data.frames.size() >= 12; }));
    // Time for surplus frames to show up before the log is read.
    testsupport::pump(20ms);
    const QStringList sent = sim->linesStartingWith(QStringLiteral("tx "));
    ASSERT_EQ(sent.size(), 12);
    EXPECT_EQ(data.frames, sent);
    // An empty payload hashes to the start value of Fnv().
    EXPECT_EQ(sent[0], QStringLiteral("tx 0x1008 0 811c9dc5"));
    EXPECT_TRUE(sent[1].startsWith(QStringLiteral("tx 0x1003 1200 ")));
}

TEST_F(LinkLoopbackTest, CommandsKeepTheirOrderWhileALargeShotTableIsHeldBack)
{
    StartSim({QStringLiteral("--stall-ms"), QStringLiteral("500")});
    g_link.commandSocket = new CClnSocket;
    // Connects without callbacks, so the test has to ask IsConnected() instead of waiting for a
    // reported state.
    g_link.commandSocket->Connect(QStringLiteral("127.0.0.1"), nullptr, nullptr, nullptr, sim->tcpPort());
    ASSERT_TRUE(waitFor([&] { return g_link.commandSocket->IsConnected(); }));

    // 20000 * 335 = 6700000 bytes, enough that the frame is still under way when the two short
    // commands are queued behind it.
    QByteArray setups(20000 * 335, '\0');
    // A changing pattern, so that the hash in the log reveals lost or reordered bytes.
    for (qsizetype i = 0; i < setups.size(); ++i)
        setups[i] = static_cast<char>(i * 7);
    Send(CMD_SET_SHOT_SETUPS, setups);
    Send(CMD_SET_SHOT_LENGTHS, U16(400));
    Send(CMD_SET_ACQ_MODE, U16(2));
    testsupport::pump(100ms);
    // All three commands still count, the large one included.
    EXPECT_EQ(g_link.commandSocket->QueuedCount(), 3u);   // held back behind the large frame

    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx "), 3, 30000ms));
    const QStringList got = sim->linesStartingWith(QStringLiteral("rx "));
    EXPECT_EQ(got, (QStringList{Line("rx", CMD_SET_SHOT_SETUPS, setups), Line("rx", CMD_SET_SHOT_LENGTHS, U16(400)),
                                Line("rx", CMD_SET_ACQ_MODE, U16(2))}));
}

TEST_F(LinkLoopbackTest, AnInstrumentDyingMidFrameIsReportedAndLeavesNoHalfFrame)
{
    StartSim({QStringLiteral("--hangup-after"), QStringLiteral("2")});
    ConnectAndWaitForEvent(0);
    UploadTable(2, 400);
    SetAcquisitionMode(2);
    // Each delivered frame asks for the next from inside the handler, so the simulator is asked
    // for a third frame after its two complete ones.
    page.onDirect = [](const INCOMING_DATA&) { Send(CMD_NEXT_FRAME); };   // as a page does
    int lost = 0;
    link->SetLinkLostHandler([&] { ++lost; });
    Send(CMD_NEXT_FRAME);
    // The lost link is torn down once and reported once, not as a failed
    // connect, although both connections close.
    ASSERT_TRUE(waitFor([&] { return lost == 1; }));
    testsupport::pump(200ms);
    EXPECT_EQ(lost, 1);
    // Still the single result from Connect(): losing the link must not add a second one.
    EXPECT_EQ(page.Count(WM_CONNECT_RESULT), 1);
    EXPECT_EQ(g_link.commandSocket, nullptr);
    EXPECT_EQ(g_link.dataSocket, nullptr);
    EXPECT_EQ(g_link.acqMode, 0);
    EXPECT_FALSE(link->IsLinkUp());
    // Only the two complete frames may reach the page, each with 2 * 400 = 800 samples.
    ASSERT_EQ(page.directFrames.size(), 2u);
    for (const INCOMING_DATA& f : page.directFrames)
        EXPECT_EQ(f.sampleCount, 800);
    int exitCode = 0;
    ASSERT_TRUE(sim->waitForExit(&exitCode));
    // Shows that the simulator ended through its own hang-up and not in some other way.
    EXPECT_EQ(exitCode, 3);
}

TEST_F(LinkLoopbackTest, AnImpossibleFrameLengthDropsAndReportsTheLink)
{
    StartSim({QStringLiteral("--bad-length")});
    ConnectAndWaitForEvent(0);
    UploadTable(1, 400);
    SetAcquisitionMode(2);
    int lost = 0;
    link->SetLinkLostHandler([&] { ++lost; });
    Send(CMD_NEXT_FRAME);
    ASSERT_TRUE(waitFor([&] { return lost == 1; }));
    // As with a dying instrument, the loss goes to the handler and not to the page as another
    // connect result.
    EXPECT_EQ(page.Count(WM_CONNECT_RESULT), 1);
    EXPECT_TRUE(page.directFrames.empty());
    EXPECT_EQ(g_link.dataSocket, nullptr);
    EXPECT_EQ(g_link.commandSocket, nullptr);
}

TEST_F(LinkLoopbackTest, ARefusalMayCloseTheLinkFromInsideItsOwnHandler)
{
    // The first round only disconnects the sockets, and their objects remain. The second goes
    // through the link, after which both global pointers must be null.
    for (const bool deleteSockets : {false, true}) {
        SCOPED_TRACE(deleteSockets ? "main dialog disconnect" : "connect page disconnect");
        // The page is shared by both rounds, and Connect() waits for a count of exactly one
        // result.
        page.messages.clear();
        StartSim({QStringLiteral("--refuse")});
        // The sockets are closed while the refusal is still being delivered, so the code that
        // called the handler has to cope with them being closed or gone when it returns.
        page.onMessage = [&](const TestDataWindow::Message& m) {
            if (m.message != WM_LINK_REFUSED)
                return;
            if (deleteSockets) {
                link->Disconnect();
            } else {
                g_link.commandSocket->Disconnect();
                g_link.dataSocket->Disconnect();
            }
        };
        Connect(0);
        ASSERT_TRUE(waitFor([&] { return page.Count(WM_LINK_REFUSED) == 1; }));
        // Anything still queued for the closed link would be delivered now and show up in the
        // checks below.
        testsupport::pump(30ms);
        EXPECT_EQ(page.Count(WM_INSTRUMENT_EVENT), 0);
        if (deleteSockets) {
            EXPECT_EQ(g_link.commandSocket, nullptr);
            EXPECT_EQ(g_link.dataSocket, nullptr);
        } else {
            EXPECT_FALSE(g_link.commandSocket->IsConnected());
            EXPECT_FALSE(g_link.dataSocket->IsConnected());
        }
        // The handler refers to this round's deleteSockets, so it must not outlive the round.
        page.onMessage = nullptr;
        // Ends the old link before the next round builds one; a plain assignment would create the
        // new link while the old one still existed.
        link.reset();
    }
}

TEST_F(LinkLoopbackTest, ASilentInstrumentConnectsButNeverAnswers)
{
    StartSim({QStringLiteral("--silent")});
    // Connect() alone, because the event ConnectAndWaitForEvent() waits for does not come from a
    // silent instrument.
    Connect(0);
    SetInstrumentMode(2, 28);
    // Proves that the request arrived, so the missing answer is not just a late request.
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1031"), 1));
    testsupport::pump(200ms);
    EXPECT_EQ(page.Count(WM_INSTRUMENT_EVENT), 0);
    EXPECT_TRUE(sim->linesStartingWith(QStringLiteral("tx ")).isEmpty());
}

TEST_F(LinkLoopbackTest, EncoderFramesCarryCountsThatMoveOverTheRaster)
{
    StartSim({QStringLiteral("--encoder-port"), QStringLiteral("--raster"), QStringLiteral("3,40,20")});
    ConnectAndWaitForEvent(0);
    UploadTable(1, 100);
    SetAcquisitionMode(6);
    const std::uint32_t seven = 7;
    Send(CMD_ENABLE_ENCODERS, QByteArray(reinterpret_cast<const char*>(&seven), 4));
    // The limit ends the chain of requests. Without it the count could run past 5 between two
    // checks of the wait below.
    page.onDirect = [&](const INCOMING_DATA&) {
        if (page.directFrames.size() < 5)
            Send(CMD_NEXT_FRAME);
    };
    Send(CMD_NEXT_FRAME);
    ASSERT_TRUE(waitFor([&] { return page.directFrames.size() == 5; }));
    // Pairs of X and Y counts. X climbs by 1 per frame; when it reaches 3, Y moves on by 20 and X
    // runs back, so the fifth frame is at 2, 20.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {1, 0}, {2, 0}, {3, 20}, {2, 20}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const INCOMING_DATA& f = page.directFrames[i];
        EXPECT_EQ(f.sampleCount, 100);
        EXPECT_EQ(f.frameStatus, 1);
        EXPECT_EQ(f.encoderStatus, 3);
        // Stops the test before the indexing below if the axis counts are missing.
        ASSERT_EQ(f.axisCounts.size(), 3u);
        EXPECT_EQ(f.axisCounts[0], expected[i].first) << i;
        EXPECT_EQ(f.axisCounts[1], expected[i].second) << i;
    }
}
