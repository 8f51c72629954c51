// What the B-scan rulers read in the whole program, as an inspector reads
// them: the simulated instrument's holes (10, 20 and 30 mm deep) are found
// in the grabbed picture, and its back wall (40 mm) where the picture draws
// the part's bottom; the pointer is put on each, and the red values the two
// rulers show for it are read off the screen. They must give the position in the part: the depth below the
// surface and the lateral place on the picture's own scale (on the live page
// -u for a reflector at u along the array; on the C-scan page the value the
// stored-scan picture draws, x of the first ray's element less u), at X1,
// X2, X4 with its scrolling, flipped, on the full page and on the C-scan
// page's small B-scan.
//
// Depth: the probe delay stays as the focal law gives it, so against the
// exact simulator an echo shows a little deep with the starter's 16
// elements (about 0.3 mm); the ruler reads where the echo is drawn, so the
// check allows that much on top of its 0.3 mm.

#include "ProgramUnderTest.h"
#include "RulerReadout.h"
#include "ScanRecording.h"

#include "../link/SimProcess.h"
#include "bscan/BScanPalette.h"
#include "bscan/LiveShotTable.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CRaysManager.h"
#include "setup/CShotsManager.h"
#include "setup/RayRecord.h"
#include "bscan/KrtShotAngle.h"
#include "views/CCTL_BScanDelayKRT.h"
#include "views/CCTL_Ruler.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QHash>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace std::chrono_literals;
using programtest::BScanOnScreen;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

constexpr QRgb ButtonFace = 0x37395C;

// The live page's image control, and its buttons.
const QRect LiveControl(2, 232, 793, 363);
constexpr QPoint BoxButton(607, 192);
constexpr QPoint X1Button(667, 192);
constexpr QPoint X2Button(716, 192);
constexpr QPoint FlipButton(722, 138);

// The simulator's default holes: place along the array and depth (mm).
struct Hole
{
    double u;
    double depth;
};
const Hole Holes[] = {{32.4, 10.0}, {25.0, 20.0}, {40.0, 30.0}};
constexpr double BackWall = 40.0;

// How far a reading may lie from the truth: 0.3 mm, and in depth the
// echo's own offset with 16 elements on top.
constexpr double Tolerance = 0.3;
constexpr double EchoDeep = 0.35;

// An echo found in the grabbed picture: the core of its strongest pixels.
struct Echo
{
    QPointF centre;     // screen
    QRect bounds;       // screen
    int strongest = 255;
    int pixels = 0;
    bool atLine = false;  // touches the surface or the bottom line
    bool cut = false;     // reaches the edge of the view
};

