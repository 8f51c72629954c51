// The encoder dialogs reading the instrument's encoder port: frames with
// the encoder status and the axis counts, and the encoder identity, from
// tools/instrument-sim on loopback.

#include "SimProcess.h"
#include "TestDataWindow.h"

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/InstrumentProtocol.h"
#include "common/LanguageFileWriter.h"
#include "common/ShowMessage.h"
#include "link/CClnSocket.h"
#include "link/CEncoderPort.h"
#include "link/CInstrumentSession.h"
#include "link/EncoderListEntry.h"
#include "link/InstrumentConnection.h"
#include "link/InstrumentEntry.h"
#include "linkui/CDLG_EncCalib.h"
#include "linkui/CDLG_EncSettings.h"
#include "linkui/CDLG_EncTest.h"
#include "platform/Folders.h"
#include "platform/RegistryStore.h"
#include "ui/CSmallButton.h"

#include "support/BoxCatcher.h"
#include "support/BoxRecorder.h"
#include "support/WatchedOwners.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using linktest::SimProcess;
using linktest::TestDataWindow;
using testsupport::waitFor;
using namespace std::chrono_literals;

namespace {

// "rx 0x1009": how the simulator logs a command it received.
QString Rx(std::uint32_t code)
{
    return QString::asprintf("rx 0x%04x ", code);
}

// An identity word whose kind (word >> 20) is 2: the port has no encoder of
// the kind the dialogs accept.
const QString OtherKind = QStringLiteral("0x200000");

class EncoderPortDialogs : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(testsupport::LoadEnglish());
        session = CreateThreadSession();
        ASSERT_TRUE(m_dir.isValid());
        m_savedFolder = g_folders.dataFolder;
        g_folders.dataFolder = m_dir.path();
        // No list in the data tree's root from a test before.
        ASSERT_TRUE(QDir().mkpath(platform::Folders::dataFolder()));
        QFile::remove(lnk::EncoderListPath());
        // The box reader the list dialog lends: running, with no box.
        box.Start();
        entry.name = QStringLiteral("Trolley");
        entry.increment[0] = 0.5f;
        entry.increment[1] = 0.25f;
        entry.increment[2] = 0.0f;
    }
    void TearDown() override
    {
        disconnect();
        box.Stop();
        DestroyThreadSession();
        QFile::remove(lnk::EncoderListPath());
        g_folders.dataFolder = m_savedFolder;
        g_langDb.Clear();
        g_windows.keyTargetWnd = 0;
        platform::RegistryStore::current().resetToMemory();
    }

    // Starts a simulated instrument with an encoder port (and the given
    // further options) and connects to it as the main dialog does.
    void connect(const QStringList& options = {})
    {
        disconnect();
        sim = std::make_unique<SimProcess>(QStringList{QStringLiteral("--encoder-port"), QStringLiteral("--raster"),
                                                       QStringLiteral("50,40,20")} + options);
        ASSERT_TRUE(sim->Start());
        g_windows.dataWnd = page.GetSafeHwnd();
        link = linktest::ConnectToSim(*sim, [this] { return page.GetSafeHwnd(); });
        ASSERT_TRUE(waitFor([&] { return page.Count(WM_INSTRUMENT_EVENT) == 1; }));
        ASSERT_EQ(g_link.encoderPortOption, 1);
    }
    void disconnect()
    {
        g_windows.dataWnd = 0;
        linktest::DropLink(link);
        sim.reset();
        page.messages.clear();
    }
    // The page that was acquiring before the dialog opened asked for the
    // frame the dialog now receives; the dialog asks for each next one.
    void startFrames()
    {
        CClnSocket::SendCommand(CMD_NEXT_FRAME, 0, nullptr);
    }
    int received(std::uint32_t code) const { return sim->linesStartingWith(Rx(code)).size(); }

    CInstrumentSession* session = nullptr;
    TestDataWindow page;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<lnk::InstrumentConnection> link;
    CEncoderPort box{QString()};
    EncoderListEntry entry;
    QTemporaryDir m_dir;
    QString m_savedFolder;
};

