/*
 * Tests how a session treats frames from the instrument and what it sends back. Frames are handed
 * straight to the session, which parses them and either shows them to the page at once or, in
 * queued mode, passes them to a dispatcher thread that waits for the page's event between two
 * frames. Outgoing commands run over a real socket to a peer in this process, and the tests
 * compare the bytes received there. Mode, window and socket are globals, so the fixture sets them
 * before each test and clears them after it.
 */
#include "TestDataWindow.h"
#include "TestPeer.h"

#include "common/Globals.h"
#include "link/CClnSocket.h"
#include "link/CInstrumentSession.h"
#include "link/InstrumentConnection.h"
#include "platform/SteadyClock.h"
#include "platform/UiContext.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <system_error>

using linktest::Frame;
using linktest::ParseFrames;
using linktest::TestDataWindow;
using testsupport::waitFor;

namespace {

// A setup whose shot records, 335 bytes per shot, are all filled with one tag byte, so the tests
// can tell from the wire which setup a record came from. The shot count follows from the lengths
// and stays the same when the setup is disabled.
struct FakeSetup : lnk::SessionSetup
{
    FakeSetup(int shots, std::uint8_t tag, std::uint16_t samples, bool on = true)
        : enabled(on)
        , records(static_cast<std::size_t>(shots) * 335, tag)
        , lengths(static_cast<std::size_t>(shots), samples)
    {
    }
    bool SessionEnabled() const override { return enabled; }
    int SessionShotCount() const override { return static_cast<int>(lengths.size()); }
    const std::uint8_t* SessionShotRecords() const override { return records.data(); }
    const std::uint16_t* SessionShotLengths() const override { return lengths.data(); }

    bool enabled;
    std::vector<std::uint8_t> records;
    std::vector<std::uint16_t> lengths;
};

// Sample i of a block is seed * 100 + i, so the first sample names the frame: seed 3 starts with
// 300. The bytes are in the machine's own order.
QByteArray Samples(int count, int seed)
{
    QByteArray b;
    for (int i = 0; i < count; ++i) {
        const std::int16_t v = static_cast<std::int16_t>(seed * 100 + i);
        b.append(reinterpret_cast<const char*>(&v), 2);
    }
    return b;
}

// Builds the block of 32-bit values that follows the samples in the extended and encoder frames.
QByteArray I32s(std::initializer_list<std::int32_t> values)
{
    QByteArray b;
    for (std::int32_t v : values)
        b.append(reinterpret_cast<const char*>(&v), 4);
    return b;
}

// Calls the session the way a received frame would, without a socket. An empty payload is passed
// as a null pointer with length 0.
void Deliver(CInstrumentSession& s, std::uint32_t code, const QByteArray& payload)
{
    s.OnIncomingFrame(code, payload.isEmpty() ? nullptr : reinterpret_cast<const BYTE*>(payload.constData()),
                      static_cast<DWORD>(payload.size()));
}

// Gives each test a session of its own, a page window and a peer. The session pointer is not owned
// here: CreateThreadSession() and DestroyThreadSession() manage its life.
class LinkSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        session = CreateThreadSession();
        ASSERT_NE(session, nullptr);
        g_windows.dataWnd = page.GetSafeHwnd();
        // Any mode but 0 will do here; in mode 0 the session drops data frames. Queued mode is
        // off, so a frame reaches the page inside the call that delivers it.
        g_link.acqMode = 2;
        g_link.queuedMode = 0;
    }
    void TearDown() override
    {
        // The session goes first, while the window and the socket it works with still exist.
        DestroyThreadSession();
        if (g_link.commandSocket) {
            delete g_link.commandSocket;
            g_link.commandSocket = nullptr;
        }
        g_windows.dataWnd = 0;
        g_link.acqMode = 0;
        g_link.queuedMode = 0;
        g_link.instrumentMode = 0;
        // A test may leave the event set, and the next test's dispatcher would then take its first
        // frame for processed.
        g_frameProcessedEvent.Reset();
        QDir(lnk::ProbeCalibrationFolder()).removeRecursively();
        // One test puts a plain file where the folder belongs. removeRecursively() is for a
        // folder, so the file is removed separately.
        QFile::remove(lnk::ProbeCalibrationFolder());
    }

    // A command socket to an in-process peer, to see what goes on the wire.
    void ConnectCommandSocket()
    {
        g_link.commandSocket = new CClnSocket;
        g_link.commandSocket->Connect(QStringLiteral("127.0.0.1"), nullptr, nullptr, nullptr, peer.port());
        // Both ends must be up: the client to send, and the peer because the tests read from its
        // connection 0.
        ASSERT_TRUE(waitFor([&] { return g_link.commandSocket->IsConnected() && peer.connectionCount() == 1; }));
    }
    // Returns everything received since the connection was made, not just the new frames, so the
    // expected counts in a test add up. After a time-out it returns what there is, and the caller
    // checks the size.
    std::vector<Frame> Wire(std::size_t count)
    {
        std::vector<Frame> frames;
        waitFor([&] {
            frames = ParseFrames(peer.received(0));
            return frames.size() >= count;
        });
        // A little extra time lets a surplus frame arrive, so that a test for an exact count can
        // fail on it.
        testsupport::pump(std::chrono::milliseconds(10));
        return ParseFrames(peer.received(0));
    }

    CInstrumentSession* session = nullptr;
    TestDataWindow page;
    linktest::TestPeer peer;
};

} // namespace

