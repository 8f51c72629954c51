// The post-processing page and its 3D view in the whole program, on a scan
// the program itself recorded from the simulated instrument through the main
// menu: main menu -> POST-PROCESSING -> the file page -> the scan, on a
// 1280 x 1024 virtual screen that holds the whole 1024 x 768 page.

#include "LargeScan.h"
#include "PostProcProgram.h"
#include "support/ViewerLabels.h"

#include "../link/SimProcess.h"
#include "../postproc/TestScanFile.h"
#include "support/TestSupport.h"

#include "cscan/CScanViewGeometry.h"
#include "cscan/ScanRecorder.h"
#include "palette/FilterMarkerModel.h"
#include "postproc/PPRules.h"
#include "ui/TouchImages.h"

#include "app/CDLG_LargeMenu.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "platform/AtomicFile.h"
#include "platform/RegistryStore.h"
#include "scanfile/ScanFile.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"
#include "views/View3DModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <cmath>
#include <csignal>
#include <set>

#include <sys/resource.h>
#include <sys/stat.h>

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
using programtest::LanguageText;
using programtest::LoadedScan;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::SettledScreen;
using programtest::Spot;
using programtest::TextMismatch;
using programtest::TouchMenu;
using programtest::ViewColour;

// One reflector half-way along the scan.
const ScanReflector Reflector{43.61, 33.0, 50.0};

// The most that JPEG's compression (quality 75, colours halved in
// resolution) moves a channel's mean over a voxel's small block.
constexpr double JpegVoxelError = 12.0;

// The save dialog drawn in its rectangle of the screen: its panel black
// around the file pane and the keys, whose captions are navy. Neither the
// view under a dialog not drawn yet (white, the page's blue) nor a dialog
// drawn all black is that.
bool SaveDialogDrawn(const QImage& shot, const QRect& dialog)
{
    int black = 0, navy = 0, all = 0;
    for (int y = dialog.top(); y <= dialog.bottom(); y += 2)
        for (int x = dialog.left(); x <= dialog.right(); x += 2) {
            if (!shot.valid(x, y))
                continue;
            const QRgb p = shot.pixel(x, y);
            ++all;
            black += (p & 0xFFFFFF) == 0;
            navy += qBlue(p) > 90 && programtest::IsNavyInk(p);
        }
    return all > 0 && black * 5 > all && black * 5 < all * 4 && navy > 200;
}

std::vector<int> MajorTickColumns(const QImage& shot, const QRect& top, int row);

class PostProcProgram : public programtest::PostProcProgramTest
{
protected:
    using PostProcProgramTest::PostProcProgramTest;
    static void SetUpTestSuite() { s_scan = programtest::RecordedScan(QStringLiteral("recorded-scan"), {Reflector}); }

    // The large scan BIG.sxy (written by the caller) opened on its
    // post-processing page, once drawn; File, Save, C-scan (F1): the save
    // dialog has the keys. `other`: another window that may have the focus
    // before the save-type dialog.
    struct LargeSave
    {
        unsigned long page = 0, saveType = 0, dialog = 0;
    };
    void OpenLargeScanToItsSaveDialog(LargeSave& save, unsigned long other = 0)
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        save.page = OpenFromFilePage("BIG.sxy", 0);
        ASSERT_NE(save.page, 0u) << qPrintable(program->errors());
        const PageGeometry g(xtest::windowRect(screen.x(), save.page));
        ASSERT_TRUE(waitFor([&] { return DistinctColours(xtest::grabScreen(screen.x()), g.top) > 1; }, 60s))
            << qPrintable(program->errors());
        KeepShot(xtest::grabScreen(screen.x()), "pp-big-opened");
        TouchMenu menu(screen.x(), g.window);
        const QRect file = menu.OpenBarItem(0);
        ASSERT_FALSE(file.isEmpty());
        menu.TouchItem(file, 1);
        save.saveType = programtest::WaitForFocusAwayFrom(screen.x(), {save.page, other});
        ASSERT_NE(save.saveType, 0u) << "no save-type dialog";
        xtest::fakeKey(screen.x(), "F1");
        ASSERT_TRUE(waitFor([&] {
            save.dialog = xtest::focusWindow(screen.x());
            return save.dialog != 0 && save.dialog != save.page && save.dialog != save.saveType
                && xtest::windowRect(screen.x(), save.dialog).width() > 500;
        }, 20s)) << "no save dialog";
    }

    // The X ruler's major tick columns as drawn over the top view.
    static std::vector<int> MajorTicks(const QImage& shot, const PageGeometry& g)
    {
        const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
        return MajorTickColumns(shot, g.top, g.cscan.top() + l.B + 4);
    }
    // What the page's C-scan view of `scan` gives its X ruler, `mmAcross`
    // shown across the view.
    static cscan::RulerInput ViewRulerInput(const PageGeometry& g, const programtest::LoadedScan& scan, float mmAcross)
    {
        const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
        cscan::RulerInput in;
        in.L = l.L;
        in.R = l.R;
        in.majorStep = cscan::MajorRulerStep(scan.volume.stepX, false);
        in.mmAcross = mmAcross;
        in.extentX = scan.volume.extentX;
        in.stepX = scan.volume.stepX;
        in.rows = scan.volume.rows;
        in.widthOverride = true;
        return in;
    }

    // The strong (red) pixels in the lower half of the B-scan: the
    // reflector's echo once the cursor is on it.
    static std::vector<QPoint> EchoInBScan(const QImage& shot, const PageGeometry& g)
    {
        std::vector<QPoint> echo;
        for (int j = g.bscan.center().y(); j <= g.bscan.bottom(); ++j)
            for (int i = g.bscan.left(); i <= g.bscan.right(); ++i) {
                const QRgb p = shot.pixel(i, j);
                if (qRed(p) > 180 && qGreen(p) < 100 && qBlue(p) < 100)
                    echo.emplace_back(i, j);
            }
        return echo;
    }
    // The strongest cell's colour: in the top view at the peak's row and
    // column, in the strip at its row, in the end view at its column;
    // nowhere above the C-scan view, where the B-scan and A-scan are drawn
    // in colours of their own. *top: where the top view shows it.
    void ExpectReflectorInViews(const QImage& shot, const PageGeometry& g, Spot* top)
    {
        const QRgb colour = ViewColour(peak.index);
        const QPointF expected = PeakInTopView(g);
        const QPointF cell = CellSize(g);
        *top = FindColour(shot, g.top, colour);
        ASSERT_GT(top->count, 0);
        EXPECT_LE(std::fabs(top->centre.x() - expected.x()), 2 * cell.x() + 2) << top->centre.x() << " " << expected.x();
        EXPECT_LE(std::fabs(top->centre.y() - expected.y()), 2 * cell.y() + 2) << top->centre.y() << " " << expected.y();
        const Spot strip = FindColour(shot, g.strip, colour);
        ASSERT_GT(strip.count, 0);
        EXPECT_LE(std::fabs(strip.centre.x() - expected.x()), 2 * cell.x() + 2);
        const Spot end = FindColour(shot, g.endView, colour);
        ASSERT_GT(end.count, 0);
        EXPECT_LE(std::fabs(end.centre.y() - expected.y()), 2 * cell.y() + 2) << end.centre.y() << " " << expected.y();
        EXPECT_EQ(FindColour(shot, QRect(g.window.left(), g.window.top(), g.window.width(), g.cscan.top() - g.window.top()),
                             colour).count,
                  0);
        EXPECT_GT(DistinctColours(shot, g.bscan), 3);
        EXPECT_GE(DistinctColours(shot, g.ascan), 2);
    }
    // The scan opened from the file page and drawn: its page and geometry.
    void OpenDrawnPage(unsigned long& page, PageGeometry& g)
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = OpenFromFilePage("SXY00001.sxy", 0);
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        g = PageGeometry(xtest::windowRect(screen.x(), page));
        ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    }
    // The page's window closed: it goes.
    void ClosePage(unsigned long page, const char* title)
    {
        xtest::requestClose(screen.x(), page);
        ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), title) == 0; }, 10s));
    }
    // Edit, then its item (0 Normalize to DAC, 1 Skip Filter, 2 Filtering
    // ...): the sub-menu that opens.
    QRect OpenEditItem(TouchMenu& menu, int item)
    {
        const QRect edit = menu.OpenBarItem(2);
        EXPECT_FALSE(edit.isEmpty()) << "no Edit menu";
        if (edit.isEmpty())
            return {};
        const QRect sub = menu.TouchItem(edit, item);
        EXPECT_FALSE(sub.isEmpty()) << "no sub-menu of Edit item " << item;
        return sub;
    }

    // View -> VIEW SETTINGS: the length (F2) from the 100 mm across the view
    // down by `downs` 10 mm steps; F8 applies. Each key once the dialog has
    // drawn the one before. With `told`, the page answers with a message
    // box: its window.
    void SetViewedLength(unsigned long page, const PageGeometry& g, int downs, unsigned long* told = nullptr)
    {
        TouchMenu menu(screen.x(), g.window);
        const QRect view = menu.OpenBarItem(1);
        ASSERT_FALSE(view.isEmpty()) << "no View menu";
        menu.TouchItem(view, 5);
        unsigned long dialog = 0;
        ASSERT_TRUE(waitFor([&] {
            dialog = xtest::focusWindow(screen.x());
            return dialog != 0 && dialog != page && xtest::windowRect(screen.x(), dialog).width() < 300;
        }, 10s)) << "no view settings";
        const QRect d = xtest::windowRect(screen.x(), dialog);
        std::vector<const char*> keys{"F2"};
        keys.insert(keys.end(), std::size_t(downs), "Down");
        for (const char* key : keys) {
            const QImage shown = SettledScreen(screen.x(), d).copy(d);
            xtest::fakeKey(screen.x(), key);
            ASSERT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(d) != shown; }, 10s))
                << "the dialog did not take " << key;
        }
        KeepShot(xtest::grabScreen(screen.x()), "pp-viewsettings");
        xtest::fakeKey(screen.x(), "F8");
        if (told) {
            ASSERT_TRUE(waitFor([&] {
                *told = xtest::focusWindow(screen.x());
                return *told != 0 && *told != page && *told != dialog
                       && xtest::windowRect(screen.x(), *told).width() < 700;
            }, 10s)) << "no message; " << qPrintable(program->errors());
            return;
        }
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s)) << "the dialog stays";
    }
    // The 3D view dialog over the page: its window and its viewer's
    // rectangle on the screen (the dialog draws a caption of 25 pixels and
    // a frame of 6 around its client area), and where the check found the
    // voxel.
    struct ThreeDView
    {
        unsigned long window = 0;
        QRect viewer;
        QPointF voxelOnScreen;
        std::vector<QRectF> labels;   // where the camera puts them, on the viewer
    };
    // A picture of the viewer: each label's rectangle inside it with ink,
    // and white along its edges from `from` pixels in (past a frame).
    static void ExpectLabelsWhole(const QImage& picture, const std::vector<QRectF>& labels, int from)
    {
        const QRectF inside = QRectF(picture.rect()).adjusted(views::FrameMargin - 1, views::FrameMargin - 1,
                                                              1 - views::FrameMargin, 1 - views::FrameMargin);
        for (const QRectF& r : labels) {
            EXPECT_TRUE(inside.contains(r)) << "a label at " << r.left() << "," << r.top() << " is cut";
            const QRect px = r.toAlignedRect() & picture.rect();
            int ink = 0;
            for (int y = px.top(); y <= px.bottom(); ++y)
                for (int x = px.left(); x <= px.right(); ++x)
                    ink += qGray(picture.pixel(x, y)) < 128;
            EXPECT_GT(ink * 20, px.width() * px.height()) << "no letters at " << r.left() << "," << r.top();
        }
        EXPECT_EQ(programtest::InkAlongTheEdges(picture, picture.rect(), from, views::FrameMargin - 2), 0);
    }
    ThreeDView WaitFor3DView(const PageGeometry& g)
    {
        ThreeDView v;
        EXPECT_TRUE(waitFor([&] {
            v.window = xtest::focusWindow(screen.x());
            const QRect r = v.window ? xtest::windowRect(screen.x(), v.window) : QRect();
            return v.window != 0 && r.width() >= 790 && r.width() <= 820 && r != g.window;
        }, 30s)) << "no 3D view; " << qPrintable(program->errors());
        const QRect dialog = xtest::windowRect(screen.x(), v.window);
        v.viewer = QRect(QPoint(5, 110), QPoint(785, 565)).translated(dialog.topLeft() + QPoint(6, 25));
        return v;
    }
    // The peak cell's voxel, in its palette colour, where the default
    // camera of the rows' block puts the middle of its top face; every
    // dimension label whole where the camera puts it, nothing drawn against
    // the viewer's edges.
    void ExpectVoxelWhereTheCameraPutsIt(ThreeDView& v, int r0, int r1, QRgb colour, const char* shotName)
    {
        // The labels' letters are the program's: those of its language's font.
        ASSERT_TRUE(testsupport::LoadEnglish());
        const ScanVolume& vol = loaded.volume;
        const views::LabelInputs in = views::ReadLabelInputs(loaded.setup.get());
        bool zeroIncidence = false;
        if (const auto* law = dynamic_cast<const CFocalLawStraight*>(loaded.setup->GetFocalLaw())) {
            const float incidence = law->GetPulserMode() != 0
                                        ? (law->GetEmitIncidence() + law->GetRcvIncidence()) * 0.5f
                                        : law->GetEmitIncidence();
            zeroIncidence = std::fabs(incidence) < 0.001f;
        }
        const std::vector<views::LabelInk> inks =
            views::MeasureLabels(vol, r0, r1, in, views::LabelGlyphsOf(views::LabelFont()));
        views::ViewerCamera camera;
        views::SetDefaultView(camera, false);
        views::FrameBox(camera, views::ComputeSceneBox(vol, r0, r1, zeroIncidence, in.thickness), inks,
                        v.viewer.width(), v.viewer.height(), false);
        views::UpdateCamera(camera);
        v.labels = programtest::LabelRects(camera, inks, v.viewer.width(), v.viewer.height());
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
        }, 30s)) << "the viewer is not drawn";
        const QImage settled = SettledScreen(screen.x(), v.viewer);
        spot = FindColour(settled, v.viewer, colour);
        EXPECT_GT(spot.count, 0) << "no voxel of the reflector's colour";
        KeepShot(xtest::grabScreen(screen.x()), shotName);
        ExpectLabelsWhole(settled.copy(v.viewer), v.labels, 1);
        EXPECT_LE(std::fabs(spot.centre.x() - expected.x()), tolerance) << spot.centre.x() << " " << expected.x();
        EXPECT_LE(std::fabs(spot.centre.y() - expected.y()), tolerance) << spot.centre.y() << " " << expected.y();
        v.voxelOnScreen = spot.centre;
    }
};