TEST_F(EncoderPortDialogs, ListDialogIsReadyAndStopsTheInstrumentByFrameStatusAndIdentity)
{
    struct Case
    {
        const char* what;
        QStringList options;
        bool ready;      // frame status not 0 and identity kind 1
        bool stops;      // frame status not 0
    };
    const Case cases[] = {
        {"encoder on the port", {}, true, true},
        {"encoder of another kind", {QStringLiteral("--encoder-id"), OtherKind}, false, true},
        {"frames with status 0", {QStringLiteral("--frame-status"), QStringLiteral("0")}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect(c.options);
        if (HasFatalFailure())
            return;
        {
            CDLG_EncSettings dlg(true);
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.show();
            EXPECT_EQ(g_windows.dataWnd, dlg.GetSafeHwnd());
            EXPECT_EQ(g_link.acqMode, 6);
            // No page asked for a frame before: the dialog asks for the first.
            // The identity reply, then frames answered after it: the dialog
            // has seen both.
            ASSERT_TRUE(sim->waitForLines(QStringLiteral("tx 0x2009 12 "), 1));
            const int answered = received(CMD_NEXT_FRAME);
            ASSERT_TRUE(waitFor([&] { return received(CMD_NEXT_FRAME) >= answered + 3; }));
            EXPECT_EQ(dlg.EncodersReady(), c.ready);
            EXPECT_EQ(dlg.Button(CDLG_EncSettings::IDC_ADD)->isEnabled(), c.ready);
            EXPECT_EQ(dlg.Button(CDLG_EncSettings::IDC_TEST)->isEnabled(), c.ready);
            EXPECT_FALSE(dlg.Button(CDLG_EncSettings::IDC_REMOVE)->isEnabled());   // "Default" selected
            EXPECT_EQ(received(CMD_SET_ACQ_MODE), 1);
            EXPECT_GE(received(CMD_ENABLE_ENCODERS), 1);
            EXPECT_EQ(received(CMD_STOP), 0);

            dlg.OnClose();
            EXPECT_EQ(dlg.result(), IDOK);
            EXPECT_EQ(g_windows.keyTargetWnd, 0u);
            if (c.stops) {
                EXPECT_EQ(g_windows.dataWnd, 0u);
                EXPECT_EQ(g_link.acqMode, 0);
                EXPECT_EQ(g_link.instrumentMode, 0);
                EXPECT_TRUE(sim->waitForLines(Rx(CMD_STOP) + QStringLiteral("2 "), 1));
            } else {
                EXPECT_EQ(g_link.acqMode, 6);
                // The command that follows arrives; no CMD_STOP before it.
                CClnSocket::SendCommand(CMD_REQUEST_ENCODER_ID, 0, nullptr);
                const int asked = received(CMD_REQUEST_ENCODER_ID);
                EXPECT_TRUE(waitFor([&] { return received(CMD_REQUEST_ENCODER_ID) > asked; }));
                EXPECT_EQ(received(CMD_STOP), 0);
            }
        }
        disconnect();
    }
}

TEST_F(EncoderPortDialogs, TestDialogShowsLivePositionsFromTheFrames)
{
    connect();
    CDLG_EncTest dlg(&entry, &box);
    dlg.m_usePort = true;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_EQ(g_windows.dataWnd, dlg.GetSafeHwnd());
    EXPECT_TRUE(dlg.Value(2)->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.Label(2)->text(), LangText(149) + " Z");
    ASSERT_TRUE(sim->waitForLines(Rx(CMD_RESET_ENCODERS), 1));
    startFrames();

    // The raster goes back and forth over 50 counts along X, stepping 20
    // counts along Y at each end: at 0.5 and 0.25 mm a count, X stays within
    // 0 to 25 mm and Y shows 0, 5 and 10 mm in turn.
    QSet<QString> xs, ys;
    EXPECT_TRUE(waitFor([&] {
        if (!dlg.Value(0)->text().isEmpty()) {   // empty until the first frame
            xs.insert(dlg.Value(0)->text());
            ys.insert(dlg.Value(1)->text());
        }
        return ys.size() >= 3 && xs.size() >= 3;
    }));
    EXPECT_EQ(ys, (QSet<QString>{"0.0 mm ", "5.0 mm ", "10.0 mm "}));
    for (const QString& x : xs) {
        bool ok = false;
        const double mm = x.section(u' ', 0, 0).toDouble(&ok);
        EXPECT_TRUE(ok && mm >= 0.0 && mm <= 25.0 && x.endsWith(QLatin1String(" mm "))) << x.toStdString();
    }
    EXPECT_EQ(dlg.Value(2)->text(), LangText(993));   // third axis not calibrated
    EXPECT_EQ(box.ResetPending(), false);               // the box is not used

    const int resets = received(CMD_RESET_ENCODERS);
    dlg.OnReset();
    EXPECT_TRUE(waitFor([&] { return received(CMD_RESET_ENCODERS) == resets + 1; }));

    dlg.OnPanelKey(KEYPAD_ENTER, 0);
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(g_windows.dataWnd, 0u);
}

TEST_F(EncoderPortDialogs, CalibrationTakesTheCountFromTheFrames)
{
    connect();
    for (const int axis : {0, 1}) {
        SCOPED_TRACE(axis);
        entry.increment[0] = entry.increment[1] = 9.0f;
        CDLG_EncCalib dlg(&entry, &box);
        dlg.m_usePort = true;
        dlg.chooseAxis = [axis](bool withThird) {
            EXPECT_TRUE(withThird);   // the third axis can be chosen with the port
            return axis;
        };
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        EXPECT_EQ(dlg.Axis(), axis);
        startFrames();
        dlg.OnStep1();
        ASSERT_TRUE(waitFor([&] { return !dlg.WaitingForZero() && dlg.LastCount() != 0; }));
        EXPECT_FALSE(box.IsConnected());   // the counts came from the frames
        // The end is the count of the next frame: one the raster reaches,
        // 1 to 50 along X, 20 or 40 along Y.
        dlg.OnStep2();
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::WaitingForEnd);
        ASSERT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
        EXPECT_EQ(dlg.result(), IDOK);
        const double end = 300.0 / double(entry.increment[axis]);
        EXPECT_NEAR(end, std::round(end), 1e-3);
        if (axis == 0) {
            EXPECT_TRUE(end >= 1.0 && end <= 50.5) << end;
        } else {
            EXPECT_TRUE(std::abs(end - 20.0) < 1e-3 || std::abs(end - 40.0) < 1e-3) << end;
        }
        EXPECT_EQ(entry.increment[1 - axis], 9.0f);
        EXPECT_EQ(g_windows.dataWnd, 0u);
    }
}