// The palette indices of the picture's pixels (255 for anything else): of
// the built-in colourings the one that explains most of them.
std::vector<int> Indices(const QImage& shot, const QRect& area)
{
    std::vector<int> best;
    int bestKnown = -1;
    // A new user's colourings.
    const CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    for (int kind = 0; kind <= 5; ++kind) {
        bscan::BScanPalette palette;
        palette.SetPalette(kind, 255, 1, 1, setup.GetPalette());
        QHash<QRgb, int> index;
        const auto& table = palette.Entries();
        for (int i = 252; i >= 0; --i)
            index.insert(QRgb(table[std::size_t(i)]) & 0xFFFFFF, i);
        // The white around the part and the black lines are no echo,
        // whatever a colouring's ends look like.
        index.remove(0xFFFFFF);
        index.remove(0x000000);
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

// Palette indices of echoes (0 the strongest, 252 the weakest).
constexpr int EchoIndex = 200;

// The echoes of the picture: groups of touching pixels of the strong half
// of the palette, each with the core within a few colours of its peak.
// The black lines the picture draws across itself at the part's surface and
// at the end of its depth range: their rows on the screen, -1 when out of view.
struct PartLines
{
    int surface = -1;
    int bottom = -1;
};
PartLines FindPartLines(const QImage& shot, const QRect& view)
{
    PartLines lines;
    for (int y = 0; y < view.height(); ++y) {
        int black = 0;
        for (int x = 0; x < view.width(); ++x)
            black += (shot.pixel(view.left() + x, view.top() + y) & 0xFFFFFF) == 0;
        if (black * 10 < view.width() * 9)
            continue;
        if (y < view.height() / 3 && lines.surface < 0)
            lines.surface = view.top() + y;
        else if (y > view.height() / 3 && lines.bottom < 0)
            lines.bottom = view.top() + y;
    }
    return lines;
}

std::vector<Echo> FindEchoes(const QImage& shot, const QRect& view)
{
    // Only inside the part: between the black lines of its surface and of
    // its depth range, where they are in view (the scale's labels stand
    // above the one, the depth's label below the other).
    const PartLines lines = FindPartLines(shot, view);
    const int top = lines.surface >= 0 ? lines.surface + 1 : view.top();
    const int end = lines.bottom >= 0 ? lines.bottom : view.bottom() + 1;
    const QRect picture(view.left(), top, view.width(), end - top);
    if (picture.height() <= 0)
        return {};
    const std::vector<int> idx = Indices(shot, picture);
    const int w = picture.width(), h = picture.height();
    std::vector<int> group(idx.size(), -1);
    std::vector<Echo> echoes;
    std::vector<std::vector<int>> members;
    for (int start = 0; start < int(idx.size()); ++start) {
        if (idx[std::size_t(start)] > EchoIndex || group[std::size_t(start)] >= 0)
            continue;
        const int g = int(members.size());
        members.emplace_back();
        std::vector<int> todo{start};
        group[std::size_t(start)] = g;
        while (!todo.empty()) {
            const int p = todo.back();
            todo.pop_back();
            members[std::size_t(g)].push_back(p);
            const int px = p % w, py = p / w;
            // Across a few columns: the rays of a picture drawn without
            // filling stand apart.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -4; dx <= 4; ++dx) {
                    const int qx = px + dx, qy = py + dy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h)
                        continue;
                    const int q = qy * w + qx;
                    if (idx[std::size_t(q)] <= EchoIndex && group[std::size_t(q)] < 0) {
                        group[std::size_t(q)] = g;
                        todo.push_back(q);
                    }
                }
        }
    }
    for (const std::vector<int>& m : members) {
        if (m.size() < 4)
            continue;
        Echo e;
        e.pixels = int(m.size());
        int x0 = w, y0 = h, x1 = -1, y1 = -1;
        for (int p : m) {
            e.strongest = std::min(e.strongest, idx[std::size_t(p)]);
            x0 = std::min(x0, p % w);
            x1 = std::max(x1, p % w);
            y0 = std::min(y0, p / w);
            y1 = std::max(y1, p / w);
        }
        // Depth: the rows of the core (its strongest pixels). Place: the
        // middle between where each core row falls to half the echo's
        // strength on either side (the echo spreads evenly sideways,
        // its strongest pixels need not).
        const int half = (e.strongest + EchoIndex) / 2;
        double sx = 0, sy = 0;
        int n = 0;
        for (int p : m) {
            if (idx[std::size_t(p)] > e.strongest + 2)
                continue;
            const int row = p / w;
            int left = p % w, right = p % w;
            while (left > 0 && idx[std::size_t(row * w + left - 1)] <= half)
                --left;
            while (right < w - 1 && idx[std::size_t(row * w + right + 1)] <= half)
                ++right;
            sx += (left + right) / 2.0;
            sy += row;
            ++n;
        }
        e.centre = QPointF(picture.left() + sx / n, picture.top() + sy / n);
        e.bounds = QRect(picture.left() + x0, picture.top() + y0, x1 - x0 + 1, y1 - y0 + 1);
        // Near a line: the interface and the back wall, whole or in pieces.
        const int near = std::max(2, h / 20);
        e.atLine = (lines.surface >= 0 && y0 <= near) || (lines.bottom >= 0 && y1 >= h - 1 - near);
        // Cut by the edge of the view: its middle is not in view.
        e.cut = x0 == 0 || y0 == 0 || x1 == w - 1 || y1 == h - 1;
        echoes.push_back(e);
    }
    return echoes;
}

