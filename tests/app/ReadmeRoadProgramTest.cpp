// The README's first scan as a new user follows it, from a fresh home:
// scripts/run (with its install and build steps stood in for and the built
// program and tools in place of the release build) starts the simulator and
// the program; then, by the keys a panel sends to whatever has the keyboard
// and by touches: SCAN, the simulator, the starter file, gate A around the
// 20 mm hole, the C-scan page, "Scanner port", START, a stretch of the
// raster, START, SAVE (a map that shows the hole), OPEN of the saved scan on
// the post-processing page. Every number the README promises on the way is
// read where the operator reads it: SCAN offered once gate A ends at the
// plate's back, the measured values on the hole with FLANK ticked and
// unticked, the gate the scan recorded, the map's colours.
// In inch units (SETTINGS, LANGUAGE AND UNITS, UNITS, Imperial, EXIT and
// scripts/run again) the same road reaches the live page, and gate A set by
// the README's inch steps reads the hole in inches. Each step waits for what
// the screen shows. The suite runs in a network of its own (the
// instrument's fixed ports).

#include "PostProcProgram.h"
#include "ProgramUnderTest.h"
#include "RulerReadout.h"
#include "ScanRecording.h"

#include "app/CDLG_LargeMenu.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::KeepShot;
using programtest::ScanRecording;

constexpr QRgb ButtonFrame = 0x37395C;
// SCAN on the live page (top right), and FLANK's box.
const QRect ScanButton(730, 10, 60, 30);
const QPoint FlankBox(418, 55);
// The C-scan page's top view, inside its frame and right of the position
// bar at its left edge.
const QRect TopView(224, 213, 553, 185);

QRgb at(const QImage& shot, QPoint p)
{
    return shot.valid(p) ? shot.pixel(p) & 0xFFFFFF : 0;
}

// Touch-button text: navy while enabled, grey while disabled.
bool hasInk(const QImage& shot, const QRect& r, bool navy)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            if (!shot.valid(x, y))
                continue;
            const QRgb p = shot.pixel(x, y);
            const bool isNavy = programtest::IsNavyInk(p);
            const bool isGrey = qRed(p) > 0x70 && qRed(p) < 0x90 && qGreen(p) > 0x70 && qGreen(p) < 0x90
                                && qBlue(p) > 0x70 && qBlue(p) < 0x90;
            if (navy ? isNavy : isGrey)
                return true;
        }
    return false;
}

int distinctColours(const QImage& shot, const QRect& area)
{
    QSet<QRgb> seen;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (shot.valid(x, y))
                seen.insert(shot.pixel(x, y) & 0xFFFFFF);
    return int(seen.size());
}

// The columns of the top view the scan has drawn: the view is white where
// the probe has not passed (a marker line across it aside).
std::vector<int> recordedColumns(const QImage& shot)
{
    std::vector<int> columns;
    for (int x = TopView.left(); x <= TopView.right(); ++x) {
        int drawn = 0;
        for (int y = TopView.top(); y <= TopView.bottom(); ++y)
            drawn += at(shot, QPoint(x, y)) != 0xFFFFFF;
        if (2 * drawn > TopView.height())
            columns.push_back(x);
    }
    return columns;
}