// STEP2 stores a calibration only from positions that came: the counter's
// zero after STEP1 (the start) and the first count after STEP2 (the end).
// The frames are handed in as the session would; the instrument's own go
// to the page meanwhile.
TEST_F(EncoderPortDialogs, CalibrationStoresOnlyAMoveWhosePositionsCame)
{
    struct Case
    {
        const char* what;
        std::vector<std::int32_t> before;   // X counts of the frames between STEP1 and STEP2
        std::vector<std::int32_t> after;    // ... after STEP2
        int text;                           // the message, 0 for none
        float increment;                    // the X increment after STEP2
    };
    const Case cases[] = {
        {"both positions came: the end is the count after STEP2", {0, 580}, {600, 700}, 0, 0.5f},
        {"nothing came after STEP1", {}, {}, 9144, 9.0f},
        {"no start: the counter never read 0", {40, 600}, {600}, 9144, 9.0f},
        {"the start and the move, no count after STEP2", {0, 600}, {}, 9145, 9.0f},
        {"the same position at the end", {0, 300}, {0}, 400, 9.0f},
    };
    connect();
    auto hand = [](CDLG_EncCalib& dlg, std::int32_t count) {
        INCOMING_DATA frame;
        frame.frameStatus = 1;
        frame.encoderStatus = 3;
        frame.axisCounts = {count, 0, 0};
        platform::SendMessage(dlg.GetSafeHwnd(), WM_FRAME_DIRECT, reinterpret_cast<WPARAM>(&frame), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entry.increment[0] = 9.0f;
        CDLG_EncCalib dlg(&entry, &box);
        dlg.m_usePort = true;
        dlg.chooseAxis = [](bool) { return 0; };
        ASSERT_TRUE(dlg.OnInitDialog());
        dlg.show();
        g_windows.dataWnd = page.GetSafeHwnd();
        dlg.OnStep1();
        for (const std::int32_t count : c.before)
            hand(dlg, count);
        testsupport::BoxCatcher message;
        dlg.OnStep2();
        for (const std::int32_t count : c.after)
            hand(dlg, count);
        EXPECT_TRUE(waitFor([&] { return message.seen || !dlg.isVisible(); }));
        EXPECT_EQ(entry.increment[0], c.increment);
        if (c.text == 0) {
            EXPECT_EQ(dlg.result(), IDOK);
            EXPECT_FALSE(message.seen);
            continue;
        }
        EXPECT_EQ(message.text.toStdString(), LangText(c.text).toStdString());
        EXPECT_EQ(message.owner, &dlg);
        // Back at the start, for another try or Cancel.
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.State(), CDLG_EncCalib::Ready);
        dlg.OnCancel();
        EXPECT_EQ(dlg.result(), IDCANCEL);
        EXPECT_EQ(entry.increment[0], 9.0f);
    }
}