// The columns of the C-scan ruler's major ticks (pure blue) on `row`,
// across the top ruler `top`.
std::vector<int> MajorTickColumns(const QImage& shot, const QRect& top, int row)
{
    std::vector<int> xs;
    for (int x = top.left() + 1; x < top.right(); ++x)
        if ((shot.pixel(x, row) & 0xFFFFFF) == 0x0000FF)
            xs.push_back(x);
    return xs;
}

TEST_F(PostProcProgram, TheRecordedScanOpensFromTheFilePageWithItsViews)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    EXPECT_EQ(g.window.topLeft(), QPoint(10, 10));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    const QImage shot = SettledScreen(screen.x(), g.window);
    KeepShot(shot, "pp-opened");

    Spot top;
    ASSERT_NO_FATAL_FAILURE(ExpectReflectorInViews(shot, g, &top));

    // A touch on the reflector in the top view puts the cursor there: the
    // B-scan shows that probe position with the reflector's echo in the
    // lower half of its 0 - 40 mm (no depth is checked closer than that).
    auto redBelowMiddle = [&](const QImage& s) { return int(EchoInBScan(s, g).size()); };
    EXPECT_EQ(redBelowMiddle(shot), 0);
    xtest::clickScreen(screen.x(), int(top.centre.x()), int(top.centre.y()));
    EXPECT_TRUE(waitFor([&] { return redBelowMiddle(xtest::grabScreen(screen.x())) > 0; }, 10s));

    // Closing the page leads back to the file page; Esc to the menu, F4 ends.
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, HalfTheScanInViewScrollsToItsEndAndTheCursorKeepsItsPlace)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const QRgb colour = ViewColour(peak.index);
    const QImage opened = SettledScreen(screen.x(), g.window);
    const Spot before = FindColour(opened, g.top, colour);
    ASSERT_GT(before.count, 0);
    // The unticked DISTANCE and Thickness show their circle and square.
    {
        const postproc::PageLayout p = programtest::PageLayoutOf(g.window.size());
        for (const QRect& r : {p.distance, p.thickness, p.amplitude}) {
            const QRect onScreen = r.translated(g.window.topLeft());
            const bool drawn = waitFor(
                [&] { return programtest::IndicatorInk(xtest::grabScreen(screen.x()), onScreen) >= 20; }, 10s);
            if (!drawn)
                KeepShot(xtest::grabScreen(screen.x()), "pp-boxes");
            EXPECT_TRUE(drawn) << "nothing drawn at " << r.x() << "," << r.y();
        }
    }
    xtest::clickScreen(screen.x(), int(before.centre.x()), int(before.centre.y()));
    ASSERT_TRUE(waitFor([&] { return !EchoInBScan(xtest::grabScreen(screen.x()), g).empty(); }, 10s))
        << "the cursor is not on the reflector";

    // View -> VIEW SETTINGS: the length from the 100 mm across the view
    // down by four 10 mm steps to 60.
    ASSERT_NO_FATAL_FAILURE(SetViewedLength(page, g, 4));

    // 100 / 60 times the scale: the reflector that much further from the
    // left edge, and the cursor's line still through it.
    const int W = g.top.width();
    const int imageWidth = cscan::WidthOverrideFor(W, loaded.volume.extentX, 60.0f);
    const double cellWidth = double(imageWidth) / loaded.volume.rows;
    Spot zoomed;
    ASSERT_TRUE(waitFor([&] {
        zoomed = FindColour(xtest::grabScreen(screen.x()), g.top, colour);
        return zoomed.count > 0 && zoomed.centre.x() - g.top.left() > 1.5 * (before.centre.x() - g.top.left());
    }, 15s)) << "the scale did not change";
    const QImage scaled = SettledScreen(screen.x(), g.window);
    zoomed = FindColour(scaled, g.top, colour);
    KeepShot(scaled, "pp-scaled");
    int cursorX = -1, most = 0;
    for (int x = g.top.left(); x < g.top.right(); ++x) {
        int n = 0;
        for (int y = g.top.top(); y < g.top.bottom(); ++y)
            n += (scaled.pixel(x, y) & 0xFFFFFF) == 0xFF00FF ? 1 : 0;
        if (n > most) {
            most = n;
            cursorX = x;
        }
    }
    ASSERT_GT(most, g.top.height() / 2) << "no cursor line";
    EXPECT_LE(std::fabs(cursorX - zoomed.centre.x()), 2 * cellWidth + 2)
        << "the cursor's line at " << (cursorX - g.top.left()) * loaded.volume.extentX / imageWidth
        << " mm, the reflector at " << (zoomed.centre.x() - g.top.left()) * loaded.volume.extentX / imageWidth;
    EXPECT_FALSE(EchoInBScan(scaled, g).empty()) << "the B-scan left the reflector's frame";

    // The right scroll button above the top view takes the view to the
    // scan's end: the ruler's ticks are then those of the ruler scrolled by
    // the rest of the image, labelled up to the scan's end.
    const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
    const QPoint right = g.cscan.topLeft() + QPoint(l.R - 14 + 8, l.T - 17 + 8);
    const QRect rightButton(right - QPoint(8, 8), QSize(16, 16));
    EXPECT_NE(DistinctColours(scaled, rightButton), 1) << "no scroll button";
    cscan::RulerInput in = ViewRulerInput(g, loaded, cscan::MmAcrossView(W, loaded.volume.extentX, imageWidth));
    in.scrollX = imageWidth - W;
    const cscan::RulerResult ruler = cscan::BuildXRuler(in);
    // (A tick on the view's edge lies under its frame.)
    std::vector<int> expected;
    QString lastLabel;
    for (const cscan::RulerTick& t : ruler.ticks) {
        if (t.major && t.x > l.L && t.x < l.R)
            expected.push_back(t.x + g.cscan.left());
        if (t.major)
            lastLabel = t.label;
    }
    ASSERT_FALSE(expected.empty());
    // Its last label lies within a labelled step of the scan's end; at the
    // start the view showed 60 mm.
    EXPECT_GE(lastLabel.toDouble(), loaded.volume.extentX - std::min(ruler.majorStep, loaded.volume.extentX))
        << qPrintable(lastLabel);
    const int majorRow = g.cscan.top() + l.B + 4;
    auto majorTicks = [&](const QImage& shot) { return MajorTicks(shot, g); };
    // Touches until the view stops moving.
    for (int i = 0; i < imageWidth; ++i) {
        const std::vector<int> ticks = majorTicks(SettledScreen(screen.x(), g.cscan));
        xtest::clickScreen(screen.x(), right.x(), right.y());
        if (!waitFor([&] { return majorTicks(xtest::grabScreen(screen.x())) != ticks; }, 3s))
            break;
    }
    const QImage atEnd = SettledScreen(screen.x(), g.window);
    KeepShot(atEnd, "pp-scrolled");
    EXPECT_EQ(majorTicks(atEnd), expected) << "the view does not reach the scan's end";
    // The last label drawn under its tick, inside the view.
    const QRect labelArea(QPoint(expected.back() - 20, majorRow + 3), QPoint(g.top.right(), majorRow + 16));
    int ink = 0;
    for (int y = labelArea.top(); y <= labelArea.bottom(); ++y)
        for (int x = labelArea.left(); x <= labelArea.right(); ++x)
            ink += qBlue(atEnd.pixel(x, y)) > 150 && qRed(atEnd.pixel(x, y)) < 100 ? 1 : 0;
    EXPECT_GT(ink, 10) << "no label at the scan's end";
    EXPECT_NE(atEnd.copy(rightButton), scaled.copy(rightButton)) << "the button stays enabled at the end";

    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, ThirtyMillimetresInViewLabelEveryTickAlsoAfterAScroll)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
    const int majorRow = g.cscan.top() + l.B + 4;
    auto majorTicks = [&](const QImage& shot) { return MajorTicks(shot, g); };
    // 30 mm across the view: the 10 mm ticks lie more than a sixth of the
    // view apart, three or four in view.
    ASSERT_NO_FATAL_FAILURE(SetViewedLength(page, g, 7));
    const int W = g.top.width();
    ASSERT_TRUE(waitFor([&] {
        const std::vector<int> t = majorTicks(xtest::grabScreen(screen.x()));
        return t.size() >= 2 && t[1] - t[0] > W / 6;
    }, 15s)) << "the scale did not change";

    // The label under a major tick: blue ink below it.
    auto labelled = [&](const QImage& shot, int x) {
        int ink = 0;
        for (int y = majorRow + 3; y <= majorRow + 15; ++y)
            for (int dx = -20; dx <= 24; ++dx)
                if (shot.valid(x + dx, y))
                    ink += qBlue(shot.pixel(x + dx, y)) > 150 && qRed(shot.pixel(x + dx, y)) < 100 ? 1 : 0;
        return ink > 10;
    };
    auto expectAllLabelled = [&](const QImage& shot, const char* when) {
        const std::vector<int> ticks = majorTicks(shot);
        EXPECT_GE(ticks.size(), 2u) << when;
        for (int x : ticks)
            EXPECT_TRUE(labelled(shot, x)) << when << ": the tick at " << x - g.top.left() << " has no label";
    };
    const QImage zoomed = SettledScreen(screen.x(), g.window);
    KeepShot(zoomed, "pp-30mm");
    expectAllLabelled(zoomed, "at the start");

    // One touch of the right scroll button: other ticks, each labelled.
    const QPoint right = g.cscan.topLeft() + QPoint(l.R - 14 + 8, l.T - 17 + 8);
    const std::vector<int> before = majorTicks(zoomed);
    xtest::clickScreen(screen.x(), right.x(), right.y());
    ASSERT_TRUE(waitFor([&] { return majorTicks(xtest::grabScreen(screen.x())) != before; }, 10s))
        << "the view did not scroll";
    const QImage scrolled = SettledScreen(screen.x(), g.window);
    KeepShot(scrolled, "pp-30mm-scrolled");
    expectAllLabelled(scrolled, "after a scroll");

    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

