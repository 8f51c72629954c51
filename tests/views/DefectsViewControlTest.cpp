#include "cscan/ScanEvaluation.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "platform/Messages.h"
#include "ui/CScrollButton.h"
#include "views/CCTL_DefectsView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr QRgb ImageGrey = qRgb(40, 40, 40);
constexpr QRgb ImageMark = qRgb(0, 0, 160);
constexpr QRgb Magenta = qRgb(255, 0, 255);
constexpr QRgb DarkRed = qRgb(94, 0, 0);
constexpr QRgb DarkGreen = qRgb(0, 94, 0);

// The dialog's stand-in: keeps what the map reports.
struct NotifyCatcher : QWidget, platform::MessageWindow
{
    std::vector<std::pair<WPARAM, LPARAM>> got;
    std::vector<std::unique_ptr<DefectRecord>> records;
    NotifyCatcher()
    {
        OnMessage(WM_CSCAN_NOTIFY, [this](WPARAM w, LPARAM l) {
            got.emplace_back(w, l);
            if (w == 2)
                records.emplace_back(reinterpret_cast<DefectRecord*>(l));
            return LRESULT(0);
        });
    }
};

DefectRecord box(int number, int ls, int le, int ws, int we, int ds = 10, int de = 20)
{
    DefectRecord r;
    r.number = number;
    r.lengthStart = std::int16_t(ls);
    r.lengthEnd = std::int16_t(le);
    r.widthStart = std::int16_t(ws);
    r.widthEnd = std::int16_t(we);
    r.depthStart = std::int16_t(ds);
    r.depthEnd = std::int16_t(de);
    return r;
}

// A scan of 400 x 100 x 50 cells of 1 mm shown two pixels per millimetre
// in X, 1.5 in Y: images of 800 x 150 and a 100-pixel depth strip. Image
// columns 100..109 (50 to 55 mm) are marked. The map's views come out as
// 300 x 150 (12, 19 .. 312, 169) and 300 x 100 (12, 197 .. 312, 297).
struct MapFixture
{
    NotifyCatcher parent;
    CCTL_DefectsView* map = nullptr;
    ScanVolume volume;
    cscan::ScanImages images;
    DefectList list;

    void Build(std::vector<DefectRecord> defects, bool flipped = false, int stride = 800)
    {
        volume.rows = 400;
        volume.columns = 100;
        volume.depthCells = 50;
        volume.stepX = volume.stepY = volume.stepDepth = 1.0f;
        volume.extentX = 400.0f;
        volume.extentY = 100.0f;
        volume.extentDepth = 50.0f;
        images.stride = stride;
        images.height = 150;
        images.stripHeight = 100;
        images.amplitude.assign(std::size_t(stride) * 150, 10);
        for (int y = 0; y < 150; ++y)
            for (int x = 100; x < 110 && x < stride; ++x)
                images.amplitude[std::size_t(y) * stride + x] = 200;
        images.distance.assign(std::size_t(stride) * 150, 20);
        images.depthStrip.assign(std::size_t(stride) * 100, 10);
        for (auto& r : defects)
            list.Append(std::make_unique<DefectRecord>(r));
        parent.resize(400, 400);
        map = new CCTL_DefectsView(&parent);
        map->images = &images;
        map->volume = &volume;
        map->imageWidth = stride;
        map->flipped = flipped ? 1 : 0;
        QVector<QRgb> table(256, qRgb(255, 255, 0));
        table[10] = ImageGrey;
        table[200] = ImageMark;
        map->amplitudeTable = map->distanceTable = map->stripTable = table;
        map->setGeometry(0, 0, 333, 340);
        parent.show();
        QCoreApplication::processEvents();
        map->SetDefects(list.head(), list.count());
    }

    QRgb At(int x, int y) const { return map->Screen().pixel(x, y) | 0xFF000000u; }

    void Mouse(QEvent::Type type, Qt::MouseButton button, QPoint p)
    {
        QMouseEvent e(type, QPointF(p), QPointF(map->mapToGlobal(p)), button,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
        QCoreApplication::sendEvent(map, &e);
    }
    void Click(QPoint p, Qt::MouseButton button = Qt::LeftButton)
    {
        Mouse(QEvent::MouseButtonPress, button, p);
        Mouse(QEvent::MouseButtonRelease, button, p);
    }
    std::vector<int> Selections() const
    {
        std::vector<int> out;
        for (auto [w, l] : parent.got)
            if (w == 1)
                out.push_back(int(l));
        return out;
    }
    // Red and black both on a dotted line along x between two rows.
    bool Dotted(int x, int y1, int y2) const
    {
        bool red = false, black = false;
        for (int y = y1; y <= y2; ++y) {
            red |= At(x, y) == qRgb(255, 0, 0);
            black |= At(x, y) == qRgb(0, 0, 0);
        }
        return red && black;
    }
};

} // namespace