// The saved scan's top view (the strongest cell over the depth window at
// each place) shows the 20 mm hole: along the recorded rows the hole's
// probe positions are strong, the others stay weak, on every line of the
// raster the scan crossed.
void ExpectHoleInTopView(const QString& path)
{
    programtest::LoadedScan scan;
    ASSERT_TRUE(scan.Load(path)) << qPrintable(path);
    const ScanVolume& v = scan.volume;
    const int shots = scan.setup->GetShots()->GetShotCount();
    ASSERT_GT(shots, 0);
    auto topView = [&](int row, int column) {
        const std::uint8_t* cells = v.Cells(row, column);
        return int(*std::min_element(cells, cells + v.depthCells));
    };
    auto median = [](std::vector<int> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 255 : values[values.size() / 2];
    };
    const int holeShot = programtest::ShotOver(25.0);
    int lines = 0;
    QString figures;
    // Each probe line of the raster holds its shots side by side.
    for (int line = 0; (line + 1) * shots <= v.columns; ++line) {
        std::vector<int> rows;
        for (int r = 0; r < v.rows; ++r)
            for (int s = 0; s < shots; ++s)
                if (topView(r, line * shots + s) < ScanVolume::NoEcho) {
                    rows.push_back(r);
                    break;
                }
        if (rows.empty())
            continue;
        ++lines;
        std::vector<int> byShot;
        for (int s = 0; s < shots; ++s) {
            std::vector<int> values;
            for (int r : rows)
                values.push_back(topView(r, line * shots + s));
            byShot.push_back(median(values));
            figures += QString::number(byShot.back()) + u' ';
        }
        figures += QStringLiteral("(line %1, %2 rows)\n").arg(line).arg(rows.size());
        // Strong at the hole (within two shots of it), weak away from it.
        int atHole = 255;
        for (int s = std::max(0, holeShot - 2); s <= std::min(shots - 1, holeShot + 2); ++s)
            atHole = std::min(atHole, byShot[std::size_t(s)]);
        EXPECT_LT(atHole + 60, median(byShot)) << "no clear hole on line " << line;
    }
    std::fprintf(stderr, "top view by shot (median over the recorded rows):\n%s", qPrintable(figures));
    EXPECT_GE(lines, 1) << "nothing recorded";
}

// Step 6 as the top view shows it: where the probe has passed (the view is
// white elsewhere) the map is light grey, the colour of no echo in gate A,
// and the hole draws across it as one band of colour along the scan, green
// in its middle and red at its edges. The measuring markers' magenta lines
// are neither.
void ExpectBandOnALightGreyMap(const QImage& shot)
{
    constexpr QRgb NoEcho = 0xEAEAEA;   // 234, 234, 234
    constexpr QRgb Marker = 0xFF00FF;
    auto coloured = [](QRgb p) {
        return p != Marker
            && std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 100;
    };
    const std::vector<int> recorded = recordedColumns(shot);
    ASSERT_FALSE(recorded.empty()) << "nothing drawn in the top view";
    int grey = 0, other = 0;
    std::vector<int> colouredRows;   // rows coloured in most recorded columns
    for (int y = TopView.top(); y <= TopView.bottom(); ++y) {
        int n = 0;
        for (int x : recorded) {
            const QRgb p = at(shot, QPoint(x, y));
            grey += p == NoEcho;
            n += coloured(p);
            other += p != NoEcho && p != Marker && !coloured(p);
        }
        if (2 * n > int(recorded.size()))
            colouredRows.push_back(y);
    }
    const int all = int(recorded.size()) * TopView.height();
    std::fprintf(stderr, "top view: %zu columns recorded, %d %% light grey, %zu rows of colour from y %d\n",
                 recorded.size(), 100 * grey / all, colouredRows.size(), colouredRows.empty() ? -1 : colouredRows[0]);
    EXPECT_GT(grey, all * 3 / 4) << "the map is not light grey";
    EXPECT_LT(other, all / 20) << "neither light grey nor a colour";
    ASSERT_GE(colouredRows.size(), 3u) << "no band of colour";
    EXPECT_EQ(colouredRows.back() - colouredRows.front() + 1, int(colouredRows.size())) << "more than one band";
    EXPECT_LT(int(colouredRows.size()), TopView.height() / 4) << "the band is not narrow";
    // In the Rainbow colouring green in its middle, red at its edges: along
    // most of the scan.
    auto mostly = [&](int y, bool green) {
        int n = 0;
        for (int x : recorded) {
            const QRgb p = at(shot, QPoint(x, y));
            n += green ? qGreen(p) > qRed(p) + 100 : qRed(p) > qGreen(p) + 100;
        }
        return 2 * n > int(recorded.size());
    };
    const int middle = colouredRows[colouredRows.size() / 2];
    EXPECT_TRUE(mostly(middle, true)) << "the band is not green in its middle (row " << middle << ")";
    EXPECT_TRUE(mostly(colouredRows.front(), false) && mostly(colouredRows.back(), false)) << "the band's edges are not red";
}