// VIEW SETTINGS takes 1 mm, less than the view can show of this 100 mm
// scan (its pictures are at most 16384 pixels wide): the page says so,
// naming what it shows, and its ruler reads the length shown, its labels
// where BuildXRuler puts them, two or more in view.
TEST_F(PostProcProgram, ALengthShorterThanTheViewCanShowIsToldAndTheRulerReadsTheLengthShown)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
    auto majorTicks = [&](const QImage& shot) { return MajorTicks(shot, g); };
    const std::vector<int> fitted = majorTicks(SettledScreen(screen.x(), g.window));

    // 100 mm down by ten 10 mm steps: 1 mm, the dialog's least.
    unsigned long box = 0;
    ASSERT_NO_FATAL_FAILURE(SetViewedLength(page, g, 10, &box));
    const int W = g.top.width();
    const float shown = cscan::MmAcrossView(W, loaded.volume.extentX, cscan::ScanImages::MaxSide);
    ASSERT_GT(shown, 1.5f) << "this view would show 1 mm";
    const QString unit = QStringLiteral(" ") + LanguageText(17);
    const QString text = LanguageText(9592).arg(cscan::FormatAxisValue(shown, false) + unit,
                                                 cscan::FormatAxisValue(1.0, false) + unit);
    const QRect rect = xtest::windowRect(screen.x(), box);
    const QImage message = SettledScreen(screen.x(), rect);
    KeepShot(message, "pp-length-limited");
    const double own = TextMismatch(message, rect, text);
    EXPECT_LT(own, 0.1) << qPrintable(text);
    // It names that length, not another.
    for (const float other : {shown - 1.0f, shown + 1.0f})
        EXPECT_LT(own, TextMismatch(message, rect,
                                    LanguageText(9592).arg(cscan::FormatAxisValue(other, false) + unit,
                                                           cscan::FormatAxisValue(1.0, false) + unit)))
            << other;
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s)) << "the message stays";

    std::vector<int> expected;
    for (const cscan::RulerTick& t : cscan::BuildXRuler(ViewRulerInput(g, loaded, shown)).ticks)
        if (t.major && t.x > l.L && t.x < l.R)   // (a tick on the view's edge lies under its frame)
            expected.push_back(t.x + g.cscan.left());
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(waitFor([&] { return majorTicks(xtest::grabScreen(screen.x())) != fitted; }, 15s))
        << "the scale did not change";
    const QImage zoomed = SettledScreen(screen.x(), g.window);
    KeepShot(zoomed, "pp-shortest");
    EXPECT_EQ(majorTicks(zoomed), expected);

    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

// The program on a screen just the page's size, 1024 x 768.
class PostProcProgramOnXga : public PostProcProgram
{
protected:
    PostProcProgramOnXga() : PostProcProgram(QSize(1024, 768)) {}
};

