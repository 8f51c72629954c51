// The live B-scan page in the whole program, as a new user meets it: a
// fresh home with only the starter file (made as scripts/run makes it),
// the simulated instrument on the instrument's own ports, and the way main
// menu -> connect page -> file page -> OPEN. Checked on the grabbed screen
// and on the simulator's log of what it received: the starter file live,
// SAVE and OPEN of the saved file, a file of the other unit, the custom
// colouring. The suite runs in a network of its own.
//
// Depth: the probe delay stays as the focal law gives it, so against the
// exact simulator a point shows a little deep (0.35 to 0.6 mm with the
// starter's 16 elements), never shallow, never sideways; the check allows
// that much depth.

#include "PostProcProgram.h"
#include "ProgramUnderTest.h"
#include "RulerReadout.h"

#include "../link/SimProcess.h"
#include "app/Composition.h"
#include "ascan/ListingSection.h"
#include "bscan/LiveBScanRules.h"
#include "bscan/LiveShotTable.h"
#include "bscan/RulerScale.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "support/NonRegularFiles.h"
#include "support/TestSupport.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_Ruler.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

constexpr QRgb PageColour = 0xE4F0FF;
constexpr QRgb ButtonFace = 0x37395C;
// The image control on the 800 x 600 page and the picture inside its rulers.
const QRect ImageControl(2, 232, 793, 363);
// The first parameter tile, Gain, on the 800 x 600 page.
const QRect GainTile(QPoint(205, 5), QPoint(404, 36));
const QPoint PictureOrigin(ImageControl.left() + CCTLT_BScan::LeftMargin, ImageControl.top() + CCTLT_BScan::TopMargin);

// The simulator's default reflectors: lateral position and depth (mm).
struct Reflector
{
    double u;
    double depth;
};
const Reflector Reflectors[] = {{32.4, 10.0}, {25.0, 20.0}, {40.0, 30.0}};
// How deep a point may show with the starter's 16 elements, at any depth:
// the probe delay's offset, which does not grow with the depth.
constexpr double MaxDeepMm = 0.6;
constexpr double LateralMm = 0.5;

// Command codes as the simulator logs them ("rx 0x1030 ...").
QString rx(std::uint32_t code)
{
    return QStringLiteral("rx 0x%1").arg(code, 4, 16, QLatin1Char('0'));
}

// The codes of the simulator's received lines, in order.
QStringList receivedCodes(const QStringList& lines)
{
    QStringList codes;
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String("rx ")))
            codes << l.section(u' ', 1, 1);
    return codes;
}

// Whether `want` appears in `codes` in this order (other codes between).
bool inOrder(const QStringList& codes, const QStringList& want, int from = 0)
{
    int at = from;
    for (const QString& w : want) {
        at = int(codes.indexOf(w, at));
        if (at < 0)
            return false;
        ++at;
    }
    return true;
}

QString code(std::uint32_t c)
{
    return QStringLiteral("0x%1").arg(c, 4, 16, QLatin1Char('0'));
}

class BScanLiveProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(screen.ok());
        // A new user: no settings, no data but the starter file.
        const QString home = testsupport::homeDir();
        QDir(home + QStringLiteral("/TARVEN Kelmora")).removeRecursively();
        QDir(home + QStringLiteral("/.config/TARVEN")).removeRecursively();
        QDir().mkpath(dataFolder());
        ASSERT_TRUE(programtest::WriteStarterFile(starterFile()));
    }

public:
    static QString dataFolder() { return testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora"); }
    static QString starterFile() { return dataFolder() + QStringLiteral("/SAB00001.sab"); }
    // The program's unit set to inches, as its settings store it.
    static void useInches()
    {
        platform::RegistryStore store(platform::RegistryStore::defaultFilePath());
        ASSERT_TRUE(store.createKey(CInstrumentSetup::ProductKey()));
        ASSERT_EQ(store.setValue(CInstrumentSetup::ProductKey(), u"MeasUnit", platform::RegValue::fromDWord(1)),
                  platform::RegStatus::Ok);
        ASSERT_TRUE(store.flush());
    }

protected:

    void startSim(QStringList options)
    {
        sim = std::make_unique<linktest::SimProcess>(options, linktest::SimProcess::Ports::Instrument);
        ASSERT_TRUE(sim->Start()) << "the simulator did not start";
    }

    void startProgram(const QProcessEnvironment& extra = {})
    {
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram(), QStringList(), extra);
        ASSERT_TRUE(testsupport::waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora") != 0; }, 30s))
            << qPrintable(program->errors());
        ASSERT_TRUE(testsupport::waitFor([&] {
            QString t;
            const unsigned long w = xtest::windowAt(screen.x(), 400, 300, &t);
            return w != 0 && t == QLatin1String("TARVEN Kelmora") && w == xtest::focusWindow(screen.x());
        }, 15s));
    }

    void key(const char* keysym) { xtest::fakeKey(screen.x(), keysym); }
    static QString scanFolder() { return dataFolder() + QStringLiteral("/TARVEN 4100-4200 PA KRTScan"); }
    // The main window's title (the page's caption).
    QString mainTitle()
    {
        QString t;
        xtest::windowAt(screen.x(), 5, 5, &t);
        return t;
    }
    // A dialog over the main window with the keyboard (0 when none).
    unsigned long dialogOnTop()
    {
        // Dialogs are centred: the corner still shows the main window.
        const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
        const unsigned long t = xtest::windowAt(screen.x(), 400, 300);
        return t != 0 && t != main && t == xtest::focusWindow(screen.x()) ? t : 0;
    }
    int received(std::uint32_t c) { return int(sim->linesStartingWith(rx(c)).size()); }
    // OPEN (F11): the file dialog, the name typed into it and Enter, or
    // Escape for an empty name; typed through XTEST, as a panel's keys,
    // each once the screen shows the one before taken. The page has the
    // keyboard again.
    void openByName(const QString& name)
    {
        xtest::fakeKey(screen.x(), "F11");
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s)) << "no open dialog";
        if (name.isEmpty()) {
            xtest::fakeKey(screen.x(), "Escape");
        } else {
            xtest::fakeText(screen.x(), name);
            xtest::fakeKey(screen.x(), "Return");
        }
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s)) << "the open dialog stays";
        ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());
    }
    // OPEN (F11) of a name the page refuses: the file dialog, the name and
    // Enter, then the program's box over the page, not the dialog, with the
    // keyboard (its id in *box).
    void refusedAtOpen(const QString& name, unsigned long* box)
    {
        xtest::fakeKey(screen.x(), "F11");
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s)) << "no open dialog";
        const unsigned long open = dialogOnTop();
        xtest::fakeText(screen.x(), name);
        xtest::fakeKey(screen.x(), "Return");
        ASSERT_TRUE(testsupport::waitFor([&] {
            *box = dialogOnTop();
            QString t;
            xtest::windowAt(screen.x(), 400, 300, &t);
            return *box != 0 && *box != open && t == QLatin1String("TARVEN Kelmora");
        }, 10s)) << "no message; " << qPrintable(program->errors());
    }
    void pageHasTheKeyboard()
    {
        ASSERT_TRUE(testsupport::waitFor([&] {
            const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
            return main != 0 && xtest::focusWindow(screen.x()) == main;
        }, 20s)) << "the page has not the keyboard";
    }
    void click(QPoint at) { xtest::clickScreen(screen.x(), at.x(), at.y()); }
    QImage grab() { return xtest::grabScreen(screen.x()); }

    bool filePage()
    {
        const QImage shot = grab();
        return !shot.isNull() && (shot.pixel(260, 550) & 0xFFFFFF) == ButtonFace
            && (shot.pixel(400, 550) & 0xFFFFFF) == ButtonFace;
    }

    // Main menu -> SCAN (connect page) -> the simulator -> file page ->
    // the starter file -> OPEN: the live page asks for frames.
    void openStarterFile()
    {
        key("F1");
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s))
            << "no instrument listed";
        key("Return");
        ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
        ASSERT_NO_FATAL_FAILURE(openFirstFile());
        ASSERT_TRUE(sim->waitForLines(rx(0x1030), 5, 20s)) << "no frames asked for\n"
                                                          << qPrintable(sim->lines().join(u'\n'))
                                                          << qPrintable(program->errors());
    }

    // On the file page: its first file touched, then OPEN once it is drawn
    // enabled (its text navy).
    void openFirstFile()
    {
        click(programtest::FileListRowAt800(0));
        ASSERT_TRUE(testsupport::waitFor([&] { return drawnEnabled(QPoint(435, 570)); }, 20s)) << "OPEN stays disabled";
        click(QPoint(435, 570));
    }
    // A touch button drawn enabled: its text in navy.
    bool drawnEnabled(QPoint button) { return programtest::ButtonDrawnEnabled(grab(), button); }

    // Back to the main menu from the file page, then EXIT.
    void leaveProgram()
    {
        ASSERT_TRUE(testsupport::waitFor([&] { return filePage() && drawnEnabled(QPoint(295, 570)); }, 20s))
            << "the file page takes no keys";
        key("Escape");
        // The instrument list, with its instrument selected.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage shot = grab();
            return !filePage() && programtest::ShowsInstrumentSelected(shot);
        }, 20s)) << "no instrument list";
        key("Escape");
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage s = grab();
            return !s.isNull() && (s.pixel(200, 70) & 0xFFFFFF) == ButtonFace
                && (s.pixel(200, 415) & 0xFFFFFF) == ButtonFace;
        }, 15s)) << "no main menu";
        key("F4");
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
        EXPECT_TRUE(programtest::NoPaintWarnings(program->errors())) << qPrintable(program->errors());
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<programtest::Program> program;
};