// An echo across the picture: the interface at the top, the back wall at
// the bottom.
bool Wide(const Echo& e, int pictureWidth)
{
    return e.bounds.width() > 4 * e.bounds.height() && e.bounds.width() > pictureWidth / 3;
}

// The holes: the echoes that are not wide and stand apart from the
// interface and the back wall (which lie along the lines), top down.
std::vector<Echo> HoleEchoes(const std::vector<Echo>& echoes, int pictureWidth)
{
    std::vector<Echo> holes;
    for (const Echo& e : echoes)
        if (!Wide(e, pictureWidth) && !e.atLine && !e.cut)
            holes.push_back(e);
    std::sort(holes.begin(), holes.end(), [](const Echo& a, const Echo& b) { return a.centre.y() < b.centre.y(); });
    return holes;
}

QPoint Pixel(QPointF p)
{
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

// What the inspector read at one place.
struct Reading
{
    double depth = std::nan("");
    double lateral = std::nan("");
    // Half a unit of the texts' last decimal: a reading is no finer than
    // its text.
    double depthRounding = 0.0;
    double lateralRounding = 0.0;
};

double RoundingOf(const QString& text)
{
    const int point = int(text.indexOf(u'.'));
    return point < 0 ? 0.5 : 0.5 * std::pow(10.0, -(int(text.size()) - point - 1));
}

class BScanRulersProgram : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(screen.ok()); }
    // The readings, for the record.
    void TearDown() override
    {
        if (!figures.isEmpty())
            std::fprintf(stderr, "%s", qPrintable(figures));
    }

    QImage grab() { return xtest::grabScreen(screen.x()); }
    void click(QPoint at) { xtest::clickScreen(screen.x(), at.x(), at.y()); }

    // The markers: red bars on both rulers at the pointer.
    static bool MarkersAt(const QImage& shot, const BScanOnScreen& b, QPoint at)
    {
        return (shot.pixel(QPoint(at.x(), b.control.top() + 2)) & 0xFFFFFF) == 0xFF0000
            && (shot.pixel(QPoint(b.control.left() + 2, at.y())) & 0xFFFFFF) == 0xFF0000;
    }

    // The pointer on a point of the picture; both rulers' values once
    // their markers stand there (a ruler draws its marker and its value
    // together).
    Reading hover(const BScanOnScreen& b, QPoint at)
    {
        Reading r;
        // Off the point first, so that the markers move whatever they showed.
        const QPoint off = at + QPoint(5, 5);
        xtest::movePointer(screen.x(), off);
        testsupport::waitFor([&] { return MarkersAt(grab(), b, off); }, 5s);
        xtest::movePointer(screen.x(), at);
        QImage shot;
        QString lateral, depth;
        testsupport::waitFor([&] {
            shot = grab();
            if (!MarkersAt(shot, b, at))
                return false;
            lateral = programtest::ReadRulerMarker(shot, b, true, at);
            depth = programtest::ReadRulerMarker(shot, b, false, at);
            return !lateral.isEmpty() && !depth.isEmpty();
        }, 10s);
        bool ok = false;
        r.lateral = lateral.toDouble(&ok);
        if (!ok)
            r.lateral = std::nan("");
        r.depth = depth.toDouble(&ok);
        if (!ok)
            r.depth = std::nan("");
        r.lateralRounding = RoundingOf(lateral);
        r.depthRounding = RoundingOf(depth);
        return r;
    }

    // Each hole and the back wall of the visible picture read at its echo:
    // depth within the tolerance (and the echo's offset), lateral within
    // the tolerance of the value lateralOf(u) gives. needHoles: how many
    // holes must be in view.
    template <typename Lateral>
    void checkEchoes(const char* view, const BScanOnScreen& b, const QRect& picture, Lateral lateralOf, int needHoles,
                     bool withWall)
    {
        SCOPED_TRACE(view);
        // Once the picture shows the holes (and the part's lines) it should.
        QImage shot;
        std::vector<Echo> echoes, holes;
        testsupport::waitFor([&] {
            shot = grab();
            echoes = FindEchoes(shot, picture);
            holes = HoleEchoes(echoes, picture.width());
            const PartLines lines = FindPartLines(shot, picture);
            return int(holes.size()) >= needHoles && (!withWall || (lines.surface >= 0 && lines.bottom >= 0));
        }, 20s);
        programtest::KeepShot(shot, view);
        if (int(holes.size()) < needHoles)
            for (const Echo& e : echoes)
                std::fprintf(stderr, "echo at %.1f,%.1f size %dx%d strongest %d pixels %d\n", e.centre.x(), e.centre.y(),
                             e.bounds.width(), e.bounds.height(), e.strongest, e.pixels);
        ASSERT_GE(int(holes.size()), needHoles) << "holes in view";
        for (const Echo& e : holes) {
            const Reading r = hover(b, Pixel(e.centre));
            // Which hole: the nearest in depth and place.
            const Hole* hole = nullptr;
            for (const Hole& h : Holes)
                if (!hole || std::fabs(r.depth - h.depth) + std::fabs(r.lateral - lateralOf(h.u))
                                 < std::fabs(r.depth - hole->depth) + std::fabs(r.lateral - lateralOf(hole->u)))
                    hole = &h;
            ASSERT_NE(hole, nullptr);
            figures += QStringLiteral("%1: hole %2 mm at u %3 reads depth %4, lateral %5 (want %6)\n")
                           .arg(QLatin1String(view))
                           .arg(hole->depth)
                           .arg(hole->u)
                           .arg(r.depth)
                           .arg(r.lateral)
                           .arg(lateralOf(hole->u));
            EXPECT_GE(r.depth, hole->depth - Tolerance - r.depthRounding) << "hole at " << hole->depth << " mm";
            EXPECT_LE(r.depth, hole->depth + EchoDeep + Tolerance + r.depthRounding) << "hole at " << hole->depth << " mm";
            EXPECT_NEAR(r.lateral, lateralOf(hole->u), Tolerance + r.lateralRounding) << "hole at " << hole->depth << " mm";
        }
        if (withWall) {
            // The back wall is the part's bottom, where the picture draws
            // the end of its depth range (its echo is cut there): on that
            // line the reading is its depth; on the surface line 0.
            const PartLines lines = FindPartLines(shot, picture);
            ASSERT_GE(lines.surface, 0) << "no surface line";
            ASSERT_GE(lines.bottom, 0) << "no bottom line";
            const int x = holes.empty() ? picture.center().x() : Pixel(holes.front().centre).x();
            const Reading wall = hover(b, QPoint(x, lines.bottom));
            const Reading surface = hover(b, QPoint(x, lines.surface));
            figures += QStringLiteral("%1: back wall (bottom line) reads depth %2, surface line %3\n")
                           .arg(QLatin1String(view))
                           .arg(wall.depth)
                           .arg(surface.depth);
            EXPECT_NEAR(wall.depth, BackWall, Tolerance + wall.depthRounding);
            EXPECT_NEAR(surface.depth, 0.0, Tolerance + surface.depthRounding);
        }
    }

    programtest::VirtualScreen screen{QSize(800, 600)};
    QString figures;
};