TEST_F(PostProcProgramOnXga, ThePageLiesWithinTheScreenWithItsScrollButtonsWhole)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    // Asked for at (10, 10) with 1024 x 768, it is the whole screen: its
    // right and bottom edges on it.
    EXPECT_EQ(g.window, QRect(0, 0, 1024, 768)) << "the page runs off the screen";

    // A scroll button of the C-scan view drawn whole on the screen: one of
    // its pictures (normal, pressed, disabled) as the button draws it.
    struct Button
    {
        const char* what;
        int index;
        std::array<int, 3> pictures;
    };
    const cscan::CScanLayout l = cscan::LayoutCScanView(g.cscan.width(), g.cscan.height(), true);
    auto onScreen = [&](const Button& b) {
        return cscan::ScrollButtonRect(cscan::ScrollButtonFirstId + b.index, l).translated(g.cscan.topLeft());
    };
    auto drawnWhole = [&](const QImage& shot, const Button& b) {
        const QRect r = onScreen(b);
        if (!shot.rect().contains(r))
            return false;
        for (int id : b.pictures) {
            const QImage picture = ui::TouchBitmap(id);
            bool same = true;
            for (int y = 0; y < picture.height() && same; ++y)
                for (int x = 0; x < picture.width() && same; ++x)
                    same = At(shot, r.topLeft() + QPoint(x, y)) == (picture.pixel(x, y) & 0xFFFFFF);
            if (same)
                return true;
        }
        return false;
    };
    const Button up{"up", 4, {261, 262, 263}}, down{"down", 5, {259, 260, 258}};
    const Button buttons[] = {{"left, above", 0, {273, 271, 272}}, {"left, below", 1, {273, 271, 272}},
                              {"right, above", 2, {276, 274, 275}}, {"right, below", 3, {276, 274, 275}}, up, down};

    // FIT TO SCREEN off: the proportional view's up and down buttons come
    // beside the top view's right edge.
    const QRect fit =
        programtest::PageLayoutOf(g.window.size()).fitToScreen.translated(g.window.topLeft());
    if (!drawnWhole(SettledScreen(screen.x(), g.window), up)) {
        xtest::clickScreen(screen.x(), fit.left() + 8, fit.center().y());
        waitFor([&] { return drawnWhole(xtest::grabScreen(screen.x()), up); }, 10s);
    }
    const QImage shot = SettledScreen(screen.x(), g.window);
    KeepShot(shot, "pp-xga");
    for (const Button& b : buttons) {
        const QRect r = onScreen(b);
        EXPECT_TRUE(drawnWhole(shot, b)) << "the " << b.what << " scroll button at " << r.x() << "," << r.y()
                                         << " is not drawn whole";
    }

    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, ThreeDViewFullAndSegmentShowTheReflectorsVoxelsAndSaveAJpeg)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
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
    const QImage shown = SettledScreen(screen.x(), full.viewer).copy(full.viewer);
    xtest::fakeKey(screen.x(), "F12");
    unsigned long saveDialog = 0;
    ASSERT_TRUE(waitFor([&] {
        saveDialog = xtest::focusWindow(screen.x());
        return saveDialog != 0 && saveDialog != full.window;
    }, 20s)) << "no save dialog";
    // The operator sees the dialog before confirming: its black panel with
    // the navy captions of its keys where the 3D view was (a dialog that
    // stays black, or never covers the view, can only be answered blind).
    // It draws within a second; ten leave room for a slow, busy machine.
    const QRect saveRect = xtest::windowRect(screen.x(), saveDialog);
    const bool drawn = waitFor([&] { return SaveDialogDrawn(xtest::grabScreen(screen.x()), saveRect); }, 10s);
    if (!drawn)
        KeepShot(xtest::grabScreen(screen.x()), "pp-3d-save-dialog");
    ASSERT_TRUE(drawn) << "the save dialog is not drawn; " << qPrintable(program->errors());
    xtest::fakeKey(screen.x(), "F12");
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
    // The frame's green line, one pixel wide, comes back blurred.
    auto green = [](QRgb p) { return qGreen(p) > qRed(p) + 80 && qGreen(p) > qBlue(p) + 80; };
    EXPECT_TRUE(green(saved.pixel(0, saved.height() / 2)));
    EXPECT_TRUE(green(saved.pixel(saved.width() / 2, 0)));
    EXPECT_TRUE(green(saved.pixel(saved.width() - 1, saved.height() - 1)));
    EXPECT_FALSE(green(saved.pixel(saved.width() / 2, 12)));
    // Inside the frame, the labels as on the screen.
    ExpectLabelsWhole(saved, full.labels, 2);
    // Inside the frame, the picture on the screen: over the voxel's block
    // (what is drawn around the reflector's voxel, its neighbours and their
    // outlines, and a pixel of white around it) the mean colour of the JPEG
    // is the screen's within what JPEG's compression moves it (it blurs a
    // voxel of two pixels into its outline, but keeps a block's mean);
    // voxels of another colour (orange for red) are far out.
    const QPoint inJpeg = (full.voxelOnScreen - QPointF(full.viewer.topLeft())).toPoint();
    QRect block;
    for (int dy = -10; dy <= 10; ++dy)
        for (int dx = -10; dx <= 10; ++dx) {
            const QPoint p = inJpeg + QPoint(dx, dy);
            if (shown.valid(p) && At(shown, p) != 0xFFFFFF)
                block |= QRect(p, QSize(1, 1));
        }
    ASSERT_FALSE(block.isEmpty()) << "no voxel on the screen at " << inJpeg.x() << "," << inJpeg.y();
    block = block.adjusted(-1, -1, 1, 1)
            & saved.rect().adjusted(views::FrameMargin, views::FrameMargin, -views::FrameMargin, -views::FrameMargin);
    double error[3] = {0, 0, 0};
    for (int y = block.top(); y <= block.bottom(); ++y)
        for (int x = block.left(); x <= block.right(); ++x) {
            const QRgb a = saved.pixel(x, y), b = shown.pixel(x, y);
            error[0] += qRed(a) - qRed(b);
            error[1] += qGreen(a) - qGreen(b);
            error[2] += qBlue(a) - qBlue(b);
        }
    const double pixels = double(block.width()) * block.height();
    const double worst = std::max({std::fabs(error[0]), std::fabs(error[1]), std::fabs(error[2])}) / pixels;
    if (worst > JpegVoxelError) {
        KeepShot(saved, "pp-3d-jpeg");
        KeepShot(shown, "pp-3d-shown");
    }
    EXPECT_LE(worst, JpegVoxelError) << "the JPEG's voxel block at " << block.x() << "," << block.y() << " ("
                                     << block.width() << " x " << block.height() << ") is not the screen's: "
                                     << error[0] / pixels << " " << error[1] / pixels << " " << error[2] / pixels;

    // CLOSE by Esc; SEGMENT: the distance tool from 40 mm to 60 mm along
    // the top view, touched twice; the view shows those rows.
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
    // The page draws again once the dimming is gone (its bar shows).
    const QRect again = menu.OpenBarItem(5);
    ASSERT_FALSE(again.isEmpty());
    menu.TouchItem(again, 1);
    const double width = std::max(g.top.width(), int(loaded.volume.rows));
    auto xOf = [&](float mm) { return int(std::lround(g.top.left() + mm * width / loaded.volume.extentX)); };
    auto mmOf = [&](int x) { return float((x - g.top.left()) * loaded.volume.extentX / width); };
    const int y = g.top.center().y();
    // Both touches go to the page, in order (the menu has gone).
    xtest::clickScreen(screen.x(), xOf(40.0f), y);
    xtest::clickScreen(screen.x(), xOf(60.0f), y);
    ThreeDView segment;
    ASSERT_NO_FATAL_FAILURE(segment = WaitFor3DView(g));
    const int r0 = views::RowOfPosition(mmOf(xOf(40.0f)), loaded.volume.stepX, loaded.volume.rows);
    const int r1 = views::RowOfPosition(mmOf(xOf(60.0f)), loaded.volume.stepX, loaded.volume.rows);
    ASSERT_NO_FATAL_FAILURE(ExpectVoxelWhereTheCameraPutsIt(segment, r0, r1, colour, "pp-3d-segment"));
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

// A touch screen and no keys: the 3D view's SAVE, ENTER PREFIX with the
// prefix typed on the name dialog's own keys, CUSTOM PREFIX, SAVE: the
// picture is written under that prefix.
TEST_F(PostProcProgram, ThreeDViewSavesUnderAPrefixTypedWithTheOnScreenKeys)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    TouchMenu menu(screen.x(), g.window);
    const QRect threeD = menu.OpenBarItem(5);
    ASSERT_FALSE(threeD.isEmpty()) << "no 3D VIEW menu";
    menu.TouchItem(threeD, 0);
    ThreeDView view;
    ASSERT_NO_FATAL_FAILURE(view = WaitFor3DView(g));
    auto touch = [&](const QRect& window, QPoint at) {
        xtest::clickScreen(screen.x(), window.left() + at.x(), window.top() + at.y());
    };
    // A window other than `not` with the keyboard, and its rectangle.
    auto dialogOtherThan = [&](unsigned long not1, unsigned long not2, QRect* rect) {
        unsigned long d = 0;
        waitFor([&] {
            d = xtest::focusWindow(screen.x());
            return d != 0 && d != not1 && d != not2 && d != page;
        }, 20s);
        *rect = d != 0 && d != not1 && d != not2 && d != page ? xtest::windowRect(screen.x(), d) : QRect();
        return d;
    };

    // SAVE on the view (caption 25, frame 6): the save dialog, drawn.
    const QRect viewRect = xtest::windowRect(screen.x(), view.window);
    touch(viewRect, QPoint(6 + 600, 25 + 25));
    QRect save;
    const unsigned long saveDialog = dialogOtherThan(view.window, 0, &save);
    ASSERT_FALSE(save.isEmpty()) << "no save dialog; " << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return SaveDialogDrawn(xtest::grabScreen(screen.x()), save); }, 10s));

    // ENTER PREFIX: the name dialog; "qa" on its keys, its SAVE.
    touch(save, QPoint(440 + 75, 150 + 20));
    QRect name;
    ASSERT_NE(dialogOtherThan(view.window, saveDialog, &name), 0u) << "no prefix dialog";
    const programtest::NameDialogTouch keys(name);
    keys.Type(screen.x(), QStringLiteral("qa"));
    auto typed = [&] {
        const QImage shot = xtest::grabScreen(screen.x());
        int dark = 0;
        for (int y = keys.Edit().top(); y <= keys.Edit().bottom(); ++y)
            for (int x = keys.Edit().left(); x <= keys.Edit().right(); ++x)
                dark += shot.valid(x, y) && qGray(shot.pixel(x, y)) < 100;
        return dark > 20;
    };
    ASSERT_TRUE(waitFor(typed, 10s)) << "nothing typed";
    xtest::clickScreen(screen.x(), keys.Save().x(), keys.Save().y());
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == saveDialog; }, 20s));

    // CUSTOM PREFIX on, then the panel's SAVE: a picture named by the
    // prefix in the scan's folder, and the view has the keyboard again.
    touch(save, QPoint(440 + 75, 100 + 20));
    touch(save, QPoint(9 + 75, 498 + 20));
    QStringList pictures;
    const bool written = waitFor([&] {
        pictures = QDir(scans).entryList({QStringLiteral("*.jpg")}, QDir::Files);
        return !pictures.isEmpty() && xtest::focusWindow(screen.x()) == view.window;
    }, 20s);
    if (!written)
        KeepShot(xtest::grabScreen(screen.x()), "pp-3d-prefix");
    ASSERT_TRUE(written) << qPrintable(program->errors());
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_TRUE(pictures[0].startsWith(QLatin1String("qa"), Qt::CaseInsensitive)) << qPrintable(pictures[0]);
    EXPECT_FALSE(pictures[0].startsWith(QLatin1String("IMG"), Qt::CaseInsensitive));
    EXPECT_FALSE(QImageReader(scans + u'/' + pictures[0]).read().isNull());
    xtest::clickScreen(screen.x(), viewRect.left() + 6 + 750, viewRect.top() + 25 + 25);   // CLOSE
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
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
    xtest::moveWindow(screen.x(), first, 250, 100);
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), first).topLeft() == QPoint(250, 100); }, 20s));
    ASSERT_NO_FATAL_FAILURE(TouchOpen(1));
    EXPECT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00002.sxy") != 0; }, 20s))
        << qPrintable(program->errors());
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy"), first);
    KeepShot(xtest::grabScreen(screen.x()), "pp-two-pages");

    // BACK on the file page ends both pages, then shows the menu.
    ASSERT_TRUE(waitFor([&] { return DrawnEnabled(BackButton); }, 20s));
    xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
    EXPECT_TRUE(waitFor([&] {
        return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0
               && xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00002.sxy") == 0;
    }, 15s)) << qPrintable(program->errors());
    EXPECT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 20s));
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
    EXPECT_TRUE(programtest::NoPaintWarnings(program->errors())) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, ASavedScanReopensAsItWas)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const QImage before = xtest::grabScreen(screen.x());

    // File, Save: the C-scan (F1), the proposed PP- name (F12).
    TouchMenu menu(screen.x(), g.window);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty());
    menu.TouchItem(file, 1);
    const unsigned long saveType = programtest::WaitForFocusAwayFrom(screen.x(), {page});
    ASSERT_NE(saveType, 0u) << "no save-type dialog";
    xtest::fakeKey(screen.x(), "F1");
    QString title;
    ASSERT_TRUE(waitFor([&] {
        const unsigned long f = xtest::focusWindow(screen.x());
        return f != 0 && f != page && f != saveType && xtest::windowRect(screen.x(), f).width() > 500;
    }, 20s)) << "no save dialog";
    xtest::fakeKey(screen.x(), "F12");
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile(); }, 20s)) << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == page; }, 10s));

    // Closed, BACK to the menu and opened again from the file page (first
    // in its list now), by touch: the same pictures.
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - PP-SXY0001.sxy"));
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s));
    xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
    const QRect postProcessing = CDLG_LargeMenu::ComputeLayout(4, QSize(1280, 1024)).buttons[2];
    xtest::clickScreen(screen.x(), postProcessing.center().x(), postProcessing.center().y());
    ASSERT_NO_FATAL_FAILURE(TouchOpen(0));
    unsigned long again = 0;
    waitFor([&] { return (again = xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy")) != 0; }, 20s);
    ASSERT_NE(again, 0u) << qPrintable(program->errors());
    ASSERT_TRUE(WaitForDrawnPage(g));
    const QImage after = SettledScreen(screen.x(), g.window);
    KeepShot(after, "pp-reopened");
    EXPECT_EQ(after.copy(g.cscan), before.copy(g.cscan));
    EXPECT_EQ(after.copy(g.bscan), before.copy(g.bscan));
    LoadedScan reread;
    ASSERT_TRUE(reread.Load(saved));
    EXPECT_EQ(reread.volume.cells, loaded.volume.cells);
}

// A post-processing SAVE leaves the data folder at the top-view folder; the
// live page opened afterwards still saves into the scan folder under the
// data tree's root, and no folder of one type appears inside another.
TEST_F(PostProcProgram, AfterAPostProcessingSaveTheLivePageSavesIntoTheScanFolderUnderTheRoot)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    TouchMenu menu(screen.x(), g.window);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty());
    menu.TouchItem(file, 1);
    const unsigned long saveType = programtest::WaitForFocusAwayFrom(screen.x(), {page});
    ASSERT_NE(saveType, 0u) << "no save-type dialog";
    xtest::fakeKey(screen.x(), "F1");
    ASSERT_TRUE(waitFor([&] {
        const unsigned long f = xtest::focusWindow(screen.x());
        return f != 0 && f != page && f != saveType && xtest::windowRect(screen.x(), f).width() > 500;
    }, 20s)) << "no save dialog";
    xtest::fakeKey(screen.x(), "F12");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(scans + QStringLiteral("/PP-SXY0001.sxy")).isFile(); }, 30s))
        << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == page; }, 10s));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - PP-SXY0001.sxy"));
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s));
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 20s));

    // The starter setup file where the connect-mode file page now looks
    // (its folder follows the last save) and in the data folder itself.
    for (const QString& folder : {data, scans})
        ASSERT_TRUE(programtest::WriteStarterFile(folder + QStringLiteral("/SAB00001.sab")));
    linktest::SimProcess sim({}, linktest::SimProcess::Ports::Instrument);
    ASSERT_TRUE(sim.Start());

    // SCAN, the instrument once it is listed (its row selected in the
    // connect page's list), the starter file, OPEN: the live page.
    xtest::fakeKey(screen.x(), "F1");
    ASSERT_TRUE(waitFor([&] { return programtest::ShowsInstrumentSelected(xtest::grabScreen(screen.x())); }, 20s))
        << "no instrument listed";
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_NO_FATAL_FAILURE(TouchOpen(0));
    ASSERT_TRUE(sim.waitForLines(QStringLiteral("rx 0x1030"), 3, 30s)) << "no live page\n" << qPrintable(program->errors());

    // SAVE (F12), and F12 in its dialog for the proposed name.
    xtest::fakeKey(screen.x(), "F12");
    ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {window}), 0u) << "no save dialog";
    xtest::fakeKey(screen.x(), "F12");
    const QString scanFolder = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan");
    EXPECT_TRUE(waitFor([&] { return QFileInfo(scanFolder + QStringLiteral("/SAB00001.sab")).size() > 0; }, 30s))
        << qPrintable(program->errors());

    // The type folders are where the data tree has them, and only there.
    QStringList typeFolders;
    QDirIterator it(data, QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName() == QLatin1String("TARVEN 4100-4200 PA KRTScan") || it.fileName() == QLatin1String("KRT Scan Top View"))
            typeFolders << path;
    }
    typeFolders.sort();
    EXPECT_EQ(typeFolders, (QStringList{scanFolder, scans}));
}