TEST(DefectsViewControl, FramesAndLabelsLieOverTheirImagePixels)
{
    for (bool flipped : {false, true}) {
        SCOPED_TRACE(flipped ? "flipped" : "plain");
        MapFixture f;
        f.Build({box(1, 50, 55, 40, 60)}, flipped);
        const auto& g = f.map->Geometry();
        ASSERT_EQ(g.topView.right, 312);
        ASSERT_EQ(g.topView.bottom, 169);
        auto m = [&](int x) { return flipped ? 12 + 312 - x : x; };
        // Image columns 100..109 under the box, the frame's side edges on
        // its first and last column, the picture between them.
        EXPECT_EQ(f.At(m(113), 100), Magenta);
        EXPECT_EQ(f.At(m(121), 100), Magenta);
        EXPECT_EQ(f.At(m(117), 100), ImageMark);
        EXPECT_EQ(f.At(m(130), 100), ImageGrey);
        // The picture turns as the frames do: outside the box, image columns
        // 100 and 109 at the mirrored place of their plain pixels, their
        // neighbours grey, the view's first column at the mirror of its left
        // edge.
        for (int x : {112, 121})
            EXPECT_EQ(f.At(m(x), 150), ImageMark) << x;
        for (int x : {111, 122, 12})
            EXPECT_EQ(f.At(m(x), 150), ImageGrey) << x;
        // The bottom edge at the row of 40 mm (the top one lies under the square).
        EXPECT_EQ(f.At(m(118), 169 - 60), Magenta);
        EXPECT_NE(f.At(m(118), 169 - 61), Magenta);
        // Label square: dark red with a red outline at the start edge and the
        // Y end row, mirrored as a whole pixel for pixel.
        const QRect sq = f.map->TopSquares().at(0);
        EXPECT_EQ(sq.top(), 79);
        EXPECT_EQ(sq.left(), flipped ? m(112 + 15) : 112);
        EXPECT_EQ(f.At(sq.left(), sq.top()), qRgb(255, 0, 0));
        EXPECT_EQ(f.At(sq.left() + 1, sq.top() + 14), DarkRed);
        // Side view: the depth rows of 10 and 20 mm, the square at the first.
        EXPECT_EQ(f.At(m(121), 236), Magenta);
        EXPECT_EQ(f.At(m(117), 236), ImageGrey);
        EXPECT_EQ(f.map->SideSquares().at(0).top(), 218);
        // The frames of the views and the ruler.
        EXPECT_EQ(f.At(11, 100), qRgb(0, 0, 255));
        EXPECT_EQ(f.At(flipped ? 312 : 12, 172), qRgb(0, 0, 255));   // tick 0 below the top view

        // Selected: the selected pen and a dark green square; colour 5 is white.
        f.map->SelectDefect(1, 0);
        EXPECT_EQ(f.At(sq.left() + 1, sq.top() + 14), DarkGreen);
        const int x = m(121);
        EXPECT_TRUE(f.At(x, 100) == qRgb(0, 255, 0) || f.At(x - 1, 100) == qRgb(0, 255, 0));
        f.map->SetSelectedPenColor(5);
        EXPECT_TRUE(f.At(x, 100) == qRgb(255, 255, 255) || f.At(x - 1, 100) == qRgb(255, 255, 255));
        f.map->ShowLabels(0);
        EXPECT_NE(f.At(sq.left() + 1, sq.top() + 14), DarkGreen);
    }
}

