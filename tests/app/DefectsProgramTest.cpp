// The defect list of the post-processing page in the whole program, on a
// scan the program itself recorded from the simulated instrument through the
// main menu: View -> Defects lists the reflectors and frames them on the
// map, plain and flipped; a box drawn with the pointer after ADD MANUAL
// becomes a row; the list handed back by CLOSE is saved with the scan and
// comes back as it was when the saved scan is opened again.

#include "PostProcProgram.h"

#include "support/TestSupport.h"

#include "defects/DefectEvaluator.h"
#include "scanfile/ScanFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

using namespace std::chrono_literals;
using testsupport::waitFor;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::At;
using Dialog = programtest::DefectsDialog;
using programtest::FindColour;
using programtest::KeepShot;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::SettledScreen;
using programtest::TouchMenu;
using programtest::ViewColour;

const std::vector<ScanReflector>& Reflectors = programtest::DefectScanReflectors;

// The map's pens and label squares as a new user has them: frames of the
// defects not selected in magenta, of the selected one in green; label
// squares dark red (dark green selected) with the number in white.
constexpr QRgb UnselectedPen = 0xFF00FF;
constexpr QRgb SelectedPen = 0x00FF00;
constexpr QRgb LabelSquare = 0x5E0000;
constexpr QRgb SelectedLabelSquare = 0x005E00;

// The connected areas of a colour inside a rectangle of the screen (eight
// neighbours), as their bounding rectangles, top to bottom.
std::vector<QRect> Areas(const QImage& shot, const QRect& area, const std::vector<QRgb>& colours)
{
    const QRect r = area & shot.rect();
    std::vector<QRect> found;
    std::vector<char> seen(std::size_t(r.width()) * std::size_t(r.height()), 0);
    auto index = [&](QPoint p) { return std::size_t(p.y() - r.top()) * std::size_t(r.width()) + std::size_t(p.x() - r.left()); };
    auto wanted = [&](QPoint p) {
        return r.contains(p) && std::find(colours.begin(), colours.end(), At(shot, p)) != colours.end();
    };
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QPoint start(x, y);
            if (seen[index(start)] || !wanted(start))
                continue;
            QRect box(start, start);
            std::deque<QPoint> todo{start};
            seen[index(start)] = 1;
            while (!todo.empty()) {
                const QPoint p = todo.front();
                todo.pop_front();
                box |= QRect(p, p);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint q = p + QPoint(dx, dy);
                        if (wanted(q) && !seen[index(q)]) {
                            seen[index(q)] = 1;
                            todo.push_back(q);
                        }
                    }
            }
            found.push_back(box);
        }
    std::sort(found.begin(), found.end(), [](const QRect& a, const QRect& b) {
        return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    return found;
}

// A frame: an area of the pen's colour at least 3 x 3 pixels, its inside
// mostly free of that colour (no blot of the palette).
std::vector<QRect> Frames(const QImage& shot, const QRect& area, QRgb pen)
{
    std::vector<QRect> frames;
    for (const QRect& a : Areas(shot, area, {pen})) {
        if (a.width() < 3 || a.height() < 3)
            continue;
        const QRect inside = a.adjusted(2, 2, -2, -2);
        if (!inside.isEmpty() && FindColour(shot, inside, pen).count * 4 > inside.width() * inside.height())
            continue;
        frames.push_back(a);
    }
    return frames;
}

// The label squares: 16 x 16 areas of the square's colour (its number and
// edge drawn over it), each with the light pixels of its number inside.
struct Label
{
    QRect square;
    int white = 0;
};
std::vector<Label> Labels(const QImage& shot, const QRect& area, QRgb fill)
{
    std::vector<Label> labels;
    for (const QRect& a : Areas(shot, area, {fill})) {
        if (a.width() < 10 || a.width() > 16 || a.height() < 10 || a.height() > 16)
            continue;
        Label l{a, 0};
        const QRect r = a & shot.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                l.white += qGreen(At(shot, QPoint(x, y))) > 120;
        labels.push_back(l);
    }
    return labels;
}

// The program on the recorded scan of the reflectors the defect list
// frames.
class DefectListProgram : public programtest::PostProcProgramTest
{
protected:
    using PostProcProgramTest::PostProcProgramTest;
    static void SetUpTestSuite() { s_scan = programtest::RecordedDefectScan(); }

    // Started, the scan opened from the file page and drawn, its defects
    // found by RECALCULATE in the list, the list closed again: the page.
    void OpenRecalculated(const char* listShot, unsigned long& page, PageGeometry& g)
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = OpenFromFilePage("SXY00001.sxy", 0);
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        g = PageGeometry(xtest::windowRect(screen.x(), page));
        ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
        Dialog d;
        ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, listShot));
        xtest::clickScreen(screen.x(), d.Recalculate().x(), d.Recalculate().y());
        ASSERT_TRUE(waitFor([&] { return FindColour(xtest::grabScreen(screen.x()), d.map, UnselectedPen).count > 0; }, 20s))
            << "RECALCULATE framed nothing";
        ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));
    }
};