TEST_F(LinkSessionTest, DataFramesAreParsedByCode)
{
    // One frame and what should become of it. The samples field is the number left after the
    // trailer has been taken off.
    struct Case
    {
        const char* what;
        std::uint32_t code;
        QByteArray payload;
        bool withWindow;
        bool delivered;
        std::int32_t samples;
    };
    // 6 bytes of samples and a trailer of 12 bytes: status -7, then the values 11 and 12. The
    // sample count is not sent; it follows from the length, (18 - 12) / 2 = 3.
    const QByteArray ex = Samples(3, 1) + I32s({-7, 11, 12});
    // 2 bytes of samples and a trailer of 20 bytes: frame status 1, encoder status 3 and three
    // axis counts. (22 - 20) / 2 gives 1 sample.
    const QByteArray enc = Samples(1, 2) + I32s({1, 3, 100, -200, 5});
    // The short rows mark the limits. Two 32-bit values are 8 bytes, less than the 12 of the
    // extended trailer. The encoder row with 20 bytes is a whole trailer but leaves no sample, and
    // such a frame is dropped as well.
    const std::vector<Case> cases = {
        {"A-scan", CMD_ASCAN_DATA, Samples(4, 1), true, true, 4},
        {"A-scan needs a window", CMD_ASCAN_DATA, Samples(4, 1), false, false, 0},
        {"A-scan needs a byte", CMD_ASCAN_DATA, {}, true, false, 0},
        {"extended", CMD_ASCAN_DATA_EX, ex, true, true, 3},
        {"extended shorter than its trailer", CMD_ASCAN_DATA_EX, I32s({1, 2}), true, false, 0},
        {"shots", CMD_SHOTS_DATA, Samples(6, 3), true, true, 6},
        {"encoder", CMD_ASCAN_ENCODER_DATA, enc, true, true, 1},
        {"encoder trailer only", CMD_ASCAN_ENCODER_DATA, I32s({1, 3, 4, 5, 6}), true, false, 0},
        {"encoder needs a window", CMD_ASCAN_ENCODER_DATA, enc, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, at(0) below would find the frame of an earlier case.
        page.directFrames.clear();
        g_windows.dataWnd = c.withWindow ? page.GetSafeHwnd() : 0;
        Deliver(*session, c.code, c.payload);
        if (!c.delivered) {
            EXPECT_TRUE(page.directFrames.empty());
            continue;
        }
        const INCOMING_DATA& f = c.withWindow ? page.directFrames.at(0) : session->DirectFrame();
        EXPECT_EQ(f.sampleCount, c.samples);
        EXPECT_EQ(0, std::memcmp(f.samples.data(), c.payload.constData(), static_cast<std::size_t>(c.samples) * 2));
        if (c.code == CMD_ASCAN_DATA_EX) {
            EXPECT_EQ(f.frameStatus, -7);
            EXPECT_EQ(f.value1, 11u);
            EXPECT_EQ(f.value2, 12u);
        }
        if (c.code == CMD_ASCAN_ENCODER_DATA) {
            EXPECT_EQ(f.frameStatus, 1);
            EXPECT_EQ(f.encoderStatus, 3);
            EXPECT_EQ(f.axisCounts, (std::vector<std::int32_t>{100, -200, 5}));
        }
    }

    // Acquisition mode 0: dropped without any message.
    g_windows.dataWnd = page.GetSafeHwnd();
    g_link.acqMode = 0;
    page.directFrames.clear();
    Deliver(*session, CMD_SHOTS_DATA, Samples(6, 3));
    EXPECT_TRUE(page.directFrames.empty());
    EXPECT_TRUE(page.messages.empty());
}

// The page is given a pointer into a buffer that the session uses again. Two frames of 500 samples
// must arrive at the same address. For the third, with 700, only the contents are checked, since a
// larger frame may need a new buffer.
TEST_F(LinkSessionTest, TheDirectFrameKeepsItsBufferWhileTheSizeStays)
{
    Deliver(*session, CMD_SHOTS_DATA, Samples(500, 1));   // larger than the first buffer
    Deliver(*session, CMD_SHOTS_DATA, Samples(500, 2));
    Deliver(*session, CMD_SHOTS_DATA, Samples(700, 3));
    ASSERT_EQ(page.directFrames.size(), 3u);
    EXPECT_EQ(page.directPointers[0], page.directPointers[1]);
    // Checks the last sample, so a copy cut off at the old size would show: 200 + 499 = 699.
    EXPECT_EQ(page.directFrames[1].samples[499], 200 + 499);
    EXPECT_EQ(page.directFrames[2].sampleCount, 700);
    EXPECT_EQ(page.directFrames[2].samples[699], 300 + 699);
}

// The page holds frame 0 and does not report it, so the dispatcher waits. Frames 1 to 4 fill the
// queue and frame 5 is dropped with a message.
TEST_F(LinkSessionTest, QueuedModeLetsFourFramesWaitAndDropsTheFifth)
{
    g_link.queuedMode = 1;
    INCOMING_DATA* held = nullptr;
    page.onQueued = [&](INCOMING_DATA& f) { held = &f; };   // busy: no event yet
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 0));
    // Frame 0 must have left the queue before the others come, or it would take one of the four
    // places.
    ASSERT_TRUE(waitFor([&] { return held != nullptr; }));

    for (int i = 1; i <= 5; ++i)
        Deliver(*session, CMD_SHOTS_DATA, Samples(8, i));
    // No event loop runs between the deliveries and this check, so the drop has to be reported
    // within the delivering call. The frame the page holds does not count as queued.
    EXPECT_EQ(page.Count(WM_FRAME_DROPPED), 1);
    EXPECT_EQ(session->QueuedFrameCount(), 4u);

    page.onQueued = nullptr;   // the page catches up: each frame sets the event
    // Releases frame 0, which the page took while it was busy. From here on the page sets the
    // event itself.
    g_frameProcessedEvent.Set();
    ASSERT_TRUE(waitFor([&] { return page.queuedFrames.size() == 5; }));
    // Time for a sixth frame to turn up, if the dropped one had been kept after all.
    testsupport::pump(std::chrono::milliseconds(30));
    ASSERT_EQ(page.queuedFrames.size(), 5u);
    // The frames come in order of arrival: the first samples are 0, 100, 200, 300 and 400. The 500
    // of the dropped frame is missing.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(page.queuedFrames[static_cast<std::size_t>(i)].samples[0], i * 100) << i;
    EXPECT_EQ(page.Count(WM_FRAME_DROPPED), 1);
}

