// The post-processing page and its 3D view in the whole program, on a scan
// the program itself recorded from the simulated instrument through the main
// menu: main menu -> POST-PROCESSING -> the file page -> the scan, on a
// 1280 x 1024 virtual screen that holds the whole 1024 x 768 page.

#include "PostProcProgram.h"
#include "ViewerProjection.h"

#include "support/TestSupport.h"

#include "app/CDLG_LargeMenu.h"
#include "setup/CFocalLawStraight.h"
#include "views/View3DModel.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::At;
using programtest::DistinctColours;
using programtest::FindColour;
using programtest::KeepShot;
using programtest::LoadedScan;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::Spot;
using programtest::TouchMenu;
using programtest::ViewColour;

// One reflector half-way along the scan.
const ScanReflector Reflector{43.61, 33.0, 50.0};

class PostProcProgram : public programtest::PostProcProgramTest
{
protected:
    static void SetUpTestSuite() { s_scan = programtest::RecordedScan(QStringLiteral("recorded-scan"), {Reflector}); }

    // The 3D view dialog over the page: its window and its viewer's
    // rectangle on the screen (the dialog draws a caption of 25 pixels and
    // a frame of 6 around its client area), and where the check found the
    // voxel.
    struct ThreeDView
    {
        unsigned long window = 0;
        QRect viewer;
        QPointF voxelOnScreen;
    };
    ThreeDView WaitFor3DView(const PageGeometry& g)
    {
        ThreeDView v;
        EXPECT_TRUE(waitFor([&] {
            v.window = xtest::focusWindow(screen.x());
            const QRect r = v.window ? xtest::windowRect(screen.x(), v.window) : QRect();
            return v.window != 0 && r.width() >= 790 && r.width() <= 820 && r != g.window;
        }, 15s)) << "no 3D view; " << qPrintable(program->errors());
        const QRect dialog = xtest::windowRect(screen.x(), v.window);
        v.viewer = QRect(QPoint(5, 110), QPoint(785, 565)).translated(dialog.topLeft() + QPoint(6, 25));
        return v;
    }
    // The peak cell's voxel, in its palette colour, where the default
    // camera of the rows' block puts the middle of its top face.
    void ExpectVoxelWhereTheCameraPutsIt(ThreeDView& v, int r0, int r1, QRgb colour, const char* shotName)
    {
        const ScanVolume& vol = loaded.volume;
        const views::LabelInputs in = views::ReadLabelInputs(loaded.setup.get());
        bool zeroIncidence = false;
        if (const auto* law = dynamic_cast<const CFocalLawStraight*>(loaded.setup->GetFocalLaw())) {
            const float incidence = law->GetPulserMode() != 0
                                        ? (law->GetEmitIncidence() + law->GetRcvIncidence()) * 0.5f
                                        : law->GetEmitIncidence();
            zeroIncidence = std::fabs(incidence) < 0.001f;
        }
        views::ViewerCamera camera;
        views::SetDefaultView(camera, false);
        views::FrameBox(camera, views::ComputeSceneBox(vol, r0, r1, zeroIncidence, in.thickness));
        views::UpdateCamera(camera);
        const float a = vol.stepX * 0.01f, b = vol.stepY * 0.01f, c = vol.stepDepth * 0.01f;
        const float e = zeroIncidence ? (in.thickness - in.gateStart - in.gateWidth) * 0.01f : 0.0f;
        auto at = [&](float row, float column, float depth) {
            const std::array<double, 3> p = {double((row - r0) * a + camera.pan[0]), double(column * b + camera.pan[1]),
                                             double((vol.depthCells - depth) * c + e + camera.pan[2])};
            return programtest::ProjectLookAt45(camera.eye, camera.centre, camera.up, p, v.viewer.width(),
                                                v.viewer.height())
                   + QPointF(v.viewer.topLeft());
        };
        const QPointF expected = at(peak.row + 0.5f, peak.column + 0.5f, float(peak.depth));
        // A voxel's size on the screen.
        const QPointF step = at(peak.row + 1.5f, peak.column + 1.5f, float(peak.depth)) - expected;
        const double tolerance = 2.0 * std::max({std::fabs(step.x()), std::fabs(step.y()), 3.0}) + 3.0;
        // The viewer drawn (mostly its white background), then the picture
        // settled.
        Spot spot;
        EXPECT_TRUE(waitFor([&] {
            const QImage shot = xtest::grabScreen(screen.x());
            int white = 0, all = 0;
            for (int y = v.viewer.top(); y <= v.viewer.bottom(); y += 4)
                for (int x = v.viewer.left(); x <= v.viewer.right(); x += 4, ++all)
                    white += shot.valid(x, y) && At(shot, QPoint(x, y)) == 0xFFFFFF;
            return white * 2 > all;
        }, 15s)) << "the viewer is not drawn";
        testsupport::pump(500ms);
        spot = FindColour(xtest::grabScreen(screen.x()), v.viewer, colour);
        EXPECT_GT(spot.count, 0) << "no voxel of the reflector's colour";
        KeepShot(xtest::grabScreen(screen.x()), shotName);
        EXPECT_LE(std::fabs(spot.centre.x() - expected.x()), tolerance) << spot.centre.x() << " " << expected.x();
        EXPECT_LE(std::fabs(spot.centre.y() - expected.y()), tolerance) << spot.centre.y() << " " << expected.y();
        v.voxelOnScreen = spot.centre;
    }
};

