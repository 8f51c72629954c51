// The live B-scan page's setup on the roads that lead back to it, in the
// whole program against the simulated instrument (the starter file, its
// three holes on a 40 mm plate; the encoder port for the C-scans), as a new
// user goes: gate A around the 20 mm hole by keys, then SCAN and CLOSE, or
// BACK and the file opened again. What the instrument receives (the
// simulator's log of the shot-setup block), what the page reads on the
// hole, what a recorded C-scan holds, and the gate the page shows stay as
// the operator left them. The suite runs in a network of its own.

#include "PostProcProgram.h"
#include "ProgramUnderTest.h"
#include "RulerReadout.h"
#include "ScanRecording.h"

#include "app/Composition.h"
#include "bscan/LiveShotTable.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CShotsManager.h"
#include "support/TestSupport.h"
#include "views/CCTL_BScanDelayKRT.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::CountLines;
using programtest::KeepShot;
using programtest::ScanRecording;

using programtest::LiveReadOut;

// The live page on the 800 x 600 screen: SCAN (top right) and the parameter
// controls (gain, gate A on/off, start, width, threshold).
const QRect ScanButton(730, 10, 60, 30);
QRect paramControl(int slot)
{
    return QRect(205, 5 + 32 * slot, 200, 32);
}

// The strongest echo a saved C-scan holds inside gate A's window (sound
// path 14 to 24 mm on every shot of every recorded frame), in percent of
// full screen.
double strongestInGate(const programtest::LoadedScan& scan)
{
    const CShotsManager* shots = scan.setup->GetShots();
    const float range = scan.setup->FindParam(CPulrec::IdRange)->GetValue();
    int strongest = 0;
    for (const AScanSlot& slot : scan.volume.frames) {
        if (!slot.samples || !slot.present)
            continue;
        for (int s = 0; s < shots->GetShotCount(); ++s) {
            const int n = shots->GetShotLength(s);
            const std::int16_t* samples = slot.samples.get() + shots->GetShotOffset(s);
            const int from = std::clamp(int(14.0f / range * float(n)), 0, n);
            const int to = std::clamp(int(std::ceil(24.0f / range * float(n))), from, n);
            for (int i = from; i < to; ++i)
                strongest = std::max(strongest, std::abs(int(samples[i])));
        }
    }
    return strongest * 100.0 / 511.0;
}