// The live page as the starter file and the simulator give it.
class LivePage : public BScanRulersProgram
{
protected:
    void SetUp() override
    {
        BScanRulersProgram::SetUp();
        const QString home = testsupport::homeDir();
        QDir(home + QStringLiteral("/TARVEN Kelmora")).removeRecursively();
        QDir(home + QStringLiteral("/.config/TARVEN")).removeRecursively();
        const QString data = home + QStringLiteral("/TARVEN Kelmora");
        QDir().mkpath(data);
        starter = data + QStringLiteral("/SAB00001.sab");
        ASSERT_TRUE(programtest::WriteStarterFile(starter, StarterOptions()));
        sim = std::make_unique<linktest::SimProcess>(QStringList{}, linktest::SimProcess::Ports::Instrument);
        ASSERT_TRUE(sim->Start()) << "the simulator did not start";
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram());
        ASSERT_TRUE(testsupport::waitFor([&] {
            QString t;
            const unsigned long w = xtest::windowAt(screen.x(), 400, 300, &t);
            return w != 0 && t == QLatin1String("TARVEN Kelmora") && w == xtest::focusWindow(screen.x());
        }, 30s)) << qPrintable(program->errors());
        // SCAN, the simulator, the starter file, OPEN.
        xtest::fakeKey(screen.x(), "F1");
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ShowsInstrumentSelected(grab()); }, 15s))
            << "no instrument listed";
        xtest::fakeKey(screen.x(), "Return");
        ASSERT_TRUE(testsupport::waitFor([&] {
            const QImage shot = grab();
            return !shot.isNull() && (shot.pixel(260, 550) & 0xFFFFFF) == ButtonFace
                && (shot.pixel(400, 550) & 0xFFFFFF) == ButtonFace;
        }, 15s)) << qPrintable(program->errors());
        click(QPoint(280, 38 + 13 / 2));
        // OPEN once the file is chosen: its text navy.
        ASSERT_TRUE(testsupport::waitFor([&] { return programtest::ButtonDrawnEnabled(grab(), QPoint(435, 570)); }, 20s))
            << "OPEN stays disabled";
        click(QPoint(435, 570));
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), 5, 20s)) << qPrintable(program->errors());
    }

    void TearDown() override
    {
        BScanRulersProgram::TearDown();
        program.reset();
        sim.reset();
    }

    // Live frames keep coming: a few of them after a change of the view.
    // The page asks for a frame once it has drawn the one before, so four
    // more asked for leave a frame of the new view on the screen.
    void settle()
    {
        const int asked = int(sim->linesStartingWith(QStringLiteral("rx 0x1030")).size());
        // A zoomed picture's tables take a while to build on a slow machine.
        ASSERT_TRUE(sim->waitForLines(QStringLiteral("rx 0x1030"), asked + 4, 60s)) << qPrintable(program->errors());
    }

    // An action on the page, then what shows that the page has done it
    // (the program may be busy a while on a slow machine), then frames.
    template <typename Action, typename Done>
    void andWait(const char* what, Action action, Done done)
    {
        action();
        ASSERT_TRUE(testsupport::waitFor([&] { return done(grab()); }, 60s)) << what << ": not done";
        ASSERT_NO_FATAL_FAILURE(settle());
    }
    // Zoomed: the scroll bars along the picture, where it is white above
    // the part at X1.
    static bool Zoomed(const QImage& shot)
    {
        return (shot.pixel(LiveControl.right() - 8, LiveControl.top() + 30) & 0xFFFFFF) != 0xFFFFFF;
    }
    // Flipped: the depth range's label stands at the picture's left end.
    static bool Flipped(const QImage& shot)
    {
        int blue = 0;
        for (int y = LiveControl.bottom() - 35; y <= LiveControl.bottom(); ++y)
            for (int x = LiveControl.left() + 20; x < LiveControl.left() + 70; ++x) {
                const QRgb p = shot.pixel(x, y);
                blue += qBlue(p) > 200 && qRed(p) < 120 && qGreen(p) < 120;
            }
        return blue > 5;
    }

    // BOX: lit once the page has taken it.
    void pressBox()
    {
        const QRect face(575, 181, 65, 23);
        const QImage before = grab().copy(face);
        click(BoxButton);
        // Lit (pressed): the touch's release, which sets the zoom box, comes
        // to the page before any touch after it.
        ASSERT_TRUE(testsupport::waitFor([&] { return grab().copy(face) != before; }, 30s)) << "BOX not taken";
    }

    static QRect pictureOf(const BScanOnScreen& b, bool zoomed)
    {
        const int bars = zoomed ? CCTLT_BScanScrollBar : 0;
        return QRect(b.PictureOrigin(), QSize(b.control.width() - 20 - bars, b.control.height() - 20 - bars));
    }
    static constexpr int CCTLT_BScanScrollBar = 17;

    // The starter file's tool's options (none: the starter).
    virtual QStringList StarterOptions() const { return {}; }

    // The read-out's "Angle" cell (the sixth) with the pointer at `at` over
    // the picture: what it reads once it reads `want`, or after a while
    // what it reads then.
    QString angleAt(QPoint at, const QString& want)
    {
        xtest::movePointer(screen.x(), at);
        QString read;
        testsupport::waitFor([&] {
            read = programtest::ReadReadOutValue(grab(), ReadOut, 5, QStringLiteral("\u00B0"));
            return read == want;
        }, 30s);
        return read;
    }
    static constexpr QRect ReadOut{5, 170, 560, 59};

    QString starter;
    std::unique_ptr<linktest::SimProcess> sim;
    std::unique_ptr<programtest::Program> program;
};