TEST_F(PostProcProgram, GainChangeMovesTheReflectorsColourAsThePaletteSays)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const QPointF expected = PeakInTopView(g);
    const QPointF cell = CellSize(g);
    TouchMenu menu(screen.x(), g.window);

    // Edit, Gain Change: the dialog's gain 8 steps of 1 dB up (it stops at
    // the recorded gain + 6), then Enter; then 12 steps down: - 6 dB.
    for (const auto& [key, db] : {std::pair{"Up", 6.0f}, std::pair{"Down", -6.0f}}) {
        SCOPED_TRACE(key);
        const QRect edit = menu.OpenBarItem(2);
        ASSERT_FALSE(edit.isEmpty());
        menu.TouchItem(edit, 4);
        ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {page}), 0u) << "no gain dialog";
        // The keys go to the dialog, in order.
        for (int i = 0; i < (db > 0 ? 8 : 14); ++i)
            xtest::fakeKey(screen.x(), key);
        xtest::fakeKey(screen.x(), "Return");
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
        const QImage now = SettledScreen(screen.x(), g.window);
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
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
}

TEST_F(PostProcProgram, SkipFilterShowsOnlyTheReflectorsLegInTheBScanAndLeavesTheCScan)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    // The cursor on the reflector: the B-scan shows its echo (leg 1 of the
    // beam's full skip, 33 mm deep in a part of 40).
    const QPointF peakAt = PeakInTopView(g);
    xtest::clickScreen(screen.x(), int(peakAt.x()), int(peakAt.y()));
    ASSERT_TRUE(waitFor([&] { return !EchoInBScan(xtest::grabScreen(screen.x()), g).empty(); }, 20s));
    const QImage all = SettledScreen(screen.x(), g.window);
    const std::vector<QPoint> echo = EchoInBScan(all, g);
    TouchMenu menu(screen.x(), g.window);

    // Skip Filter: Show All Skips, a separator, "0.5", "1.0".
    struct Case
    {
        const char* item;
        int before;
        int separators;
        bool echoShown;
    };
    for (const Case& c : {Case{"1.0", 2, 1, false}, Case{"0.5", 1, 1, true}, Case{"Show All Skips", 0, 0, true}}) {
        SCOPED_TRACE(c.item);
        const QRect skips = OpenEditItem(menu, 1);
        ASSERT_FALSE(skips.isEmpty());
        menu.TouchItem(skips, c.before, c.separators);
        // The echo's pixels keep their colours on the B-scan of its leg
        // and of all legs, and none does on the other leg's.
        auto kept = [&](const QImage& shot) {
            int n = 0;
            for (const QPoint& p : echo)
                n += shot.pixel(p) == all.pixel(p);
            return n;
        };
        QImage now;
        EXPECT_TRUE(waitFor([&] {
            now = xtest::grabScreen(screen.x());
            return c.echoShown ? kept(now) == int(echo.size()) : kept(now) == 0;
        }, 10s)) << kept(now) << " of " << echo.size();
        KeepShot(now, c.echoShown ? "pp-skip-shown" : "pp-skip-other-leg");
        // The C-scan's pictures hold every leg whatever the filter, once the
        // menu's pop-ups (they reach into the C-scan area) have gone.
        EXPECT_TRUE(waitFor([&] {
            now = xtest::grabScreen(screen.x());
            return now.copy(g.cscan) == all.copy(g.cscan);
        }, 10s)) << "the C-scan changed with the filter";
        if (!c.echoShown) {
            EXPECT_TRUE(EchoInBScan(now, g).empty());
        }
    }
    // Show All Skips: the B-scan as it was before any filter, and it stays
    // so (no filtered picture drawn over it later).
    EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(g.bscan) == all.copy(g.bscan); }, 10s));
    const QImage held = programtest::HeldScreen(screen.x(), g.bscan, 1s);
    EXPECT_TRUE(held.copy(g.bscan) == all.copy(g.bscan)) << "the B-scan changed after Show All Skips";
    if (HasFailure())
        KeepShot(held, "pp-skip-all");
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
}

TEST_F(PostProcProgram, FilteringGreysTheColoursBelowItsThresholdAndOffBringsThemBack)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const QImage before = xtest::grabScreen(screen.x());
    TouchMenu menu(screen.x(), g.window);

    // The colours the top view shows: each cell's strongest index over the
    // depth. The threshold at the reflector's peak keeps its colour band
    // and greys the weaker ones, as the view's threshold table says.
    const int threshold = peak.index;
    const std::array<QRgb, 256> palette = programtest::ViewPaletteTable();
    const std::array<QRgb, 256> filtered = cscan::ThresholdTable(palette, threshold, nullptr);
    std::set<int> shown;
    for (int r = 0; r < loaded.volume.rows; ++r)
        for (int c = 0; c < loaded.volume.columns; ++c) {
            int strongest = 253;
            for (int d = 0; d < loaded.volume.depthCells; ++d)
                strongest = std::min<int>(strongest, loaded.volume.Cell(r, c, d));
            if (strongest < 253)
                shown.insert(strongest);
        }
    std::set<QRgb> kept, greyed;
    for (int i : shown)
        (filtered[std::size_t(i)] == cscan::NoDataGrey ? greyed : kept).insert(palette[std::size_t(i)] & 0xFFFFFF);
    for (QRgb k : kept)
        greyed.erase(k);
    ASSERT_FALSE(greyed.empty()) << "the scan shows no weaker colour than its peak's";
    for (QRgb c : greyed)
        ASSERT_GT(FindColour(before, g.top, c).count, 0) << std::hex << c;
    const QRgb grey = cscan::NoDataGrey & 0xFFFFFF;
    const int greyBefore = FindColour(before, g.top, grey).count;

    // Edit, Filtering, ON: the filter dialog. Its colour bar has a black
    // frame whose left side is a line 90 pixels high, 20 pixels from the
    // bar's left and 50 below its top (the markers cross the other sides);
    // the amplitude marker is the red line ending in a triangle below it.
    const QRect filtering = OpenEditItem(menu, 2);
    ASSERT_FALSE(filtering.isEmpty());
    menu.TouchItem(filtering, 0);
    unsigned long dialog = 0;
    ASSERT_TRUE(waitFor([&] {
        dialog = xtest::focusWindow(screen.x());
        return dialog != 0 && dialog != page && dialog != window;
    }, 20s)) << "no filter dialog";
    const QRect box = xtest::windowRect(screen.x(), dialog);
    const QImage shot = SettledScreen(screen.x(), box);
    QPoint bar(-1, -1);
    for (int x = box.left(); x <= box.right() && bar.x() < 0; ++x) {
        int run = 0;
        for (int y = box.top(); y <= box.bottom(); ++y) {
            run = At(shot, QPoint(x, y)) == 0 ? run + 1 : 0;
            if (run == 90) {
                bar = QPoint(x - palette::filter::BarLeft, y - 89 - 50);
                break;
            }
        }
    }
    if (bar.x() < 0)
        KeepShot(shot, "pp-filter-no-bar");
    ASSERT_GE(bar.x(), 0) << "no colour bar";
    const int markerY = bar.y() + 143;
    const Spot marker = FindColour(shot, QRect(bar.x(), markerY, 560, 1), 0xFF0000);
    ASSERT_GT(marker.count, 0) << "no amplitude marker";
    xtest::dragScreen(screen.x(), QPoint(int(std::lround(marker.centre.x())), markerY),
                      QPoint(bar.x() + palette::filter::AmpX(threshold), markerY));
    // The drag and the Return go to the dialog, in order.
    KeepShot(xtest::grabScreen(screen.x()), "pp-filter-dialog");
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));

    // The peak keeps its colour at its place; the weaker colours are grey.
    const QRgb colour = ViewColour(peak.index);
    const QPointF expected = PeakInTopView(g);
    const QPointF cell = CellSize(g);
    QImage now;
    EXPECT_TRUE(waitFor([&] {
        now = xtest::grabScreen(screen.x());
        return FindColour(now, g.top, grey).count > greyBefore;
    }, 10s)) << "nothing greyed";
    KeepShot(now, "pp-filtered");
    const Spot spot = FindColour(now, g.top, colour);
    ASSERT_GT(spot.count, 0);
    EXPECT_LE(std::fabs(spot.centre.x() - expected.x()), 2 * cell.x() + 2);
    EXPECT_LE(std::fabs(spot.centre.y() - expected.y()), 2 * cell.y() + 2);
    for (QRgb c : greyed)
        EXPECT_EQ(FindColour(now, g.top, c).count, 0) << std::hex << c;

    // Filtering OFF: the C-scan as it was.
    const QRect again = OpenEditItem(menu, 2);
    ASSERT_FALSE(again.isEmpty());
    menu.TouchItem(again, 1);
    EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(g.cscan) == before.copy(g.cscan); }, 10s));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
}