TEST_F(LinkSessionTest, APageThatRecordsLetsSixtyFramesWaitAndTheShortQueueComesBackAfter)
{
    g_link.queuedMode = 1;
    INCOMING_DATA* held = nullptr;
    page.onQueued = [&](INCOMING_DATA& f) { held = &f; };   // busy: no event yet
    // The limit can be changed while the dispatcher runs; here it is raised before the first
    // frame.
    session->SetQueueLimit(CInstrumentSession::RecordingQueueLimit);
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 0));
    ASSERT_TRUE(waitFor([&] { return held != nullptr; }));

    // A limit of n lets n + 1 frames wait, because a frame is refused only once more than n are
    // queued. The loop below sends one more than that, so exactly one is dropped.
    constexpr int Waiting = static_cast<int>(CInstrumentSession::RecordingQueueLimit) + 1;
    for (int i = 1; i <= Waiting + 1; ++i)
        Deliver(*session, CMD_SHOTS_DATA, Samples(8, i));
    EXPECT_EQ(page.Count(WM_FRAME_DROPPED), 1);
    EXPECT_EQ(session->QueuedFrameCount(), static_cast<std::size_t>(Waiting));

    page.onQueued = nullptr;
    g_frameProcessedEvent.Set();
    // One more than the waiting frames, because frame 0, held by the page, is counted too.
    ASSERT_TRUE(waitFor([&] { return page.queuedFrames.size() == static_cast<std::size_t>(Waiting) + 1; }));
    for (int i = 0; i <= Waiting; ++i)
        EXPECT_EQ(page.queuedFrames[static_cast<std::size_t>(i)].samples[0], i * 100) << i;

    // Back to the short queue: the frames beyond four are dropped again.
    session->SetQueueLimit(CInstrumentSession::QueueLimit);
    page.onQueued = [&](INCOMING_DATA& f) { held = &f; };
    // The pointer still holds the frame from the first part, so without this the wait below would
    // end at once.
    held = nullptr;
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 1));
    ASSERT_TRUE(waitFor([&] { return held != nullptr; }));
    for (int i = 0; i < 6; ++i)
        Deliver(*session, CMD_SHOTS_DATA, Samples(8, i));
    // One frame is held and six follow: four wait and two are dropped. With the one from the first
    // part that makes 3.
    EXPECT_EQ(page.Count(WM_FRAME_DROPPED), 3);
    EXPECT_EQ(session->QueuedFrameCount(), 4u);
    page.onQueued = nullptr;
    g_frameProcessedEvent.Set();
    EXPECT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0; }));
}