class DefectsProgram : public DefectListProgram
{
protected:
    // The strongest cell near each reflector: within 10 mm of its scan
    // position.
    std::vector<programtest::LoadedScan::Peak> ReflectorPeaks() const
    {
        std::vector<programtest::LoadedScan::Peak> peaks;
        const ScanVolume& v = loaded.volume;
        for (const ScanReflector& reflector : Reflectors) {
            const int centre = int(std::lround(reflector.x / v.stepX));
            const int span = int(std::lround(10.0 / v.stepX));
            peaks.push_back(loaded.Strongest(centre - span, centre + span, 0, v.columns));
        }
        return peaks;
    }

    // The colours of the strongest echoes in the palette a new user has:
    // its red end, which nothing else on the map is drawn in.
    std::vector<QRgb> Strong() const
    {
        std::vector<QRgb> colours;
        for (int i = 0; i < 256; ++i) {
            const QRgb c = ViewColour(i);
            if (qRed(c) >= 200 && qGreen(c) < 80 && qBlue(c) < 40)
                colours.push_back(c);
        }
        return colours;
    }

    // The reflectors on a map with no defects yet: the areas of the
    // strongest echoes' colours, those close together taken as one, top to
    // bottom (the top view's, then the strip's).
    std::vector<QRect> Spots(const QImage& clean, const Dialog& d) const
    {
        std::vector<QRect> spots;
        for (const QRect& a : Areas(clean, d.map, Strong())) {
            auto near = std::find_if(spots.begin(), spots.end(),
                                     [&](const QRect& s) { return s.adjusted(-4, -4, 4, 4).intersects(a); });
            if (near != spots.end())
                *near |= a;
            else
                spots.push_back(a);
        }
        return spots;
    }

    // The screen x of a map point flipped: the top view spans 12 to 21
    // pixels short of the map's right edge and turns about its middle.
    static int Mirror(const Dialog& d, int x) { return 2 * d.map.left() + 12 + d.map.width() - 21 - x; }
    static QRect Mirror(const Dialog& d, const QRect& r)
    {
        return QRect(QPoint(Mirror(d, r.right()), r.top()), QPoint(Mirror(d, r.left()), r.bottom()));
    }