// The page's geometry for the starter file, by the program's own code: the
// image control of the page's size with the file loaded, as the page has
// it after its start; or a file as it was saved (asLive false: its own
// shots as they stand in it).
struct PageGeometry
{
    explicit PageGeometry(const QString& file = BScanLiveProgram::starterFile(), bool asLive = true)
    {
        app::InstallComposition();
        setup = std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
        const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
        setup->SetShotCount(n);
        bscan::FillLiveShots(*setup, n, 40.0f, true);
        setup->GetShots()->UpdateOffsets();
        host = std::make_unique<QWidget>();
        host->resize(ImageControl.size());
        control = new CCTL_BScanDelayKRT(host.get());
        control->setGeometry(QRect(QPoint(0, 0), ImageControl.size()));
        host->show();
        control->InitShots(setup.get(), static_cast<std::int16_t>(n), TRUE, TRUE);
        code = control->LoadFromFile(file);
        if (!asLive)
            return;
        // The file's own shot table, as the page rebuilds it.
        const int fileShots = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
        setup->GetShots()->SetShotCount(fileShots);
        bscan::FillLiveShots(*setup, fileShots, 40.0f, false);
        setup->GetShots()->UpdateOffsets();
        control->SetZoom(control->ZoomFactor(), FALSE);
    }

    // Screen position of a point (lateral mm, depth mm).
    QPoint at(double u, double depth) const
    {
        const CViewTransformer& t = control->Transformer();
        return PictureOrigin + QPoint(t.PhysToPixelX(float(u)), t.PhysToPixelY(float(-depth)));
    }
    double mmPerColumn() const { return control->Builder().Geometry().worldWidth / (control->ImageWidth() - 1); }
    double mmPerRow() const { return control->Builder().Geometry().worldHeight / (control->ImageHeight() - 1); }

    std::unique_ptr<CInstrumentSetup> setup;
    std::unique_ptr<QWidget> host;
    CCTL_BScanDelayKRT* control = nullptr;
    int code = -1;
};

// The colour index behind each pixel of the picture: the built-in palette
// whose table explains most of the picture's pixels.
std::vector<int> colourIndices(const QImage& shot, const QRect& area, CCTL_BScanDelayKRT* control)
{
    std::vector<int> best;
    int bestKnown = -1;
    for (int kind = 0; kind <= 5; ++kind) {
        control->SetPalette(static_cast<std::int16_t>(kind), 255, 1, 1);
        QHash<QRgb, int> index;
        const auto& table = control->Palette().Entries();
        for (int i = int(table.size()) - 1; i >= 0; --i)
            index.insert(QRgb(table[std::size_t(i)]) & 0xFFFFFF, i);
        std::vector<int> out(std::size_t(area.width() * area.height()), 255);
        int known = 0;
        for (int y = 0; y < area.height(); ++y)
            for (int x = 0; x < area.width(); ++x) {
                const auto it = index.constFind(shot.pixel(area.left() + x, area.top() + y) & 0xFFFFFF);
                if (it != index.constEnd()) {
                    out[std::size_t(y * area.width() + x)] = it.value();
                    ++known;
                }
            }
        if (known > bestKnown) {
            bestKnown = known;
            best = std::move(out);
        }
    }
    return best;
}

} // namespace

