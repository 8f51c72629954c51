/*
 * Runs CClnSocket against a peer on the loopback address and checks its states, framing, command
 * order and teardown. The fixture owns the peer, the socket and a Recorder that stores what the
 * socket's callbacks report. ConnectCommandSocket also puts the socket into g_link.commandSocket,
 * through which the static SendCommand reaches it, so a test connects before it expects commands
 * to arrive. Results come through the event loop: tests turn it with waitFor until something has
 * happened, or with pump for a fixed time to show that nothing more does.
 */
#include "TestPeer.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using linktest::MakeFrame;
using linktest::ParseFrames;
using linktest::TestPeer;
using testsupport::waitFor;

namespace {

// The callbacks are plain functions with a user pointer, so the static members get the recorder
// back from user. It must stay at the same address while a socket holds it.
struct Recorder
{
    std::vector<int> states;
    std::vector<linktest::Frame> frames;
    // Kept apart from the copied payload, because a QByteArray made from a null pointer compares
    // equal to an empty one.
    std::vector<bool> nullPayload;
    std::function<void(Recorder&)> afterFrame;

    static void State(void* user, int state) { static_cast<Recorder*>(user)->states.push_back(state); }
    static void Receive(void* user, UINT code, const BYTE* payload, DWORD length)
    {
        auto* r = static_cast<Recorder*>(user);
        r->frames.push_back({code, QByteArray(reinterpret_cast<const char*>(payload), static_cast<qsizetype>(length))});
        r->nullPayload.push_back(payload == nullptr);
        // Runs last, when the frame is already recorded, because the hook may delete the socket
        // that is calling.
        if (r->afterFrame)
            r->afterFrame(*r);
    }
};

class CClnSocketTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The global pointer is cleared before the delete so that no later command reaches a dead
        // socket. A test that deleted its socket leaves null here, and deleting null does nothing.
        if (g_link.commandSocket == socket)
            g_link.commandSocket = nullptr;
        delete socket;
        // The link state is global and would carry over into the next test.
        g_link.queuedMode = 0;
        testsupport::pump(std::chrono::milliseconds(5));   // deferred deletions
    }

    // Connects a socket to the peer and makes it the command socket.
    void ConnectCommandSocket()
    {
        const int before = peer.connectionCount();
        socket = new CClnSocket;
        socket->Connect(QStringLiteral("127.0.0.1"), &Recorder::State, &Recorder::Receive, &rec, peer.port());
        // Waits for both ends, since the socket may report its state before the peer has counted
        // the connection, and the tests write to that connection by index. Counting from before
        // lets one test connect more than once.
        ASSERT_TRUE(waitFor([&] { return !rec.states.empty() && peer.connectionCount() == before + 1; }));
        ASSERT_EQ(rec.states.front(), CClnSocket::StateConnected);
        g_link.commandSocket = socket;
    }

    // Parses all bytes of connection 0 again on each try. On a timeout it returns the frames that
    // did come, so callers must check the size before indexing.
    std::vector<linktest::Frame> ReceivedFrames(std::size_t count,
                                                std::chrono::milliseconds limit = std::chrono::milliseconds(5000))
    {
        std::vector<linktest::Frame> frames;
        waitFor([&] {
            frames = ParseFrames(peer.received(0));
            return frames.size() >= count;
        }, limit);
        return frames;
    }

    TestPeer peer;
    Recorder rec;
    CClnSocket* socket = nullptr;
};

// Byte i is seed + 13 * i modulo 256, so seed 3 gives 3, 16, 29. The pattern repeats only after
// 256 bytes, so lost or swapped pieces show up in a comparison.
QByteArray Bytes(std::size_t n, char seed)
{
    QByteArray b(static_cast<qsizetype>(n), '\0');
    for (std::size_t i = 0; i < n; ++i)
        b[static_cast<qsizetype>(i)] = static_cast<char>(seed + i * 13);
    return b;
}

} // namespace

TEST_F(CClnSocketTest, ConnectFailureReportsStateTwo)
{
    linktest::RefusingPort closed;
    ASSERT_NE(closed.port(), 0);
    socket = new CClnSocket;
    socket->Connect(QStringLiteral("127.0.0.1"), &Recorder::State, &Recorder::Receive, &rec, closed.port());
    ASSERT_TRUE(waitFor([&] { return !rec.states.empty(); }));
    EXPECT_EQ(rec.states, std::vector<int>{CClnSocket::StateConnectFailed});
}