// The program's unit, in its settings file.
void SetProgramUnit(bool inches)
{
    platform::RegistryStore store(platform::RegistryStore::defaultFilePath());
    ASSERT_TRUE(store.createKey(CInstrumentSetup::ProductKey()));
    ASSERT_EQ(store.setValue(CInstrumentSetup::ProductKey(), u"MeasUnit", platform::RegValue::fromDWord(inches ? 1 : 0)),
              platform::RegStatus::Ok);
    ASSERT_TRUE(store.flush());
}

// Each file of a folder: its bytes' hash and its time.
std::map<QString, QString> FolderState(const QString& folder)
{
    std::map<QString, QString> state;
    for (const QFileInfo& f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden)) {
        QFile file(f.filePath());
        QByteArray hash;
        if (file.open(QIODevice::ReadOnly))
            hash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        state[f.fileName()] = QString::fromLatin1(hash) + QLatin1Char(' ')
                              + QString::number(f.lastModified().toMSecsSinceEpoch());
    }
    return state;
}

TEST_F(PostProcProgram, FilesThatDoNotOpenAreToldWithTheirTextLeaveNoPageAndChangeNothing)
{
    // Beside the recorded scan (in millimetres): the same cut short inside
    // its frames, a picture named as a scan, and a scan the program's own
    // writer wrote in inches. The file page lists them by name.
    QFile recorded(s_scan);
    ASSERT_TRUE(recorded.open(QIODevice::ReadOnly));
    const QByteArray bytes = recorded.readAll();
    QFile cut(scans + QStringLiteral("/CUT.sxy"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    ASSERT_EQ(cut.write(bytes.left(bytes.size() * 2 / 3)), bytes.size() * 2 / 3);
    cut.close();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(scans + QStringLiteral("/FOREIGN.sxy"), "PNG"));
    {
        // This process's settings in memory only: the program's file is
        // the program's.
        platform::RegistryStore& store = platform::RegistryStore::current();
        store.resetToMemory();
        ASSERT_TRUE(store.createKey(CInstrumentSetup::ProductKey()));
        ASSERT_EQ(store.setValue(CInstrumentSetup::ProductKey(), u"MeasUnit", platform::RegValue::fromDWord(1)),
                  platform::RegStatus::Ok);
        QString error;
        const bool written = pptest::WriteTestScan(scans + QStringLiteral("/INCH.sxy"), 6, &error);
        store.deleteValue(CInstrumentSetup::ProductKey(), u"MeasUnit");
        ASSERT_TRUE(written) << qPrintable(error);
    }
    enum Row { Cut, Foreign, Inch, Recorded };
    const std::map<QString, QString> files = FolderState(scans);
    ASSERT_EQ(files.size(), 4u);

    struct Case
    {
        const char* file;
        int row;
    };
    // The box's first line names the file (the reason below it is the
    // in-process tests' to read).
    const auto firstLine = [](const char* file) { return LanguageText(9104).arg(QLatin1String(file)); };
    const char* const names[] = {"CUT.sxy", "FOREIGN.sxy", "INCH.sxy", "SXY00001.sxy"};
    const QString filePageTitle = QStringLiteral("TARVEN Kelmora - ") + LanguageText(943);
    // The row touched, OPEN: a box naming the file over the file page, and
    // no page of the file; Enter and the file page has the keyboard again.
    auto refused = [&](const Case& c) {
        SCOPED_TRACE(c.file);
        ASSERT_NO_FATAL_FAILURE(TouchOpen(c.row));
        unsigned long box = 0;
        ASSERT_TRUE(waitFor([&] {
            box = xtest::focusWindow(screen.x());
            return box != 0 && box != window && xtest::windowRect(screen.x(), box).width() < 700;
        }, 20s)) << "no message; " << qPrintable(program->errors());
        const QImage shot = SettledScreen(screen.x(), xtest::windowRect(screen.x(), box));
        KeepShot(shot, "pp-refused");
        const QRect rect = xtest::windowRect(screen.x(), box);
        const double own = TextMismatch(shot, rect, firstLine(c.file));
        EXPECT_LT(own, 0.1);
        for (const char* other : names)
            if (QByteArrayView(other) != QByteArrayView(c.file)) {
                EXPECT_LT(own, TextMismatch(shot, rect, firstLine(other))) << other;
            }
        const QByteArray title = QByteArrayLiteral("TARVEN Kelmora - ") + c.file;
        EXPECT_EQ(xtest::findWindow(screen.x(), title.constData()), 0u);
        xtest::fakeKey(screen.x(), "Return");
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 10s));
        EXPECT_TRUE(ShowsFilePage());
        EXPECT_EQ(xtest::findWindow(screen.x(), title.constData()), 0u);
        // The file page's title stays whole.
        EXPECT_EQ(xtest::windowTitle(screen.x(), window), filePageTitle);
    };
    // The recorded scan, or the inch scan on an inch program, opens after
    // them: the program goes on as before.
    auto opens = [&](const char* file, int row) {
        SCOPED_TRACE(file);
        ASSERT_NO_FATAL_FAILURE(TouchOpen(row));
        const QByteArray title = QByteArrayLiteral("TARVEN Kelmora - ") + file;
        unsigned long page = 0;
        // The scan is read before its page shows: on a busy machine a while.
        if (!waitFor([&] { return (page = xtest::findWindow(screen.x(), title.constData())) != 0; }, 60s))
            KeepShot(xtest::grabScreen(screen.x()), "pp-not-opened");
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        const PageGeometry opened(xtest::windowRect(screen.x(), page));
        EXPECT_TRUE(waitFor([&] { return DistinctColours(xtest::grabScreen(screen.x()), opened.top) > 1; }, 20s));
        // The close request once the page has the keyboard: a window that a
        // modal one still blocks (while the scan is still being put up)
        // does not take it.
        EXPECT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s)) << "the page never had the keys";
        xtest::requestClose(screen.x(), page);
        const bool closed = waitFor([&] { return xtest::findWindow(screen.x(), title.constData()) == 0; }, 10s);
        if (!closed)
            KeepShot(xtest::grabScreen(screen.x()), "pp-not-closed");
        ASSERT_TRUE(closed) << qPrintable(program->errors().right(3000));
        EXPECT_EQ(xtest::windowTitle(screen.x(), window), filePageTitle);
    };
    auto toFilePage = [&] {
        ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 20s)) << "not on the menu";
        xtest::fakeKey(screen.x(), "F3");
        ASSERT_TRUE(waitFor([&] { return ShowsFilePage(); }, 10s)) << "no file page";
    };
    auto leave = [&] {
        ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s));
        xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
        ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
        xtest::fakeKey(screen.x(), "F4");
        EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
    };

    // In millimetres: the damaged file, the picture, the inch scan.
    ASSERT_NO_FATAL_FAILURE(SetProgramUnit(false));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(toFilePage());
    for (const Case& c : {Case{"CUT.sxy", Cut}, Case{"FOREIGN.sxy", Foreign}, Case{"INCH.sxy", Inch}})
        ASSERT_NO_FATAL_FAILURE(refused(c));
    ASSERT_NO_FATAL_FAILURE(opens("SXY00001.sxy", Recorded));
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_EQ(FolderState(scans), files);

    // In inches: the recorded scan is refused, the inch scan opens.
    ASSERT_NO_FATAL_FAILURE(SetProgramUnit(true));
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_NO_FATAL_FAILURE(toFilePage());
    ASSERT_NO_FATAL_FAILURE(refused({"SXY00001.sxy", Recorded}));
    ASSERT_NO_FATAL_FAILURE(opens("INCH.sxy", Inch));
    ASSERT_NO_FATAL_FAILURE(leave());
    EXPECT_EQ(FolderState(scans), files);
}

// A named pipe at File, OPEN (F11, its name typed): no file, so refused
// before it is opened, with a box naming it within seconds, where a pipe
// nobody writes to held the load for ever. The page keeps its scan and the
// keys; EXIT (Esc) then ends it and the file page has the keys again.
TEST_F(PostProcProgram, ANamedPipeAtOpenIsToldAndExitStillEndsThePage)
{
    const QString pipe = scans + QStringLiteral("/PIPE.sxy");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s)) << "the page never had the keys";
    xtest::fakeKey(screen.x(), "F11");
    const unsigned long open = programtest::WaitForFocusAwayFrom(screen.x(), {page});
    ASSERT_NE(open, 0u) << "no open dialog; " << qPrintable(program->errors());
    xtest::fakeText(screen.x(), QStringLiteral("PIPE.sxy"));
    xtest::fakeKey(screen.x(), "Return");
    const unsigned long box = programtest::WaitForFocus(screen.x(), [&](unsigned long w, const QString&) {
        return w != page && w != open && xtest::windowRect(screen.x(), w).width() < 700;
    });
    ASSERT_NE(box, 0u) << "no message; " << qPrintable(program->errors());
    const QRect rect = xtest::windowRect(screen.x(), box);
    const QImage shot = SettledScreen(screen.x(), rect);
    KeepShot(shot, "pp-pipe-refused");
    const auto firstLine = [](const char* file) { return LanguageText(9104).arg(QLatin1String(file)); };
    const double own = TextMismatch(shot, rect, firstLine("PIPE.sxy"));
    EXPECT_LT(own, 0.1);
    EXPECT_LT(own, TextMismatch(shot, rect, firstLine("SXY00001.sxy")));

    // Enter: the page with its scan has the keys again.
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s)) << qPrintable(program->errors());
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy"), page);
    EXPECT_TRUE(WaitForDrawnPage(g));
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0; }, 20s))
        << qPrintable(program->errors());
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