TEST_F(BScanLiveProgram, StarterFileShowsTheReflectorsLiveAndBackLeavesAfterTheRestart)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());

    // What the instrument was told, in the page's order: the frame rate,
    // the registry setup's table, live mode, the file's table, live mode
    // again and the first request; then requests keep coming.
    const QStringList codes = receivedCodes(sim->lines());
    const int start = int(codes.lastIndexOf(code(0x104F)));
    ASSERT_GE(start, 0) << qPrintable(codes.join(u' '));
    EXPECT_TRUE(inOrder(codes,
                        {code(0x104F), code(0x1003), code(0x1001), code(0x1010), code(0x1003), code(0x1001),
                         code(0x1010), code(0x1030), code(0x1030), code(0x1030)},
                        start))
        << qPrintable(codes.mid(start).join(u' '));
    EXPECT_EQ(codes.mid(start).indexOf(code(0x1009)), -1) << "stopped while live";

    // The picture: the three holes are the strongest blobs between the
    // interface and the back wall, where the page's geometry puts them.
    PageGeometry page;
    ASSERT_EQ(page.code, 0);
    QImage shot;
    const QRect picture(PictureOrigin, QSize(page.control->VisibleWidth(), page.control->VisibleHeight()));
    std::vector<int> indices;
    // A few frames in, the picture is the live one.
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 10, 30s)) << "no frames";
    shot = grab();
    ASSERT_FALSE(shot.isNull());
    indices = colourIndices(shot, picture, page.control);
    auto indexAt = [&](int x, int y) {
        const int px = x - picture.left(), py = y - picture.top();
        if (px < 0 || py < 0 || px >= picture.width() || py >= picture.height())
            return 255;
        return indices[std::size_t(py * picture.width() + px)];
    };
    const int interfaceRow = page.at(0, 0).y();
    const int backWallRow = page.at(0, 40.0).y();
    const int margin = int(std::ceil(3.0 / page.mmPerRow()));
    for (const Reflector& r : Reflectors) {
        SCOPED_TRACE(QStringLiteral("reflector at %1 mm, %2 mm deep").arg(r.u).arg(r.depth).toStdString());
        const QPoint want = page.at(r.u, r.depth);
        // The strongest pixel within 3 mm of where it belongs ...
        QPoint found(-1, -1);
        int strongest = 256;
        const int reachX = int(std::ceil(3.0 / page.mmPerColumn()));
        for (int y = want.y() - margin; y <= want.y() + margin; ++y)
            for (int x = want.x() - reachX; x <= want.x() + reachX; ++x)
                if (indexAt(x, y) < strongest) {
                    strongest = indexAt(x, y);
                    found = QPoint(x, y);
                }
        ASSERT_LT(strongest, 200) << "nothing there";
        // The blob's core: the pixels within a few colours of its peak.
        double sx = 0, sy = 0;
        int count = 0;
        for (int y = want.y() - margin; y <= want.y() + margin; ++y)
            for (int x = want.x() - reachX; x <= want.x() + reachX; ++x)
                if (indexAt(x, y) <= strongest + 8) {
                    sx += x;
                    sy += y;
                    ++count;
                }
        const QPointF centre(sx / count, sy / count);
        // ... is as strong as anything between interface and back wall
        // away from the other holes (a blob, not the noise).
        int elsewhere = 256;
        for (int y = interfaceRow + margin; y < backWallRow - margin; ++y)
            for (int x = picture.left(); x <= picture.right(); ++x) {
                bool nearHole = false;
                for (const Reflector& o : Reflectors) {
                    const QPoint h = page.at(o.u, o.depth);
                    nearHole = nearHole || (std::abs(x - h.x()) * page.mmPerColumn() < 4.0
                                            && std::abs(y - h.y()) * page.mmPerRow() < 4.0);
                }
                if (!nearHole)
                    elsewhere = std::min(elsewhere, indexAt(x, y));
            }
        EXPECT_LT(strongest, elsewhere);
        // Where: sideways within half a millimetre or a pixel; deep by the
        // delay's offset at most, never shallow (beyond a pixel).
        const double lateralMm = std::abs(centre.x() - want.x()) * page.mmPerColumn();
        const double deepMm = (centre.y() - want.y()) * page.mmPerRow();
        EXPECT_TRUE(lateralMm <= LateralMm || std::abs(centre.x() - want.x()) <= 1.0)
            << "centre " << centre.x() << " want " << want.x();
        EXPECT_GE(deepMm, -page.mmPerRow()) << "shallow";
        EXPECT_LE(deepMm, MaxDeepMm + page.mmPerRow())
            << "centre " << centre.y() << " want " << want.y();
    }
    if (HasFailure())
        programtest::KeepShot(shot, QStringLiteral("live-bscan"));

    // BACK (Esc): stop, the restart in mode 2, and the file page once the
    // instrument has answered the start.
    const int before = int(sim->lines().size());
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    const QStringList after = receivedCodes(sim->lines().mid(before));
    EXPECT_TRUE(inOrder(after, {code(0x1009), code(0x1031), code(0x1032)})
                || inOrder(after, {code(0x1009), code(0x1032)}))
        << qPrintable(after.join(u' '));
    EXPECT_GE(sim->linesStartingWith(QStringLiteral("start mode=2")).size(), 1);
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

TEST_F(BScanLiveProgram, EscWithTheColoringListOpenClosesTheListOnlyAndTheNextEscGoesBack)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    const QPoint coloring(485, 32);
    // Twice: the list dropped again after the first Esc shows the page
    // took the touch after that Esc's release, not only its press.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const unsigned long list = programtest::DropList(screen.x(), coloring);
        ASSERT_NE(list, 0u) << "COLORING dropped no list";
        const int asked = received(0x1030);
        const int stops = received(0x1009);
        key("Escape");
        ASSERT_TRUE(programtest::ListGone(screen.x(), list, coloring)) << "Esc left the list open";
        // The page stays live: it goes on asking for frames (BACK would
        // have stopped the instrument) and the file page does not come.
        ASSERT_TRUE(sim->waitForLines(rx(0x1030), asked + 10, 30s)) << "the page stopped; " << qPrintable(program->errors());
        EXPECT_EQ(received(0x1009), stops) << "the instrument was stopped";
        ASSERT_FALSE(filePage());
        ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());
    }
    // The next Esc is the page's: BACK.
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

TEST_F(BScanLiveProgram, StreamingInstrumentGetsTheRegulatedRateAndNoRequests)
{
    ASSERT_NO_FATAL_FAILURE(
        startSim({QStringLiteral("--model"), QStringLiteral("5300T"), QStringLiteral("--log-time")}));
    QProcessEnvironment logRates;
    logRates.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kelmora.link.rate.debug=true"));
    ASSERT_NO_FATAL_FAILURE(startProgram(logRates));
    // The page asks for no frame: it waits until the stream is there.
    key("F1");
    ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s));
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    const int before = int(sim->lines().size());
    ASSERT_NO_FATAL_FAILURE(openFirstFile());
    // The page's own 120 frames per second, then nothing from the
    // regulator for its first 5 s period, and then its suggestion: two
    // rates in all.
    auto rates = [&] { return receivedCodes(sim->lines().mid(before)).count(code(0x104F)); };
    ASSERT_TRUE(testsupport::waitFor([&] { return rates() >= 2; }, 60s)) << qPrintable(program->errors());
    EXPECT_EQ(rates(), 2);
    // The period as the program kept it, by its own clock (its log of rate
    // changes): the first suggestion one period after the regulator
    // started, give or take what a busy machine delays a thread's wake-up.
    const QRegularExpression started(QStringLiteral("kelmora\\.link\\.rate: started at (\\d+) ms, period (\\d+) ms"));
    const QRegularExpression suggested(QStringLiteral("kelmora\\.link\\.rate: suggested [0-9.]+ frames/s at (\\d+) ms"));
    const QRegularExpressionMatch start = started.match(program->errors());
    const QRegularExpressionMatch first = suggested.match(program->errors());
    ASSERT_TRUE(start.hasMatch() && first.hasMatch()) << qPrintable(program->errors());
    EXPECT_EQ(start.captured(2).toInt(), 5000);
    const qint64 period = first.captured(1).toLongLong() - start.captured(1).toLongLong();
    EXPECT_GE(period, 5000) << "the regulator's suggestion came before its period had passed";
    EXPECT_LE(period, 9000) << "the regulator's suggestion came long after its period";
    EXPECT_EQ(receivedCodes(sim->lines().mid(before)).count(code(0x1030)), 0) << "frames asked for";
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

TEST_F(BScanLiveProgram, InstrumentThatHangsUpMidFrameOrSendsABadLengthIsToldAndTheConnectPageFollows)
{
    struct Case
    {
        const char* name;
        QStringList options;
    };
    const Case cases[] = {
        {"half a frame, then gone", {QStringLiteral("--hangup-after"), QStringLiteral("20")}},
        {"an impossible length", {QStringLiteral("--bad-length")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_FATAL_FAILURE(startSim(c.options));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");
        key("F1");
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s));
        key("Return");
        ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
        ASSERT_NO_FATAL_FAILURE(openFirstFile());
        // The loss is told in a box over the main window ...
        unsigned long box = 0;
        ASSERT_TRUE(testsupport::waitFor([&] {
            const unsigned long t = xtest::windowAt(screen.x(), 400, 300);
            box = t != 0 && t != main && t == xtest::focusWindow(screen.x()) ? t : 0;
            return box != 0;
        }, 15s)) << "the loss went unseen\n" << qPrintable(program->errors());
        xtest::fakeKey(screen.x(), "Return");
        // ... and then the connect page (BACK, 300 wide, 170 pixels below
        // the centre), from which the operator leaves as usual once the
        // keyboard is back with the main window: a key pressed while the
        // box is still going reaches nothing.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage shot = grab();
            return !shot.isNull() && (shot.pixel(250, 470) & 0xFFFFFF) == ButtonFace
                && (shot.pixel(549, 470) & 0xFFFFFF) == ButtonFace && xtest::focusWindow(screen.x()) == main;
        }, 10s)) << "no connect page with the keyboard";
        key("Escape");
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage s = grab();
            return !s.isNull() && (s.pixel(200, 70) & 0xFFFFFF) == ButtonFace
                && (s.pixel(200, 415) & 0xFFFFFF) == ButtonFace;
        }, 15s)) << "no main menu";
        key("F4");
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
        sim.reset();
        program.reset();
    }
}