TEST_F(CClnSocketTest, CommandsGoOutFramedAndInOrderExceptTheDroppedOnes)
{
    // Nothing without a command socket.
    CClnSocket::SendCommand(CMD_STOP, 2, "\0\0");
    ConnectCommandSocket();

    const std::uint8_t acq[2] = {2, 0};
    CClnSocket::SendCommand(CMD_SET_ACQ_MODE, 2, acq);
    CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
    g_link.queuedMode = 1;
    CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);   // queued mode: dropped
    // Sent while queued mode is still on, to show that the mode holds back the next-frame request
    // and not other commands.
    CClnSocket::SendCommand(CMD_REQUEST_ENCODER_ID, 0, nullptr);
    socket->SetSuppressSend(1);
    CClnSocket::SendCommand(CMD_STOP, 2, "\0\0");            // suppressed
    socket->SetSuppressSend(0);
    CClnSocket::SendCommand(CMD_OPEN_LINK, 4, "\1\0\0\0");

    const auto frames = ReceivedFrames(4);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].code, CMD_SET_ACQ_MODE);
    // The explicit length is needed: without it QByteArray would stop at the zero byte and hold
    // one byte.
    EXPECT_EQ(frames[0].payload, QByteArray("\2\0", 2));
    EXPECT_EQ(frames[1].code, CMD_NEXT_FRAME);
    EXPECT_TRUE(frames[1].payload.isEmpty());
    EXPECT_EQ(frames[2].code, CMD_REQUEST_ENCODER_ID);
    EXPECT_EQ(frames[3].code, CMD_OPEN_LINK);
    EXPECT_EQ(frames[3].payload, QByteArray("\1\0\0\0", 4));
    // The wait above ends as soon as four frames are there. This gives a command that should have
    // been dropped time to turn up as a fifth.
    testsupport::pump(std::chrono::milliseconds(20));
    EXPECT_EQ(ParseFrames(peer.received(0)).size(), 4u);
}

TEST_F(CClnSocketTest, LaterCommandsWaitWholeBehindABlockedLargeOne)
{
    ConnectCommandSocket();
    // Has to precede the send, or the peer could drain the large frame while it is being written.
    peer.setPaused(true);
    const QByteArray setups = Bytes(20000 * 335, 3);   // far more than the system buffers
    CClnSocket::SendCommand(CMD_SET_SHOT_SETUPS, static_cast<DWORD>(setups.size()), setups.constData());
    CClnSocket::SendCommand(CMD_SET_SHOT_LENGTHS, 4, "\x90\x01\x90\x01");
    CClnSocket::SendCommand(CMD_SET_ACQ_MODE, 2, "\6\0");
    // The peer does not read: the large frame cannot finish and the others wait.
    testsupport::pump(std::chrono::milliseconds(50));
    // The large frame counts as queued until its last byte is written, so it and the two small
    // ones make three.
    EXPECT_EQ(socket->QueuedCount(), 3u);

    peer.setPaused(false);
    const auto frames = ReceivedFrames(3, std::chrono::milliseconds(30000));   // 6.7 MB through the event loop
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].code, CMD_SET_SHOT_SETUPS);
    EXPECT_EQ(frames[0].payload, setups);
    EXPECT_EQ(frames[1].code, CMD_SET_SHOT_LENGTHS);
    EXPECT_EQ(frames[1].payload, QByteArray("\x90\x01\x90\x01", 4));
    EXPECT_EQ(frames[2].code, CMD_SET_ACQ_MODE);
    EXPECT_EQ(socket->QueuedCount(), 0u);
}

TEST_F(CClnSocketTest, ACommandWaitsWhileAFrameIsHalfReceived)
{
    ConnectCommandSocket();
    const QByteArray reply = MakeFrame(0x2002, "\1");
    // The frame has 9 bytes, 8 of header and 1 of payload, so the cut falls inside the header.
    // Even then the socket must count as receiving.
    peer.write(0, reply.left(5));
    ASSERT_TRUE(waitFor([&] { return socket->IsReceivingFrame(); }));
    CClnSocket::SendCommand(CMD_STOP, 2, "\0\0");
    // Gives the command a chance to leave too early; without it the empty buffer below would prove
    // nothing.
    testsupport::pump(std::chrono::milliseconds(30));
    EXPECT_TRUE(peer.received(0).isEmpty());

    peer.write(0, reply.mid(5));
    const auto frames = ReceivedFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, CMD_STOP);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0].payload, QByteArray("\1"));
}

TEST_F(CClnSocketTest, ZeroLengthSplitAndBurstFramesArriveExactly)
{
    ConnectCommandSocket();
    // Zero length: null payload.
    peer.write(0, MakeFrame(0x1008));
    ASSERT_TRUE(waitFor([&] { return rec.frames.size() == 1; }));
    EXPECT_TRUE(rec.nullPayload[0]);
    EXPECT_TRUE(rec.frames[0].payload.isEmpty());

    // Split: the header in two reads, the payload in three.
    const QByteArray big = Bytes(100000, 5);
    const QByteArray split = MakeFrame(0x1003, big);
    // The pieces end at bytes 3, 8, 40008 and 100007 of 100008, so the last byte is still missing
    // after the loop and no second frame may be reported.
    for (const auto& [from, len] : std::vector<std::pair<int, int>>{{0, 3}, {3, 5}, {8, 40000}, {40008, 59999}}) {
        peer.write(0, split.mid(from, len));
        ASSERT_TRUE(waitFor([&] { return socket->IsReceivingFrame(); }));
        EXPECT_EQ(rec.frames.size(), 1u);
    }
    peer.write(0, split.mid(100007));
    ASSERT_TRUE(waitFor([&] { return rec.frames.size() == 2; }));
    EXPECT_EQ(rec.frames[1].code, 0x1003u);
    EXPECT_EQ(rec.frames[1].payload, big);

    // Burst: several frames in one write.
    QByteArray burst;
    for (int i = 0; i < 5; ++i)
        burst += MakeFrame(0x1000 + i, Bytes(10 + i, static_cast<char>(i)));
    peer.write(0, burst);
    // One empty frame, one split frame and five from the burst make seven; the burst therefore
    // starts at index 2.
    ASSERT_TRUE(waitFor([&] { return rec.frames.size() == 7; }));
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rec.frames[2 + i].code, 0x1000u + i);
        EXPECT_EQ(rec.frames[2 + i].payload, Bytes(10 + i, static_cast<char>(i)));
    }
}