double LiveLateral(double u)
{
    // The live page's scale along the surface reads -x at world x = u.
    return -u;
}

} // namespace

TEST_F(LivePage, RulersReadEachHoleAndTheBackWallAtX1FlippedAndOnTheFullPage)
{
    const BScanOnScreen page{LiveControl};
    ASSERT_NO_FATAL_FAILURE(settle());

    // X1: all three holes and the back wall.
    ASSERT_NO_FATAL_FAILURE(checkEchoes("X1", page, pictureOf(page, false), LiveLateral, 3, true));

    // FLIP SIDES: the picture and its scale mirrored, the readings the same.
    ASSERT_NO_FATAL_FAILURE(andWait("FLIP SIDES", [&] { click(FlipButton); }, Flipped));
    ASSERT_NO_FATAL_FAILURE(checkEchoes("flipped", page, pictureOf(page, false), LiveLateral, 3, true));
    ASSERT_NO_FATAL_FAILURE(andWait("FLIP SIDES again", [&] { click(FlipButton); }, [](const QImage& i) { return !Flipped(i); }));

    // The full page: a double touch on the picture.
    {
        const QPoint at = pictureOf(page, false).center();
        const unsigned long main = xtest::windowAt(screen.x(), at.x(), at.y());
        const QPoint local = at - xtest::windowRect(screen.x(), main).topLeft();
        for (int i = 0; i < 2; ++i)
            xtest::click(screen.x(), main, local.x(), local.y());
    }
    const BScanOnScreen full{QRect(0, 0, 800, 600)};
    ASSERT_TRUE(testsupport::waitFor([&] {
        // The page's buttons are gone: the picture's ruler runs along the top.
        return (grab().pixel(700, 5) & 0xFFFFFF) == (CCTL_Ruler::Background & 0xFFFFFF);
    }, 60s)) << "no full page";
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_NO_FATAL_FAILURE(checkEchoes("full page", full, pictureOf(full, false), LiveLateral, 3, true));
}