TEST_F(PostProcProgram, NormalizeToDacMovesTheReflectorsColourAsTheDacCurveSays)
{
    // A scan recorded as the other, from a starter setup with a DAC curve:
    // the page's only scan (recording it started a new user again).
    const QString dacScan =
        programtest::RecordedScan(QStringLiteral("recorded-dac-scan"), {Reflector}, {QStringLiteral("--dac")});
    ASSERT_FALSE(dacScan.isEmpty()) << "no scan recorded with a DAC curve";
    QDir(data).removeRecursively();
    QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(scans));
    ASSERT_TRUE(QFile::copy(dacScan, scans + QStringLiteral("/SXY00001.sxy")));
    ASSERT_TRUE(loaded.Load(dacScan));
    peak = loaded.Strongest();
    ASSERT_LT(peak.index, 253);
    LoadedScan normalised;
    ASSERT_TRUE(normalised.Load(dacScan, 0.0f, true));
    const LoadedScan::Peak dacPeak = normalised.Strongest();
    ASSERT_LT(dacPeak.index, 253);
    ASSERT_NE(ViewColour(dacPeak.index), ViewColour(peak.index)) << "the curve leaves the reflector's colour";

    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const QImage before = xtest::grabScreen(screen.x());
    const QPointF cell = CellSize(g);
    TouchMenu menu(screen.x(), g.window);

    // Edit, Normalize to DAC, ON: the strongest cell of the scan evaluated
    // against the curve, in its colour where the pixel maps put it; the
    // linear peak's colour no longer on its cell.
    const QRect normalize = OpenEditItem(menu, 0);
    ASSERT_FALSE(normalize.isEmpty());
    menu.TouchItem(normalize, 0);
    Spot spot;
    const QRgb colour = ViewColour(dacPeak.index);
    EXPECT_TRUE(waitFor([&] {
        spot = FindColour(xtest::grabScreen(screen.x()), g.top, colour);
        return spot.count > 0;
    }, 20s)) << dacPeak.index << " " << peak.index;
    const QImage on = SettledScreen(screen.x(), g.window);
    KeepShot(on, "pp-dac-on");
    {
        LoadedScan::Peak p = peak;
        p.row = dacPeak.row;
        p.column = dacPeak.column;
        std::swap(p, peak);
        const QPointF expected = PeakInTopView(g);
        std::swap(p, peak);
        spot = FindColour(on, g.top, colour);
        EXPECT_LE(std::fabs(spot.centre.x() - expected.x()), 2 * cell.x() + 2) << spot.centre.x() << " " << expected.x();
        EXPECT_LE(std::fabs(spot.centre.y() - expected.y()), 2 * cell.y() + 2) << spot.centre.y() << " " << expected.y();
    }
    const QPointF half(std::max(0.0, cell.x() / 2 - 1), std::max(0.0, cell.y() / 2 - 1));
    const QRect peakCell = QRectF(spot.centre - half, spot.centre + half).toAlignedRect();
    EXPECT_EQ(FindColour(on, peakCell, ViewColour(peak.index)).count, 0);

    // OFF: the linear colours as before.
    const QRect again = OpenEditItem(menu, 0);
    ASSERT_FALSE(again.isEmpty());
    menu.TouchItem(again, 1);
    EXPECT_TRUE(waitFor([&] { return xtest::grabScreen(screen.x()).copy(g.cscan) == before.copy(g.cscan); }, 10s));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - SXY00001.sxy"));
}

TEST_F(PostProcProgram, ALinearScanOpensFromTheFilePageWithItsViews)
{
    // A two-row scan beside the recorded one, written by the program's own
    // writer (its reflector at row 2, column 6); first in the list.
    const QString linear = scans + QStringLiteral("/A.lxy");
    QString error;
    ASSERT_TRUE(pptest::WriteTestScan(linear, CInstrumentSetup::TypeKrtLinear, &error)) << qPrintable(error);
    ASSERT_TRUE(loaded.Load(linear));
    peak = loaded.Strongest();
    ASSERT_EQ(peak.row, pptest::TestScan::ReflectorRow);
    ASSERT_EQ(peak.column, pptest::TestScan::ReflectorColumn);

    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("A.lxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    const QImage shot = SettledScreen(screen.x(), g.window);
    KeepShot(shot, "pp-linear");
    Spot top;
    ASSERT_NO_FATAL_FAILURE(ExpectReflectorInViews(shot, g, &top));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - A.lxy"));
}

} // namespace

// ---- files: a damaged defect list, a killed save, a full disk

namespace {

using programtest::ScanForWriting;
using programtest::WriteLargeScan;

// The program's open file descriptors that are the temporary file of a save
// into `folder`: no name yet (O_TMPFILE) or a hidden one; with their sizes.
std::vector<qint64> SavesUnderWay(qint64 pid, const QString& folder)
{
    std::vector<qint64> sizes;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QFileInfo& fd : QDir(fds).entryInfoList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        const QString target = fd.symLinkTarget();
        const QString name = target.mid(folder.size() + 1);
        if (target.startsWith(folder + u'/') && !name.contains(u'/')
            && ((name.startsWith(u'#') && target.endsWith(QLatin1String(" (deleted)")))
                || platform::IsSaveLeftoverName(name)))
            sizes.push_back(QFileInfo(fd.filePath()).size());
    }
    return sizes;
}

// Every name in a folder, hidden ones too.
QStringList AllNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

} // namespace

// A post-processing scan whose second defect record holds a status no
// writer produces: the scan opens with its pictures and a message that the
// defect list was left out; the file stays as it was.
TEST_F(PostProcProgram, AScanWithADamagedDefectRecordOpensWithoutItsListAndSaysSo)
{
    ScanForWriting scan;
    ASSERT_TRUE(scan.Read(s_scan));
    cscan::ScanViewState state = scan.reader->content.state;
    const ScanVolume& volume = scan.reader->content.volume;
    for (int i = 0; i < 2; ++i) {
        auto r = std::make_unique<DefectRecord>();
        r->lengthStart = std::int16_t(i);
        r->lengthEnd = std::int16_t(i + 2);
        r->widthEnd = 2;
        r->depthEnd = 3;
        r->status = 1;
        state.defects.Append(std::move(r));
    }
    const QString damaged = scans + QStringLiteral("/DAMAGED.sxy");
    ASSERT_TRUE(scan.Write(damaged, volume, state));
    {
        QFile f(damaged);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // The list ends before the 28-byte view block: count, two records.
        const qsizetype count = bytes.size() - 28 - 2 * 46 - 4;
        ASSERT_EQ(qFromLittleEndian<std::int32_t>(bytes.constData() + count), 2);
        qToLittleEndian(std::int16_t(77), bytes.data() + count + 4 + 46 + 44);
        ASSERT_TRUE(f.seek(0));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    const std::map<QString, QString> files = FolderState(scans);

    ASSERT_NO_FATAL_FAILURE(Start());
    const unsigned long page = OpenFromFilePage("DAMAGED.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    unsigned long box = 0;
    ASSERT_TRUE(waitFor([&] {
        box = xtest::focusWindow(screen.x());
        return box != 0 && box != page && xtest::windowRect(screen.x(), box).width() < 700;
    }, 20s)) << "no message; " << qPrintable(program->errors());
    // The text beside the warning sign, whose black outline is ink too,
    // once the box has drawn it.
    QImage shot;
    QRect rect;
    waitFor([&] {
        shot = xtest::grabScreen(screen.x());
        rect = xtest::windowRect(screen.x(), box).adjusted(52, 0, 0, 0);
        return TextMismatch(shot, rect, LanguageText(9610)) < 0.1;
    }, 10s);
    KeepShot(shot, "pp-defects-left-out");
    const double own = TextMismatch(shot, rect, LanguageText(9610));
    EXPECT_LT(own, 0.1);
    EXPECT_LT(own, TextMismatch(shot, rect, LanguageText(273)));
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));

    // The scan's pictures, the page's own.
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    Spot top;
    ASSERT_NO_FATAL_FAILURE(ExpectReflectorInViews(xtest::grabScreen(screen.x()), g, &top));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - DAMAGED.sxy"));
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s)) << "the file page takes no keys";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
    EXPECT_EQ(FolderState(scans), files) << "the file and its folder are as they were";
}

// Whether two scan files hold the same frames, sample for sample.
bool SameFrames(const QString& a, const QString& b)
{
    ScanForWriting first, second;
    if (!first.Read(a) || !second.Read(b))
        return false;
    const std::vector<AScanSlot>& x = first.reader->content.volume.frames;
    const std::vector<AScanSlot>& y = second.reader->content.volume.frames;
    const std::size_t total = std::size_t(first.setup->GetShots()->GetTotal());
    if (x.size() != y.size() || total != std::size_t(second.setup->GetShots()->GetTotal()))
        return false;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i].present != y[i].present || x[i].copied != y[i].copied || !x[i].samples != !y[i].samples)
            return false;
        if (x[i].samples && !std::equal(x[i].samples.get(), x[i].samples.get() + total, y[i].samples.get()))
            return false;
    }
    return true;
}