TEST(DefectsViewControl, ScrollButtonsAndTheSharedXPosition)
{
    MapFixture f;
    f.volume.viewStartX = cscan::ViewStartFromScroll(137, 400.0f, 800);
    f.Build({box(1, 50, 55, 40, 60)});
    EXPECT_EQ(f.map->ScrollX(), 137);
    EXPECT_TRUE(f.map->Button(4660)->isEnabled());
    EXPECT_TRUE(f.map->Button(4663)->isEnabled());
    EXPECT_FALSE(f.map->Button(4664)->isEnabled());   // image as high as the view
    platform::SendMessage(f.map->GetSafeHwnd(), WM_HSCROLL, 1);
    EXPECT_EQ(f.map->ScrollX(), 167);
    EXPECT_FLOAT_EQ(f.volume.viewStartX, cscan::ViewStartFromScroll(167, 400.0f, 800));
    platform::SendMessage(f.map->GetSafeHwnd(), WM_HSCROLL, 2);
    EXPECT_EQ(f.map->ScrollX(), 67);
    for (int i = 0; i < 10; ++i)
        platform::SendMessage(f.map->GetSafeHwnd(), WM_HSCROLL, 3);
    EXPECT_EQ(f.map->ScrollX(), 500);
    EXPECT_FALSE(f.map->Button(4662)->isEnabled());
    EXPECT_TRUE(f.map->Button(4661)->isEnabled());

    // Flipped: the right arrows go back.
    MapFixture flipped;
    flipped.Build({}, true);
    EXPECT_EQ(flipped.map->ScrollX(), 0);
    EXPECT_TRUE(flipped.map->Button(4660)->isEnabled());
    EXPECT_FALSE(flipped.map->Button(4662)->isEnabled());
    platform::SendMessage(flipped.map->GetSafeHwnd(), WM_HSCROLL, 0);   // left arrow: forward
    EXPECT_EQ(flipped.map->ScrollX(), 30);

    // An image narrower than the view: no horizontal scrolling at all.
    MapFixture narrow;
    narrow.Build({}, false, 200);
    for (int id = 4660; id <= 4663; ++id)
        EXPECT_FALSE(narrow.map->Button(id)->isEnabled()) << id;
    platform::SendMessage(narrow.map->GetSafeHwnd(), WM_HSCROLL, 3);
    EXPECT_EQ(narrow.map->ScrollX(), 0);
}

TEST(DefectsViewControl, ClicksOnLabelSquares)
{
    MapFixture f;
    // Two boxes whose squares overlap, one far away.
    f.Build({box(1, 50, 60, 40, 60), box(2, 52, 62, 38, 58), box(3, 300, 320, 10, 20)});
    const QRect a = f.map->TopSquares().at(0);
    const QPoint p = a.topLeft() + QPoint(6, 6);
    ASSERT_TRUE(f.map->TopSquares().at(1).contains(p));
    for (int i = 0; i < 4; ++i) {
        f.Click(p);
        ASSERT_FALSE(f.parent.got.empty());
        f.map->SelectDefect(int(f.parent.got.back().second), 1);
    }
    EXPECT_EQ(f.Selections(), (std::vector<int>{1, 2, 1, 2}));
    // The side squares answer below the top view.
    f.parent.got.clear();
    f.Click(f.map->SideSquares().at(0).topLeft() + QPoint(2, 2));
    EXPECT_EQ(f.Selections(), (std::vector<int>{1}));
    // A right click outside an entry asks to clear the selection.
    f.Click({100, 100}, Qt::RightButton);
    EXPECT_EQ(f.Selections().back(), -1);

    // Far selection scrolls its start 5 mm in (limited to the scan's end);
    // a visible one does not scroll.
    f.map->SelectDefect(3, 1);
    EXPECT_EQ(f.map->ScrollX(), 500);
    f.map->SelectDefect(1, 1);
    EXPECT_EQ(f.map->ScrollX(), 90);   // (50 - 5) mm x 2 px
    f.map->SelectDefect(2, 1);
    EXPECT_EQ(f.map->ScrollX(), 90);

    // No defects: nothing to hit.
    MapFixture empty;
    empty.Build({});
    empty.Click({100, 100});
    empty.Click({100, 250});
    EXPECT_TRUE(empty.Selections().empty());
}

TEST(DefectsViewControl, NumbersOutsideTheListIndexNothing)
{
    MapFixture f;
    f.Build({box(1, 50, 55, 40, 60), box(7, 70, 80, 40, 60), box(-3, 90, 95, 40, 60)});
    ASSERT_EQ(f.map->TopSquares().size(), 3u);
    f.map->SelectDefect(7, 1);
    f.Click({12 + 140 + 4, 79 + 4});   // where square 7 would be
    EXPECT_TRUE(f.Selections().empty());
}