TEST_F(BScanLiveProgram, BackAgainstAStoppedInstrumentIsToldAndTheConnectPageFollows)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    // (Found before the page names its file in the window's title.)
    const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");
    ASSERT_NE(main, 0u);
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    // The instrument hangs with its connections open; BACK (Esc) stops it
    // and waits for its restart, which never comes.
    sim->stop();
    const auto stopped = std::chrono::steady_clock::now();
    key("Escape");
    unsigned long box = 0;
    const bool told = testsupport::waitFor([&] { return (box = dialogOnTop()) != 0; }, 60s);
    const auto after =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
    ASSERT_TRUE(told) << "the page waits for good\n" << qPrintable(program->errors());
    std::fprintf(stderr, "no answer told %lld ms after the instrument stopped\n", static_cast<long long>(after.count()));
    RecordProperty("no_answer_told_ms", static_cast<int>(after.count()));
    EXPECT_GE(after, 4900ms) << "told before the instrument could answer";
    xtest::fakeKey(screen.x(), "Return");
    // The page has gone: the connect page, with the keyboard, and no
    // second box.
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QImage shot = grab();
        return !shot.isNull() && (shot.pixel(250, 470) & 0xFFFFFF) == ButtonFace
            && (shot.pixel(549, 470) & 0xFFFFFF) == ButtonFace;
    }, 15s)) << "no connect page\n" << qPrintable(program->errors());
    EXPECT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == main; }, 10s))
        << "the keyboard is not with the main window";
    EXPECT_EQ(dialogOnTop(), 0u) << "a second message";
    // The instrument wakes to closed connections; the program asks nothing.
    const auto connections = sim->linesStartingWith(QStringLiteral("conn ")).size();
    sim->resume();
    EXPECT_TRUE(sim->waitForLines(QStringLiteral("closed data"), 1, 15s)) << "the link was left open";
    EXPECT_EQ(dialogOnTop(), 0u);
    EXPECT_EQ(sim->linesStartingWith(QStringLiteral("conn ")).size(), connections);
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] {
        const QImage s = grab();
        return !s.isNull() && (s.pixel(200, 70) & 0xFFFFFF) == ButtonFace
            && (s.pixel(200, 415) & 0xFFFFFF) == ButtonFace;
    }, 15s)) << "no main menu";
    key("F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

namespace {

// The FREEZE button, whose text says whether the page is live.
const QRect FreezeButton(652, 7, 66, 36);

int distinctColours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            seen.insert(image.pixel(x, y) & 0xFFFFFF);
    return int(seen.size());
}

} // namespace

TEST_F(BScanLiveProgram, SaveWritesTheProposedNameAndOpenShowsItFrozenWithItsName)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    const QString saved = scanFolder() + QStringLiteral("/SAB00001.sab");
    ASSERT_FALSE(QFile::exists(saved));
    const QString liveTitle = mainTitle();
    // The starter's name and its probe's.
    EXPECT_EQ(liveTitle, QStringLiteral("TARVEN Kelmora - SAB00001.sab, probe PA64-0.8"));
    const QImage liveButton = grab().copy(FreezeButton);

    // OPEN cancelled: the caption stays, the page stays live, nothing new
    // goes to the instrument.
    {
        const int acqBefore = received(0x1010);
        ASSERT_NO_FATAL_FAILURE(openByName(QString()));
        EXPECT_EQ(mainTitle(), liveTitle);
        EXPECT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 3, 10s));
        EXPECT_EQ(received(0x1010), acqBefore);
    }

    // SAVE (F12): the save dialog with the proposed name, F12 saves it
    // into the scan folder.
    key("F12");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s)) << "no save dialog";
    key("F12");
    ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo(saved).size() > 0 && dialogOnTop() == 0; }, 20s))
        << qPrintable(program->errors());
    // The keys stay locked until 200 ms after the dialog: Up, pressed from
    // now on, steps the gain (a change the instrument hears of) only then.
    // A new Up each time the page has asked for another frame, so that few
    // wait behind the one that steps.
    const QDateTime written = QFileInfo(saved).lastModified();
    const int acq = received(0x1010);
    int asked = -1;
    QDateTime stepped;
    ASSERT_TRUE(testsupport::waitFor([&] {
        if (received(0x1010) > acq) {
            stepped = QDateTime::currentDateTime();
            return true;
        }
        if (received(0x1030) != asked) {
            asked = received(0x1030);
            key("Up");
        }
        return false;
    }, 10s)) << "the keys stayed locked";
    EXPECT_GE(written.msecsTo(stepped), 190);
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 3, 10s)) << "not live after the gain step";

    // The instrument hears of the steps of the Ups sent meanwhile, all but
    // those the lock swallowed, each in its own time: the count from here
    // on is a lower bound.
    const int acqBefore = received(0x1010);

    // OPEN of the saved file: shown frozen, its name in the caption, the
    // instrument stopped for the load and started again with its setup.
    ASSERT_NO_FATAL_FAILURE(openByName(QStringLiteral("SAB00001.sab")));
    EXPECT_TRUE(testsupport::waitFor([&] { return mainTitle() == liveTitle + QStringLiteral(" - SAB00001.sab"); }, 10s))
        << qPrintable(mainTitle());
    EXPECT_TRUE(testsupport::waitFor([&] { return grab().copy(FreezeButton) != liveButton; }, 5s)) << "not frozen";
    EXPECT_TRUE(sim->waitForLines(rx(0x1010), acqBefore + 2, 10s));
    // The first key after the dialog confirmed with Enter is taken: one F6
    // works FREEZE at once.
    const QImage frozenButton = grab().copy(FreezeButton);
    xtest::fakeKey(screen.x(), "F6");
    EXPECT_TRUE(testsupport::waitFor([&] { return grab().copy(FreezeButton) != frozenButton; }, 10s))
        << "the first F6 after the open dialog was not taken";
    // LIVE shows the title of the file's setup: its name and its probe's.
    EXPECT_TRUE(testsupport::waitFor([&] { return mainTitle() == liveTitle; }, 10s)) << qPrintable(mainTitle());

    // BACK gives the live setup back on the way to the file page.
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

