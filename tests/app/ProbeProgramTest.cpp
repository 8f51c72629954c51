// View, Probe of the post-processing page in the whole program: a scan
// recorded from the simulated instrument shows its probe from the side with
// the element ticks where the probe's geometry puts them, and EXPORT writes
// the probe; a two-row scan shows its elements in the element viewer. On its
// own 800 x 600 virtual screen, in a network of its own.

#include "ScanRecording.h"
#include "support/ViewerProjection.h"

#include "../postproc/TestScanFile.h"
#include "support/TestSupport.h"

#include "bscan/ProbeSchematic.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/ProbeExport.h"
#include "views/MatrixViewerModel.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::ScanRecording;
using programtest::ScanReflector;
using programtest::KeepShot;

constexpr QRgb Black = 0x000000;
constexpr QRgb White = 0xFFFFFF;

QRgb At(const QImage& shot, int x, int y)
{
    return shot.valid(x, y) ? shot.pixel(x, y) & 0xFFFFFF : 0x123456;
}

// The setup of a stored scan as the post-processing page reads it.
std::unique_ptr<CInstrumentSetup> LoadSetup(const QString& path, int type)
{
    auto setup = std::make_unique<CInstrumentSetup>(type, CInstrumentSetup::SubmodeStoredScan, 1, false);
    std::int16_t error = 0;
    if (!cscan::LoadFromFile(path, *setup, {}, error))
        return nullptr;
    return setup;
}

// The top-left corner of the first run of exactly `length` pixels of
// `colour` along a row, bounded by other colours, searching from the top.
QPoint FindRun(const QImage& shot, QRgb colour, int length, QRect within)
{
    for (int y = within.top(); y <= within.bottom(); ++y) {
        int x = within.left();
        while (x <= within.right()) {
            if (At(shot, x, y) != colour) {
                ++x;
                continue;
            }
            int end = x;
            while (At(shot, end + 1, y) == colour)
                ++end;
            if (end - x + 1 == length)
                return {x, y};
            x = end + 1;
        }
    }
    return {-1, -1};
}

bool MenuInk(QRgb p)
{
    const int r = qRed(p), g = qGreen(p), b = qBlue(p);
    const bool yellow = r > 200 && g > 200 && b < 90;
    const bool grey = std::abs(r - 128) < 30 && std::abs(g - 128) < 30 && std::abs(b - 128) < 30;
    return yellow || grey;
}

// View, Probe through the page's touch menu bar, read off the screen: the
// bar's second box, then the second line of the menu that opens.
void ChooseViewProbe(ScanRecording& s, QPoint pageTopLeft)
{
    // The page drawn with its bar: black boxes along a row through it.
    QImage before;
    std::vector<std::pair<int, int>> boxes;
    int barY = -1;
    waitFor([&] {
        before = s.Settled();
        boxes.clear();
        for (int y = pageTopLeft.y() + 3; y < pageTopLeft.y() + 30 && boxes.size() < 2; ++y) {
            boxes.clear();
            for (int x = pageTopLeft.x(); x < before.width(); ++x) {
                if (At(before, x, y) != Black)
                    continue;
                int end = x;
                while (At(before, end + 1, y) == Black)
                    ++end;
                if (end - x >= 20)
                    boxes.emplace_back(x, end);
                x = end;
            }
            barY = y;
        }
        return boxes.size() >= 2;
    }, 30s);
    ASSERT_GE(boxes.size(), 2u) << "no menu bar";
    // The middle of the second box, at the height of its text.
    int boxBottom = barY;
    while (At(before, boxes[1].first + 1, boxBottom + 1) == Black)
        ++boxBottom;
    const QPoint view((boxes[1].first + boxes[1].second) / 2, (barY + boxBottom) / 2);
    s.Click(view);
    QImage after;
    QRect popup;
    ASSERT_TRUE(waitFor([&] {
        after = s.Grab();
        popup = QRect();
        for (int y = boxBottom + 2; y < after.height(); ++y)
            for (int x = 0; x < after.width(); ++x)
                if (At(after, x, y) != At(before, x, y))
                    popup |= QRect(x, y, 1, 1);
        return popup.height() > 30;
    }, 20s)) << "no menu opened";
    // Lines of text in the menu: rows with yellow or grey ink.
    std::vector<std::pair<int, int>> lines;
    bool inLine = false;
    // Inside its frame.
    for (int y = popup.top() + 3; y <= popup.bottom() - 3; ++y) {
        bool ink = false;
        for (int x = popup.left() + 3; x <= popup.right() - 3 && !ink; ++x)
            ink = MenuInk(after.pixel(x, y));
        if (ink && !inLine)
            lines.emplace_back(y, y);
        if (ink)
            lines.back().second = y;
        inLine = ink;
    }
    if (lines.size() < 2)
        KeepShot(after, "menu");
    ASSERT_GE(lines.size(), 2u) << "the menu shows no lines " << popup.x() << "," << popup.y() << " "
                                << popup.width() << "x" << popup.height();
    s.Click(QPoint(popup.center().x(), (lines[1].first + lines[1].second) / 2));
}

