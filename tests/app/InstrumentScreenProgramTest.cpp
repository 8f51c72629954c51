// The whole program at the instrument (KELMORA_INSTRUMENT_MODEL 4100) on
// the instrument's own screens, 800 x 600 and 1024 x 768, against the
// simulated instrument with its encoder port: the README's first scan by
// the panel's keys and by touch, from the main menu to the scan opened on
// the post-processing page and back. On every page the road reaches, and
// in the dialogs opened from them, every control shown lies on the screen
// and none lies over another, but for a control placed in a group box or a
// strip along a view. The program runs with Qt's native windows, so that
// each control is a window of its own that the X server can be asked
// about. Each step waits for what the screen or the simulator shows. The
// suite runs in a network of its own (the instrument's fixed ports).

#include "PostProcProgram.h"
#include "ProgramUnderTest.h"
#include "ScanRecording.h"

#include "../link/SimProcess.h"
#include "app/CDLG_LargeMenu.h"
#include "cscan/AcquisitionPageLayout.h"
#include "postproc/PPRules.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::ScanRecording;

constexpr QRgb ButtonFrame = 0x37395C;
constexpr QRgb PageColour = 0xE4F0FF;

QRgb at(const QImage& shot, QPoint p)
{
    return shot.valid(p) ? shot.pixel(p) & 0xFFFFFF : 0;
}

// A touch button drawn enabled: its text in navy, inside its frame.
bool enabledButton(const QImage& shot, const QRect& button)
{
    return programtest::HasNavyInk(shot, button.adjusted(6, 6, -6, -6));
}