    // Each reflector framed, in the top view and in the strip, in the pen of
    // a defect not selected, with its label square: the pen's pixels about
    // it (in the top view all round it), the square over it with its number
    // in light pixels. Where the map is flipped, everything at the mirrored
    // place: the reflector's pixels left uncovered and the frame's pixels as
    // many, the squares mirrored whole.
    void ExpectReflectorsFramed(const QImage& shot, const Dialog& d, const std::vector<QRect>& spots, bool flipped,
                                const QImage* plain = nullptr)
    {
        const std::vector<QRgb> strong = Strong();
        auto isStrong = [&](QRgb c) { return std::find(strong.begin(), strong.end(), c) != strong.end(); };
        for (std::size_t i = 0; i < spots.size(); ++i) {
            const QRect& spot = spots[i];
            const bool inTopView = i < Reflectors.size();
            SCOPED_TRACE(QStringLiteral("reflector at %1,%2").arg(spot.x()).arg(spot.y()).toStdString());
            const QRect at = flipped ? Mirror(d, spot) : spot;
            const QRect around = at.adjusted(-18, -18, 18, 18);
            std::vector<QPoint> pen;
            for (int y = around.top(); y <= around.bottom(); ++y)
                for (int x = around.left(); x <= around.right(); ++x)
                    if (At(shot, QPoint(x, y)) == UnselectedPen)
                        pen.emplace_back(x, y);
            EXPECT_FALSE(pen.empty()) << "no frame";
            if (inTopView && !pen.empty()) {
                QRect frame(pen.front(), pen.front());
                for (const QPoint& p : pen)
                    frame |= QRect(p, p);
                EXPECT_TRUE(frame.contains(at.center())) << "the frame does not hold the reflector";
            }
            const std::vector<Label> labels = Labels(shot, around, LabelSquare);
            ASSERT_EQ(labels.size(), 1u) << "one label square";
            EXPECT_TRUE(labels.front().square.adjusted(-2, -2, 2, 2).intersects(at)) << "the label by the reflector";
            EXPECT_GE(labels.front().white, 3) << "the label's number";
            EXPECT_EQ(Frames(shot, around, SelectedPen).size(), 0u) << "nothing is selected";
            if (plain) {
                // The mirror image of the plain map, the squares mirrored
                // whole: the reflector's and the frame's pixels that neither
                // square covers at the mirrored place, and the squares.
                const QRect plainAround = spot.adjusted(-18, -18, 18, 18);
                const std::vector<Label> plainLabels = Labels(*plain, plainAround, LabelSquare);
                ASSERT_EQ(plainLabels.size(), 1u);
                const QRect mirrored = Mirror(d, plainLabels.front().square);
                EXPECT_EQ(labels.front().square.left(), mirrored.left()) << "the label mirrored whole";
                EXPECT_EQ(labels.front().square.top(), mirrored.top());
                // The frame's lines and the picture under them turn pixel
                // for pixel.
                int same = 0, shown = 0, framePixels = 0, frameSame = 0;
                for (int y = plainAround.top(); y <= plainAround.bottom(); ++y)
                    for (int x = plainAround.left(); x <= plainAround.right(); ++x) {
                        const QPoint p(x, y), q(Mirror(d, x), y);
                        const QRgb c = At(*plain, p);
                        if (plainLabels.front().square.adjusted(-1, -1, 1, 1).contains(p)
                            || labels.front().square.adjusted(-2, -1, 1, 1).contains(q))
                            continue;
                        if (c == UnselectedPen) {
                            ++framePixels;
                            frameSame += At(shot, q) == c;
                        } else if (isStrong(c)) {
                            ++shown;
                            same += At(shot, q) == c;
                        }
                    }
                EXPECT_TRUE(framePixels > 0 || !inTopView);
                EXPECT_EQ(frameSame, framePixels) << "the frame mirrored";
                EXPECT_GT(shown, 0);
                EXPECT_EQ(same, shown) << "the reflector mirrored";
            }
        }
    }
};