// SAVE of a large scan on the post-processing page: written on the worker
// while the page is drawn (where the save dialog was, the page shows again
// while the file is still being written; a save on the GUI thread leaves
// the dialog's picture there until it ends), through the path the C-scan
// page saves by: the file holds the scan's frames as the scan it came from.
TEST_F(PostProcProgram, ALargeScanSavesOnTheWorkerWhileThePageIsDrawn)
{
    const QString source = scans + QStringLiteral("/BIG.sxy");
    ASSERT_NO_FATAL_FAILURE(WriteLargeScan(s_scan, source));
    // File, Save, C-scan (F1); the save dialog once drawn, then the
    // proposed name (F12).
    LargeSave save;
    ASSERT_NO_FATAL_FAILURE(OpenLargeScanToItsSaveDialog(save));
    const unsigned long page = save.page;
    const unsigned long dialog = save.dialog;
    const QRect dialogRect = xtest::windowRect(screen.x(), dialog);
    const QImage dialogLook = programtest::SettledScreen(screen.x(), dialogRect).copy(dialogRect);
    xtest::fakeKey(screen.x(), "F12");

    // Under way: the dialog's place shows the page again.
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    const qint64 pid = program->pid();
    auto underWay = [&] {
        const std::vector<qint64> saves = SavesUnderWay(pid, scans);
        return saves.size() == 1 && saves[0] > 0;
    };
    auto dialogGone = [&] {
        const QImage now = xtest::grabScreen(screen.x()).copy(dialogRect);
        int same = 0;
        for (int y = 0; y < now.height(); ++y)
            for (int x = 0; x < now.width(); ++x)
                same += now.pixel(x, y) == dialogLook.pixel(x, y) ? 1 : 0;
        return same * 2 < now.width() * now.height();
    };
    bool drawnWhileSaving = false;
    ASSERT_TRUE(waitFor([&] {
        drawnWhileSaving = drawnWhileSaving || (underWay() && dialogGone() && underWay());
        return drawnWhileSaving || QFileInfo::exists(saved);
    }, 60s)) << qPrintable(program->errors());
    KeepShot(xtest::grabScreen(screen.x()), "pp-saving");
    EXPECT_TRUE(drawnWhileSaving) << "the page was not drawn while it saved";

    // Done: the page names the file, which holds the scan's frames.
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == page; }, 60s))
        << qPrintable(program->errors());
    EXPECT_TRUE(SameFrames(saved, source));
    LoadedScan reread;
    ASSERT_TRUE(reread.Load(saved));
    LoadedScan original;
    ASSERT_TRUE(original.Load(source));
    EXPECT_EQ(reread.volume.cells, original.volume.cells);

    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - PP-SXY0001.sxy"));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

// A C-scan saved over an existing one and killed with SIGKILL while its
// bytes go out: the folder, hidden files included, holds the previous file
// byte for byte and nothing else. What a killed save of an older program
// (or of a file system without unnamed files) left beside its target is
// gone after the next start.
TEST_F(PostProcProgram, ASaveKilledMidWriteLeavesOnlyThePreviousFile)
{
    const QString target = scans + QStringLiteral("/BIG.sxy");
    ASSERT_NO_FATAL_FAILURE(WriteLargeScan(s_scan, target));
    const std::map<QString, QString> files = FolderState(scans);
    const QStringList names = AllNames(scans);

    // Open, File, Save, C-scan (F1), the name of the open file over the
    // proposed one, Enter, and Yes to replacing it.
    LargeSave save;
    ASSERT_NO_FATAL_FAILURE(OpenLargeScanToItsSaveDialog(save, window));
    const unsigned long page = save.page;
    const unsigned long dialog = save.dialog;
    for (int i = 0; i < int(QStringLiteral("PP-SXY0001.sxy").size()); ++i)
        xtest::fakeKey(screen.x(), "Delete");
    xtest::fakeText(screen.x(), QStringLiteral("BIG.sxy"));
    xtest::fakeKey(screen.x(), "Return");
    unsigned long ask = 0;
    ASSERT_TRUE(waitFor([&] {
        ask = xtest::focusWindow(screen.x());
        return ask != 0 && ask != dialog && ask != page && xtest::windowRect(screen.x(), ask).width() < 500;
    }, 10s)) << "not asked to replace the file";
    xtest::fakeKey(screen.x(), "Return");

    // Killed once its temporary file holds bytes: at that moment it had no
    // name in the folder.
    const qint64 pid = program->pid();
    QStringList during;
    ASSERT_TRUE(waitFor([&] {
        const std::vector<qint64> saves = SavesUnderWay(pid, scans);
        if (saves.size() != 1 || saves[0] <= 0)
            return false;
        during = AllNames(scans);
        ::kill(pid_t(pid), SIGKILL);
        return true;
    }, 60s)) << "no save seen under way; " << qPrintable(program->errors());
    ASSERT_TRUE(program->finished(10s));
    EXPECT_EQ(during, names);
    EXPECT_EQ(AllNames(scans), names);
    EXPECT_EQ(FolderState(scans), files) << "the previous file, byte for byte";

    // Leftovers a killed save of another kind left: beside the scan, in the
    // data folder and in the settings folder; a file of the user's stays.
    const QString settings = QFileInfo(platform::RegistryStore::defaultFilePath()).absolutePath();
    ASSERT_TRUE(QDir().mkpath(settings));
    const QStringList leftovers = {scans + QStringLiteral("/.BIG.sxy.kelmora-save.k3Xq9Z"),
                                   data + QStringLiteral("/.encList.dat.kelmora-save.0aB1cD"),
                                   settings + QStringLiteral("/.registry.json.kelmora-save.Zz09Yy")};
    for (const QString& path : leftovers) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(QByteArray(4096, 'x')), 4096);
    }
    {
        QFile own(data + QStringLiteral("/notes.txt"));
        ASSERT_TRUE(own.open(QIODevice::WriteOnly));
        own.write("the operator's");
    }
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
    for (const QString& path : leftovers)
        EXPECT_FALSE(QFileInfo::exists(path)) << qPrintable(path);
    EXPECT_TRUE(QFileInfo::exists(data + QStringLiteral("/notes.txt")));
    EXPECT_EQ(AllNames(scans), names);
    EXPECT_EQ(FolderState(scans), files);
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

// A save under a file-size limit fails like one on a full disk: the
// message says why, the program runs on, nothing in the folder changed;
// with the limit lifted the same save goes through.
TEST_F(PostProcProgram, ASaveUnderAFileSizeLimitFailsWithItsMessageAndTheProgramRunsOn)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenDrawnPage(page, g));
    const std::map<QString, QString> files = FolderState(scans);
    const pid_t pid = pid_t(program->pid());
    rlimit unlimited{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, nullptr, &unlimited), 0);
    rlimit limit = unlimited;
    limit.rlim_cur = QFileInfo(s_scan).size() / 4;
    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &limit, nullptr), 0);

    // File, Save, C-scan (F1), the proposed name (F12); the save dialog.
    unsigned long dialog = 0;
    auto save = [&] {
        TouchMenu menu(screen.x(), g.window);
        const QRect file = menu.OpenBarItem(0);
        ASSERT_FALSE(file.isEmpty());
        menu.TouchItem(file, 1);
        ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {page, window}), 0u) << "no save-type dialog";
        xtest::fakeKey(screen.x(), "F1");
        ASSERT_TRUE(waitFor([&] {
            dialog = xtest::focusWindow(screen.x());
            return dialog != 0 && dialog != page && xtest::windowRect(screen.x(), dialog).width() > 500;
        }, 10s)) << "no save dialog";
        xtest::fakeKey(screen.x(), "F12");
    };
    ASSERT_NO_FATAL_FAILURE(save());
    unsigned long box = 0;
    ASSERT_TRUE(waitFor([&] {
        box = xtest::focusWindow(screen.x());
        return box != 0 && box != page && box != dialog && xtest::windowRect(screen.x(), box).width() < 700;
    }, 30s)) << "no message; " << qPrintable(program->errors());
    // Box 950's text, once the box has drawn it.
    QImage shot;
    waitFor([&] {
        shot = xtest::grabScreen(screen.x());
        return TextMismatch(shot, xtest::windowRect(screen.x(), box), LanguageText(950)) < 0.1;
    }, 10s);
    KeepShot(shot, "pp-save-limit");
    EXPECT_LT(TextMismatch(shot, xtest::windowRect(screen.x(), box), LanguageText(950)), 0.1);
    EXPECT_TRUE(program->running());
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));
    EXPECT_EQ(FolderState(scans), files);

    ASSERT_EQ(::prlimit(pid, RLIMIT_FSIZE, &unlimited, nullptr), 0);
    ASSERT_NO_FATAL_FAILURE(save());
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    ASSERT_TRUE(waitFor([&] { return QFileInfo(saved).isFile(); }, 20s)) << qPrintable(program->errors());
    ASSERT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - PP-SXY0001.sxy") == page; }, 10s));
    ASSERT_NO_FATAL_FAILURE(ClosePage(page, "TARVEN Kelmora - PP-SXY0001.sxy"));
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s)) << "the file page takes no keys";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 15s));
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}

// BACK on the file page while the post-processing page beside it saves a
// large scan: the save runs on to its end and the file reads back whole;
// BACK then completes by itself (the page closed, the main menu within
// seconds of the save's end), and the program ends normally.
TEST_F(PostProcProgram, BackOnTheFilePageDuringASaveCompletesOnceTheSaveHasEnded)
{
    const QString source = scans + QStringLiteral("/BIG.sxy");
    ASSERT_NO_FATAL_FAILURE(WriteLargeScan(s_scan, source));
    // File, Save, C-scan (F1), the proposed name (F12).
    LargeSave save;
    ASSERT_NO_FATAL_FAILURE(OpenLargeScanToItsSaveDialog(save));
    const unsigned long page = save.page;
    xtest::fakeKey(screen.x(), "F12");

    // BACK touched while the file is written.
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    const qint64 pid = program->pid();
    auto underWay = [&] { return !SavesUnderWay(pid, scans).empty(); };
    ASSERT_TRUE(waitFor(underWay, 60s)) << "no save under way\n" << qPrintable(program->errors());
    xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
    const bool touchedWhileSaving = underWay();
    KeepShot(xtest::grabScreen(screen.x()), "pp-back-saving");
    EXPECT_TRUE(touchedWhileSaving) << "the save ended before BACK was touched";

    // The save ends: the file as the scan it came from.
    ASSERT_TRUE(waitFor([&] { return !underWay() && QFileInfo::exists(saved); }, 120s))
        << "the save never ended\n" << qPrintable(program->errors());
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
    // Then BACK completes: the page closed, the main menu.
    EXPECT_TRUE(waitFor([&] { return ShowsMainMenu(); }, 20s)) << "BACK did not complete\n" << qPrintable(program->errors());
    EXPECT_EQ(xtest::windowRect(screen.x(), page), QRect()) << "the post-processing page stays";
    EXPECT_TRUE(SameFrames(saved, source));
    LoadedScan reread;
    ASSERT_TRUE(reread.Load(saved));
    LoadedScan original;
    ASSERT_TRUE(original.Load(source));
    EXPECT_EQ(reread.volume.cells, original.volume.cells);

    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program->endsCleanly()) << qPrintable(program->errors());
}