class ProbeProgram : public ::testing::Test
{
protected:
    programtest::VirtualScreen screen{QSize(800, 600)};
    ScanRecording scan{screen};
};

TEST_F(ProbeProgram, ViewProbeShowsTheRecordedProbeFromTheSideAndTheTwoRowElementsAndExports)
{
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave({{33.0, 30.0, 40.0}}, &path));
    const auto recorded = LoadSetup(path, CInstrumentSetup::TypeKrt);
    ASSERT_TRUE(recorded);
    // A two-row scan beside it, written by the program's own file writer.
    const QString linear = scan.ScanFolder() + QStringLiteral("/A.lxy");
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(linear, CInstrumentSetup::TypeKrtLinear, &error)) << qPrintable(error);
    const auto twoRow = LoadSetup(linear, CInstrumentSetup::TypeKrtLinear);
    ASSERT_TRUE(twoRow);

    // CLOSE and BACK up to the main menu, POST-PROCESSING: the file page.
    auto mainMenu = [&] {
        const QImage shot = scan.Grab();
        for (int top : {70, 185, 300, 415})
            if (At(shot, 200, top) != 0x37395C || At(shot, 599, top) != 0x37395C)
                return false;
        return At(shot, 200, 170) == 0xE4F0FF;
    };
    scan.Click(ScanRecording::CloseButton);
    ASSERT_TRUE(waitFor([&] { return !scan.PageShown(); }, 20s));
    auto filePage = [&] {
        const QImage shot = scan.Grab();
        return At(shot, 260, 550) == 0x37395C && At(shot, 400, 550) == 0x37395C;
    };
    // BACK of the live B-scan page, of the file page and of the instrument
    // list, each leading one page up, each touched once its page shows it
    // enabled.
    ASSERT_TRUE(waitFor([&] { return scan.Enabled(QPoint(610, 25)); }, 20s)) << "no live B-scan page";
    scan.Click(QPoint(610, 25));
    ASSERT_TRUE(waitFor([&] { return filePage() && scan.Enabled(QPoint(295, 570)); }, 20s)) << "no file page";
    scan.Click(QPoint(295, 570));
    ASSERT_TRUE(waitFor([&] { return mainMenu() || (!filePage() && scan.Enabled(QPoint(400, 500))); }, 20s))
        << "no instrument list";
    if (!mainMenu())
        scan.Click(QPoint(400, 500));
    ASSERT_TRUE(waitFor(mainMenu, 20s)) << qPrintable(scan.Prog().errors());
    // POST-PROCESSING by touch, once the menu has the keyboard.
    ASSERT_TRUE(waitFor([&] { return mainMenu() && scan.DialogOnTop() == 0 && xtest::focusWindow(screen.x()) != 0; }, 20s));
    scan.Click(QPoint(400, 345));
    waitFor(filePage, 20s);
    if (!filePage())
        KeepShot(scan.Grab(), "nofilepage");
    ASSERT_TRUE(filePage()) << qPrintable(scan.Prog().errors());

    // The two files of the list opened one after the other; whichever comes
    // first, each page shows its probe.
    QString title;
    // The client area of the probe dialog on the screen: CLOSE and EXPORT
    // lie 415 pixels below its top, at 40 and in the middle.
    QPoint client;
    auto checkTwoRow = [&](unsigned long page) {
        ASSERT_NO_FATAL_FAILURE(ChooseViewProbe(scan, xtest::windowRect(screen.x(), page).topLeft()));
        ASSERT_TRUE(waitFor([&] {
            xtest::windowAt(screen.x(), 400, 300, &title);
            return title.startsWith(QStringLiteral("Probe 3D"));
        }, 30s)) << qPrintable(title);
        {
            // The viewer: its top row is white from edge to edge.
            QImage shot;
            QPoint viewer;
            ASSERT_TRUE(waitFor([&] {
                shot = scan.Grab();
                viewer = FindRun(shot, White, 507, shot.rect());
                return viewer.x() >= 0;
            }, 30s));
            KeepShot(shot, "probe3d");
            client = viewer - QPoint(5, 5);
            views::TwoRowInput in;
            CProbeStraight& p = *twoRow->GetProbe();
            p.ComputeElementPositions();
            in.width = p.GetWidth();
            in.delayLineHeight = p.GetDelayLineHeight();
            in.pitch = p.GetEffectivePitch();
            for (int i = 0; i < p.GetElementCount(); ++i) {
                in.elementX.push_back(p.GetElementX(i));
                in.elementZ.push_back(p.GetElementZ(i));
            }
            ASSERT_GE(in.elementX.size(), 2u);
            views::MatrixCamera camera;
            camera.Reset();
            views::FrameTwoRowBlock(camera, in);
            const views::TwoRowBlock block = views::BuildTwoRowBlock(in);
            // The first element of each row and one in the middle of each row
            // (the last ones stand behind their numbers) show green where the
            // camera puts them.
            const int n = int(block.squares.size());
            for (int i : {0, n / 4, n / 2, n / 2 + n / 4}) {
                const views::ElementSquare& s = block.squares[std::size_t(i)];
                // Perspective of 45 degrees and look-at, as the viewer draws.
                const std::array<double, 3> centre = {double((s.x0 + s.x1) / 2) + camera.translation[0],
                                                      double((s.y0 + s.y1) / 2) + camera.translation[1],
                                                      double(s.z) + camera.translation[2]};
                const QPointF projected =
                    programtest::ProjectLookAt45(camera.eye, camera.target, camera.up, centre, 507, 241);
                const QPoint at(viewer.x() + int(std::floor(projected.x())), viewer.y() + int(std::floor(projected.y())));
                bool green = false;
                for (int dy = -2; dy <= 2 && !green; ++dy)
                    for (int dx = -2; dx <= 2 && !green; ++dx) {
                        const QRgb c = At(shot, at.x() + dx, at.y() + dy);
                        green = qGreen(c) > 150 && qGreen(c) > qRed(c) + 60 && qGreen(c) > qBlue(c) + 60;
                    }
                EXPECT_TRUE(green) << "element " << i + 1 << " at " << at.x() << "," << at.y();
            }
            int red = 0;
            for (int y = viewer.y(); y < viewer.y() + 241; ++y)
                for (int x = viewer.x(); x < viewer.x() + 507; ++x) {
                    const QRgb c = At(shot, x, y);
                    red += qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80;
                }
            EXPECT_GT(red, 10) << "no element numbers";
        }
    };
    auto checkSide = [&](unsigned long page) {
        ASSERT_NO_FATAL_FAILURE(ChooseViewProbe(scan, xtest::windowRect(screen.x(), page).topLeft()));
        ASSERT_TRUE(waitFor([&] {
            xtest::windowAt(screen.x(), 400, 300, &title);
            return title.startsWith(QStringLiteral("Probe")) && !title.startsWith(QStringLiteral("Probe 3D"));
        }, 30s)) << qPrintable(title);
        {
            // The side view's picture: its black border, 507 pixels wide.
            QImage shot;
            QPoint picture;
            ASSERT_TRUE(waitFor([&] {
                shot = scan.Grab();
                picture = FindRun(shot, Black, 507, shot.rect());
                return picture.x() >= 0;
            }, 30s));
            KeepShot(shot, "probe2d");
            client = picture - QPoint(5, 10);
            CProbeStraight& p = *recorded->GetProbe();
            p.ComputeElementPositions();
            ProbeSchematicInput in;
            in.width = p.GetWidth();
            in.delayLineHeight = p.GetDelayLineHeight();
            for (int i = 0; i < p.GetElementCount(); ++i)
                in.elementX.push_back(p.GetElementX(i));
            in.extenderType = p.GetExtenderType();
            in.physicalCount = p.GetPhysicalCount();
            const ProbeSchematic s = BuildProbeSchematic(in);
            ASSERT_FALSE(s.ticks.empty());
            for (int x : s.ticks)
                EXPECT_EQ(At(shot, picture.x() + x, picture.y() + s.face - 6), Black) << "tick at " << x;
            // Between two ticks, just above the face, the body's grey.
            if (s.ticks.size() >= 2 && std::abs(s.ticks[0] - s.ticks[1]) >= 3) {
                EXPECT_EQ(At(shot, picture.x() + (s.ticks[0] + s.ticks[1]) / 2, picture.y() + s.face - 2), 0xE0E0E0u);
            }
        }
        // EXPORT, and F12 in the save dialog takes the proposed name.
        const QString exported = scan.DataFolder() + QStringLiteral("/DBS00001.dbs");
        QFile::remove(exported);
        scan.Click(client + QPoint(394, 415));
        ASSERT_NE(programtest::WaitForFocusTitled(screen.x(), QStringLiteral("TARVEN Kelmora ")), 0u) << "no save dialog";
        scan.Key("F12");
        ASSERT_TRUE(waitFor([&] { return QFile::exists(exported); }, 20s)) << qPrintable(scan.Prog().errors());
        QFile f(exported);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), 8);
        EXPECT_EQ(bytes.left(4), QByteArray::fromHex("01000000"));
        EXPECT_TRUE(bytes.contains("PRBSTR"));
        EXPECT_EQ(bytes, BuildProbeExport(*recorded->GetProbe()));

    };
    const char* const twoRowTitle = "TARVEN Kelmora - A.lxy";
    const char* const sideTitle = "TARVEN Kelmora - SXY00001.sxy";
    bool twoRowSeen = false, sideSeen = false;
    for (int row : {0, 1}) {
        // The row of the list touched, then OPEN, once the file page shows
        // and takes touches.
        ASSERT_TRUE(waitFor([&] { return filePage() && scan.Enabled(QPoint(295, 570)); }, 20s));
        scan.Click(programtest::FileListRowAt800(row));
        ASSERT_TRUE(waitFor([&] { return scan.Enabled(QPoint(435, 570)); }, 20s)) << "OPEN stays disabled";
        scan.Click(QPoint(435, 570));
        unsigned long page = 0;
        const char* opened = nullptr;
        const bool open = waitFor([&] {
            for (const char* t : {twoRowTitle, sideTitle})
                if ((page = xtest::findWindow(screen.x(), t)) != 0) {
                    opened = t;
                    return true;
                }
            return false;
        }, 20s);
        if (!open)
            KeepShot(scan.Grab(), "filepage");
        ASSERT_TRUE(open) << qPrintable(scan.Prog().errors());
        if (opened == twoRowTitle) {
            twoRowSeen = true;
            ASSERT_NO_FATAL_FAILURE(checkTwoRow(page));
        } else {
            sideSeen = true;
            ASSERT_NO_FATAL_FAILURE(checkSide(page));
        }
        // CLOSE (the probe's dialog on top again), then the page's window
        // closed.
        ASSERT_TRUE(waitFor([&] {
            xtest::windowAt(screen.x(), 400, 300, &title);
            return title.startsWith(QStringLiteral("Probe")) && xtest::focusWindow(screen.x()) != 0;
        }, 20s)) << qPrintable(title);
        scan.Click(client + QPoint(40, 415));
        const bool closed = waitFor([&] {
            xtest::windowAt(screen.x(), 400, 300, &title);
            return !title.startsWith(QStringLiteral("Probe"));
        }, 10s);
        if (!closed)
            KeepShot(scan.Grab(), "notclosed");
        ASSERT_TRUE(closed) << qPrintable(title);
        xtest::requestClose(screen.x(), page);
        const bool pageClosed = waitFor([&] { return xtest::findWindow(screen.x(), opened) == 0; }, 10s);
        if (!pageClosed) {
            QString focusTitle;
            xtest::windowAt(screen.x(), 400, 300, &focusTitle);
            KeepShot(scan.Grab(), "pagenotclosed");
            std::fprintf(stderr, "focus %lu page %lu top %s\n", xtest::focusWindow(screen.x()), page,
                         qPrintable(focusTitle));
        }
        ASSERT_TRUE(pageClosed);
    }
    EXPECT_TRUE(twoRowSeen);
    EXPECT_TRUE(sideSeen);
}

} // namespace