class SetupRoads : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(screen.ok()); }

    QString starter() const { return rec.DataFolder() + QStringLiteral("/SAB00001.sab"); }
    QImage grab() { return rec.Grab(); }
    int frameRequests() { return CountLines(rec.Sim().lines(), QStringLiteral("rx 0x1030")); }
    // A key, taken by the time the page has asked for two more frames.
    void press(const char* keysym)
    {
        const int before = frameRequests();
        rec.Key(keysym);
        ASSERT_TRUE(rec.Sim().waitForLines(QStringLiteral("rx 0x1030"), before + 2, 20s)) << "no frames after " << keysym;
    }
    // The live page asks for frames, with no box or dialog over it.
    void liveAgain()
    {
        const int before = frameRequests();
        ASSERT_TRUE(rec.Sim().waitForLines(QStringLiteral("rx 0x1030"), before + 3, 30s))
            << "not live; " << qPrintable(rec.Prog().errors().right(2000));
        ASSERT_TRUE(testsupport::waitFor([&] { return !rec.PageShown() && rec.DialogOnTop() == 0; }, 20s));
    }
    // Main menu -> SCAN -> the simulator -> the file page; then the starter
    // (touched, OPEN): the live page.
    void toFilePage()
    {
        rec.Key("F1");
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 20s))
            << "the simulator is not listed";
        rec.Key("Return");
        ASSERT_TRUE(testsupport::waitFor([&] { return rec.FilePageShown(); }, 20s)) << qPrintable(rec.Prog().errors());
    }
    void openStarter()
    {
        rec.Click(programtest::FileListRowAt800(0));
        ASSERT_TRUE(testsupport::waitFor([&] { return rec.Enabled(QPoint(435, 570)); }, 20s)) << "OPEN stays grey";
        rec.Click(QPoint(435, 570));
        ASSERT_NO_FATAL_FAILURE(liveAgain());
    }
    // The README's keys: gate A on (F2, Up), its start down to 14 mm (F3,
    // eight times Down), its width down to 10 mm (F4, fifteen times Down);
    // then F1, so that no gate control is highlighted.
    void gateAroundTheHole()
    {
        ASSERT_NO_FATAL_FAILURE(press("F2"));
        ASSERT_NO_FATAL_FAILURE(press("Up"));
        ASSERT_NO_FATAL_FAILURE(press("F3"));
        for (int i = 0; i < 8; ++i)
            ASSERT_NO_FATAL_FAILURE(press("Down"));
        ASSERT_NO_FATAL_FAILURE(press("F4"));
        for (int i = 0; i < 15; ++i)
            ASSERT_NO_FATAL_FAILURE(press("Down"));
        ASSERT_NO_FATAL_FAILURE(press("F1"));
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::HasNavyInk(grab(), ScanButton); }, 10s)) << "SCAN stays grey";
    }
    // The last shot-setup block the instrument received: its size and hash.
    QString lastShotSetup()
    {
        const QStringList blocks = rec.Sim().linesStartingWith(QStringLiteral("rx 0x1003"));
        return blocks.isEmpty() ? QString() : blocks.last().section(u' ', 2, 3);
    }
    // Gate A's amplitude on the hole (H, percent), the pointer on it: the
    // mean of five readings two frames apart.
    double holeAmplitude()
    {
        xtest::movePointer(screen.x(), overHole);
        double sum = 0.0;
        int n = 0;
        const bool read = testsupport::waitFor([&] {
            bool ok = false;
            const QString text = programtest::ReadReadOutValue(grab(), LiveReadOut, 3, QStringLiteral("%"));
            const double v = QString(text).remove(u'%').toDouble(&ok);
            const int before = frameRequests();
            if (ok) {
                sum += v;
                ++n;
            }
            rec.Sim().waitForLines(QStringLiteral("rx 0x1030"), before + 2, 20s);
            return n >= 5;
        }, 60s);
        if (!read)
            KeepShot(grab(), "roads-amplitude");
        EXPECT_TRUE(read) << "gate A reads no amplitude on the hole";
        return n > 0 ? sum / n : -1.0;
    }
    // SCAN, the C-scan page with its positions from the encoder port (ticked
    // on the first visit, remembered after), a pass of the raster, SAVE; the
    // scan moved to `name`; CLOSE back to the live page.
    void recordScan(const QString& name, bool firstVisit)
    {
        const int before = rec.Sim().lines().size();
        rec.Click(ScanButton.center());
        ASSERT_TRUE(testsupport::waitFor([&] { return rec.PageShown(); }, 20s)) << qPrintable(rec.Prog().errors());
        if (firstVisit) {
            ASSERT_NO_FATAL_FAILURE(rec.UseScannerPort());
        } else {
            // The scanner port remembered: the page asks the encoder for its
            // identity once it runs, and START is enabled on the answer.
            ASSERT_TRUE(testsupport::waitFor(
                [&] { return programtest::LineIndex(rec.Sim().lines(), QStringLiteral("tx 0x2009"), before) >= 0; }, 20s))
                << "no encoder identity asked for";
            ASSERT_TRUE(testsupport::waitFor([&] { return rec.Enabled(ScanRecording::StartButton); }, 20s))
                << "START stays grey";
        }
        ASSERT_NO_FATAL_FAILURE(rec.RecordPass(221));
        QString path;
        ASSERT_NO_FATAL_FAILURE(rec.SaveCScan(&path));
        ASSERT_TRUE(QFile::rename(path, rec.ScanFolder() + u'/' + name));
        // CLOSE (Esc) once the page takes keys again (CLOSE drawn enabled,
        // the lock of the keys after the save dialog ended, as the program
        // logs it); the live page sends its shot table before it asks for
        // frames.
        ASSERT_TRUE(testsupport::waitFor([&] {
            return rec.Enabled(ScanRecording::CloseButton) && programtest::KeysFree(rec.Prog().errors());
        }, 20s));
        const int tables = CountLines(rec.Sim().lines(), QStringLiteral("rx 0x1003"));
        rec.Key("Escape");
        const bool sent = rec.Sim().waitForLines(QStringLiteral("rx 0x1003"), tables + 1, 30s);
        if (!sent)
            KeepShot(grab(), "roads-no-table");
        ASSERT_TRUE(sent) << "no shot table sent; " << qPrintable(rec.Prog().errors().right(3000));
        ASSERT_NO_FATAL_FAILURE(liveAgain());
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording rec{screen};
    QPoint overHole;
};

} // namespace