// The instrument hangs after STEP1, its counts having run for a while, and
// STEP2 comes a second later (the link still up), once the link's silence
// watch has dropped the link, or the link is lost during the wait after
// STEP2: nothing is stored, one box says why, over the dialog (the lost
// link's own box alone when the link goes during the wait: the operator is
// told once), the owner watcher has nothing to say, and the list shows and
// saves the encoder as it was. A dropped link offers no STEP1 and says so
// in the dialog.
TEST_F(EncoderPortDialogs, CalibrationOverAHungLinkKeepsTheEncoderAsItWas)
{
    enum Step2 { ASecondIntoTheHang, AfterTheLinkWasDropped, LinkLostDuringTheWait };
    struct Road
    {
        const char* what;
        Step2 step2;
        int text;   // the box's text; 0: the lost link's
    };
    const Road roads[] = {
        {"STEP2 a second into the hang", ASecondIntoTheHang, 9145},
        {"STEP2 after the link was dropped", AfterTheLinkWasDropped, 9147},
        {"the link lost during the wait after STEP2", LinkLostDuringTheWait, 0},
    };
    const QString lost = QStringLiteral("The connection to the instrument was lost.");
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const bool linkGone = road.step2 != ASecondIntoTheHang;
        {
            EncoderListEntry* first = lnk::MakeDefaultEncoderEntry();
            auto* trolley = new EncoderListEntry;
            trolley->name = QStringLiteral("Trolley");
            trolley->increment[0] = trolley->increment[1] = trolley->increment[2] = 0.5f;
            lnk::AppendEncoderEntry(first, trolley);
            ASSERT_EQ(SaveEncoderList(first), 1);
            lnk::FreeEncoderList(first);
        }
        connect();
        if (road.step2 == LinkLostDuringTheWait) {
            // As the main dialog tells a lost link: over the dialog on top,
            // else over the key target's window.
            link->SetLinkLostHandler([&lost] {
                ShowMessage(nullptr, lost, QStringLiteral("TARVEN Kelmora"), MB_OK | MB_ICONERROR);
            });
        }
        CDLG_EncSettings list(true);
        testsupport::WatchedOwners watch(&list);
        std::vector<testsupport::BoxRecorder::Seen> boxes;
        QWidget* calibration = nullptr;
        int tests = 0;
        list.runTest = [&](EncoderListEntry*) {
            ++tests;
            return IDOK;
        };
        list.runCalibration = [&](EncoderListEntry* e) {
            CDLG_EncCalib dlg(e, &list.Box(), &list);
            calibration = &dlg;
            dlg.m_usePort = true;
            dlg.chooseAxis = [](bool) { return 0; };
            EXPECT_TRUE(dlg.OnInitDialog());
            dlg.show();
            dlg.OnStep1();
            EXPECT_TRUE(waitFor([&] { return !dlg.WaitingForZero() && dlg.LastCount() != 0; }));
            // Each box stays up until the dialog is back at STEP1: a box
            // that came with it would show meanwhile.
            testsupport::BoxRecorder recorder([&] { return dlg.State() == CDLG_EncCalib::Ready; });
            sim->stop();
            if (road.step2 == AfterTheLinkWasDropped) {
                EXPECT_TRUE(waitFor([&] { return g_link.commandSocket == nullptr; }, 20s)) << "the hang was not noticed";
                // The dialog's next look at the link has seen it gone.
                platform::SendMessage(dlg.GetSafeHwnd(), WM_TIMER, CDLG_EncCalib::WatchTimerId, 0);
            } else {
                // (The frame on its way when the instrument hung has come.)
                const auto hung = std::chrono::steady_clock::now();
                waitFor([&] { return std::chrono::steady_clock::now() - hung >= 1s; });
            }
            if (road.step2 == LinkLostDuringTheWait) {
                // Gone, as a pulled plug: the link hears of it after STEP2.
                sim->kill();
                dlg.OnStep2();
                EXPECT_EQ(dlg.State(), CDLG_EncCalib::WaitingForEnd);
            } else {
                dlg.OnStep2();
            }
            EXPECT_TRUE(waitFor([&] { return !recorder.seen.empty() && !recorder.anyOpen(); }));
            boxes = recorder.seen;
            EXPECT_TRUE(dlg.isVisible());
            EXPECT_EQ(dlg.State(), CDLG_EncCalib::Ready);
            EXPECT_EQ(dlg.Step1Button()->isEnabled(), !linkGone);
            EXPECT_EQ(dlg.StatusLine()->isVisible(), linkGone);
            if (linkGone) {
                EXPECT_EQ(dlg.StatusLine()->text().toStdString(), LangText(9149).toStdString());
            }
            dlg.OnCancel();
            return dlg.result();
        };
        ASSERT_TRUE(list.OnInitDialog());
        list.show();
        ASSERT_TRUE(waitFor([&] { return list.EncodersReady(); }));
        const QString twoCountsPerMm = LangText(989) + " X (" + LangText(986) + "): 2.000";
        list.ListBox()->setCurrentRow(1);
        ASSERT_EQ(list.ListBox()->currentItem()->text(), QStringLiteral("Trolley"));
        EXPECT_EQ(list.Ratio(0)->text().toStdString(), twoCountsPerMm.toStdString());

        list.OnCalibrate();
        ASSERT_EQ(boxes.size(), 1u) << testsupport::BoxRecorder::Texts(boxes).join(u'\n').toStdString();
        EXPECT_EQ(boxes[0].text.toStdString(), (road.text ? LangText(road.text) : lost).toStdString());
        EXPECT_EQ(boxes[0].owner, calibration);   // over the list
        EXPECT_TRUE(watch.lines().isEmpty()) << watch.lines().join(u'\n').toStdString();
        EXPECT_EQ(tests, 0);
        EXPECT_EQ(list.Ratio(0)->text().toStdString(), twoCountsPerMm.toStdString());
        list.OnClose();
        EXPECT_TRUE(list.SaveError().isEmpty());
        EncoderListEntry* saved = LoadEncoderList();
        const EncoderListEntry* trolley = lnk::FindEncoderEntry(saved, QStringLiteral("Trolley"));
        ASSERT_TRUE(trolley);
        EXPECT_EQ(trolley->increment[0], 0.5f);
        lnk::FreeEncoderList(saved);
        disconnect();
    }
}