// The instrument goes while the page's SAVE or OPEN dialog is open: the
// loss is told over the dialog. SAVE stays the operator's (the frozen
// picture is in the program and needs no instrument): it writes where the
// dialog says, and then the connect page has the keys. OPEN ends with its
// page, as Cancel ends it (nothing opened). The page goes only once the
// dialog's loop has returned: no sanitizer report, and the program runs on.
TEST_F(BScanLiveProgram, LostInstrumentUnderTheSaveOrOpenDialogLetsTheDialogEndAndTheConnectPageFollows)
{
    struct Case
    {
        const char* name;
        const char* command;   // F12 SAVE, F11 OPEN
        bool hang;             // the instrument hangs (silence) rather than going at once
    };
    const Case cases[] = {
        {"SAVE, instrument killed", "F12", false},
        {"SAVE, instrument stopped", "F12", true},
        {"OPEN, instrument killed", "F11", false},
        {"OPEN, instrument stopped", "F11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(scanFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(scanFolder()));
        const bool save = std::string(c.command) == "F12";
        if (!save) {
            ASSERT_TRUE(QFile::copy(starterFile(), scanFolder() + QStringLiteral("/SAB00001.sab")));
        }
        ASSERT_NO_FATAL_FAILURE(startSim({}));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        const unsigned long main = xtest::findWindow(screen.x(), "TARVEN Kelmora");
        ASSERT_NO_FATAL_FAILURE(openStarterFile());

        key(c.command);
        unsigned long dialog = 0;
        ASSERT_TRUE(testsupport::waitFor([&] { return (dialog = dialogOnTop()) != 0; }, 20s)) << "no file dialog";
        if (c.hang)
            sim->stop();
        else
            sim->kill();
        // The loss is told in a box over the dialog; Enter answers it.
        const unsigned long box = programtest::WaitForFocusAwayFrom(screen.x(), {dialog, main}, 60s);
        ASSERT_NE(box, 0u) << "the loss went unseen\n" << qPrintable(program->errors());
        xtest::fakeKey(screen.x(), "Return");
        ASSERT_TRUE(program->running()) << qPrintable(program->errors());
        const QString saved = scanFolder() + QStringLiteral("/SAB00001.sab");
        if (save) {
            // The save dialog has the keys again, and SAVE writes the frozen
            // picture where the dialog says.
            ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == dialog; }, 15s))
                << "the save dialog lost the keys\n" << qPrintable(program->errors());
            EXPECT_FALSE(QFileInfo::exists(saved)) << "written before SAVE";
            key("F12");
        }
        // Then the connect page (BACK, 300 wide, 170 pixels below the
        // centre) with the keyboard, and no second box.
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage shot = grab();
            return !shot.isNull() && (shot.pixel(250, 470) & 0xFFFFFF) == ButtonFace
                && (shot.pixel(549, 470) & 0xFFFFFF) == ButtonFace && xtest::focusWindow(screen.x()) == main;
        }, 15s)) << "no connect page with the keyboard\n" << qPrintable(program->errors());
        EXPECT_EQ(dialogOnTop(), 0u) << "a second message, or the dialog is left open";
        EXPECT_EQ(xtest::windowRect(screen.x(), dialog), QRect()) << "the dialog is left open";
        if (save) {
            EXPECT_TRUE(testsupport::waitFor([&] { return QFileInfo(saved).size() > 0; }, 15s))
                << "the frozen picture was not saved";
        }
        ASSERT_TRUE(program->running()) << qPrintable(program->errors());

        key("Escape");
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage s = grab();
            return !s.isNull() && (s.pixel(200, 70) & 0xFFFFFF) == ButtonFace
                && (s.pixel(200, 415) & 0xFFFFFF) == ButtonFace;
        }, 15s)) << "no main menu";
        key("F4");
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
        if (c.hang)
            sim->resume();
        sim.reset();
        program.reset();
    }
}

TEST_F(BScanLiveProgram, OpenOfAFileInMillimetresOnAnInchProgramIsToldAndTheLivePictureComesBack)
{
    // A millimetre file in the scan folder; then the program works in
    // inches and the starter file is made in inches too.
    ASSERT_TRUE(QDir().mkpath(scanFolder()));
    ASSERT_TRUE(QFile::copy(starterFile(), scanFolder() + QStringLiteral("/SAB00007.sab")));
    ASSERT_NO_FATAL_FAILURE(useInches());
    ASSERT_TRUE(programtest::WriteStarterFile(starterFile(), {QStringLiteral("--force")}));

    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    const QString liveTitle = mainTitle();
    const int before = int(sim->lines().size());
    // The gain tile as the live setup has it (the starter's 40 dB).
    const QImage liveGain = programtest::HeldScreen(screen.x(), GainTile, 500ms).copy(GainTile);

    // Told in a box over the page, which shows the live setup as it was ...
    unsigned long box = 0;
    ASSERT_NO_FATAL_FAILURE(refusedAtOpen(QStringLiteral("SAB00007.sab"), &box));
    ASSERT_FALSE(xtest::windowRect(screen.x(), box).intersects(GainTile));
    const QImage gainUnderBox = programtest::HeldScreen(screen.x(), GainTile, 500ms).copy(GainTile);
    EXPECT_EQ(gainUnderBox, liveGain) << "the gain under the box is not the live setup's";
    if (gainUnderBox != liveGain)
        programtest::KeepShot(grab(), QStringLiteral("gain-under-refusal"));
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s));
    ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());

    // ... and live again: stopped for the load, the shots sent again, live
    // mode and frames; the caption without the file's name.
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 3, 10s)) << "no frames after the message";
    const QStringList after = receivedCodes(sim->lines().mid(before));
    EXPECT_TRUE(inOrder(after, {code(0x1010), code(0x1003), code(0x1001), code(0x1010), code(0x1030)}))
        << qPrintable(after.join(u' '));
    const QStringList modes = sim->linesStartingWith(rx(0x1010));
    ASSERT_GE(modes.size(), 2);
    EXPECT_EQ(modes.last().section(u' ', 3, 3), sim->linesStartingWith(rx(0x1010)).first().section(u' ', 3, 3))
        << "not live mode again";
    EXPECT_EQ(mainTitle(), liveTitle);

    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

// The program's resident memory in bytes (0 when it cannot be read).
qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// Sparse files named like setup files at OPEN: a 64 GiB one, larger than
// any setup file, and an 8 GiB one under that size but not of its kind by
// its first bytes. Each is refused within seconds, where reading it whole
// froze the page or ended the program, and the program takes no memory
// for it; the page goes on live with the keys and the program ends as
// always.
TEST_F(BScanLiveProgram, OpenOfAFileLargerThanAnySetupFileIsToldAndTheProgramGoesOn)
{
    ASSERT_TRUE(QDir().mkpath(scanFolder()));
    const struct { const char* name; qint64 size; } files[] = {
        {"BIG.sab", qint64(64) << 30},
        {"BIG8.sab", qint64(8) << 30},
    };
    for (const auto& file : files)
        ASSERT_TRUE(testsupport::MakeSparseFile(scanFolder() + u'/' + QLatin1String(file.name), file.size));

    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    const QString liveTitle = mainTitle();

    for (const auto& file : files) {
        SCOPED_TRACE(file.name);
        const qint64 before = residentBytes(program->pid());
        unsigned long box = 0;
        ASSERT_NO_FATAL_FAILURE(refusedAtOpen(QLatin1String(file.name), &box));
        // The box's first line names the file (the reason below it is the
        // in-process tests' to read).
        const QString firstLine = programtest::LanguageText(9104).arg(QLatin1String(file.name));
        QImage shot;
        EXPECT_TRUE(testsupport::waitFor([&] {
            shot = grab();
            return programtest::TextMismatch(shot, xtest::windowRect(screen.x(), box), firstLine) < 0.1;
        }, 10s)) << "the box does not show " << qPrintable(firstLine);
        EXPECT_LT(residentBytes(program->pid()), before + (qint64(256) << 20)) << "the file was taken into memory";
        xtest::fakeKey(screen.x(), "Return");
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s)) << qPrintable(program->errors());
        ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());
        ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 3, 10s)) << "no frames after the message";
        EXPECT_EQ(mainTitle(), liveTitle);
    }

    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