TEST(DefectsViewControl, ManualEntryInTwoSteps)
{
    MapFixture f;
    f.Build({box(1, 50, 55, 40, 60)});
    f.map->BeginManualDefect();
    EXPECT_EQ(f.map->EntryState(), 1);
    EXPECT_EQ(f.map->ConfineArea(), QRect(QPoint(12, 19), QPoint(312, 169)));
    // Top view: image (40, 30) to (80, 60): 20..40 mm long, 20..40 mm wide.
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {52, 139});
    f.Mouse(QEvent::MouseMove, Qt::NoButton, {92, 109});
    EXPECT_TRUE(f.Dotted(52, 110, 138));   // dotted red on black while drawing
    EXPECT_NE(f.At(113, 100), Magenta);    // the frames are hidden meanwhile
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {92, 109});
    EXPECT_EQ(f.map->EntryState(), 2);
    EXPECT_EQ(f.map->ConfineArea(), QRect(QPoint(12, 197), QPoint(312, 297)));
    // Side view, picked bottom to top; the press beyond the view is held to it.
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {60, 237});
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {60, 217});
    EXPECT_EQ(f.map->EntryState(), 0);
    ASSERT_EQ(f.parent.records.size(), 1u);
    const DefectRecord& r = *f.parent.records[0];
    EXPECT_EQ(r.lengthStart, 20);
    EXPECT_EQ(r.lengthEnd, 40);
    EXPECT_EQ(r.widthStart, 20);
    EXPECT_EQ(r.widthEnd, 40);
    EXPECT_EQ(r.depthStart, 10);
    EXPECT_EQ(r.depthEnd, 20);
    EXPECT_EQ(r.edited, 1);
    EXPECT_EQ(r.isNew, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(f.map->ConfineArea().isNull());

    // Corners beyond the views are clamped: the end is the number of cells
    // of what is visible; one-pixel boxes are one cell.
    f.map->BeginManualDefect();
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {20, 400});
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {20, 400});
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {20, 500});
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {20, 500});
    ASSERT_EQ(f.parent.records.size(), 2u);
    const DefectRecord& c = *f.parent.records[1];
    EXPECT_EQ(c.lengthStart, 3);
    EXPECT_EQ(c.lengthEnd, 4);
    EXPECT_EQ(c.widthStart, 0);
    EXPECT_EQ(c.widthEnd, 1);
    EXPECT_EQ(c.depthStart, 49);
    EXPECT_EQ(c.depthEnd, 50);
}

TEST(DefectsViewControl, RightClickAbandonsTheEntry)
{
    MapFixture f;
    f.Build({box(1, 50, 55, 40, 60)});
    f.map->BeginManualDefect();
    f.Mouse(QEvent::MouseButtonPress, Qt::LeftButton, {52, 139});
    f.Mouse(QEvent::MouseButtonRelease, Qt::LeftButton, {92, 109});
    f.Click({100, 250}, Qt::RightButton);
    EXPECT_EQ(f.map->EntryState(), 0);
    EXPECT_TRUE(f.parent.got.empty());
    EXPECT_TRUE(f.map->ConfineArea().isNull());
    EXPECT_EQ(f.At(113, 100), Magenta);   // the frames are back
}

TEST(DefectsViewControl, EntryScrollsAtTheViewEdges)
{
    for (bool flipped : {false, true}) {
        MapFixture f;
        f.Build({}, flipped);
        f.map->BeginManualDefect();
        // Held near the right edge: 20 px per tick until the end of the scan.
        f.Mouse(QEvent::MouseMove, Qt::NoButton, {300, 100});
        std::vector<int> seen;
        for (int i = 0; i < 30; ++i) {
            platform::SendMessage(f.map->GetSafeHwnd(), WM_TIMER, CCTL_DefectsView::EntryTimerId);
            seen.push_back(f.map->ScrollX());
        }
        if (!flipped) {
            EXPECT_EQ(seen[0], 20);
            EXPECT_EQ(seen[1], 40);
            EXPECT_EQ(seen.back(), 500);
        } else {
            EXPECT_EQ(seen.back(), 0);   // flipped, the right edge goes back
        }
        // The entry's own timer does the same.
        f.Mouse(QEvent::MouseMove, Qt::NoButton, {14, 100});
        const int before = f.map->ScrollX();
        QElapsedTimer t;
        t.start();
        while (f.map->ScrollX() == before && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_NE(f.map->ScrollX(), before);
        f.Click({100, 100}, Qt::RightButton);
        const int after = f.map->ScrollX();
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(f.map->ScrollX(), after);   // the timer is gone with the entry
    }
}

TEST(DefectsViewControl, PreviewFollowsTheEditedEdge)
{
    MapFixture f;
    f.Build({box(1, 50, 55, 40, 60)});
    f.map->PreviewBox(300, 320, 40, 60, 10, 20, 1, 0);
    // Start edge at image pixel 600, 20 px inside the view's right end.
    EXPECT_EQ(f.map->ScrollX(), 320);
    EXPECT_TRUE(f.Dotted(12 + 600 - 320 + 1, 80, 108));
    f.map->PreviewBox(20, 30, 40, 60, 10, 20, 0, 1);
    EXPECT_EQ(f.map->ScrollX(), 40);   // end edge at 60, 20 px inside the left end
    // Neither edge followed: no scrolling; the preview goes with the next redraw.
    f.map->PreviewBox(300, 320, 40, 60, 10, 20, 0, 0);
    EXPECT_EQ(f.map->ScrollX(), 40);
    f.map->Refresh(0);
    EXPECT_FALSE(f.Dotted(12 + 40 + 1, 80, 108));
}