TEST_F(DefectsProgram, TheListFramesTheReflectorsTakesABoxDrawnByHandAndIsSavedWithTheScan)
{
    ASSERT_NO_FATAL_FAILURE(Start());
    unsigned long page = OpenFromFilePage("SXY00001.sxy", 0);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    const PageGeometry g(xtest::windowRect(screen.x(), page));
    ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
    TouchMenu menu(screen.x(), g.window);

    // The reflectors on the map before any search: the scan is larger than
    // the list searches at opening.
    Dialog d;
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defects-clean"));
    ASSERT_FALSE(DefectEvaluator::DetectsAtOpening(loaded.volume));
    const std::vector<QRect> spots = Spots(xtest::grabScreen(screen.x()), d);
    ASSERT_EQ(spots.size(), 2 * Reflectors.size()) << "each reflector in the top view and in the strip";
    EXPECT_EQ(FindColour(xtest::grabScreen(screen.x()), d.map, UnselectedPen).count, 0);

    // RECALCULATE: the reflectors framed with their labels.
    xtest::clickScreen(screen.x(), d.Recalculate().x(), d.Recalculate().y());
    EXPECT_TRUE(waitFor([&] { return FindColour(xtest::grabScreen(screen.x()), d.map, UnselectedPen).count > 0; }, 20s));
    const QImage plain = SettledScreen(screen.x(), d.map);
    KeepShot(plain, "defects-plain");
    ASSERT_NO_FATAL_FAILURE(ExpectReflectorsFramed(plain, d, spots, false));
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));

    // Flipped (View -> Flip): the same, mirrored.
    const QRect view = menu.OpenBarItem(1);
    ASSERT_FALSE(view.isEmpty());
    menu.TouchItem(view, 4);
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defects-flipped"));
    ASSERT_NO_FATAL_FAILURE(ExpectReflectorsFramed(SettledScreen(screen.x(), d.map), d, spots, true, &plain));
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));
    menu.TouchItem(menu.OpenBarItem(1), 4);

    // ADD MANUAL: a box between the reflectors drawn in the top view, then
    // in the strip, becomes a third defect, framed and labelled.
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defects-before-manual"));
    const QRect top1 = spots[0].left() < spots[1].left() ? spots[0] : spots[1];
    const QRect top2 = spots[0].left() < spots[1].left() ? spots[1] : spots[0];
    const QRect side = spots[2];
    ASSERT_GT(top2.left() - top1.right(), 120) << "no room between the reflectors";
    const int x1 = top1.right() + 40, x2 = top2.left() - 40;
    // The touches and drags go to the list's window in order.
    xtest::clickScreen(screen.x(), d.AddManual().x(), d.AddManual().y());
    xtest::dragScreen(screen.x(), QPoint(x1, top1.top() - 40), QPoint(x2, top1.bottom() + 10));
    xtest::dragScreen(screen.x(), QPoint(x1, side.top() - 5), QPoint(x2, side.bottom() + 20));

    auto drawnBox = [&](const QImage& shot) {
        const QRect between(QPoint(x1 - 25, d.map.top()), QPoint(x2 + 25, d.map.bottom()));
        std::vector<QRect> frames = Frames(shot, between, UnselectedPen);
        for (const QRect& f : Frames(shot, between, SelectedPen))
            frames.push_back(f);
        // The box as wide as drawn, to a row either side.
        auto wide = [&](bool inStrip) {
            return std::any_of(frames.begin(), frames.end(), [&](const QRect& f) {
                return (f.top() > side.top() - 10) == inStrip && std::abs(f.width() - (x2 - x1)) <= 10;
            });
        };
        const std::size_t labels = Labels(shot, between, LabelSquare).size()
                                   + Labels(shot, between, SelectedLabelSquare).size();
        return wide(false) && wide(true) && labels == 2;
    };
    QImage manual;
    waitFor([&] { return drawnBox(manual = SettledScreen(screen.x(), d.map)); }, 20s);
    KeepShot(manual, "defects-manual");
    EXPECT_TRUE(drawnBox(manual)) << "the drawn box framed in the top view and in the strip; "
                                  << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));

    // The list as it is now, in the table.
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defects-handed-back"));
    const QImage before = SettledScreen(screen.x(), d.rect);
    EXPECT_TRUE(drawnBox(before)) << "CLOSE handed the list back";
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));

    // SAVE (F12): the C-scan (F1), the proposed name (F12); the page has the
    // keys again afterwards.
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    xtest::fakeKey(screen.x(), "F12");
    const unsigned long saveType = programtest::WaitForFocusAwayFrom(screen.x(), {page});
    ASSERT_NE(saveType, 0u) << "no save-type dialog";
    xtest::fakeKey(screen.x(), "F1");
    ASSERT_NE(programtest::WaitForFocus(screen.x(), [&](unsigned long w, const QString& title) {
        return w != saveType && w != page && title.startsWith(QStringLiteral("TARVEN Kelmora "));
    }), 0u) << "no save dialog";
    xtest::fakeKey(screen.x(), "F12");
    const bool written = waitFor([&] { return QFileInfo(saved).isFile() && xtest::focusWindow(screen.x()) == page; }, 20s);
    if (!written) {
        KeepShot(xtest::grabScreen(screen.x()), "defects-save");
        QProcess::execute(QStringLiteral("find"), {data});
    }
    ASSERT_TRUE(written) << qPrintable(program->errors());

    // The file holds the three defects: each reflector's peak inside one of
    // the detected boxes, the drawn box marked as drawn by hand between them.
    programtest::LoadedScan file;
    ASSERT_TRUE(file.Load(saved));
    ASSERT_EQ(file.defects.count(), 3);
    const auto peaks = ReflectorPeaks();
    int drawn = 0;
    for (const DefectRecord& r : file.defects) {
        if (r.edited) {
            ++drawn;
            EXPECT_GT(r.lengthStart, peaks.front().row);
            EXPECT_LT(r.lengthEnd, peaks.back().row);
            continue;
        }
        int holds = 0;
        for (const auto& p : peaks)
            holds += r.lengthStart <= p.row && p.row < std::max(r.lengthEnd, std::int16_t(r.lengthStart + 1))
                     && r.widthStart <= p.column && p.column < std::max(r.widthEnd, std::int16_t(r.widthStart + 1));
        EXPECT_EQ(holds, 1) << r.number;
    }
    EXPECT_EQ(drawn, 1);

    // The page closed, BACK to the main menu and F4: the program ends.
    auto end = [&] {
        xtest::requestClose(screen.x(), page);
        EXPECT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 10s));
        return EndsFromFilePage();
    };
    EXPECT_TRUE(end()) << "the keys end the program after SAVE; " << qPrintable(program->errors());

    // Opened again from the file page of the program started anew, the
    // saved scan alone in its folder (the page's one row), the list shows
    // as it did.
    program.reset();
    ASSERT_TRUE(QFile::remove(scans + QStringLiteral("/SXY00001.sxy")));
    ASSERT_NO_FATAL_FAILURE(Start());
    page = OpenFromFilePage("PP-SXY0001.sxy", 0);
    if (!page)
        KeepShot(xtest::grabScreen(screen.x()), "defects-file-page");
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    ASSERT_TRUE(WaitForDrawnPage(PageGeometry(xtest::windowRect(screen.x(), page))));
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "defects-reopened"));
    const QImage after = SettledScreen(screen.x(), d.rect);
    EXPECT_TRUE(after.copy(d.table) == before.copy(d.table)) << "the table";
    EXPECT_TRUE(after.copy(d.map) == before.copy(d.map)) << "the map";
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));
    EXPECT_TRUE(end()) << qPrintable(program->errors());
}