namespace {

// The program's reads of HOLD.sab held, as on a file system that stopped
// answering, by the preloaded library (support/HoldRead.c) the program is
// started with (Environment): a read waits until the test lets it go
// (Release), and marks `release`.held as it begins, `release`.returned once
// it has returned.
struct HeldSetupRead
{
    QTemporaryDir dir;
    QString release = dir.filePath(QStringLiteral("release"));

    QProcessEnvironment Environment() const
    {
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KELMORA_TEST_HOLD_READ_LIBRARY));
        extra.insert(QStringLiteral("KELMORA_TEST_HOLD_READ"), QStringLiteral("HOLD.sab"));
        extra.insert(QStringLiteral("KELMORA_TEST_HOLD_RELEASE"), release);
        return extra;
    }
    bool Release() const
    {
        QFile released(release);
        return released.open(QIODevice::WriteOnly);
    }
};

} // namespace

// OPEN of a setup file whose read does not end (a file system that stopped
// answering: a preloaded library holds its reads): Esc gives the page back
// while the read still blocks, its OPEN brings the file dialog again, and
// the read, let go, changes nothing; the program ends cleanly.
TEST_F(BScanLiveProgram, EscLeavesAnOpenWhoseReadDoesNotEndAndThePageAnswersAgain)
{
    ASSERT_TRUE(QDir().mkpath(scanFolder()));
    ASSERT_TRUE(QFile::copy(starterFile(), scanFolder() + QStringLiteral("/HOLD.sab")));
    HeldSetupRead held;
    ASSERT_TRUE(held.dir.isValid());
    const QString& release = held.release;

    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram(held.Environment()));
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    const QString liveTitle = mainTitle();

    xtest::fakeKey(screen.x(), "F11");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s)) << "no open dialog";
    xtest::fakeText(screen.x(), QStringLiteral("HOLD.sab"));
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(release + QStringLiteral(".held")); }, 20s))
        << "the read was not held; " << qPrintable(program->errors());
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s)) << "the open dialog stays";

    // Esc leaves the read: OPEN brings its dialog again while the read
    // still blocks. (A key typed before the leave has ended is dropped
    // with the keys typed during the read: F11 is pressed until one takes.)
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] {
        key("F11");
        return testsupport::waitFor([&] { return dialogOnTop() != 0; }, 1s);
    }, 20s)) << "the page does not answer; " << qPrintable(program->errors());
    EXPECT_FALSE(QFile::exists(release)) << "the read ended";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s)) << "the open dialog stays";
    ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());

    // Let go, the read ends and changes nothing: the page goes on live on
    // its own setup.
    ASSERT_TRUE(held.Release());
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 3, 10s)) << "no frames after the read ended";
    EXPECT_EQ(mainTitle(), liveTitle);

    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

// OPEN on the file page of a setup file whose read does not end: the read
// comes before the live page, so Esc gives the file page back while the
// read still blocks, and the read, let go, brings no live page (nor takes
// one BACK); the file page opens the next file as ever.
TEST_F(BScanLiveProgram, EscOnTheFilePageLeavesAnOpenWhoseReadDoesNotEnd)
{
    // Listed before the starter file.
    ASSERT_TRUE(QFile::copy(starterFile(), dataFolder() + QStringLiteral("/HOLD.sab")));
    HeldSetupRead held;
    ASSERT_TRUE(held.dir.isValid());
    const QString& release = held.release;

    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram(held.Environment()));
    key("F1");
    ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s))
        << "no instrument listed";
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(openFirstFile());
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(release + QStringLiteral(".held")); }, 20s))
        << "the read was not held; " << qPrintable(program->errors());

    // Esc leaves the read: the file page takes keys again (its OPEN drawn
    // enabled) while the read still blocks.
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage() && drawnEnabled(QPoint(435, 570)); }, 20s))
        << "the file page does not come back; " << qPrintable(program->errors());
    EXPECT_FALSE(QFile::exists(release)) << "the read ended";

    // Let go, the read ends and brings nothing: no live page asks for
    // frames, the file page stays.
    const int frames = received(0x1030);
    ASSERT_TRUE(held.Release());
    ASSERT_TRUE(testsupport::waitFor([&] { return QFile::exists(release + QStringLiteral(".returned")); }, 20s));
    // The starter file, second in the list, opens as ever: the live page
    // and its frames, and Esc takes it back to the file page.
    click(programtest::FileListRowAt800(1));
    ASSERT_TRUE(testsupport::waitFor([&] { return drawnEnabled(QPoint(435, 570)); }, 20s)) << "OPEN stays disabled";
    EXPECT_EQ(received(0x1030), frames) << "the read left behind made a page";
    click(QPoint(435, 570));
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), frames + 5, 20s)) << "no frames asked for";
    EXPECT_TRUE(mainTitle().contains(QStringLiteral("SAB00001.sab"))) << qPrintable(mainTitle());
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

TEST_F(BScanLiveProgram, CustomColouringOverThePageRecoloursThePictureOnApplyAndCancelLeavesIt)
{
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    ASSERT_NO_FATAL_FAILURE(startProgram());
    ASSERT_NO_FATAL_FAILURE(openStarterFile());
    PageGeometry page;
    // The picture without the scale drawn along its top and the depth
    // label at its bottom (their letters are smoothed into many colours).
    const QRect picture =
        QRect(PictureOrigin, QSize(page.control->VisibleWidth(), page.control->VisibleHeight())).adjusted(0, 30, 0, -40);
    // A few frames in, frozen, so that the picture holds still.
    ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 10, 30s)) << "no frames";
    const QImage liveButton = grab().copy(FreezeButton);
    key("F6");
    ASSERT_TRUE(testsupport::waitFor([&] { return grab().copy(FreezeButton) != liveButton; }, 20s)) << "not frozen";
    const QImage before = programtest::SettledScreen(screen.x(), picture).copy(picture);
    ASSERT_GT(distinctColours(before), 20);

    // The coloring list's last entry: the palette editor over the page.
    const auto openEditor = [&]() -> QRect {
        click(QPoint(485, 32));
        unsigned long popup = 0;
        if (!testsupport::waitFor([&] {
                popup = xtest::windowAt(screen.x(), 485, 32);
                return popup != 0 && popup != xtest::windowAt(screen.x(), 5, 5);
            }, 20s))
            return {};
        const QRect list = xtest::windowRect(screen.x(), popup);
        const int rowHeight = (list.height() - 4) / 7;
        click(QPoint(list.center().x(), list.top() + 2 + rowHeight * 6 + rowHeight / 2));
        if (!testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s))
            return {};
        const QRect editor = xtest::windowRect(screen.x(), dialogOnTop());
        programtest::SettledScreen(screen.x(), editor);
        return editor;
    };

    // The slider's handle sits where its blue groove ends; dragged past the
    // left end it gives 2 colours, and the editor shows them.
    const auto fewestColours = [&](const QRect& editor) {
        const QPoint client = editor.topLeft() + QPoint(6, 25);
        const int row = client.y() + 232;
        const QImage shot = grab();
        int handle = -1;
        for (int x = client.x() + 5; x < client.x() + 290; ++x) {
            const QRgb p = shot.pixel(x, row);
            if (qBlue(p) > 150 && qRed(p) < 150)
                handle = x + 6;
        }
        ASSERT_GT(handle, 0) << "no slider handle";
        const QImage unedited = shot.copy(editor);
        xtest::dragScreen(screen.x(), QPoint(handle, row), QPoint(client.x() - 20, row));
        ASSERT_FALSE(programtest::ChangedScreen(screen.x(), unedited, editor).isNull()) << "the editor shows no edit";
    };

    QRect editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no palette editor";
    EXPECT_TRUE(QRect(0, 0, 800, 600).contains(editor));
    ASSERT_NO_FATAL_FAILURE(fewestColours(editor));
    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s));
    // The page draws the picture again where the editor was; CANCEL left it
    // when that shows the picture as it was, and it stays so (no colouring
    // drawn over it later).
    QImage cancelled;
    const bool drawnBack = testsupport::waitFor([&] {
        cancelled = grab().copy(picture);
        return cancelled == before;
    }, 20s);
    EXPECT_TRUE(drawnBack) << "CANCEL changed the picture";
    if (drawnBack) {
        cancelled = programtest::HeldScreen(screen.x(), picture, 1s).copy(picture);
        EXPECT_TRUE(cancelled == before) << "the picture changed after CANCEL";
    }
    if (HasFailure()) {
        programtest::KeepShot(before, "colouring-cancel-before");
        programtest::KeepShot(cancelled, "colouring-cancel-after");
    }

    // 8 colours: the slider to its left end (2), then up 6; APPLY.
    editor = openEditor();
    ASSERT_FALSE(editor.isEmpty()) << "no palette editor";
    const QPoint client = editor.topLeft() + QPoint(6, 25);
    ASSERT_NO_FATAL_FAILURE(fewestColours(editor));
    // Clicks further apart than a double click (by their events' times);
    // they and the Return go to the editor, in order.
    for (int i = 0; i < 6; ++i) {
        xtest::passTime(screen.x(), 1000);
        click(client + QPoint(547, 217));
    }
    key("Return");
    ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() == 0; }, 10s));
    QImage after;
    EXPECT_TRUE(testsupport::waitFor([&] {
        after = grab().copy(picture);
        return after != before && distinctColours(after) <= 12;
    }, 5s)) << distinctColours(after) << " colours";
    if (HasFailure()) {
        programtest::KeepShot(before, QStringLiteral("colouring-before"));
        programtest::KeepShot(after, QStringLiteral("colouring-after"));
    }

    key("Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return filePage(); }, 15s)) << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(leaveProgram());
}

