/*
 * Drives the scan page's controller through fakes that record what it asks of the encoder box, the
 * views and the page. A test presses START with OnStart, feeds positions with ProcessDataBlock and
 * then compares the state with the recorded calls. START arms an idle page, a frame near the start
 * position begins the scan, the next START finishes it and a further one returns to idle.
 * Positions come from the box counters or, with the scanner port on, from the counts in the frame.
 * The remaining tests call free functions for control enabling, request pacing, parameter limits,
 * encoder choice, readout text and stored settings.
 */
#include "cscan/ScanControl.h"

#include "common/InstrumentProtocol.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CPulrecParam.h"

#include <gtest/gtest.h>

#include <random>

#include <cstring>

using cscan::ScanState;

namespace {

// Holds raw unsigned counter values, so a test must write a negative position as its 24-bit
// pattern. RequestReset only counts the call and leaves c1 and c2 alone; a test moves the position
// itself.
struct FakeBox : cscan::ScanEncoderBox
{
    bool connected = true;
    std::uint32_t c1 = 0;
    std::uint32_t c2 = 0;
    int resets = 0;
    bool IsConnected() const override { return connected; }
    std::uint32_t Count1() const override { return c1; }
    std::uint32_t Count2() const override { return c2; }
    void RequestReset() override { ++resets; }
};

struct StoredFrame
{
    float x;
    float y;
};

// Keeps the last state the controller announced, so tests can check that the views were told as
// well as that State() changed. Only the coordinates of a stored frame are kept, not its data.
struct FakeViews : cscan::ScanViews
{
    bool startOk = true;
    ScanState state = ScanState::Idle;
    std::vector<StoredFrame> stored;
    int redraws = 0;
    bool holdsScan = false;
    int cleared = 0;
    bool StartScan(QString* error) override
    {
        // The text is written only on refusal and only if the caller passed a place for it, as
        // StartRefusesAVolumeThatCannotBeHad relies on.
        if (!startOk && error)
            *error = QStringLiteral("scan too large");
        return startOk;
    }
    void SetScanState(ScanState s) override { state = s; }
    void AddFrame(float x, float y, const INCOMING_DATA&) override { stored.push_back({x, y}); }
    void Redraw() override { ++redraws; }
    void CancelBScanMouseMode() override {}
    void MarkBScanHoldsScan() override { holdsScan = true; }
    void FinishBScan() override {}
    void ClearAfterScan() override { ++cleared; }
};

// Records page output and supplies answers to questions. The start flag works both ways:
// SetStartEnabled writes it and IsStartEnabled hands it back, so a value set by a test is also
// what the controller reads.
struct FakeUi : cscan::ScanPageUi
{
    bool start = false;
    std::vector<int> errors;
    QString errorText;
    bool answerYes = false;
    int questions = 0;
    std::vector<std::uint16_t> commands;
    bool poll = false;
    QString first;
    QString second;
    // Holds just the latest change, not the sum of all. Enable::Unchanged here means that the last
    // call left that group as it was, not that the group is off.
    cscan::ControlChange lastChange{};
    void SetStartEnabled(bool on) override { start = on; }
    bool IsStartEnabled() const override { return start; }
    void ShowStart(ScanState) override {}
    void ShowSaveUnsaved() override {}
    void ApplyControls(const cscan::ControlChange& c) override { lastChange = c; }
    void ShowReadouts(const QString& a, const QString& b) override
    {
        first = a;
        second = b;
    }
    void ShowError(int id) override { errors.push_back(id); }
    void ShowErrorText(const QString& t) override { errorText = t; }
    bool AskYesNo(int) override
    {
        // Counting the questions lets a test tell "not asked" from "asked and answered no", which
        // may leave the same state behind.
        ++questions;
        return answerYes;
    }
    void SendCommand(std::uint16_t c, const QByteArray&) override { commands.push_back(c); }
    void SetPollTimer(bool on) override { poll = on; }
    void HoldWindowSize(bool) override {}
};

// Builds a frame as the scanner port delivers it. The faults table shows how the first two values
// are judged: present 0 means no encoder (text 952), and a status of 1 or 2 instead of 3 gives
// text 991.
INCOMING_DATA portFrame(std::int32_t present, std::int32_t status, std::int32_t c1, std::int32_t c2)
{
    INCOMING_DATA f;
    f.frameStatus = present;
    f.encoderStatus = status;
    f.axisCounts = {c1, c2, 0};
    return f;
}

QByteArray encoderId(std::uint32_t id)
{
    // The answer is three 32-bit words. The id sits in the second one, at byte 4, and is what
    // IdWord() returns; the third stays zero. The full 12 bytes matter, since an 8-byte answer is
    // ignored.
    QByteArray b(12, '\0');
    lnk::PutU32(reinterpret_cast<std::uint8_t*>(b.data()), 3);
    lnk::PutU32(reinterpret_cast<std::uint8_t*>(b.data()) + 4, id);
    return b;
}

// A page with one encoder of 1 mm per count on both axes.
struct Scan : ::testing::Test
{
    FakeBox box;
    FakeViews views;
    FakeUi ui;
    // Declared after the three fakes on purpose: members are built in order and destroyed in
    // reverse, so the fakes outlive the controller that uses them.
    cscan::ScanController scan{views, &box, ui};