// RECALCULATE and CLOSE in the defect list, then Esc: the page asks about
// the defects not saved; No (Esc on the box) keeps the page with its
// defects and gives it the keys again, Yes (Return) ends it. The scan
// opened again and left unchanged, Esc ends the page at once.
TEST_F(DefectsProgram, LeavingWithTheDefectsNotSavedAsksFirst)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenRecalculated("ask-list", page, g));
    Dialog d;

    // Esc: the question over the page, its text once the box has drawn it.
    auto ask = [&](const char* shotName) {
        xtest::fakeKey(screen.x(), "Escape");
        const unsigned long box = programtest::WaitForFocusAwayFrom(screen.x(), {page, window});
        ASSERT_NE(box, 0u) << "nothing asked; " << qPrintable(program->errors());
        const QString text = programtest::LanguageText(9620);
        QImage shot;
        QRect rect;
        waitFor([&] {
            shot = xtest::grabScreen(screen.x());
            rect = xtest::windowRect(screen.x(), box).adjusted(52, 0, 0, 0);
            return programtest::TextMismatch(shot, rect, text) < 0.1;
        }, 10s);
        KeepShot(shot, shotName);
        const double own = programtest::TextMismatch(shot, rect, text);
        EXPECT_LT(own, 0.1) << "the box does not ask about the defects";
        EXPECT_LT(own, programtest::TextMismatch(shot, rect, programtest::LanguageText(1018)));
        EXPECT_FALSE(xtest::windowRect(screen.x(), page).isEmpty()) << "the page went before the answer";
    };
    ASSERT_NO_FATAL_FAILURE(ask("ask-question"));
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s))
        << "No did not give the page the keys again; " << qPrintable(program->errors());
    ASSERT_NO_FATAL_FAILURE(d = OpenDefects(g, page, "ask-kept"));
    EXPECT_GT(FindColour(SettledScreen(screen.x(), d.map), d.map, UnselectedPen).count, 0) << "the defects went";
    ASSERT_NO_FATAL_FAILURE(CloseDefects(d, page));

    ASSERT_NO_FATAL_FAILURE(ask("ask-again"));
    xtest::fakeKey(screen.x(), "Return");
    EXPECT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 10s)) << "Yes kept the page";

    // Unchanged: Esc ends the page at once, the file page takes the keys.
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s)) << "the file page takes no keys";
    page = OpenFromFilePage("SXY00001.sxy", 0, false);
    ASSERT_NE(page, 0u) << qPrintable(program->errors());
    ASSERT_TRUE(WaitForDrawnPage(PageGeometry(xtest::windowRect(screen.x(), page))));
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 10s))
        << "the page unchanged did not end";
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}

} // namespace