namespace {

// The live page's measured-value cells (one row of six) and what they read:
// sound path, time and depth of gate A's echo.
const QRect ReadOut(5, 170, 560, 59);
struct GateReading
{
    QString path, time, depth;
    bool complete() const
    {
        bool a = false, b = false, c = false;
        path.toDouble(&a);
        time.toDouble(&b);
        depth.toDouble(&c);
        return a && b && c;
    }
};
GateReading ReadGateA(const QImage& shot)
{
    return {programtest::ReadReadOutValue(shot, ReadOut, 0), programtest::ReadReadOutValue(shot, ReadOut, 1),
            programtest::ReadReadOutValue(shot, ReadOut, 2)};
}

// Half a unit of a text's last decimal.
double Rounding(const QString& text)
{
    const int point = int(text.indexOf(u'.'));
    return point < 0 ? 0.5 : 0.5 * std::pow(10.0, -(int(text.size()) - point - 1));
}

} // namespace

TEST_F(BScanLiveProgram, GateAOverTheHoleReadsTheSameInMillimetresAndInInches)
{
    // Gate A switched on and moved over the 20 mm hole by keys (F2 Up; F3
    // and Down steps its start, F4 and Down its width, 2 mm or 0.02 in a
    // step from 30 + 40 mm or 1.181 + 1.575 in): 14 + 10 mm, and 0.561 +
    // 0.395 in (14.25 + 10.03 mm). The pointer on the hole's shot; the cells
    // read the hole.
    struct Unit
    {
        const char* name;
        bool inch;
        int startSteps;
        int widthSteps;
    };
    const Unit unitsToTry[] = {{"mm", false, 8, 15}, {"inch", true, 31, 59}};
    QPoint overHole;
    GateReading inMm;
    const QString saved = scanFolder() + QStringLiteral("/SAB00001.sab");
    for (const Unit& u : unitsToTry) {
        SCOPED_TRACE(u.name);
        if (u.inch) {
            // A new user who works in inches, with the inch starter.
            QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
            ASSERT_NO_FATAL_FAILURE(useInches());
            ASSERT_TRUE(programtest::WriteStarterFile(
                starterFile(), {QStringLiteral("--force"), QStringLiteral("--units"), QStringLiteral("inch")}));
        }
        ASSERT_NO_FATAL_FAILURE(startSim({}));
        ASSERT_NO_FATAL_FAILURE(startProgram());
        ASSERT_NO_FATAL_FAILURE(openStarterFile());
        if (!u.inch) {
            // The picture is drawn in millimetres in either unit: the hole's
            // place is the same on both pages.
            PageGeometry page;
            ASSERT_EQ(page.code, 0);
            overHole = page.at(25.0, 20.0);
        }

        // Each key is taken by the time the page has asked for two more
        // frames.
        auto press = [&](const char* keysym) {
            key(keysym);
            ASSERT_TRUE(sim->waitForLines(rx(0x1030), received(0x1030) + 2, 20s)) << "no frames after " << keysym;
        };
        ASSERT_NO_FATAL_FAILURE(press("F2"));
        ASSERT_NO_FATAL_FAILURE(press("Up"));
        ASSERT_NO_FATAL_FAILURE(press("F3"));
        for (int i = 0; i < u.startSteps; ++i)
            ASSERT_NO_FATAL_FAILURE(press("Down"));
        ASSERT_NO_FATAL_FAILURE(press("F4"));
        for (int i = 0; i < u.widthSteps; ++i)
            ASSERT_NO_FATAL_FAILURE(press("Down"));

        xtest::movePointer(screen.x(), overHole);
        // The same reading on two frames in a row: the page's, not a passing one.
        GateReading read;
        const bool steady = testsupport::waitFor([&] {
            const GateReading first = ReadGateA(grab());
            if (!first.complete() || !sim->waitForLines(rx(0x1030), received(0x1030) + 2, 20s))
                return false;
            read = ReadGateA(grab());
            return read.path == first.path && read.time == first.time && read.depth == first.depth;
        }, 30s);
        std::fprintf(stderr, "%s: gate A reads sound path %s, time %s, depth %s\n", u.name, qPrintable(read.path),
                     qPrintable(read.time), qPrintable(read.depth));
        if (!steady)
            programtest::KeepShot(grab(), QStringLiteral("gate-%1").arg(QLatin1String(u.name)));
        ASSERT_TRUE(steady) << "gate A reads " << qPrintable(read.path) << " " << qPrintable(read.time) << " "
                            << qPrintable(read.depth);

        if (!u.inch) {
            // The hole at 20 mm (where gate A's echo crosses its threshold).
            EXPECT_NEAR(read.depth.toDouble(), 20.0, 1.0);
            EXPECT_NEAR(read.path.toDouble(), read.depth.toDouble(), 0.1) << "the beam is straight down";
            inMm = read;
        } else {
            // The same lengths in inches, the same time.
            auto sameLength = [](const QString& inch, const QString& mm) {
                return std::fabs(inch.toDouble() * 25.4 - mm.toDouble()) <= Rounding(inch) * 25.4 + Rounding(mm) + 0.1;
            };
            EXPECT_TRUE(sameLength(read.path, inMm.path)) << qPrintable(read.path) << " in, " << qPrintable(inMm.path) << " mm";
            EXPECT_TRUE(sameLength(read.depth, inMm.depth))
                << qPrintable(read.depth) << " in, " << qPrintable(inMm.depth) << " mm";
            EXPECT_NEAR(read.time.toDouble(), inMm.time.toDouble(), Rounding(read.time) + Rounding(inMm.time) + 0.05);
        }

        // SAVE (F12) and the proposed name (F12): the scan in this unit.
        ASSERT_FALSE(QFile::exists(saved));
        key("F12");
        ASSERT_TRUE(testsupport::waitFor([&] { return dialogOnTop() != 0; }, 20s)) << "no save dialog";
        key("F12");
        ASSERT_TRUE(testsupport::waitFor([&] { return QFileInfo(saved).size() > 0 && dialogOnTop() == 0; }, 20s))
            << qPrintable(program->errors());
        ASSERT_TRUE(QFile::rename(saved, scanFolder() + QStringLiteral("/%1.sab").arg(QLatin1String(u.name))));
        ASSERT_NO_FATAL_FAILURE(pageHasTheKeyboard());
        // The scan is what this test is after: the program ends here (the
        // ways back from the page have tests of their own).
        sim.reset();
        program.reset();
    }

    // The saved scans' instrument settings, as the program lists them with a
    // shot selected: the range is the selected ray's whole path (down to the
    // back wall and up again: 80 mm), in inches the same length.
    auto listedRange = [&](const char* name, bool inch, double& value) {
        {
            platform::RegKey key;
            ASSERT_TRUE(key.create(CInstrumentSetup::ProductKey()));
            ASSERT_TRUE(key.setDWord(u"MeasUnit", inch ? 1 : 0));
        }
        PageGeometry scan(scanFolder() + QStringLiteral("/%1.sab").arg(QLatin1String(name)), false);
        ASSERT_EQ(scan.code, 0);
        ASSERT_EQ(scan.setup->IsInch(), inch);
        ascan::ListingInputs in;
        in.shotSelected = 1;
        const CPulrecParam* range = scan.setup->FindParam(CPulrec::IdRange);
        ASSERT_NE(range, nullptr);
        const QString line = range->GetLabel() + QStringLiteral(" = ") + range->FormatValue();
        QStringList listed;
        for (const ListingSection& section : ascan::BuildListingSections(*scan.setup, in))
            listed << section.lines;
        EXPECT_TRUE(listed.contains(line)) << qPrintable(listed.join(u'\n'));
        std::fprintf(stderr, "%s: %s\n", name, qPrintable(line));
        bool ok = false;
        value = range->FormatValue().section(u' ', 0, 0).toDouble(&ok);
        ASSERT_TRUE(ok) << qPrintable(line);
    };
    double mmRange = 0.0, inchRange = 0.0;
    ASSERT_NO_FATAL_FAILURE(listedRange("mm", false, mmRange));
    ASSERT_NO_FATAL_FAILURE(listedRange("inch", true, inchRange));
    EXPECT_NEAR(mmRange, 80.0, 0.05);
    EXPECT_NEAR(inchRange, 80.0 / 25.4, 0.0005);
}