class InstrumentScreen : public ::testing::TestWithParam<QSize>
{
protected:
    InstrumentScreen()
        : screen(GetParam())
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(screen.ok());
        data = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora");
        QDir(data).removeRecursively();
        QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(data));
        ASSERT_TRUE(programtest::WriteStarterFile(data + QStringLiteral("/SAB00001.sab")));
        // As scripts/run starts it: a model 4100 with its encoder port.
        sim = std::make_unique<linktest::SimProcess>(QStringList{QStringLiteral("--encoder-port"),
                                                                 QStringLiteral("--log-time")},
                                                     linktest::SimProcess::Ports::Instrument);
        ASSERT_TRUE(sim->Start()) << "the simulator did not start";
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), QStringLiteral("4100"));
        extra.insert(QStringLiteral("QT_USE_NATIVE_WINDOWS"), QStringLiteral("1"));
        // Many windows: no shared-memory segment per window of a busy X server.
        extra.insert(QStringLiteral("QT_XCB_NO_MITSHM"), QStringLiteral("1"));
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram(), QStringList(), extra);
        ASSERT_TRUE(testsupport::waitFor([&] { return mainWindow() != 0; }, 30s)) << qPrintable(program->errors());
    }

    QSize size() const { return GetParam(); }
    QRect screenRect() const { return QRect(QPoint(0, 0), size()); }
    QString sizeName() const { return QStringLiteral("%1x%2").arg(size().width()).arg(size().height()); }

    QImage grab() const { return xtest::grabScreen(screen.x()); }
    void key(const char* keysym) { xtest::fakeKey(screen.x(), keysym); }
    void touch(QPoint p) { xtest::clickScreen(screen.x(), p.x(), p.y()); }
    unsigned long mainWindow() const { return xtest::findWindow(screen.x(), "TARVEN Kelmora"); }
    unsigned long top() const { return xtest::windowAt(screen.x(), size().width() / 2, size().height() / 2); }
    // A window over the main window (a dialog, the post-processing page)
    // that has the keyboard.
    unsigned long dialogOnTop() const
    {
        const unsigned long t = top();
        return t != 0 && t != main && t == xtest::focusWindow(screen.x()) ? t : 0;
    }
    unsigned long waitForDialog(unsigned long other = 0)
    {
        unsigned long d = 0;
        testsupport::waitFor([&] { return (d = dialogOnTop()) != 0 && d != other; }, 30s);
        return d != other ? d : 0;
    }
    bool framesOf(QPoint a, QPoint b) const
    {
        const QImage shot = grab();
        return at(shot, a) == ButtonFrame && at(shot, b) == ButtonFrame;
    }
    bool waitForFrames(const QString& line, int more)
    {
        return sim->waitForLines(line, programtest::CountLines(sim->lines(), line) + more, 30s);
    }

    // The controls of a window: the viewable children of its page or
    // client area (the one child of a top-level window, of that child ...).
    std::vector<xtest::ChildWindow> controlsOf(unsigned long window) const
    {
        std::vector<xtest::ChildWindow> children = xtest::viewableChildren(screen.x(), window);
        while (children.size() == 1)
            children = xtest::viewableChildren(screen.x(), children.front().window);
        return children;
    }

    // Every control shown lies on the screen, and no two overlap unless the
    // page's own layout places one on the other (`placed`: pairs of
    // rectangles on the screen, a group box and a control in it, say).
    void expectLaidOut(const char* where, unsigned long window,
                       const std::vector<std::pair<QRect, QRect>>& placed = {})
    {
        SCOPED_TRACE(where);
        const std::vector<xtest::ChildWindow> controls = controlsOf(window);
        EXPECT_GE(controls.size(), 2u) << "no controls";
        auto describe = [](const QRect& r) {
            return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        for (const xtest::ChildWindow& c : controls)
            EXPECT_TRUE(screenRect().contains(c.rect)) << "off the screen: " << describe(c.rect);
        for (std::size_t i = 0; i < controls.size(); ++i)
            for (std::size_t j = i + 1; j < controls.size(); ++j) {
                const QRect& a = controls[i].rect;
                const QRect& b = controls[j].rect;
                if (!a.intersects(b))
                    continue;
                bool placedOn = false;
                for (const auto& [first, second] : placed)
                    placedOn = placedOn || (a == first && b == second) || (a == second && b == first);
                EXPECT_TRUE(placedOn) << describe(a) << " and " << describe(b) << " overlap";
            }
    }

    // Where the controls of a window are placed from: the top left of its
    // page or client area (as controlsOf finds it).
    QPoint clientOrigin(unsigned long window) const
    {
        QRect client = xtest::windowRect(screen.x(), window);
        std::vector<xtest::ChildWindow> children = xtest::viewableChildren(screen.x(), window);
        while (children.size() == 1) {
            client = children.front().rect;
            children = xtest::viewableChildren(screen.x(), children.front().window);
        }
        return client.topLeft();
    }

    // A group as a page's layout places it: the box and each control in it,
    // moved by `origin` onto the screen.
    using Placed = std::vector<std::pair<QRect, QRect>>;
    static void group(Placed& placed, const QRect& box, std::initializer_list<QRect> members, QPoint origin = {})
    {
        for (const QRect& r : members)
            placed.emplace_back(box.translated(origin), r.translated(origin));
    }

    // What the C-scan page places on another, by name: the radios in the
    // mapping group, the titles and buttons in the marks group, the
    // coupling strip along the B-scan's bottom.
    static Placed placedOnTheCScanPage(const cscan::AcquisitionPageLayout& l)
    {
        Placed placed;
        group(placed, l.mapping, {l.amplitude, l.distance});
        group(placed, l.marks,
              {l.cscanMarksTitle, l.cscanMarkOn, l.cscanMarkOff, l.bscanMarksTitle, l.bscanMarkOn, l.bscanMarkOff});
        group(placed, l.bscan, {l.coupling});
        return placed;
    }

    programtest::VirtualScreen screen;
    QString data;
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<programtest::Program> program;
    unsigned long main = 0;
};