// A page that does not report its frame delays the next one by the dispatcher's time-out, but the
// frame it is working on must stay intact. Both are tested with a handler that runs the event loop
// from inside the first call.
TEST_F(LinkSessionTest, ASlowPageGetsTheNextFrameAfterFiveSecondsAndKeepsItsOwnFrameMeanwhile)
{
    g_link.queuedMode = 1;
    std::vector<long long> arrivals;
    bool checkedFirst = false;
    page.onQueued = [&](INCOMING_DATA& f) {
        arrivals.push_back(platform::MicroTicks());
        if (arrivals.size() != 1)
            return;
        // The page never reports the frame and keeps working on it, running
        // the event loop, past the dispatcher's time-out.
        const std::int16_t first = f.samples[0];
        // The second frame arrives within this wait, as a nested call of the same handler, which
        // returns early above. Only then is the first frame checked: it must still read 100 to
        // 107.
        waitFor([&] { return arrivals.size() >= 2; }, std::chrono::milliseconds(7000));
        checkedFirst = f.sampleCount == 8 && f.samples[0] == first && f.samples[7] == first + 7;
    };
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 1));
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 2));
    // Longer than the 7 seconds of the inner wait, so that one ends first.
    ASSERT_TRUE(waitFor([&] { return checkedFirst; }, std::chrono::milliseconds(8000)));
    ASSERT_EQ(arrivals.size(), 2u);
    // The ticks are microseconds, so this is 4.9 seconds: the time-out of five, less some room for
    // timer error.
    EXPECT_GE(arrivals[1] - arrivals[0], 4900 * 1000);
}

TEST_F(LinkSessionTest, StoppingWhileThePageHoldsAFrameEndsQuickly)
{
    g_link.queuedMode = 1;
    // The handler does not set the event, so the dispatcher is waiting for it when the stop comes.
    page.onQueued = [](INCOMING_DATA&) {};
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 1));
    Deliver(*session, CMD_SHOTS_DATA, Samples(8, 2));
    ASSERT_TRUE(waitFor([&] { return page.queuedFrames.size() == 1; }));
    const long long start = platform::MicroTicks();
    EXPECT_TRUE(session->StopThread());
    // One second is far below the five-second time-out, so the stop must wake the waiting
    // dispatcher and not sit the time out.
    EXPECT_LT(platform::MicroTicks() - start, 1000 * 1000);
    EXPECT_EQ(session->DispatcherExitCode(), 0u);
}

TEST_F(LinkSessionTest, WithoutADataWindowQueuedFramesAreFreedWithoutWaiting)
{
    g_link.queuedMode = 1;
    g_windows.dataWnd = 0;
    for (int i = 0; i < 3; ++i)
        Deliver(*session, CMD_SHOTS_DATA, Samples(8, i));
    // With nobody to show the frames to, no event will come. Waiting for it even once would take
    // five seconds and miss this limit of one.
    EXPECT_TRUE(waitFor([&] { return session->QueuedFrameCount() == 0; }, std::chrono::milliseconds(1000)));
    EXPECT_TRUE(page.queuedFrames.empty());
}