TEST_F(PostProcProgram, TheRecordedScanOpensFromTheFilePageWithItsViews)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    EXPECT_EQ(g.window.topLeft(), QPoint(10, 10));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    testsupport::pump(500ms);
    const QImage shot = xtest::grabScreen(screen.x());
    KeepShot(shot, "pp-opened");

    // The strongest cell's colour: in the top view at the peak's row and
    // column, in the strip at its row, in the end view at its column.
    const QRgb colour = ViewColour(peak.index);
    const QPointF expected = PeakInTopView(g);
    const QPointF cell = CellSize(g);
    const Spot top = FindColour(shot, g.top, colour);
    ASSERT_GT(top.count, 0);
    EXPECT_LE(std::fabs(top.centre.x() - expected.x()), 2 * cell.x() + 2) << top.centre.x() << " " << expected.x();
    EXPECT_LE(std::fabs(top.centre.y() - expected.y()), 2 * cell.y() + 2) << top.centre.y() << " " << expected.y();
    const Spot strip = FindColour(shot, g.strip, colour);
    ASSERT_GT(strip.count, 0);
    EXPECT_LE(std::fabs(strip.centre.x() - expected.x()), 2 * cell.x() + 2);
    const Spot end = FindColour(shot, g.endView, colour);
    ASSERT_GT(end.count, 0);
    EXPECT_LE(std::fabs(end.centre.y() - expected.y()), 2 * cell.y() + 2) << end.centre.y() << " " << expected.y();
    // Nowhere above the C-scan view: the B-scan and A-scan have colours of
    // their own, and are drawn.
    EXPECT_EQ(FindColour(shot, QRect(g.window.left(), g.window.top(), g.window.width(), g.cscan.top() - g.window.top()),
                         colour).count,
              0);
    EXPECT_GT(DistinctColours(shot, g.bscan), 3);
    EXPECT_GE(DistinctColours(shot, g.ascan), 2);

    // A touch on the reflector in the top view puts the cursor there: the
    // B-scan shows that probe position with the reflector's echo in the
    // lower half of its 0 - 40 mm (no depth is checked closer than that).
    auto redBelowMiddle = [&](const QImage& s) {
        int n = 0;
        for (int j = g.bscan.center().y(); j <= g.bscan.bottom(); ++j)
            for (int i = g.bscan.left(); i <= g.bscan.right(); ++i) {
                const QRgb p = s.pixel(i, j);
                n += qRed(p) > 180 && qGreen(p) < 100 && qBlue(p) < 100;
            }
        return n;
    };
    EXPECT_EQ(redBelowMiddle(shot), 0);
    xtest::clickScreen(screen.x(), int(top.centre.x()), int(top.centre.y()));
    EXPECT_TRUE(waitFor([&] { return redBelowMiddle(xtest::grabScreen(screen.x())) > 0; }, 10s));

    // Closing the page leads back to the file page; Esc to the menu, F4 ends.
    xtest::requestClose(screen.x(), page);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0; }, 10s));
    testsupport::pump(300ms);
    xtest::sendKey(screen.x(), window, "Escape");
    testsupport::pump(500ms);
    xtest::sendKey(screen.x(), window, "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, ThreeDViewFullAndSegmentShowTheReflectorsVoxelsAndSaveAJpeg)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    TouchMenu menu(screen.x(), g.window);
    const QRgb colour = ViewColour(peak.index);

    // FULL: every row of the scan.
    const QRect threeD = menu.OpenBarItem(5);
    ASSERT_FALSE(threeD.isEmpty()) << "no 3D VIEW menu";
    menu.TouchItem(threeD, 0);
    ThreeDView full;
    ASSERT_NO_FATAL_FAILURE(full = WaitFor3DView(g));
    ASSERT_NO_FATAL_FAILURE(ExpectVoxelWhereTheCameraPutsIt(full, 0, loaded.volume.rows, colour, "pp-3d-full"));

    // SAVE (F12) writes the snapshot as IMG00001.jpg in the scan's folder,
    // the proposal confirmed with F12, and the keyboard is the 3D view's
    // again: a JPEG that Qt's libjpeg reader decodes, the viewer's size, its
    // green frame and the voxel's colour where the camera puts it.
    const QString jpeg = scans + QStringLiteral("/IMG00001.jpg");
    xtest::pressKey(screen.x(), "F12");
    ASSERT_TRUE(waitFor([&] {
        const unsigned long f = xtest::focusWindow(screen.x());
        return f != 0 && f != full.window;
    }, 10s)) << "no save dialog";
    testsupport::pump(500ms);
    xtest::pressKey(screen.x(), "F12");
    const bool written =
        waitFor([&] { return QFileInfo(jpeg).isFile() && xtest::focusWindow(screen.x()) == full.window; }, 20s);
    if (!written)
        KeepShot(xtest::grabScreen(screen.x()), "pp-3d-save");
    ASSERT_TRUE(written) << qPrintable(program->errors());
    QImageReader reader(jpeg);
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    const QImage saved = reader.read();
    ASSERT_FALSE(saved.isNull()) << qPrintable(reader.errorString());
    EXPECT_EQ(saved.size(), full.viewer.size());
    auto near = [](QRgb a, QRgb b, int tolerance) {
        return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
               && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
    };
    // The frame's green line, one pixel wide, comes back blurred.
    auto green = [](QRgb p) { return qGreen(p) > qRed(p) + 80 && qGreen(p) > qBlue(p) + 80; };
    EXPECT_TRUE(green(saved.pixel(0, saved.height() / 2)));
    EXPECT_TRUE(green(saved.pixel(saved.width() / 2, 0)));
    EXPECT_TRUE(green(saved.pixel(saved.width() - 1, saved.height() - 1)));
    EXPECT_FALSE(green(saved.pixel(saved.width() / 2, 12)));
    const QPoint inJpeg = (full.voxelOnScreen - QPointF(full.viewer.topLeft())).toPoint();
    int close = 0;
    for (int dy = -2; dy <= 2; ++dy)
        for (int dx = -2; dx <= 2; ++dx)
            close += saved.valid(inJpeg + QPoint(dx, dy)) && near(saved.pixel(inJpeg + QPoint(dx, dy)), colour, 48);
    EXPECT_GT(close, 0) << inJpeg.x() << "," << inJpeg.y();

    // CLOSE by Esc; SEGMENT: the distance tool from 40 mm to 60 mm along
    // the top view, touched twice; the view shows those rows.
    xtest::pressKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));
    // The page draws again once the dimming is gone.
    testsupport::pump(500ms);
    const QRect again = menu.OpenBarItem(5);
    ASSERT_FALSE(again.isEmpty());
    menu.TouchItem(again, 1);
    testsupport::pump(300ms);
    const double width = std::max(g.top.width(), int(loaded.volume.rows));
    auto xOf = [&](float mm) { return int(std::lround(g.top.left() + mm * width / loaded.volume.extentX)); };
    auto mmOf = [&](int x) { return float((x - g.top.left()) * loaded.volume.extentX / width); };
    const int y = g.top.center().y();
    xtest::clickScreen(screen.x(), xOf(40.0f), y);
    testsupport::pump(200ms);
    xtest::clickScreen(screen.x(), xOf(60.0f), y);
    ThreeDView segment;
    ASSERT_NO_FATAL_FAILURE(segment = WaitFor3DView(g));
    const int r0 = views::RowOfPosition(mmOf(xOf(40.0f)), loaded.volume.stepX, loaded.volume.rows);
    const int r1 = views::RowOfPosition(mmOf(xOf(60.0f)), loaded.volume.stepX, loaded.volume.rows);
    ASSERT_NO_FATAL_FAILURE(ExpectVoxelWhereTheCameraPutsIt(segment, r0, r1, colour, "pp-3d-segment"));
    xtest::pressKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, TwoPagesAtOnceAndBackOnTheFilePageEndsBoth)
{
    ASSERT_TRUE(QFile::copy(s_scan, scans + QStringLiteral("/SXY00002.sxy")));
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long first = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(first, 0u) << qPrintable(program->errors());
    // The first page moved down (as by its caption) uncovers the file
    // list; the second file touched, then OPEN: a page of its own.
    testsupport::pump(500ms);
    xtest::moveWindow(screen.x(), first, 250, 100);
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), first).topLeft() == QPoint(250, 100); }, 5s));
    testsupport::pump(300ms);
    xtest::clickScreen(screen.x(), ListX, ListRowY(1));
    testsupport::pump(300ms);
    xtest::clickScreen(screen.x(), OpenButton.x(), OpenButton.y());
    EXPECT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00002.sxy") != 0; }, 20s))
        << qPrintable(program->errors());
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy"), first);
    KeepShot(xtest::grabScreen(screen.x()), "pp-two-pages");

    // BACK on the file page ends both pages, then shows the menu.
    testsupport::pump(500ms);
    xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
    EXPECT_TRUE(waitFor([&] {
        return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0
               && xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00002.sxy") == 0;
    }, 15s)) << qPrintable(program->errors());
    testsupport::pump(500ms);
    xtest::sendKey(screen.x(), window, "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, ASavedScanReopensAsItWas)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    testsupport::pump(500ms);
    const QImage before = xtest::grabScreen(screen.x());

    // File, Save: the C-scan (F1), the proposed PP- name (F12).
    TouchMenu menu(screen.x(), g.window);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty());
    menu.TouchItem(file, 1);
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) != page; }, 10s)) << "no save-type dialog";
    testsupport::pump(300ms);
    xtest::pressKey(screen.x(), "F1");
    QString title;
    ASSERT_TRUE(waitFor([&] {
        const unsigned long f = xtest::focusWindow(screen.x());
        return f != 0 && f != page && xtest::windowRect(screen.x(), f).width() > 500;
    }, 10s)) << "no save dialog";
    testsupport::pump(500ms);
    xtest::pressKey(screen.x(), "F12");
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile(); }, 20s)) << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == page; }, 10s));

    // Closed, BACK to the menu and opened again from the file page (first
    // in its list now), by touch: the same pictures.
    xtest::requestClose(screen.x(), page);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == 0; }, 10s));
    testsupport::pump(500ms);
    xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
    const QRect postProcessing = CDLG_LargeMenu::ComputeLayout(4, QSize(1280, 1024)).buttons[2];
    xtest::clickScreen(screen.x(), postProcessing.center().x(), postProcessing.center().y());
    ASSERT_TRUE(waitFor([&] { return ShowsFilePage(); }, 10s));
    testsupport::pump(500ms);
    xtest::clickScreen(screen.x(), ListX, ListRowY(0));
    testsupport::pump(300ms);
    xtest::clickScreen(screen.x(), OpenButton.x(), OpenButton.y());
    unsigned long again = 0;
    waitFor([&] { return (again = xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy")) != 0; }, 20s);
    ASSERT_NE(again, 0u) << qPrintable(program->errors());
    ASSERT_TRUE(WaitForDrawnPage(g));
    testsupport::pump(500ms);
    const QImage after = xtest::grabScreen(screen.x());
    KeepShot(after, "pp-reopened");
    EXPECT_EQ(after.copy(g.cscan), before.copy(g.cscan));
    EXPECT_EQ(after.copy(g.bscan), before.copy(g.bscan));
    LoadedScan reread;
    ASSERT_TRUE(reread.Load(saved));
    EXPECT_EQ(reread.volume.cells, loaded.volume.cells);
}

TEST_F(PostProcProgram, GainChangeMovesTheReflectorsColourAsThePaletteSays)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    const QPointF expected = PeakInTopView(g);
    const QPointF cell = CellSize(g);
    TouchMenu menu(screen.x(), g.window);

    // Edit, Gain Change: the dialog's gain 8 steps of 1 dB up (it stops at
    // the recorded gain + 6), then Enter; then 12 steps down: - 6 dB.
    for (const auto& [key, db] : {std::pair{"Up", 6.0f}, std::pair{"Down", -6.0f}}) {
        SCOPED_TRACE(key);
        testsupport::pump(500ms);
        const QRect edit = menu.OpenBarItem(2);
        ASSERT_FALSE(edit.isEmpty());
        menu.TouchItem(edit, 4);
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) != page; }, 10s)) << "no gain dialog";
        testsupport::pump(500ms);
        for (int i = 0; i < (db > 0 ? 8 : 14); ++i) {
            xtest::pressKey(screen.x(), key);
            testsupport::pump(100ms);
        }
        xtest::pressKey(screen.x(), "Return");
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));

        LoadedScan changed;
        ASSERT_TRUE(changed.Load(s_scan, db));
        const int index = changed.volume.Cell(peak.row, peak.column, peak.depth);
        const LoadedScan::Peak strongest = changed.Strongest();
        if (db > 0) {
            ASSERT_LT(index, peak.index);   // stronger
        }
        Spot spot;
        if (strongest.index < 253) {
            const QRgb colour = ViewColour(strongest.index);
            EXPECT_TRUE(waitFor([&] {
                spot = FindColour(xtest::grabScreen(screen.x()), g.top, colour);
                return spot.count > 0;
            }, 10s)) << strongest.index;
            EXPECT_LE(std::fabs(spot.centre.x() - expected.x()), 3 * cell.x() + 2);
            EXPECT_LE(std::fabs(spot.centre.y() - expected.y()), 3 * cell.y() + 2);
        }
        // The unchanged scan's peak colour: attenuated, no cell keeps that
        // index; amplified, weaker cells may take it on, but not the peak.
        testsupport::pump(500ms);
        const QImage now = xtest::grabScreen(screen.x());
        KeepShot(now, db > 0 ? "pp-gain-up" : "pp-gain-down");
        const QRgb old = ViewColour(peak.index);
        if (old != ViewColour(std::min(strongest.index, 253))) {
            if (db < 0) {
                EXPECT_EQ(FindColour(now, g.top, old).count, 0);
            } else {
                const QPointF half(std::max(0.0, cell.x() / 2 - 1), std::max(0.0, cell.y() / 2 - 1));
                const QRect peakCell = QRectF(spot.centre - half, spot.centre + half).toAlignedRect();
                EXPECT_EQ(FindColour(now, peakCell, old).count, 0);
            }
        }
    }
    xtest::requestClose(screen.x(), page);
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0; }, 10s));
}

} // namespace