// The live page's top ruler in inches at the instrument (800 x 600): every
// label it shows is whole, its ink as wide as its text drawn in the ruler's
// font and inside the ruler, and the labels step evenly; the last one,
// where the ruler ends, is whole or left out (it was once drawn "-:").
TEST_F(BScanLiveProgram, InchTopRulerShowsEveryLabelWholeAtTheInstrument)
{
    // A new user who works in inches, with the inch starter.
    ASSERT_NO_FATAL_FAILURE(useInches());
    ASSERT_TRUE(programtest::WriteStarterFile(
        starterFile(), {QStringLiteral("--force"), QStringLiteral("--units"), QStringLiteral("inch")}));
    ASSERT_NO_FATAL_FAILURE(startSim({}));
    QProcessEnvironment instrument;
    instrument.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), QStringLiteral("4100"));
    ASSERT_NO_FATAL_FAILURE(startProgram(instrument));
    ASSERT_NO_FATAL_FAILURE(openStarterFile());

    const QRect ruler = programtest::BScanOnScreen{ImageControl}.HorizontalRuler();
    struct Label
    {
        int tick = 0;
        QString text;
        QRect ink;   // empty: left out
    };
    // The major ticks (full height, in the ruler's line colour) and the
    // label ink between the half-ways to their neighbours, above the minor
    // ticks, each tick's own column aside.
    auto labelsOf = [&](const QImage& shot) {
        std::vector<int> ticks;
        for (int x = ruler.left() + bscan::RulerScale::Corner; x <= ruler.right(); ++x)
            if ((shot.pixel(x, ruler.top() + 1) & 0xFFFFFF) == (CCTL_Ruler::LineColour & 0xFFFFFF))
                ticks.push_back(x);
        std::vector<Label> labels;
        for (std::size_t i = 0; i < ticks.size(); ++i) {
            const int x = ticks[i];
            const int from = i == 0 ? ruler.left() + bscan::RulerScale::Corner : (ticks[i - 1] + x) / 2 + 1;
            const int to = i + 1 == ticks.size() ? ruler.right() : (x + ticks[i + 1]) / 2;
            Label l;
            l.tick = x;
            for (const QRect part : {QRect(QPoint(from, ruler.top()), QPoint(x - 1, ruler.top() + CCTL_Ruler::MinorTickFrom - 1)),
                                     QRect(QPoint(x + 1, ruler.top()), QPoint(to, ruler.top() + CCTL_Ruler::MinorTickFrom - 1))})
                if (part.isValid())
                    l.ink |= testsupport::InkBounds(shot, part, programtest::RulerLabelInk());
            if (!l.ink.isEmpty())
                l.text = programtest::ReadRulerLabel(
                    shot, QRect(QPoint(from, ruler.top()), QPoint(to, ruler.top() + CCTL_Ruler::MinorTickFrom - 1)), x);
            labels.push_back(l);
        }
        return labels;
    };
    // The ruler as the page keeps drawing it: the same on two frames.
    QImage shot;
    std::vector<Label> labels;
    const bool steady = testsupport::waitFor([&] {
        const QImage first = grab().copy(ruler);
        if (!sim->waitForLines(rx(0x1030), received(0x1030) + 2, 20s))
            return false;
        shot = grab();
        labels = labelsOf(shot);
        int shown = 0;
        for (const Label& l : labels)
            shown += !l.ink.isEmpty();
        return shown >= 2 && shot.copy(ruler) == first;
    }, 60s);
    if (!steady)
        programtest::KeepShot(grab(), QStringLiteral("inch-ruler"));
    ASSERT_TRUE(steady) << "no steady ruler with labels";

    std::vector<double> values;
    for (const Label& l : labels) {
        if (l.ink.isEmpty())
            continue;
        SCOPED_TRACE(testing::Message() << "the label at " << l.tick << " reads \"" << l.text.toStdString() << "\"");
        bool ok = false;
        values.push_back(l.text.toDouble(&ok));
        EXPECT_TRUE(ok);
        EXPECT_LT(l.ink.right(), ruler.right());
        // Just right of its tick: the tick does not run through it.
        EXPECT_GT(l.ink.left(), l.tick);
        EXPECT_LE(l.ink.left(), l.tick + 4);
        EXPECT_NEAR(l.ink.width(), programtest::RulerLabelInkWidth(l.text), 1);
        std::fprintf(stderr, "tick at %d: \"%s\", ink %d..%d\n", l.tick, qPrintable(l.text), l.ink.left(),
                     l.ink.right());
    }
    ASSERT_GE(values.size(), 2u);
    const double step = values[1] - values[0];
    EXPECT_NE(step, 0.0);
    // Inches: a step of an inch at most (millimetres would step 5 or more).
    EXPECT_LE(std::fabs(step), 1.0);
    for (std::size_t i = 1; i < values.size(); ++i)
        EXPECT_NEAR(values[i] - values[i - 1], step, 1e-6) << values[i - 1] << " then " << values[i];
}