    void SetUp() override
    {
        scan.SetEncoders({{QStringLiteral("Unit"), 1.0f, 1.0f}}, 0);
        scan.SetReadoutFormats(cscan::MakeReadoutFormats(false, QStringLiteral("mm")));
        scan.SetLineWidth(9.6f);
    }
    // Box positions: X comes from axis 2.
    void boxAt(float x, float y)
    {
        // Goes through a signed integer first, because converting a negative float straight to an
        // unsigned type is undefined. The mask then leaves the 24-bit pattern: -1 becomes
        // 0xFFFFFF. Fractions are cut off, and the position equals the count only with the
        // fixture's 1 mm increments.
        box.c2 = static_cast<std::uint32_t>(static_cast<std::int32_t>(x)) & 0xFFFFFF;
        box.c1 = static_cast<std::uint32_t>(static_cast<std::int32_t>(y)) & 0xFFFFFF;
    }
    void useScannerPort(std::uint32_t id = 0x00100005)
    {
        // The encoder port option must come first, since OnScannerPort does nothing without it.
        // The frame then reports a healthy encoder at count 100, well away from the start, and the
        // id answer decides whether the controller is ready.
        scan.SetEncoderPortOption(true);
        scan.OnScannerPort(true);
        scan.ProcessDataBlock(portFrame(1, 3, 100, 0));
        const QByteArray b = encoderId(id);
        scan.OnEncoderStatus(b.constData(), b.size());
    }
    // Presses START and feeds one frame at position 0 from whichever source is active. That frame
    // also gets stored, so a scan begins with one entry in views.stored. A failed ASSERT leaves
    // only this helper, not the calling test.
    void toScanning()
    {
        scan.OnStart();
        ASSERT_EQ(scan.State(), ScanState::Armed);
        if (scan.ScannerPort())
            scan.ProcessDataBlock(portFrame(1, 3, 0, 0));
        else {
            boxAt(0, 0);
            scan.ProcessDataBlock(INCOMING_DATA{});
        }
        ASSERT_EQ(scan.State(), ScanState::Scanning);
    }
};

TEST(ScanPositions, BoxCountsAre24BitTwosComplement)
{
    // Bit 23 is the sign. 16777215 is 0xFFFFFF and gives -1; 8388608 is 0x800000, the lowest
    // value, and one less is the highest. These are the two ends where a wrong sign extension
    // would show.
    EXPECT_EQ(cscan::SignedBoxCount(16777215u), -1);
    EXPECT_EQ(cscan::SignedBoxCount(8388608u), -8388608);
    EXPECT_EQ(cscan::SignedBoxCount(8388607u), 8388607);
    EXPECT_EQ(cscan::SignedBoxCount(0u), 0);
}

TEST_F(Scan, BoxGivesXFromAxisTwoAndYFromAxisOneInTheSetupUnit)
{
    // Different increments per axis expose a swap: X is -2 * 0.5 = -1 from axis 2, Y is 100 * 0.25
    // = 25 from axis 1. The unit divider then divides the millimetres, and a disconnected box
    // reads as 0 whatever its counter holds.
    scan.SetEncoders({{QStringLiteral("E"), 0.25f, 0.5f}}, 0);
    box.c1 = 100;        // axis 1
    box.c2 = 16777214u;  // axis 2: -2
    EXPECT_FLOAT_EQ(scan.EncoderX(), -1.0f);
    EXPECT_FLOAT_EQ(scan.EncoderY(), 25.0f);
    scan.SetUnitDivider(25.4f);
    EXPECT_FLOAT_EQ(scan.EncoderY(), 25.0f / 25.4f);
    box.connected = false;
    EXPECT_FLOAT_EQ(scan.EncoderX(), 0.0f);
}

TEST_F(Scan, IdleStartFollowsTheEncoderAndTheList)
{
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_TRUE(ui.start);
    box.connected = false;
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_FALSE(ui.start);

    // An empty list keeps START off whatever the encoders report.
    box.connected = true;
    useScannerPort();
    EXPECT_TRUE(ui.start);
    // The encoder still reports itself as present and ready. Both paths that could switch START on
    // again, a frame and an id answer, are tried against the empty list.
    scan.SetEncoders({}, 0);
    scan.ProcessDataBlock(portFrame(1, 3, 0, 0));
    EXPECT_FALSE(ui.start);
    const QByteArray b = encoderId(0x00100005);
    scan.OnEncoderStatus(b.constData(), b.size());
    EXPECT_FALSE(ui.start);
}

TEST_F(Scan, EncoderIdWordSetsReadyOnlyForTheIdentifiedRange)
{
    scan.SetEncoderPortOption(true);
    struct Case
    {
        std::uint32_t id;
        bool ready;
    };
    // Ready needs an id from 0x00100000 to 0x001FFFFF, that is, the top twelve bits equal to 1.
    // The cases take both ends and their neighbours; the last has its top bit set and so would be
    // negative as a signed number. One controller serves all cases, so ready must also fall back
    // to false.
    for (const Case c : {Case{0x00100000, true}, Case{0x001FFFFF, true}, Case{0x00200000, false},
                         Case{0x000FFFFF, false}, Case{0xFFF00000, false}}) {
        const QByteArray b = encoderId(c.id);
        scan.OnEncoderStatus(b.constData(), b.size());
        EXPECT_EQ(scan.Ready(), c.ready) << std::hex << c.id;
    }
}

TEST_F(Scan, EncoderStatusWithoutPayloadClearsReadyAndKeepsStart_ShortOneIsIgnored)
{
    useScannerPort();
    ASSERT_TRUE(scan.Ready());
    ASSERT_TRUE(ui.start);
    const char shortAnswer[8] = {};
    // Eight bytes would already reach past the id word, yet the answer is dropped and the earlier
    // id and ready flag stay. An empty answer is different: it counts as "no encoder identified"
    // and sets the id to -1.
    scan.OnEncoderStatus(shortAnswer, 8);
    EXPECT_TRUE(scan.Ready());
    EXPECT_EQ(scan.IdWord(), 0x00100005);
    scan.OnEncoderStatus(nullptr, 0);
    EXPECT_FALSE(scan.Ready());
    EXPECT_EQ(scan.IdWord(), -1);
    EXPECT_TRUE(ui.start);
}

TEST_F(Scan, StartFromIdleWithScannerPortNotReadyStaysIdleWith992)
{
    // This id lies just above the accepted range, so the port is in use but not ready.
    useScannerPort(0x00200000);
    scan.OnStart();
    EXPECT_EQ(scan.State(), ScanState::Idle);
    EXPECT_EQ(ui.errors, std::vector<int>{992});
    // The reset command goes out even though START is then refused, and it is the last command
    // sent.
    EXPECT_EQ(ui.commands.back(), CMD_RESET_ENCODERS);
}

TEST_F(Scan, StartRefusesAVolumeThatCannotBeHad)
{
    views.startOk = false;
    scan.OnStart();
    EXPECT_EQ(scan.State(), ScanState::Idle);
    EXPECT_EQ(ui.errorText, QStringLiteral("scan too large"));
}

TEST_F(Scan, ArmedStartsWithinFiveMillimetresAndStoresFromXZero)
{
    // Set beforehand to show that arming clears the saved flag; otherwise the new scan could be
    // dropped later without a question.
    scan.SetSaved(true);
    scan.OnStart();
    EXPECT_EQ(scan.State(), ScanState::Armed);
    EXPECT_FALSE(scan.Saved());
    EXPECT_EQ(box.resets, 1);
    EXPECT_EQ(ui.first, QStringLiteral("L = 0 mm"));

    // With 1 mm per count this is exactly 5.0, and the window excludes its limit.
    box.c2 = 5;   // X = 5.0: not at the start
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_EQ(scan.State(), ScanState::Armed);

    // Changing the increment while armed gives tenths of a millimetre, so positions just inside
    // the window can be reached.
    scan.SetEncoders({{QStringLiteral("Fine"), 0.1f, 0.1f}}, 0);
    box.c2 = static_cast<std::uint32_t>(-49) & 0xFFFFFF;   // X = -4.9: starts, not stored
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_EQ(scan.State(), ScanState::Scanning);
    EXPECT_TRUE(views.stored.empty());
    // Now X is 2 * 0.1 = 0.2 and Y is 30 * 0.1 = 3. Being at or past zero, this frame is stored,
    // unlike the one at -4.9 that only started the scan.
    box.c2 = 2;
    box.c1 = 30;
    scan.ProcessDataBlock(INCOMING_DATA{});
    ASSERT_EQ(views.stored.size(), 1u);
    EXPECT_NEAR(views.stored[0].x, 0.2f, 1e-6);
    EXPECT_EQ(ui.first, QStringLiteral("L = 0 mm"));
    // Despite its letter, this line is computed from Y plus the line width: 3 + 9.6 = 12.6, cut
    // down to 12. Rounding to nearest would show 13.
    EXPECT_EQ(ui.second, QStringLiteral("X = 12 mm"));   // floor(3 + 9.6), "L" shown as "X"
}

TEST_F(Scan, InchSetupStartWindowIsStillFiveMillimetres)
{
    scan.SetUnitDivider(25.4f);
    scan.SetEncoders({{QStringLiteral("Fine"), 0.1f, 0.1f}}, 0);
    scan.OnStart();
    // In inches this is about 0.24, so a window compared with the divided position would start the
    // scan here. Staying armed proves that the comparison uses millimetres.
    box.c2 = 60;   // 6 mm
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_EQ(scan.State(), ScanState::Armed);
    box.c2 = 49;
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_EQ(scan.State(), ScanState::Scanning);
}

// On this path X comes from the frame's first count and Y from its second, the reverse of the box,
// where X is axis 2.
TEST_F(Scan, ScannerPortStartsOnAnAxisOneCountBelowFive)
{
    useScannerPort();
    scan.OnStart();
    ASSERT_EQ(scan.State(), ScanState::Armed);
    scan.ProcessDataBlock(portFrame(1, 3, 5, 0));
    EXPECT_EQ(scan.State(), ScanState::Armed);
    scan.ProcessDataBlock(portFrame(1, 3, 4, 7));
    EXPECT_EQ(scan.State(), ScanState::Scanning);
    ASSERT_EQ(views.stored.size(), 1u);
    EXPECT_FLOAT_EQ(views.stored[0].x, 4.0f);
    EXPECT_FLOAT_EQ(views.stored[0].y, 7.0f);
}

// A fault while armed returns to idle, since nothing is recorded; a fault while scanning finishes
// the scan and so keeps what is stored. Each case uses new fakes and a new controller, so exactly
// one error must appear and none can carry over.
TEST_F(Scan, EncoderFaultsStopTheScanWithTheirTexts)
{
    struct Case
    {
        const char* what;
        bool port;
        bool scanning;
        INCOMING_DATA frame;
        bool boxConnected;
        ScanState after;
        int text;
    };
    const Case cases[] = {
        {"armed, box gone", false, false, INCOMING_DATA{}, false, ScanState::Idle, 952},
        {"armed, no encoder in the frame", true, false, portFrame(0, 3, 0, 0), true, ScanState::Idle, 952},
        {"armed, frame without counts", true, false, INCOMING_DATA{}, true, ScanState::Idle, 952},
        {"scanning, box gone", false, true, INCOMING_DATA{}, false, ScanState::Finished, 952},
        {"scanning, identified encoder gone", true, true, portFrame(0, 3, 0, 0), true, ScanState::Finished, 952},
        {"scanning, status bits 1", true, true, portFrame(1, 1, 10, 0), true, ScanState::Finished, 991},
        {"scanning, status bits 2", true, true, portFrame(1, 2, 10, 0), true, ScanState::Finished, 991},
    };
    for (const Case& c : cases) {
        FakeBox b;
        FakeViews v;
        FakeUi u;
        cscan::ScanController s(v, &b, u);
        s.SetEncoders({{QStringLiteral("Unit"), 1.0f, 1.0f}}, 0);
        if (c.port) {
            s.SetEncoderPortOption(true);
            s.OnScannerPort(true);
            s.ProcessDataBlock(portFrame(1, 3, 100, 0));
            const QByteArray id = encoderId(0x00100001);
            s.OnEncoderStatus(id.constData(), id.size());
        }
        s.OnStart();
        if (c.scanning)
            s.ProcessDataBlock(c.port ? portFrame(1, 3, 0, 0) : INCOMING_DATA{});
        // Taken after the frame that began the scan, which may have stored an entry. The faulty
        // frame must add nothing, even where its count of 10 would be a valid position.
        const std::size_t stored = v.stored.size();
        // Changed only after arming or scanning has been reached, so that the single frame below
        // is what reveals the fault.
        b.connected = c.boxConnected;
        s.ProcessDataBlock(c.frame);
        EXPECT_EQ(s.State(), c.after) << c.what;
        EXPECT_EQ(v.state, c.after) << c.what;
        EXPECT_EQ(u.errors, std::vector<int>{c.text}) << c.what;
        EXPECT_EQ(v.stored.size(), stored) << c.what;
    }
}

TEST_F(Scan, FinishedUnsavedAsksAndNoKeepsTheScan)
{
    toScanning();
    scan.OnStart();
    ASSERT_EQ(scan.State(), ScanState::Finished);
    // A frame after the end of the scan is what brings START back, so that it can be used to clear
    // the page.
    scan.ProcessDataBlock(INCOMING_DATA{});
    EXPECT_TRUE(ui.start);

    ui.answerYes = false;
    scan.OnStart();
    EXPECT_EQ(ui.questions, 1);
    EXPECT_EQ(scan.State(), ScanState::Finished);
    EXPECT_EQ(views.cleared, 0);

    ui.answerYes = true;
    scan.OnStart();
    EXPECT_EQ(scan.State(), ScanState::Idle);
    EXPECT_EQ(views.cleared, 1);

    // Saved: no question.
    toScanning();
    scan.OnStart();
    // Must follow the START that finishes the scan: arming clears the flag, so setting it before
    // toScanning would have no effect.
    scan.SetSaved(true);
    scan.OnStart();
    EXPECT_EQ(ui.questions, 2);
    EXPECT_EQ(scan.State(), ScanState::Idle);
}

TEST_F(Scan, LostLinkEndsTheScanAsStartDoesAndKeepsItForSave)
{
    useScannerPort();
    toScanning();
    scan.ProcessDataBlock(portFrame(1, 3, 1, 0));
    const std::size_t recorded = views.stored.size();
    // One frame from toScanning and one from the line above.
    ASSERT_EQ(recorded, 2u);
    EXPECT_EQ(scan.CloseQuestion(), 0);

    EXPECT_TRUE(scan.OnLinkLost());
    EXPECT_EQ(scan.State(), ScanState::Finished);
    EXPECT_EQ(views.state, ScanState::Finished);
    EXPECT_TRUE(scan.LinkLost());
    EXPECT_FALSE(ui.start);
    EXPECT_FALSE(ui.poll);
    // SAVE and CLOSE as at the end of a scan; no scanner port without an
    // instrument.
    EXPECT_EQ(ui.lastChange[static_cast<int>(cscan::ScanControlGroup::ScannerPort)], cscan::Enable::Off);
    // The last change touches the scanner port but not Save, so whatever finishing the scan set
    // for Save remains.
    EXPECT_EQ(ui.lastChange[static_cast<int>(cscan::ScanControlGroup::Save)], cscan::Enable::Unchanged);

    // What still comes changes nothing: a queued frame, an encoder answer,
    // the poll, START.
    const std::size_t commands = ui.commands.size();
    scan.ProcessDataBlock(portFrame(1, 3, 2, 0));
    const QByteArray id = encoderId(0x00100005);
    scan.OnEncoderStatus(id.constData(), id.size());
    scan.OnPollTimer();
    // With yes as the answer, a START that still asked would clear the scan and go to idle, so the
    // state check below would catch it too.
    ui.answerYes = true;
    scan.OnStart();
    EXPECT_EQ(views.stored.size(), recorded);
    EXPECT_EQ(scan.State(), ScanState::Finished);
    EXPECT_FALSE(ui.start);
    EXPECT_EQ(ui.commands.size(), commands);
    EXPECT_EQ(ui.questions, 0);

    // Leaving discards the scan unless saved.
    EXPECT_EQ(scan.CloseQuestion(), cscan::TextDiscardScan);
    scan.SetSaved(true);
    EXPECT_EQ(scan.CloseQuestion(), 0);
    EXPECT_TRUE(scan.OnLinkLost()) << "a second report changes nothing";
}

// OnLinkLost returns whether a recorded scan remains. An armed page drops to idle because no frame
// has been stored; a finished scan stays and still raises the close question.
TEST_F(Scan, LostLinkKeepsOnlyARecordedScan)
{
    struct Case
    {
        const char* name;
        int starts;   // START presses from idle, after the first frame in scanning
        ScanState before;
        bool keeps;
        ScanState after;
    };
    const Case cases[] = {
        {"idle", 0, ScanState::Idle, false, ScanState::Idle},
        {"armed: nothing recorded yet", 1, ScanState::Armed, false, ScanState::Idle},
        {"finished", 2, ScanState::Finished, true, ScanState::Finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeViews v;
        FakeUi u;
        FakeBox b;
        cscan::ScanController s{v, &b, u};
        s.SetEncoders({{QStringLiteral("Unit"), 1.0f, 1.0f}}, 0);
        b.c2 = 100;   // far from the start: START arms without scanning
        if (c.starts >= 1)
            s.OnStart();
        if (c.starts >= 2) {
            // Moves to the start so that one frame begins the scan; the second START then finishes
            // it.
            b.c2 = 0;
            s.ProcessDataBlock(INCOMING_DATA{});
            s.OnStart();
        }
        ASSERT_EQ(s.State(), c.before);
        EXPECT_EQ(s.OnLinkLost(), c.keeps);
        EXPECT_EQ(s.State(), c.after);
        EXPECT_EQ(v.state, c.after);
        EXPECT_EQ(s.CloseQuestion(), c.keeps ? cscan::TextDiscardScan : 0);
        // A stored scan open in post-processing keeps the page until that
        // ends; then only a recording does.
        EXPECT_EQ(s.PageStaysAfterLoss(false), c.keeps);
        EXPECT_TRUE(s.PageStaysAfterLoss(true));
        EXPECT_EQ(s.LeavesWhenViewerEnds(), !c.keeps);
    }
}

TEST_F(Scan, CloseAsksOnlyForAFinishedScanNotSaved)
{
    EXPECT_EQ(scan.CloseQuestion(), 0);
    toScanning();
    scan.OnStart();
    // Before this, in idle, there was nothing to lose and the result was 0, which means that no
    // question is needed.
    EXPECT_EQ(scan.CloseQuestion(), cscan::TextLeaveUnsaved);
    scan.SetSaved(true);
    EXPECT_EQ(scan.CloseQuestion(), 0);
}

TEST_F(Scan, EncoderStatusNeverDisablesStartOfARunningScan)
{
    useScannerPort();
    toScanning();
    // Set by hand so the check sees only what the id answer does. The id is out of range and
    // clears readiness, but START must stay usable, as it is the way to end the scan.
    ui.start = true;
    const QByteArray notReady = encoderId(0x00300000);
    scan.OnEncoderStatus(notReady.constData(), notReady.size());
    EXPECT_TRUE(ui.start);
}

TEST_F(Scan, ScannerPortPollsOnlyWhileChecked)
{
    scan.OnScannerPort(true);   // no encoder port: nothing
    EXPECT_FALSE(ui.poll);
    scan.SetEncoderPortOption(true);
    scan.OnScannerPort(true);
    EXPECT_TRUE(ui.poll);
    scan.OnPollTimer();
    // Compares the whole list, so checking the box may start the timer but must not send a request
    // itself; the request comes with the timer tick.
    EXPECT_EQ(ui.commands, std::vector<std::uint16_t>{CMD_REQUEST_ENCODER_ID});
    scan.OnScannerPort(false);
    EXPECT_FALSE(ui.poll);
}

// Each row gives one group's change for four transitions. Unchanged differs from Off: ScanParams
// go off on arming and are left untouched on finishing, so they stay locked while a finished scan
// is shown and come back only on the return to idle.
TEST(ScanControls, EnableTableByTransition)
{
    using cscan::Enable;
    using G = cscan::ScanControlGroup;
    constexpr Enable E = Enable::On, D = Enable::Off, U = Enable::Unchanged;
    struct Row
    {
        G group;
        Enable armed, disarmed, finished, toIdle;
    };
    const Row rows[] = {
        {G::Save, D, U, E, D},
        {G::OpenClose, D, E, E, U},
        {G::BScanMarks, D, E, E, U},
        {G::CScanMarks, U, E, E, D},
        {G::LiveBScan, D, E, E, U},
        {G::Lists, D, E, E, U},
        {G::ViewButtons, D, E, E, E},
        {G::ScannerPort, D, E, E, U},
        {G::ScanParams, D, E, U, E},
    };
    const auto armed = cscan::ControlsFor(ScanState::Idle, ScanState::Armed, true);
    const auto disarmed = cscan::ControlsFor(ScanState::Armed, ScanState::Idle, true);
    const auto finished = cscan::ControlsFor(ScanState::Scanning, ScanState::Finished, true);
    const auto toIdle = cscan::ControlsFor(ScanState::Finished, ScanState::Idle, true);
    for (const Row& r : rows) {
        const int g = static_cast<int>(r.group);
        EXPECT_EQ(armed[g], r.armed) << g;
        EXPECT_EQ(disarmed[g], r.disarmed) << g;
        EXPECT_EQ(finished[g], r.finished) << g;
        EXPECT_EQ(toIdle[g], r.toIdle) << g;
    }
    // Without an encoder port the scanner-port box is never enabled.
    EXPECT_EQ(cscan::ControlsFor(ScanState::Scanning, ScanState::Finished, false)[static_cast<int>(G::ScannerPort)],
              U);
}

// Here p is the time between the last two frames and q the time spent handling the latest. When p
// - q reaches 15 ms the request goes at once, otherwise the rest is waited: 10 - 2 = 8 leaves 7
// ms. At 14.5 the remaining half becomes 1 ms. The first frame has no valid p and is never
// delayed.
TEST(ScanPacing, FifteenMillisecondRule)
{
    constexpr std::int64_t f = 1'000'000'000;   // nanosecond ticks
    struct Case
    {
        const char* what;
        std::int64_t p, q;
        bool notFirst;
        bool now;
        int delay;
    };
    const Case cases[] = {
        {"first frame", 1'000'000, 0, false, true, 0},
        {"p 10, q 2", 10'000'000, 2'000'000, true, false, 7},
        {"p - q 15.0", 17'000'000, 2'000'000, true, true, 0},
        {"p - q 14.5", 16'500'000, 2'000'000, true, false, 1},
        {"slow frame", 40'000'000, 1'000'000, true, true, 0},
    };
    for (const Case& c : cases) {
        const auto d = cscan::PaceNextFrame(c.p, c.q, f, c.notFirst);
        EXPECT_EQ(d.now, c.now) << c.what;
        EXPECT_EQ(d.delayMs, c.delay) << c.what;
    }
}

// The page's loop against an instrument that answers each request after 0
// to 12 ms at random, frames taking 0 to 6 ms to handle, timers of whole
// milliseconds: every request leaves at least 15 ms (less half a
// millisecond of the timer's rounding) after the frame before the one it
// answers arrived, so two requests but one apart are that far apart; a
// request right after a late frame may follow the one before sooner.
TEST(ScanPacing, NoRequestSoonerThanFifteenMillisecondsAfterTheFrameBeforeTheOneAnswered)
{
    constexpr std::int64_t f = 1'000'000'000;
    constexpr std::int64_t ms = 1'000'000;
    // The fixed seed repeats the same sequence with the same standard library, so a failing
    // request number can be reproduced.
    std::mt19937 random(20261215u);
    std::uniform_int_distribution<std::int64_t> latency(0, 12 * ms), work(0, 6 * ms);
    // There is no frame before the first, so this is an invented time far in the past; the checks
    // start at n = 1, when a real arrival has replaced it.
    std::int64_t arrived = 0, previousArrival = -1'000 * ms;
    std::vector<std::int64_t> requests;
    std::int64_t closestPair = 1'000 * ms;
    for (int n = 0; n < 5000; ++n) {
        const std::int64_t p = arrived - previousArrival;
        const std::int64_t q = work(random);
        const cscan::PacingDecision d = cscan::PaceNextFrame(p, q, f, n > 0);
        // The decision falls after the frame is handled, hence arrived + q. A delay of 0 without
        // "now" is counted as 1 ms, the shortest timer wait in this model.
        const std::int64_t request = arrived + q + (d.now ? 0 : std::max(1, d.delayMs) * ms);
        if (n >= 1) {
            ASSERT_GE(request - previousArrival, 15 * ms - ms / 2) << "request " << n;
        }
        if (n >= 2) {
            // Follows from the check above: the previous frame answered request n - 2 and so
            // cannot have arrived before it was sent.
            ASSERT_GE(request - requests[std::size_t(n - 2)], 15 * ms - ms / 2) << "request " << n;
            closestPair = std::min(closestPair, request - requests.back());
        }
        requests.push_back(request);
        previousArrival = arrived;
        arrived = request + latency(random);
    }
    // What the rule allows: two requests in a row sooner than 15 ms.
    EXPECT_LT(closestPair, 15 * ms);
}

TEST(ScanParams, LengthAndWidthLimits)
{
    CPulrecParam length;
    CPulrecParam width;
    // The length maximum is the smaller of the given 20000 and what 32767 rows can hold; at 1 mm
    // per row the first applies. The width maximum is a whole number of lines: 104 * 9.6 = 998.4.
    cscan::SetupScanParams(length, width, false, 9.6f, 1.0f, 20000, 800);
    EXPECT_EQ(length.GetName(), QStringLiteral("ScanLentghY"));
    EXPECT_EQ(length.GetId(), 1118);
    EXPECT_FLOAT_EQ(length.GetMin(), 50.0f);
    EXPECT_FLOAT_EQ(length.GetMax(), 20000.0f);
    EXPECT_FLOAT_EQ(length.GetValue(), 100.0f);
    EXPECT_FLOAT_EQ(length.GetStep(), 10.0f);
    EXPECT_EQ(width.GetId(), 1256);
    EXPECT_FLOAT_EQ(width.GetMin(), 9.6f);
    EXPECT_NEAR(width.GetMax(), 998.4f, 1e-3);
    EXPECT_FLOAT_EQ(width.GetValue(), 9.6f);
    EXPECT_FLOAT_EQ(width.GetStep(), 9.6f);

    // 0.5 mm rows: 32767 rows reach 16383.5 mm.
    cscan::SetupScanParams(length, width, false, 9.6f, 0.5f, 20000, 800);
    EXPECT_FLOAT_EQ(length.GetMax(), 16383.5f);

    // In inches the minimum, default and step differ. The row limit gives 32767 * 0.02 = 655.34,
    // which is cut to one decimal, and the width maximum is 100 lines of 0.4.
    cscan::SetupScanParams(length, width, true, 0.4f, 0.02f, 20000, 800);
    EXPECT_FLOAT_EQ(length.GetMin(), 2.0f);
    EXPECT_FLOAT_EQ(length.GetValue(), 4.0f);
    EXPECT_FLOAT_EQ(length.GetStep(), 1.0f);
    EXPECT_NEAR(length.GetMax(), 655.3f, 1e-3);
    EXPECT_NEAR(width.GetMax(), 40.0f, 1e-4);

    EXPECT_FLOAT_EQ(cscan::LineWidth(0.6f, 16, false), 9.6f);
    // Half of an odd 15 is rounded up to 8, giving 8 * 0.6 = 4.8 rather than 4.5.
    EXPECT_FLOAT_EQ(cscan::LineWidth(0.6f, 15, true), 4.8f);
}

TEST(ScanEncoders, StoredNameChoosesByPrefix)
{
    const std::vector<cscan::EncoderChoice> list = {
        {QStringLiteral("Wheel"), 1, 1}, {QStringLiteral("ENC-12"), 1, 1}, {QStringLiteral("Encoder B"), 1, 1}};
    // The stored name only has to be the beginning of a list name, ignoring case. Both "ENC-12"
    // and "Encoder B" match "enc", and the first wins. No match falls back to entry 0, and only an
    // empty list gives -1, so callers must check for that before indexing.
    EXPECT_EQ(cscan::FindEncoderChoice(list, QStringLiteral("enc")), 1);
    EXPECT_EQ(cscan::FindEncoderChoice(list, QStringLiteral("encoder")), 2);
    EXPECT_EQ(cscan::FindEncoderChoice(list, QStringLiteral("Rope")), 0);
    EXPECT_EQ(cscan::FindEncoderChoice({}, QStringLiteral("enc")), -1);
    const auto def = cscan::DefaultEncoderChoices();
    ASSERT_EQ(def.size(), 1u);
    EXPECT_EQ(def[0].name, QStringLiteral("Default"));
    EXPECT_FLOAT_EQ(def[0].increment1, 0.5f);
    EXPECT_FLOAT_EQ(def[0].increment2, 0.5f);
}

TEST(ScanReadouts, FormatsByUnit)
{
    const auto mm = cscan::MakeReadoutFormats(false, QStringLiteral("mm"));
    // Millimetres are shown without decimals and inches with two. The last argument replaces the
    // leading "L" with "X" and leaves the number alone.
    EXPECT_EQ(cscan::FormatReadout(mm.first, 125.3, false), QStringLiteral("L = 125 mm"));
    EXPECT_EQ(cscan::FormatReadout(mm.second, 40.0, false), QStringLiteral("M = 40 mm"));
    EXPECT_EQ(cscan::FormatReadout(mm.first, 7.0, true), QStringLiteral("X = 7 mm"));
    const auto in = cscan::MakeReadoutFormats(true, QStringLiteral("in"));
    EXPECT_EQ(cscan::FormatReadout(in.first, 1.256, false), QStringLiteral("L = 1.26 in"));
}

TEST(ScanSettings, DefaultsClampAndRoundTrip)
{
    platform::RegistryStore store;
    platform::RegKey key(store);
    ASSERT_TRUE(key.create(u"Software\\TARVEN\\Kelmora\\ScanTest"));
    CPulrecParam length;
    CPulrecParam width;
    // Has to run before loading, because it sets the default of 100 that stays when no value is
    // stored and the limits that a stored value is clamped to.
    cscan::SetupScanParams(length, width, false, 9.6f, 1.0f, 20000, 800);

    auto s = cscan::LoadScanSettings(key, length, true, true);
    EXPECT_TRUE(s.amplitude);
    EXPECT_EQ(s.encoder, QStringLiteral("Default"));
    EXPECT_FALSE(s.positionFromEncoderPort);
    EXPECT_FLOAT_EQ(length.GetValue(), 100.0f);

    // The length is stored as text while the switches are numbers. 99999 lies above the maximum,
    // so loading must yield 20000.
    key.setString(u"ScanLentghY", QStringLiteral("99999.0"));
    key.setDWord(u"Amplitude", 0);
    key.setDWord(u"ThicknessScan", 1);
    key.setDWord(u"CScanFlipped", 1);
    key.setDWord(u"PositionFromEncoderPort", 1);
    key.setString(u"Encoder", QStringLiteral("enc"));
    s = cscan::LoadScanSettings(key, length, true, true);
    EXPECT_FLOAT_EQ(length.GetValue(), 20000.0f);
    EXPECT_FALSE(s.amplitude);
    EXPECT_TRUE(s.thickness);
    EXPECT_TRUE(s.flipped);
    EXPECT_TRUE(s.positionFromEncoderPort);
    EXPECT_EQ(s.encoder, QStringLiteral("enc"));

    // Without the Thickness box or an encoder port those values stay off.
    const auto limited = cscan::LoadScanSettings(key, length, false, false);
    EXPECT_FALSE(limited.thickness);
    EXPECT_FALSE(limited.positionFromEncoderPort);

    // Each new value differs from what the key holds, so an entry that was not written would show
    // up after reloading.
    s.encoder = QStringLiteral("Wheel");
    s.amplitude = true;
    length.LoadValue(250.0f);
    cscan::SaveScanSettings(key, s, length, true, true);
    // A fresh parameter starts at its default of 100, so 250 can only come from the stored
    // settings.
    CPulrecParam again;
    cscan::SetupScanParams(again, width, false, 9.6f, 1.0f, 20000, 800);
    const auto back = cscan::LoadScanSettings(key, again, true, true);
    EXPECT_FLOAT_EQ(again.GetValue(), 250.0f);
    EXPECT_TRUE(back.amplitude);
    EXPECT_EQ(back.encoder, QStringLiteral("Wheel"));
}

} // namespace