// The measured values of gate A's echo on the live page: sound path, time,
// depth.
struct GateReading
{
    QString path, time, depth;

    static GateReading Of(const QImage& shot)
    {
        using programtest::LiveReadOut;
        using programtest::ReadReadOutValue;
        return {ReadReadOutValue(shot, LiveReadOut, 0), ReadReadOutValue(shot, LiveReadOut, 1),
                ReadReadOutValue(shot, LiveReadOut, 2)};
    }
    // The README's "about": within a tenth of a millimetre (4 thousandths
    // of an inch) and 0.04 us, the simulator's noise.
    bool about(double length, double us, bool inch) const
    {
        const double slack = inch ? 0.004 : 0.1;
        bool ok[3] = {false, false, false};
        const double s = path.toDouble(&ok[0]), t = time.toDouble(&ok[1]), d = depth.toDouble(&ok[2]);
        return ok[0] && ok[1] && ok[2] && std::fabs(s - length) <= slack + 1e-9 && std::fabs(d - length) <= slack + 1e-9
            && std::fabs(t - us) <= 0.04 + 1e-9;
    }
    std::string text() const { return qPrintable(path + u'/' + time + u'/' + depth); }
};

class ReadmeRoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // This process's settings are its own: the program's file is the
        // program's.
        platform::RegistryStore::current().resetToMemory();
        ASSERT_TRUE(screen.ok());
        ASSERT_TRUE(tree.isValid());
        // A new user: no data, no settings.
        const QString home = testsupport::homeDir();
        QDir(data()).removeRecursively();
        QDir(home + QStringLiteral("/.config/TARVEN")).removeRecursively();
        // scripts/run of this tree in a tree of its own whose release build
        // is the build under test; installing and building stand aside.
        const QString top = tree.path();
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/scripts")));
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/bin")));
        ASSERT_TRUE(QDir().mkpath(top + QStringLiteral("/build")));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/scripts/run"),
                                top + QStringLiteral("/scripts/run")));
        ASSERT_TRUE(writeScript(top + QStringLiteral("/scripts/install-deps")));
        ASSERT_TRUE(writeScript(top + QStringLiteral("/bin/cmake")));
        ASSERT_TRUE(QFile::link(qEnvironmentVariable("KELMORA_BINARY_DIR"), top + QStringLiteral("/build/release")));
    }

    void TearDown() override { stopRun(); }

    static QString data() { return testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora"); }
    static bool writeScript(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\nexit 0\n") < 0)
            return false;
        f.close();
        return f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
    }

    // scripts/run in a session of its own (so that it can be ended with
    // everything it started); its main menu with the keyboard.
    void startRun()
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("PATH"), tree.path() + QStringLiteral("/bin:") + qEnvironmentVariable("PATH"));
        run = std::make_unique<programtest::Program>(screen, QStringLiteral("setsid"),
                                                     QStringList{tree.path() + QStringLiteral("/scripts/run")}, extra);
        ASSERT_TRUE(testsupport::waitFor([&] { return menuWithKeyboard(4, true); }, 60s))
            << "no main menu; " << qPrintable(run->errors().right(3000));
    }

    void stopRun()
    {
        if (!run || !run->running())
            return;
        ::kill(-pid_t(run->pid()), SIGTERM);
        if (!run->finished(15s))
            ::kill(-pid_t(run->pid()), SIGKILL);
        run->finished(5s);
    }

    QImage grab() const { return xtest::grabScreen(screen.x()); }
    void key(const char* keysym) { xtest::fakeKey(screen.x(), keysym); }
    void touch(QPoint p) { xtest::clickScreen(screen.x(), p.x(), p.y()); }

    // A menu page of n buttons where the menu places them, with the
    // keyboard; the main menu has its status line (the version) under them.
    bool menuWithKeyboard(int n, bool main) const
    {
        const QImage shot = grab();
        if (shot.isNull())
            return false;
        const auto layout = CDLG_LargeMenu::ComputeLayout(n, shot.size());
        for (int i = 0; i < n; ++i) {
            const QRect& b = layout.buttons[std::size_t(i)];
            if (at(shot, QPoint(b.left(), b.center().y())) != ButtonFrame)
                return false;
        }
        if ((distinctColours(shot, layout.status) > 1) != main)
            return false;
        QString title;
        const unsigned long w = xtest::windowAt(screen.x(), 400, 300, &title);
        return w != 0 && w == xtest::focusWindow(screen.x()) && title.startsWith(QLatin1String("TARVEN Kelmora"));
    }
    unsigned long mainWindow() const { return xtest::windowAt(screen.x(), 2, 2); }
    unsigned long dialogOnTop() const
    {
        const unsigned long t = xtest::windowAt(screen.x(), 400, 300);
        return t != 0 && t != mainWindow() && t == xtest::focusWindow(screen.x()) ? t : 0;
    }
    bool filePage() const
    {
        const QImage shot = grab();
        return at(shot, QPoint(260, 550)) == ButtonFrame && at(shot, QPoint(400, 550)) == ButtonFrame;
    }
    bool cscanPage() const
    {
        const QImage shot = grab();
        auto frame = [&](QPoint p) { return at(shot, QPoint(5, p.y())) == ButtonFrame; };
        return frame(ScanRecording::StartButton) && frame(ScanRecording::SaveButton)
            && frame(ScanRecording::CloseButton);
    }
    bool enabled(QPoint button) const { return programtest::ButtonDrawnEnabled(grab(), button); }
    bool disabled(QPoint button) const
    {
        return hasInk(grab(), programtest::ButtonText(button), false) && !enabled(button);
    }

    // Steps 1 to 3: SCAN, the simulator with Enter, the starter file and
    // OPEN by touch.
    void openStarterFile()
    {
        key("F1");
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 20s))
            << "the simulator is not listed; " << qPrintable(run->errors().right(2000));
        key("Return");
        ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 20s)) << qPrintable(run->errors().right(2000));
        touch(programtest::FileListRowAt800(0));
        ASSERT_TRUE(testsupport::waitFor([&] { return enabled(QPoint(435, 570)); }, 10s)) << "OPEN stays grey";
        touch(QPoint(435, 570));
        // The live page: SCAN grey at the top right, as the README says.
        const bool live = testsupport::waitFor([&] { return hasInk(grab(), ScanButton, false) && dialogOnTop() == 0; },
                                               20s);
        if (!live)
            KeepShot(grab(), "readme-live");
        ASSERT_TRUE(live) << "no live page; " << qPrintable(run->errors().right(2000));
    }

    // A key for the live page's parameter control in slot `slot` (F1 the
    // first, from the top): taken once the control shows it (chosen, or its
    // value stepped).
    void pressForSlot(const char* keysym, int slot)
    {
        const QRect control(205, 5 + 32 * slot, 200, 32);
        const QImage before = grab().copy(control);
        key(keysym);
        const bool taken = testsupport::waitFor([&] { return grab().copy(control) != before; }, 10s);
        if (!taken)
            KeepShot(grab(), "readme-gate");
        ASSERT_TRUE(taken) << keysym << " not shown in parameter " << slot + 1;
    }

    // Step 4's gate A by keys: F2 and Up switch it on; F3 and Down
    // `startSteps` times, F4 and Down `widthSteps` times. The start and the
    // width read as the README says before and after; with navyFrom >= 0
    // SCAN stays grey until that many width steps, navy from then on.
    struct GateWalk
    {
        int startSteps, widthSteps, navyFrom;
        const char *startBefore, *widthBefore, *startAfter, *widthAfter;
    };
    void expectParam(int slot, bool chosen, const char* want)
    {
        const QRect control(205, 5 + 32 * slot, 200, 32);
        QString read;
        const bool shown = testsupport::waitFor([&] {
            read = programtest::ReadParamValue(grab(), control, chosen);
            return read == QLatin1String(want);
        }, 10s);
        if (!shown)
            KeepShot(grab(), "readme-param");
        EXPECT_TRUE(shown) << "parameter " << slot + 1 << " reads " << qPrintable(read) << ", not " << want;
    }
    void setGateA(const GateWalk& walk)
    {
        EXPECT_FALSE(hasInk(grab(), ScanButton, true)) << "SCAN offered before gate A is on";
        ASSERT_NO_FATAL_FAILURE(pressForSlot("F2", 1));
        ASSERT_NO_FATAL_FAILURE(pressForSlot("Up", 1));
        ASSERT_NO_FATAL_FAILURE(pressForSlot("F3", 2));
        expectParam(2, true, walk.startBefore);
        for (int i = 0; i < walk.startSteps; ++i)
            ASSERT_NO_FATAL_FAILURE(pressForSlot("Down", 2));
        ASSERT_NO_FATAL_FAILURE(pressForSlot("F4", 3));
        expectParam(3, true, walk.widthBefore);
        const int navyFrom = walk.navyFrom;
        for (int i = 1; i <= walk.widthSteps; ++i) {
            ASSERT_NO_FATAL_FAILURE(pressForSlot("Down", 3));
            if (navyFrom < 0)
                continue;
            const bool navy = i >= navyFrom;
            const bool shown = testsupport::waitFor([&] { return hasInk(grab(), ScanButton, navy); }, 10s);
            if (!shown)
                KeepShot(grab(), "readme-scan-on-the-way");
            ASSERT_TRUE(shown) << "SCAN not " << (navy ? "navy" : "grey") << " after " << i << " width steps";
        }
        const bool offered = testsupport::waitFor([&] { return hasInk(grab(), ScanButton, true); }, 10s);
        if (!offered)
            KeepShot(grab(), "readme-scan");
        ASSERT_TRUE(offered) << "SCAN stays grey";
        expectParam(2, false, walk.startAfter);
        expectParam(3, true, walk.widthAfter);
    }

    // The pointer on the 20 mm hole of the starter (in the unit the program
    // works in); the row of measured values reads it, with FLANK ticked as
    // the page opens and unticked (and ticked again): what the README says.
    struct Promise
    {
        double length, us;
    };
    void readTheHole(bool inch, Promise flank, Promise peak)
    {
        {
            platform::RegKey key;
            ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
            ASSERT_TRUE(key.setDWord(u"MeasUnit", inch ? 1 : 0));
        }
        const QPoint hole = programtest::LivePagePoint(data() + QStringLiteral("/SAB00001.sab"), 25.0, 20.0);
        ASSERT_FALSE(hole.isNull()) << "the starter does not load";
        xtest::movePointer(screen.x(), hole);
        auto reads = [&](Promise want, const char* what) {
            GateReading read;
            const bool shown = testsupport::waitFor([&] {
                read = GateReading::Of(grab());
                return read.about(want.length, want.us, inch);
            }, 20s);
            std::fprintf(stderr, "%s, %s: sound path/time/depth %s\n", inch ? "inch" : "mm", what, read.text().c_str());
            if (!shown)
                KeepShot(grab(), "readme-reading");
            EXPECT_TRUE(shown) << what << ": reads " << read.text() << ", not " << want.length << "/" << want.us;
        };
        reads(flank, "FLANK ticked");
        touch(FlankBox);
        reads(peak, "FLANK unticked");
        touch(FlankBox);
        reads(flank, "FLANK ticked again");
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    QTemporaryDir tree;
    std::unique_ptr<programtest::Program> run;
};