TEST_F(EncoderPortDialogs, CalibrationAndTestCloseOnStatusZeroOrAnotherEncoderKind)
{
    struct Case
    {
        const char* what;
        QStringList options;
        bool frames;       // the identity alone closes the dialogs
        int testResult;
    };
    const Case cases[] = {
        {"frame status 0", {QStringLiteral("--frame-status"), QStringLiteral("0")}, true, IDCANCEL},
        {"encoder of another kind", {QStringLiteral("--encoder-id"), OtherKind}, false, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect(c.options);
        if (HasFatalFailure())
            return;
        {
            CDLG_EncCalib dlg(&entry, &box);
            dlg.m_usePort = true;
            dlg.chooseAxis = [](bool) { return 2; };
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.show();
            if (c.frames)
                startFrames();
            EXPECT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
            EXPECT_EQ(dlg.result(), IDCANCEL);
            EXPECT_EQ(g_windows.dataWnd, 0u);
        }
        {
            CDLG_EncTest dlg(&entry, &box);
            dlg.m_usePort = true;
            ASSERT_TRUE(dlg.OnInitDialog());
            dlg.show();
            if (c.frames)
                startFrames();
            EXPECT_TRUE(waitFor([&] { return !dlg.isVisible(); }));
            EXPECT_EQ(dlg.result(), c.testResult);
        }
        EXPECT_EQ(entry.increment[2], 0.0f);
        disconnect();
    }
}

} // namespace