TEST_P(InstrumentScreen, TheFirstScanByTouchOnEveryPageLaidOutOnTheScreen)
{
    const int W = size().width(), H = size().height();
    main = mainWindow();
    EXPECT_EQ(xtest::windowRect(screen.x(), main), screenRect()) << "the program is not the whole screen";

    // 1. The main menu.
    const auto menu = CDLG_LargeMenu::ComputeLayout(4, size());
    ASSERT_TRUE(testsupport::waitFor([&] {
        return framesOf(QPoint(menu.buttons[0].left(), menu.buttons[0].center().y()),
                        QPoint(menu.buttons[3].left(), menu.buttons[3].center().y()))
            && xtest::focusWindow(screen.x()) == main;
    }, 30s)) << "no main menu; " << qPrintable(program->errors());
    expectLaidOut("main menu", main);
    key("F1");

    // 2. The connect page lists the simulator, selected; Enter connects.
    const QPoint centre(W / 2, H / 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 30s))
        << "the simulator is not listed; " << qPrintable(program->errors());
    // Its group holds the list and CONNECT; BACK stands below it.
    Placed connectGroup;
    group(connectGroup, QRect(-250, -270, 500, 420),
          {QRect(QPoint(-230, -250), QPoint(230, 70)), QRect(QPoint(-150, 80), QPoint(150, 140))}, centre);
    expectLaidOut("connect page", main, connectGroup);
    key("Return");

    // 3. The file page: the starter file, touched, then OPEN.
    const int split = int(std::lround((W - 40) / 3.5));
    const int c = (W - 140) / 2;
    const QRect back(c - 70, H - 50, 70, 40), open(c + 70, H - 50, 70, 40);
    ASSERT_TRUE(testsupport::waitFor([&] { return framesOf(back.topLeft() + QPoint(0, 20), open.topLeft() + QPoint(0, 20)); },
                                     30s))
        << "no file page; " << qPrintable(program->errors());
    expectLaidOut("file page", main);
    touch(QPoint(split + 3 + 60, 38 + 13 / 2));
    ASSERT_TRUE(testsupport::waitFor([&] { return enabledButton(grab(), open); }, 20s)) << "OPEN stays grey";
    touch(open.center());

    // 4. The live B-scan page, centred: gate A on (F2, Up), its start down
    // to 14 mm (F3, 8 x 2 mm) and its width to 10 mm (F4, 15 x 2 mm)
    // around the 20 mm hole; SCAN turns navy.
    const QPoint live((W - 800) / 2, (H - 600) / 2);
    const QRect scan = QRect(QPoint(725, 5), QPoint(795, 45)).translated(live);
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("tx 0x1003"), 5, 30s)) << qPrintable(program->errors());
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0 && at(grab(), scan.topLeft() + QPoint(0, 20)) == ButtonFrame; }, 20s))
        << "no live page";
    // The zoom group, on the 800 x 600 template: the zoom box and its
    // three buttons.
    Placed zoomGroup;
    group(zoomGroup, QRect(570, 165, 220, 44),
          {QRect(575, 181, 65, 23), QRect(645, 181, 44, 23), QRect(694, 181, 44, 23), QRect(743, 181, 44, 23)},
          live);
    expectLaidOut("live page", main, zoomGroup);
    key("F2");
    key("Up");
    key("F3");
    for (int i = 0; i < 8; ++i)
        key("Down");
    key("F4");
    for (int i = 0; i < 15; ++i)
        key("Down");
    ASSERT_TRUE(waitForFrames(QStringLiteral("rx 0x1030"), 3)) << "no frames";
    ASSERT_TRUE(testsupport::waitFor([&] { return enabledButton(grab(), scan); }, 20s)) << "SCAN stays grey";
    touch(scan.center());

    // 5. The C-scan page: START grey until "Scanner port" is ticked by touch.
    const cscan::AcquisitionPageLayout l = cscan::ComputeAcquisitionPageLayout(screenRect(), true);
    auto cscanPage = [&] {
        return framesOf(QPoint(l.start.left(), l.start.center().y()), QPoint(l.close.left(), l.close.center().y()));
    };
    ASSERT_TRUE(testsupport::waitFor(cscanPage, 30s)) << "no C-scan page; " << qPrintable(program->errors());
    ASSERT_TRUE(sim->waitForLines(QStringLiteral("tx 0x200a"), 3, 30s)) << qPrintable(program->errors());
    const QImage idle = programtest::SettledScreen(screen.x());
    expectLaidOut("C-scan page", main, placedOnTheCScanPage(l));
    EXPECT_FALSE(enabledButton(idle, l.start)) << "START offered without a source of positions";
    touch(QPoint(l.scannerPort.left() + 7, l.scannerPort.center().y()));
    ASSERT_TRUE(testsupport::waitFor([&] { return enabledButton(grab(), l.start); }, 30s))
        << "START stays grey with the scanner port";

    // 6. START arms the scan and resets the encoders; the scan records;
    // START again ends it and SAVE is offered.
    const int before = int(sim->lines().size());
    touch(l.start.center());
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return programtest::LineIndex(sim->lines(), QStringLiteral("rx 0x1043"), before) >= 0; }, 20s))
        << "START sent no encoder reset";
    const int reset = programtest::LineIndex(sim->lines(), QStringLiteral("rx 0x1043"), before);
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return programtest::CountLines(sim->lines(), QStringLiteral("tx 0x200a"), reset) >= 300; }, 120s))
        << "the scan stalled";
    touch(l.start.center());
    ASSERT_TRUE(testsupport::waitFor([&] { return enabledButton(grab(), l.save); }, 30s)) << "the scan did not end";
    const QImage finished = programtest::SettledScreen(screen.x());
    EXPECT_TRUE(programtest::KeepShot(finished, QStringLiteral("instrument-cscan-") + sizeName()));
    expectLaidOut("C-scan page, scan finished", main, placedOnTheCScanPage(l));

    // 7. SAVE: the save-type dialog, C-scan (F1), the save dialog over the
    // dimmed page with the proposed name, F12.
    touch(l.save.center());
    const unsigned long type = waitForDialog();
    ASSERT_NE(type, 0u) << "no save-type dialog";
    expectLaidOut("save-type dialog", type);
    key("F1");
    const unsigned long save = waitForDialog(type);
    ASSERT_NE(save, 0u) << "no save dialog";
    ASSERT_TRUE(testsupport::waitFor([&] { return !xtest::windowTitle(screen.x(), save).isEmpty(); }, 10s));
    const QRect saveRect = xtest::windowRect(screen.x(), save);
    EXPECT_TRUE(screenRect().contains(saveRect)) << "the save dialog runs off the screen";
    // Beside its file pane: WEST and EAST in the orientation group, the
    // two prefix buttons and the prefix field in the prefix group.
    Placed saveGroups;
    const QPoint saveClient = clientOrigin(save);
    group(saveGroups, QRect(425, 5, 180, 70), {QRect(440, 25, 70, 40), QRect(520, 25, 70, 40)}, saveClient);
    group(saveGroups, QRect(425, 80, 180, 155),
          {QRect(440, 100, 150, 40), QRect(440, 150, 150, 40), QRect(440, 200, 150, 25)}, saveClient);
    expectLaidOut("save dialog", save, saveGroups);
    // The page beside the dialog is dimmed: START's frame darker than it is.
    const QPoint beside(l.start.left(), l.start.center().y());
    if (!saveRect.contains(beside)) {
        EXPECT_TRUE(testsupport::waitFor([&] {
            const QRgb p = at(grab(), beside);
            return qRed(p) + qGreen(p) + qBlue(p) < qRed(ButtonFrame) + qGreen(ButtonFrame) + qBlue(ButtonFrame) - 30;
        }, 10s)) << "the page is not dimmed under the save dialog";
    }
    key("F12");
    const QString saved = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View/SXY00001.sxy");
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return QFileInfo(saved).isFile() && dialogOnTop() == 0 && enabledButton(grab(), l.open); }, 60s))
        << "not saved as " << qPrintable(saved);
    programtest::LoadedScan scan1;
    ASSERT_TRUE(scan1.Load(saved));
    EXPECT_NEAR(scan1.gateAStart, 14.0f, 0.01f);
    EXPECT_NEAR(scan1.gateAWidth, 10.0f, 0.01f);

    // 8. OPEN by touch, the name, Enter: the post-processing page over the
    // whole screen; its File menu's EXIT gives the C-scan page back.
    touch(l.open.center());
    const unsigned long openDialog = waitForDialog();
    ASSERT_NE(openDialog, 0u) << "no open dialog";
    expectLaidOut("open dialog", openDialog);
    xtest::fakeText(screen.x(), QStringLiteral("SXY00001.sxy"));
    key("Return");
    unsigned long page = 0;
    ASSERT_TRUE(testsupport::waitFor([&] {
        page = dialogOnTop();
        return page != 0 && page != openDialog && xtest::windowTitle(screen.x(), page).endsWith(QLatin1String("SXY00001.sxy"));
    }, 60s)) << "no post-processing page; " << qPrintable(program->errors());
    EXPECT_EQ(xtest::windowRect(screen.x(), page), screenRect()) << "the page is not the whole screen";
    ASSERT_TRUE(testsupport::waitFor([&] { return programtest::DistinctColours(grab(), screenRect()) > 30; }, 30s));
    const QImage pp = programtest::SettledScreen(screen.x());
    EXPECT_TRUE(programtest::KeepShot(pp, QStringLiteral("instrument-postprocessing-") + sizeName()));
    // The radios in the MAPPING box, and the two measurement read-outs of
    // the page overlapping, as its layout gives them.
    const postproc::PageLayout ppLayout = programtest::PageLayoutOf(screenRect().size());
    Placed ppPlaced{{ppLayout.meas1, ppLayout.meas2}};
    group(ppPlaced, ppLayout.mapping, {ppLayout.amplitude, ppLayout.distance});
    expectLaidOut("post-processing page", page, ppPlaced);
    // File, Exit by touch.
    programtest::TouchMenu ppMenu(screen.x(), screenRect());
    const QRect file = ppMenu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty()) << "no File menu";
    ppMenu.TouchItem(file, 4, 2);   // EXIT, under Open, SAVE, PRINT and DOCUMENT
    const bool returned = testsupport::waitFor([&] { return dialogOnTop() == 0 && enabledButton(grab(), l.close); }, 30s);
    if (!returned) {
        EXPECT_TRUE(programtest::KeepShot(grab(), QStringLiteral("failed-exit-") + sizeName()));
    }
    ASSERT_TRUE(returned) << "the C-scan page did not come back";

    // 9. CLOSE by touch: the live page again; BACK, BACK and EXIT end the
    // program.
    touch(l.close.center());
    const QRect liveBack = QRect(QPoint(575, 5), QPoint(645, 45)).translated(live);
    ASSERT_TRUE(testsupport::waitFor([&] { return !cscanPage() && enabledButton(grab(), liveBack); }, 30s))
        << "CLOSE did not lead to the live page";
    touch(liveBack.center());
    ASSERT_TRUE(testsupport::waitFor([&] { return enabledButton(grab(), back); }, 30s)) << "no file page";
    touch(back.center());
    ASSERT_TRUE(testsupport::waitFor([&] {
        return framesOf(QPoint(centre.x() - 150, centre.y() + 170), QPoint(centre.x() + 149, centre.y() + 170));
    }, 30s)) << "no connect page";
    touch(QPoint(centre.x(), centre.y() + 200));
    ASSERT_TRUE(testsupport::waitFor([&] {
        return framesOf(QPoint(menu.buttons[0].left(), menu.buttons[0].center().y()),
                        QPoint(menu.buttons[3].left(), menu.buttons[3].center().y()));
    }, 30s)) << "no main menu";
    touch(menu.buttons[3].center());
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
    EXPECT_TRUE(programtest::NoPaintWarnings(program->errors())) << qPrintable(program->errors());
}

INSTANTIATE_TEST_SUITE_P(Screens, InstrumentScreen, ::testing::Values(QSize(800, 600), QSize(1024, 768)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return std::to_string(info.param.width()) + "x" + std::to_string(info.param.height());
                         });

} // namespace