namespace {

// The defect list's scan on a PC's 1280 x 1024 screen under a window
// manager (openbox), which stacks the windows and hands out the focus.
class DefectsProgramUnderOpenbox : public DefectListProgram
{
protected:
    DefectsProgramUnderOpenbox()
        : DefectListProgram(QSize(1280, 1024), testsupport::WindowManager::Openbox)
    {
    }
};

} // namespace

// The post-processing page beside the file page with its defects
// recalculated; BACK on the file page: the page asks, and No keeps it. The
// file page is as before BACK at once (BACK, OPEN and PP SETTINGS not
// grey), and leaving the page later (Esc, Yes) leaves the file page
// showing, where OPEN opens the scan again.
TEST_F(DefectsProgramUnderOpenbox, BackRefusedByThePostProcessingPageGivesTheFilePageBack)
{
    unsigned long page = 0;
    PageGeometry g;
    ASSERT_NO_FATAL_FAILURE(OpenRecalculated("back-list", page, g));
    const QString fileTitle = xtest::windowTitle(screen.x(), window);
    ASSERT_TRUE(fileTitle.endsWith(QStringLiteral("- FILE SELECTION"))) << qPrintable(fileTitle);

    // BACK: the question over the page, its text once the box has drawn it.
    auto back = [&](const char* shotName) {
        ASSERT_TRUE(waitFor([&] { return DrawnEnabled(BackButton); }, 20s)) << "BACK stays grey";
        xtest::clickScreen(screen.x(), BackButton.x(), BackButton.y());
        const unsigned long box = programtest::WaitForFocusAwayFrom(screen.x(), {page, window});
        ASSERT_NE(box, 0u) << "nothing asked; " << qPrintable(program->errors());
        const QString text = programtest::LanguageText(9620);
        QImage shot;
        EXPECT_TRUE(waitFor([&] {
            shot = xtest::grabScreen(screen.x());
            const QRect rect = xtest::windowRect(screen.x(), box).adjusted(52, 0, 0, 0);
            return programtest::TextMismatch(shot, rect, text) < 0.1;
        }, 10s)) << "the box does not ask about the defects";
        KeepShot(shot, shotName);
        // No (Esc on the box): the page stays; the file page is as before
        // BACK at once, not grey.
        xtest::fakeKey(screen.x(), "Escape");
        ASSERT_TRUE(waitFor([&] {
            const unsigned long focus = xtest::focusWindow(screen.x());
            return focus == page || focus == window;
        }, 20s)) << "the box stays; " << qPrintable(program->errors());
        EXPECT_TRUE(waitFor([&] {
            return DrawnEnabled(BackButton) && DrawnEnabled(OpenButton) && DrawnEnabled(SettingsButton);
        }, 20s)) << "the file page stays grey";
        EXPECT_FALSE(xtest::windowRect(screen.x(), page).isEmpty()) << "the page went after No";
        EXPECT_EQ(xtest::windowTitle(screen.x(), window), fileTitle);
    };
    ASSERT_NO_FATAL_FAILURE(back("back-question"));
    KeepShot(xtest::grabScreen(screen.x()), "back-refused");
    // A second BACK asks again.
    ASSERT_NO_FATAL_FAILURE(back("back-again"));

    // EXIT on the page, Yes: the file page shows and takes keys, and its
    // OPEN opens the scan again.
    TouchMenu menu(screen.x(), g.window);
    const QRect file = menu.OpenBarItem(0);
    ASSERT_FALSE(file.isEmpty()) << "no File menu";
    menu.TouchItem(file, 4, 2);   // Exit, under Open, Save, Print and Print To Word
    ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {page, window}), 0u) << "nothing asked at EXIT";
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 20s)) << "Yes kept the page";
    ASSERT_TRUE(waitFor([&] { return FilePageTakesKeys(); }, 20s))
        << "the file page takes no keys; " << qPrintable(program->errors());
    EXPECT_EQ(xtest::windowTitle(screen.x(), window), fileTitle);
    page = OpenFromFilePage("SXY00001.sxy", 0, false);
    ASSERT_NE(page, 0u) << "the file page went; " << qPrintable(program->errors());
    EXPECT_EQ(xtest::windowTitle(screen.x(), window), fileTitle);
    ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 20s));
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}