TEST_F(LivePage, RulersReadTheHolesInViewAtX2AndX4ScrolledOrNot)
{
    const BScanOnScreen page{LiveControl};
    ASSERT_NO_FATAL_FAILURE(settle());
    // The 20 mm hole at X1: the second echo from the top.
    const std::vector<Echo> atX1 =
        HoleEchoes(FindEchoes(grab(), pictureOf(page, false)), pictureOf(page, false).width());
    ASSERT_EQ(atX1.size(), 3u);
    const QPoint at = Pixel(atX1[1].centre);

    // The X2 button: the middle of the view stays in the middle.
    ASSERT_NO_FATAL_FAILURE(andWait("X2", [&] { click(X2Button); }, Zoomed));
    ASSERT_NO_FATAL_FAILURE(checkEchoes("X2 button", page, pictureOf(page, true), LiveLateral, 1, false));
    ASSERT_NO_FATAL_FAILURE(andWait("X1", [&] { click(X1Button); }, [](const QImage& i) { return !Zoomed(i); }));

    // X2 centred on the hole by a zoom box half the picture's size around it.
    ASSERT_NO_FATAL_FAILURE(pressBox());
    const QPoint half(pictureOf(page, false).width() / 4, pictureOf(page, false).height() / 4);
    ASSERT_NO_FATAL_FAILURE(andWait("box for X2", [&] { xtest::dragScreen(screen.x(), at - half, at + half); }, Zoomed));
    ASSERT_NO_FATAL_FAILURE(checkEchoes("X2", page, pictureOf(page, true), LiveLateral, 1, false));
    ASSERT_NO_FATAL_FAILURE(andWait("X1", [&] { click(X1Button); }, [](const QImage& i) { return !Zoomed(i); }));

    // X4 centred on it by a touch of the zoom box without a drag.
    ASSERT_NO_FATAL_FAILURE(pressBox());
    ASSERT_NO_FATAL_FAILURE(andWait("box for X4", [&] { click(at); }, Zoomed));
    ASSERT_NO_FATAL_FAILURE(checkEchoes("X4", page, pictureOf(page, true), LiveLateral, 1, false));
    // A step along each scroll bar towards the beginning: the rulers follow.
    const QRect control = page.control;
    const BScanOnScreen b{control};
    const QImage rulers = grab().copy(b.HorizontalRuler());
    ASSERT_NO_FATAL_FAILURE(andWait(
        "scrolled",
        [&] {
            click(QPoint(control.right() - 8, control.top() + CCTLT_BScan::TopMargin + 8));    // the vertical bar's up arrow
            click(QPoint(control.left() + CCTLT_BScan::LeftMargin + 8, control.bottom() - 8)); // the horizontal bar's left arrow
        },
        [&](const QImage& i) { return i.copy(b.HorizontalRuler()) != rulers; }));
    ASSERT_NO_FATAL_FAILURE(checkEchoes("X4 scrolled", page, pictureOf(page, true), LiveLateral, 1, false));
}