// Follows the shot tables of several setups onto the wire. The tables are joined in the order the
// setups were added, and a disabled setup stays listed but adds nothing.
TEST_F(LinkSessionTest, ShotTablesGoOutCountThenSetupsThenLengths)
{
    ConnectCommandSocket();
    // Two shots of 400 samples, five disabled ones and one shot of 256, so 3 shots count.
    FakeSetup a(2, 0xA1, 400), off(5, 0xEE, 100, false), b(1, 0xB2, 256);
    session->AddSetup(&a);
    session->AddSetup(&off);
    session->AddSetup(&b);
    session->AddSetup(&a);   // already listed
    // The disabled setup is counted here, the second entry of the same one is not.
    EXPECT_EQ(session->GetSetupCount(), 3);
    session->CountShots();
    session->SendShotSetups();
    session->SendShotLengths();

    auto wire = Wire(3);
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[0].code, CMD_SET_SHOT_COUNT);
    // The count is sent as 16 bits, low byte first.
    EXPECT_EQ(wire[0].payload, QByteArray("\3\0", 2));
    EXPECT_EQ(wire[1].code, CMD_SET_SHOT_SETUPS);
    ASSERT_EQ(wire[1].payload.size(), 3 * 335);
    EXPECT_EQ(static_cast<std::uint8_t>(wire[1].payload[0]), 0xA1);
    // Byte 669 is the last of the first setup's two records, and byte 670 the first of the other
    // setup's.
    EXPECT_EQ(static_cast<std::uint8_t>(wire[1].payload[2 * 335 - 1]), 0xA1);
    EXPECT_EQ(static_cast<std::uint8_t>(wire[1].payload[2 * 335]), 0xB2);
    EXPECT_EQ(wire[2].code, CMD_SET_SHOT_LENGTHS);
    // 400 is 0x0190 and 256 is 0x0100, each low byte first: 90 01, 90 01, 00 01.
    EXPECT_EQ(wire[2].payload, QByteArray("\x90\x01\x90\x01\x00\x01", 6));

    // Removing a setup that is not listed still recounts.
    FakeSetup stranger(1, 0, 1);
    session->RemoveSetup(&stranger);
    wire = Wire(4);
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_EQ(wire[3].code, CMD_SET_SHOT_COUNT);

    // A total of 0: no count and no lengths, but the setups go out empty.
    a.enabled = false;
    b.enabled = false;
    session->CountShots();
    session->SendShotSetups();
    session->SendShotLengths();
    wire = Wire(5);
    ASSERT_EQ(wire.size(), 5u);
    EXPECT_EQ(wire[4].code, CMD_SET_SHOT_SETUPS);
    EXPECT_TRUE(wire[4].payload.isEmpty());
}

// Each UI context has a session of its own. One in a second context keeps its setups and totals
// like the first, but sends nothing, although the command socket is connected.
TEST_F(LinkSessionTest, OnlyTheMainContextsSessionTalksToTheInstrument)
{
    ConnectCommandSocket();
    platform::UiContext other(QStringLiteral("post-processing"));
    FakeSetup a(2, 0xA1, 400);
    {
        // Makes the other context the current one for this block. Creating, finding and destroying
        // a session all go by the current context, so the second session has to be destroyed
        // before the block ends.
        platform::UiContext::Scope scope(other);
        CInstrumentSession* pp = CreateThreadSession();
        ASSERT_NE(pp, session);
        EXPECT_EQ(FindThreadSession(), pp);
        pp->AddSetup(&a);
        pp->CountShots();
        pp->SendShotSetups();
        pp->SendShotLengths();
        EXPECT_EQ(pp->GetTotalShots(), 2);
        DestroyThreadSession();
    }
    EXPECT_EQ(FindThreadSession(), session);
    // Gives bytes sent by mistake time to arrive before the peer's buffer is checked.
    testsupport::pump(std::chrono::milliseconds(30));
    EXPECT_TRUE(peer.received(0).isEmpty());
}