TEST_F(ReadmeRoad, FromScriptsRunToASavedScanOnThePostProcessingPage)
{
    ASSERT_NO_FATAL_FAILURE(startRun());
    ASSERT_TRUE(QFileInfo(data() + QStringLiteral("/SAB00001.sab")).isFile()) << "no starter file";
    ASSERT_NO_FATAL_FAILURE(openStarterFile());

    // Step 4: F2 and Up switch gate A on; F3 and Down eight times bring its
    // start from 30 to 14 mm, F4 and Down fifteen times its width from 40
    // to 10 mm, 2 mm a step: SCAN turns navy at the seventh width step,
    // where the gate ends at the plate's back (14 + 26 = 40 mm). The
    // pointer on the hole: sound path and depth 19.7 mm, time 6.70 us with
    // FLANK ticked; 20.3 mm, 6.88 us unticked.
    ASSERT_NO_FATAL_FAILURE(setGateA({8, 15, 7, "30", "40", "14", "10"}));
    ASSERT_NO_FATAL_FAILURE(readTheHole(false, {19.7, 6.70}, {20.3, 6.88}));
    touch(ScanButton.center());

    // Step 5: the C-scan page; START grey until "Scanner port" is ticked
    // and the encoder has answered.
    ASSERT_TRUE(testsupport::waitFor([&] { return cscanPage(); }, 20s)) << qPrintable(run->errors().right(2000));
    ASSERT_TRUE(testsupport::waitFor([&] { return disabled(ScanRecording::StartButton); }, 10s))
        << "START is not grey at first";
    testsupport::pump(1500ms);   // a while for START to be offered, which must not come
    EXPECT_TRUE(disabled(ScanRecording::StartButton)) << "START offered without a source of positions";
    touch(ScanRecording::ScannerPortBox);
    const bool startOffered = testsupport::waitFor([&] { return enabled(ScanRecording::StartButton); }, 20s);
    if (!startOffered)
        KeepShot(grab(), "readme-start");
    ASSERT_TRUE(startOffered) << "START stays grey with the scanner port";

    // Step 6: START, the scan fills the C-scan view (a quarter of its
    // length), START again ends it.
    touch(ScanRecording::StartButton);
    const bool recorded = testsupport::waitFor(
        [&] { return int(recordedColumns(grab()).size()) > TopView.width() / 4; }, 60s);
    KeepShot(grab(), "readme-scanning");
    ASSERT_TRUE(recorded) << "nothing recorded";
    touch(ScanRecording::StartButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return enabled(ScanRecording::SaveButton); }, 20s)) << "the scan did not end";
    // The hole as a band of colour on a light grey map.
    const QImage scanned = grab();
    KeepShot(scanned, "readme-scanned");
    ASSERT_NO_FATAL_FAILURE(ExpectBandOnALightGreyMap(scanned));

    // Step 7: SAVE, C-scan (F1), the proposed name (F12).
    const QString saved = data() + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View/SXY00001.sxy");
    touch(ScanRecording::SaveButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 10s)) << "no save-type dialog";
    key("F1");
    ASSERT_TRUE(testsupport::waitFor([&] {
        QString title;
        xtest::windowAt(screen.x(), 400, 300, &title);
        return dialogOnTop() != 0 && title.startsWith(QLatin1String("TARVEN Kelmora "));
    }, 10s)) << "no save dialog";
    key("F12");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return QFileInfo(saved).isFile() && dialogOnTop() == 0 && enabled(ScanRecording::OpenButton); }, 30s))
        << "not saved as " << qPrintable(saved);
    ASSERT_NO_FATAL_FAILURE(ExpectHoleInTopView(saved));
    // The scan recorded gate A as step 4 set it: 14 mm, 10 mm wide.
    {
        programtest::LoadedScan scan;
        ASSERT_TRUE(scan.Load(saved));
        EXPECT_NEAR(scan.gateAStart, 14.0f, 0.01f);
        EXPECT_NEAR(scan.gateAWidth, 10.0f, 0.01f);
    }

    // Step 8: OPEN, the name, Enter: the post-processing page, on a PC a
    // window of its own, shows the scan. (The keys rest a moment after a
    // save, so OPEN is touched.)
    touch(ScanRecording::OpenButton);
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 10s)) << "no open dialog";
    const unsigned long openDialog = dialogOnTop();
    xtest::fakeText(screen.x(), QStringLiteral("SXY00001.sxy"));
    key("Return");
    // 1024 x 768 as far as the screen holds it: on this 800 x 600 screen the
    // whole screen.
    const unsigned long viewer = programtest::WaitForPostProcessingPage(screen.x(), QStringLiteral("SXY00001.sxy"));
    const bool shown = viewer != 0 && viewer != openDialog
        && testsupport::waitFor([&] { return distinctColours(grab(), QRect(0, 0, 800, 600)) > 30; }, 30s);
    KeepShot(grab(), "readme-postprocessing");
    ASSERT_TRUE(shown) << "no post-processing page; " << qPrintable(run->errors().right(2000));
    EXPECT_EQ(xtest::windowRect(screen.x(), viewer), QRect(0, 0, 800, 600)) << "the page is not the whole screen";
}