// SCAN and CLOSE, touching nothing else: the instrument gets the same
// shot-setup block as when the file was opened, gate A reads the hole as
// before, and a C-scan recorded after the trip holds the same range, delay
// and strongest echo as one recorded before it.
TEST_F(SetupRoads, TripToTheCScanPageKeepsTheShotSetupTheReadingAndTheRecordedScan)
{
    // One line of 110 mm along X over the default part.
    ASSERT_NO_FATAL_FAILURE(rec.Start({QStringLiteral("--raster"), QStringLiteral("221,0,1")}));
    overHole = programtest::LivePagePoint(starter(), 25.0, 20.0);   // the 20 mm hole
    ASSERT_FALSE(overHole.isNull());
    ASSERT_NO_FATAL_FAILURE(toFilePage());
    ASSERT_NO_FATAL_FAILURE(openStarter());
    ASSERT_NO_FATAL_FAILURE(gateAroundTheHole());
    const QString opened = lastShotSetup();
    ASSERT_FALSE(opened.isEmpty());
    const double before = holeAmplitude();
    KeepShot(grab(), "roads-opened");

    ASSERT_NO_FATAL_FAILURE(recordScan(QStringLiteral("before.sxy"), true));
    const QString back = lastShotSetup();
    const double after = holeAmplitude();
    KeepShot(grab(), "roads-back");
    std::fprintf(stderr, "shot setups %s, then %s; the hole at %.1f %%, then %.1f %%\n", qPrintable(opened),
                 qPrintable(back), before, after);
    EXPECT_EQ(back, opened) << "the shot-setup block changed on the way";
    // The simulator's noise is 1.5 % of full screen.
    EXPECT_NEAR(after, before, 3.0);

    ASSERT_NO_FATAL_FAILURE(recordScan(QStringLiteral("after.sxy"), false));
    EXPECT_EQ(lastShotSetup(), opened);
    programtest::LoadedScan first, second;
    ASSERT_TRUE(first.Load(rec.ScanFolder() + QStringLiteral("/before.sxy")));
    ASSERT_TRUE(second.Load(rec.ScanFolder() + QStringLiteral("/after.sxy")));
    auto value = [](const programtest::LoadedScan& s, int id) { return s.setup->FindParam(id)->GetValue(); };
    EXPECT_FLOAT_EQ(value(second, CPulrec::IdRange), value(first, CPulrec::IdRange));
    EXPECT_FLOAT_EQ(value(second, CPulrec::IdDisplayDelay), value(first, CPulrec::IdDisplayDelay));
    const double a = strongestInGate(first);
    const double b = strongestInGate(second);
    std::fprintf(stderr, "recorded: range %.2f, delay %.3f us, strongest %.1f %%; then range %.2f, delay %.3f us, "
                         "strongest %.1f %%\n",
                 value(first, CPulrec::IdRange), value(first, CPulrec::IdDisplayDelay), a,
                 value(second, CPulrec::IdRange), value(second, CPulrec::IdDisplayDelay), b);
    ASSERT_GT(a, 10.0) << "no hole in the first scan";
    ASSERT_GT(b, 10.0) << "no hole in the second scan";
    EXPECT_NEAR(20.0 * std::log10(b / a), 0.0, 0.2);
    EXPECT_TRUE(testsupport::waitFor([&] { return programtest::HasNavyInk(grab(), ScanButton); }, 10s));
}

// Gate A set by keys, BACK (Esc), the starter opened again by keys (Tab to
// the files, Enter): the page shows gate A as it was set, not the file's
// (off, 30 mm, 40 mm), and gate A reads the hole.
TEST_F(SetupRoads, GateASetBeforeBackIsShownWhenTheFileIsOpenedAgain)
{
    ASSERT_NO_FATAL_FAILURE(rec.Start({}));
    overHole = programtest::LivePagePoint(starter(), 25.0, 20.0);   // the 20 mm hole
    ASSERT_FALSE(overHole.isNull());
    ASSERT_NO_FATAL_FAILURE(toFilePage());
    ASSERT_NO_FATAL_FAILURE(openStarter());
    ASSERT_NO_FATAL_FAILURE(press("F1"));
    auto gateControls = [&] {
        const QImage shot = programtest::SettledScreen(screen.x(), paramControl(1).united(paramControl(3)));
        return shot.copy(paramControl(1).united(paramControl(3)));
    };
    const QImage fileGate = gateControls();
    ASSERT_NO_FATAL_FAILURE(gateAroundTheHole());
    const QImage setGate = gateControls();
    ASSERT_NE(setGate, fileGate) << "the gate controls show no change";

    rec.Key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return rec.FilePageShown() && rec.Enabled(QPoint(295, 570)); }, 30s))
        << "no file page; " << qPrintable(rec.Prog().errors().right(2000));
    rec.Key("Tab");
    // The file list has the keyboard and its file chosen: OPEN enabled.
    ASSERT_TRUE(testsupport::waitFor([&] { return rec.Enabled(QPoint(435, 570)); }, 20s)) << "OPEN stays grey";
    rec.Key("Return");
    ASSERT_NO_FATAL_FAILURE(liveAgain());

    ASSERT_TRUE(testsupport::waitFor([&] { return programtest::HasNavyInk(grab(), ScanButton); }, 10s))
        << "SCAN grey: gate A is not as it was set";
    const QImage reopened = gateControls();
    KeepShot(reopened, "roads-reopened-gate");
    EXPECT_EQ(reopened, setGate) << "gate A's controls differ from those set before BACK";
    // Gate A catches the 20 mm hole: the depth cell reads it.
    xtest::movePointer(screen.x(), overHole);
    QString depth;
    EXPECT_TRUE(testsupport::waitFor([&] {
        depth = programtest::ReadReadOutValue(grab(), LiveReadOut, 2);
        bool ok = false;
        return std::fabs(depth.toDouble(&ok) - 20.0) < 1.0 && ok;
    }, 30s)) << "gate A reads " << qPrintable(depth);
}