TEST_F(CClnSocketTest, AnOversizedLengthDropsAndReportsTheLink)
{
    ConnectCommandSocket();
    QByteArray header(8, '\0');
    // One byte over the limit, so the length field alone must bring the link down; the payload is
    // never sent in full.
    FrameHeader{0x1003, lnk::MaxFramePayload + 1}.Write(reinterpret_cast<std::uint8_t*>(header.data()));
    peer.write(0, header + Bytes(100, 1));
    ASSERT_TRUE(waitFor([&] { return rec.states.size() == 2; }));
    EXPECT_EQ(rec.states[1], CClnSocket::StateError);
    EXPECT_FALSE(socket->IsConnected());
    EXPECT_TRUE(rec.frames.empty());
    // Later commands are dropped quietly, nothing stalls.
    CClnSocket::SendCommand(CMD_STOP, 2, "\0\0");
    // g_link.commandSocket still points to the dropped socket, so a count of 0 shows that the
    // command was discarded and not kept for later.
    EXPECT_EQ(socket->QueuedCount(), 0u);
}

TEST_F(CClnSocketTest, PeerHangingUpMidFrameKeepsTheWholeFramesAndReportsTheClose)
{
    ConnectCommandSocket();
    // A whole 9-byte frame followed by 500 of the 1008 bytes of a second one. The first must be
    // delivered although the close follows at once.
    peer.write(0, MakeFrame(0x2002, "\1") + MakeFrame(0x1003, Bytes(1000, 1)).left(500));
    peer.closeConnection(0);
    ASSERT_TRUE(waitFor([&] { return rec.states.size() == 2; }));
    EXPECT_EQ(rec.states[1], CClnSocket::StateClosedByPeer);
    ASSERT_EQ(rec.frames.size(), 1u);
    EXPECT_EQ(rec.frames[0].code, 0x2002u);
    // The half frame is discarded with the connection; otherwise the socket would look busy for
    // good.
    EXPECT_FALSE(socket->IsReceivingFrame());
}

TEST_F(CClnSocketTest, CallbacksMayDisconnectOrDeleteTheirOwnSocket)
{
    for (const bool deleteIt : {false, true}) {
        SCOPED_TRACE(deleteIt ? "delete" : "disconnect");
        // Clears the states, so that front() is the new connection's, and the hook of the pass
        // before. Assigning in place keeps the address handed to the sockets.
        rec = Recorder{};
        ConnectCommandSocket();
        CClnSocket::SendCommand(CMD_STOP, 2, "\0\0");
        rec.afterFrame = [&](Recorder&) {
            if (deleteIt) {
                // Cleared before the delete, as in TearDown, so that the global never points to a
                // deleted socket.
                g_link.commandSocket = nullptr;
                delete socket;
                socket = nullptr;
            } else {
                socket->Disconnect();
            }
        };
        // Both frames go in one write, so the second may already be buffered when the first
        // callback closes the socket. The index picks the newest connection, as each pass opens
        // another.
        peer.write(peer.connectionCount() - 1, MakeFrame(0x1006, "\1") + MakeFrame(0x2002, "\1"));
        ASSERT_TRUE(waitFor([&] { return !rec.frames.empty(); }));
        testsupport::pump(std::chrono::milliseconds(20));
        EXPECT_EQ(rec.frames.size(), 1u);   // nothing after the close
        if (socket) {
            EXPECT_FALSE(socket->IsConnected());
            EXPECT_EQ(socket->QueuedCount(), 0u);
            // ConnectCommandSocket overwrites the pointer without deleting, so the socket of this
            // pass has to go here.
            g_link.commandSocket = nullptr;
            delete socket;
            socket = nullptr;
        }
    }
}

TEST_F(CClnSocketTest, CommandsFromAWorkerThreadAreSentByTheGuiThread)
{
    ConnectCommandSocket();
    std::thread worker([] {
        const std::uint8_t rate[4] = {0, 0, 0xF0, 0x42};   // 120.0f
        CClnSocket::SendCommand(CMD_SET_FRAME_RATE, 4, rate);
    });
    // No event loop turns here during the join, so SendCommand must return without waiting for
    // this thread. The command then goes out while ReceivedFrames runs the loop.
    worker.join();
    const auto frames = ReceivedFrames(1);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].code, CMD_SET_FRAME_RATE);
    EXPECT_EQ(frames[0].payload, QByteArray("\0\0\xF0\x42", 4));
}