TEST_F(ReadmeRoad, InInchUnitsTheSameRoadReachesTheLivePage)
{
    ASSERT_NO_FATAL_FAILURE(startRun());
    const QString starter = data() + QStringLiteral("/SAB00001.sab");
    QFile mm(starter);
    ASSERT_TRUE(mm.open(QIODevice::ReadOnly));
    const QByteArray inMillimetres = mm.readAll();
    mm.close();

    // SETTINGS, LANGUAGE AND UNITS, UNITS, Imperial, SAVE; back to the main
    // menu and EXIT.
    key("F2");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuWithKeyboard(4, false); }, 10s)) << "no settings menu";
    key("F1");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuWithKeyboard(3, false); }, 10s)) << "no units menu";
    key("F2");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 10s)) << "no units dialog";
    key("F2");
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0 && menuWithKeyboard(3, false); }, 10s))
        << "the units dialog stays";
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuWithKeyboard(4, false); }, 10s)) << "no settings menu";
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return menuWithKeyboard(4, true); }, 10s)) << "no main menu";
    key("Escape");
    ASSERT_TRUE(run->finished(30s)) << "the program did not end";
    EXPECT_EQ(run->exitCode(), 0) << qPrintable(run->errors().right(2000));
    EXPECT_TRUE(programtest::NoSanitizerReport(run->errors())) << qPrintable(run->errors().right(3000));

    // scripts/run again: its starter now in inches, and the live page opens
    // it.
    ASSERT_NO_FATAL_FAILURE(startRun());
    QFile inch(starter);
    ASSERT_TRUE(inch.open(QIODevice::ReadOnly));
    EXPECT_NE(inch.readAll(), inMillimetres) << "the starter was not written again";
    ASSERT_NO_FATAL_FAILURE(openStarterFile());

    // Step 4 in inches: from 1.181 in and 1.575 in, 0.02 in a step, Down 31
    // times for a start of 0.561 in and 59 times for a width of 0.395 in;
    // on the hole 0.777 in and 6.70 us with FLANK ticked, 0.797 in and
    // 6.88 us unticked.
    ASSERT_NO_FATAL_FAILURE(setGateA({31, 59, -1, "1.181", "1.575", "0.561", "0.395"}));
    ASSERT_NO_FATAL_FAILURE(readTheHole(true, {0.777, 6.70}, {0.797, 6.88}));
}

} // namespace