// Goes through one start with a probe: with no calibration stored, the session asks for it, and
// the start goes out when the answer has arrived. Then come the stop and a plain change of the
// acquisition mode.
TEST_F(LinkSessionTest, ProbeCalibrationIsFetchedOnceAndSentBackWithTheStart)
{
    ConnectCommandSocket();
    SetInstrumentMode(2, 28);
    EXPECT_EQ(g_link.instrumentMode, 2);
    EXPECT_EQ(g_link.acqMode, 2);
    auto wire = Wire(1);
    ASSERT_EQ(wire.size(), 1u);
    EXPECT_EQ(wire[0].code, CMD_REQUEST_PROBE_CALIB);
    EXPECT_EQ(wire[0].payload, QByteArray(1, char(28)));

    // The instrument's answer comes back through the router.
    const QByteArray calib = QByteArray("\x1C") + QByteArray("calibration bytes\0\1\2", 20);
    lnk::RouteInstrumentFrame(CMD_PROBE_CALIB_DATA, reinterpret_cast<const BYTE*>(calib.constData()),
                              static_cast<DWORD>(calib.size()));
    wire = Wire(2);
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_EQ(wire[1].code, CMD_START_WITH_PROBE_CALIB);
    // Mode 2 and probe 28, then the data. The answer's own probe byte is skipped, so it is not
    // sent twice.
    EXPECT_EQ(wire[1].payload, QByteArray("\x02\x1C") + calib.mid(1));
    // No file is left behind once the calibration has gone out. The probe number is written with
    // three digits in the file name.
    EXPECT_FALSE(QFile::exists(lnk::ProbeCalibrationFile(28)));
    EXPECT_TRUE(lnk::ProbeCalibrationFile(28).endsWith(QStringLiteral("/TARVENKelmora/pcalib028.dat")));

    SetInstrumentMode(0, 28);
    wire = Wire(3);
    ASSERT_EQ(wire.size(), 3u);
    EXPECT_EQ(wire[2].code, CMD_STOP);
    EXPECT_EQ(wire[2].payload, QByteArray("\0\0", 2));
    EXPECT_EQ(g_link.acqMode, 0);

    SetAcquisitionMode(0x106);
    wire = Wire(4);
    ASSERT_EQ(wire.size(), 4u);
    EXPECT_EQ(wire[3].code, CMD_SET_ACQ_MODE);
    EXPECT_EQ(wire[3].payload, QByteArray("\x06\x01", 2));
    // The instrument gets all 16 bits of 0x106, while the program keeps just the 6.
    EXPECT_EQ(g_link.acqMode, 6);
}

TEST_F(LinkSessionTest, ACalibrationThatCannotBeStoredIsReported)
{
    ConnectCommandSocket();
    // A file where the folder should be.
    QDir().mkpath(QFileInfo(lnk::ProbeCalibrationFolder()).path());
    QFile blocker(lnk::ProbeCalibrationFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // An instrument mode is set, as it is while an answer is awaited.
    g_link.instrumentMode = 2;
    const BYTE data[3] = {1, 2, 3};
    SaveProbeCalibration(28, data, 3);
    EXPECT_EQ(page.Count(WM_PROBE_CALIB_SAVE_FAILED), 1);
    testsupport::pump(std::chrono::milliseconds(20));
    EXPECT_TRUE(peer.received(0).isEmpty());   // no mode change
}

// A session is created even if its dispatcher thread cannot be started. It then reports the
// shortage on each try, and a later try that gets a thread makes it work fully.
TEST_F(LinkSessionTest, ASessionWithoutADispatcherThreadStartsOneWhenAThreadCanBeHad)
{
    // The program's session could not have its thread at start-up.
    DestroyThreadSession();
    int launches = 0;
    // Fails as std::thread does when the system has no thread to give. The return type must be
    // written out, since a body that only throws would make it void.
    const platform::ThreadLaunch noThread = [&launches](std::function<void()>) -> std::thread {
        ++launches;
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    session = CreateThreadSession(noThread);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(launches, 1);
    EXPECT_FALSE(session->IsDispatching());
    EXPECT_EQ(session->StartDispatcher(noThread), platform::Shortage::Thread);
    EXPECT_EQ(launches, 2);
    const platform::ThreadLaunch noMemory = [](std::function<void()>) -> std::thread { throw std::bad_alloc(); };
    EXPECT_EQ(session->StartDispatcher(noMemory), platform::Shortage::Memory);
    EXPECT_FALSE(session->IsDispatching());

    // The next try finds a thread: queued frames reach the page, and a
    // running dispatcher is not started twice.
    EXPECT_EQ(session->StartDispatcher(), platform::Shortage::None);
    EXPECT_TRUE(session->IsDispatching());
    // With a dispatcher running, the launcher is not called at all: it would throw, and the count
    // of launches stays at 2.
    EXPECT_EQ(session->StartDispatcher(noThread), platform::Shortage::None);
    EXPECT_EQ(launches, 2);
    g_link.queuedMode = 1;
    for (int i = 0; i < 3; ++i)
        Deliver(*session, CMD_SHOTS_DATA, Samples(8, i));
    ASSERT_TRUE(waitFor([&] { return page.queuedFrames.size() == 3; }));
    EXPECT_EQ(page.queuedFrames[2].samples[0], 200);
    EXPECT_TRUE(session->StopThread());
}