namespace {

// A setup file opened as the live page opens it: a new user's setup and an
// image control of the page's size, the file loaded into them.
struct OpenedFile
{
    std::unique_ptr<CInstrumentSetup> setup;
    QWidget host;
    CCTL_BScanDelayKRT* control = nullptr;
    bool loaded = false;

    explicit OpenedFile(const QString& file)
        : setup(std::make_unique<CInstrumentSetup>(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false))
    {
        const int n = bscan::LiveShotCount(bscan::ShotTableShapeOf(*setup));
        setup->SetShotCount(n);
        bscan::FillLiveShots(*setup, n, 40.0f, true);
        setup->GetShots()->UpdateOffsets();
        host.resize(LiveControl.size());
        control = new CCTL_BScanDelayKRT(&host);
        control->setGeometry(QRect(QPoint(0, 0), LiveControl.size()));
        control->InitShots(setup.get(), static_cast<std::int16_t>(n), TRUE, TRUE);
        loaded = control->LoadFromFile(file) == 0;
    }
};

// x of the first ray's element in the starter file: where a stored-scan
// picture measures its lateral values from. Read from the file with the
// program's own reader.
double FirstRayX(const QString& starter)
{
    const OpenedFile f(starter);
    if (!f.loaded)
        return std::nan("");
    const CInstrumentSetup* setup = f.setup.get();
    const RayRecord* ray = setup->GetRays() ? setup->GetRays()->GetRay(0) : nullptr;
    return ray && !ray->points.empty() ? ray->points[0].x : std::nan("");
}

} // namespace

TEST_F(BScanRulersProgram, CScanPagesSmallBScanReadsEachHoleAndTheBackWall)
{
    programtest::ScanRecording recording(screen);
    ASSERT_NO_FATAL_FAILURE(recording.Start({}));
    const double r0x = FirstRayX(recording.DataFolder() + QStringLiteral("/SAB00001.sab"));
    ASSERT_FALSE(std::isnan(r0x));
    ASSERT_NO_FATAL_FAILURE(recording.OpenCScanPage());
    // A few frames in, before any scan: the picture of the probe's place.
    const int sent = programtest::CountLines(recording.Sim().lines(), QStringLiteral("tx 0x200a"));
    ASSERT_TRUE(recording.Sim().waitForLines(QStringLiteral("tx 0x200a"), sent + 4, 10s));
    const BScanOnScreen small{programtest::ScanRecording::BScan};
    const QRect picture(small.PictureOrigin(), QSize(small.control.width() - 20, small.control.height() - 20));
    // The stored-scan picture draws x from the first ray's element.
    ASSERT_NO_FATAL_FAILURE(
        checkEchoes("C-scan page", small, picture, [r0x](double u) { return r0x - u; }, 3, true));
}

namespace {

// Where the picture of a live page draws each shot of a setup file, 15 mm
// down its ray, on the screen; and each shot's angle. Read from the file
// with the program's own reader and image control, at the page's size.
struct ShotOnScreen
{
    QPoint at;
    float angle = 0.0f;
};
std::vector<ShotOnScreen> ShotsOnScreen(const QString& file)
{
    OpenedFile f(file);
    if (!f.loaded)
        return {};
    CInstrumentSetup* setup = f.setup.get();
    CCTL_BScanDelayKRT* control = f.control;
    QWidget& host = f.host;
    const int shots = setup->GetRays()->GetRayCount();
    setup->GetShots()->SetShotCount(shots);
    host.show();
    control->InitShots(setup, static_cast<std::int16_t>(shots), TRUE, TRUE);
    control->SetZoom(1.0f, FALSE);
    std::vector<ShotOnScreen> out;
    for (int i = 0; i < shots; ++i) {
        const RayRecord* ray = setup->GetRays()->GetRay(i);
        if (!ray || ray->points.size() < 3)
            return {};
        const RayPoint& a = ray->points[1];
        const RayPoint& b = ray->points[2];
        const float t = 15.0f / (a.z - b.z);
        const CViewTransformer& m = control->Transformer();
        out.push_back({LiveControl.topLeft()
                           + QPoint(m.PhysToPixelX(a.x + t * (b.x - a.x)) + CCTLT_BScan::LeftMargin,
                                    m.PhysToPixelY(a.z + t * (b.z - a.z)) + CCTLT_BScan::TopMargin),
                       bscan::ShotAngle(*setup, i)});
    }
    return out;
}

// A sector setup: five shots from -20 to 20 degrees, the focal law at the
// first one's.
class SectorPage : public LivePage
{
protected:
    QStringList StarterOptions() const override
    {
        return {QStringLiteral("--sector"), QStringLiteral("-20"), QStringLiteral("20"), QStringLiteral("10")};
    }
};

} // namespace

// The read-out's "Angle" cell reads the angle of the shot under the
// pointer: 0.0° all along the starter's straight beam.
TEST_F(LivePage, AngleCellReadsTheStraightBeamsZero)
{
    const std::vector<ShotOnScreen> shots = ShotsOnScreen(starter);
    ASSERT_EQ(shots.size(), 49u);
    ASSERT_NO_FATAL_FAILURE(settle());
    const QString zero = QStringLiteral("0.0\u00B0");
    // Two shots, a quarter and three quarters along the probe.
    for (const QPoint at : {shots[12].at, shots[36].at}) {
        const QString read = angleAt(at, zero);
        EXPECT_EQ(read, zero) << "at " << at.x() << "," << at.y();
        figures += QStringLiteral("starter: the Angle cell at %1,%2 reads %3\n").arg(at.x()).arg(at.y()).arg(read);
    }
    programtest::KeepShot(grab(), "angle-starter");
}

TEST_F(SectorPage, AngleCellReadsEachShotsOwnAngle)
{
    const std::vector<ShotOnScreen> shots = ShotsOnScreen(starter);
    ASSERT_EQ(shots.size(), 5u);
    ASSERT_NO_FATAL_FAILURE(settle());
    programtest::KeepShot(grab(), "angle-sector");
    // Two shots other than the first, whose angle the focal law keeps, and
    // the one across the fan from it.
    for (int i : {1, 3, 4}) {
        const QString want = QString::asprintf("%3.1f", double(shots[std::size_t(i)].angle)) + QChar(0xB0);
        const QString read = angleAt(shots[std::size_t(i)].at, want);
        EXPECT_EQ(read, want) << "shot " << i << " at " << shots[std::size_t(i)].at.x() << ","
                              << shots[std::size_t(i)].at.y();
        figures += QStringLiteral("sector: shot %1 (%2 degrees) at %3,%4: the Angle cell reads %5\n")
                       .arg(i)
                       .arg(double(shots[std::size_t(i)].angle))
                       .arg(shots[std::size_t(i)].at.x())
                       .arg(shots[std::size_t(i)].at.y())
                       .arg(read);
    }
}
