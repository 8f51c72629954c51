#include "cscan/ScanEvaluation.h"
#include "defects/DefectMapGeometry.h"
#include "defects/DefectRecord.h"

#include <gtest/gtest.h>

using namespace defects;

namespace {

// 400 mm by 100 mm by 50 mm in 1 mm cells, two pixels per millimetre in X
// and 1.5 in Y; a view of 300 x 150 pixels.
MapGeometry map400(bool flipped = false)
{
    MapGeometry g;
    g.topView = {12, 19, 312, 169};
    g.sideView = {12, 197, 312, 297};
    g.rows = 400;
    g.columns = 100;
    g.depthCells = 50;
    g.stepX = g.stepY = g.stepDepth = 1.0f;
    g.extentX = 400.0f;
    g.extentY = 100.0f;
    g.extentDepth = 50.0f;
    g.flipped = flipped;
    g.SetImages(800, 150, 100);
    return g;
}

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

} // namespace

TEST(DefectMapGeometry, TickStepFollowsTheXStep)
{
    struct Case { float step; bool inch; float tick; };
    const Case cases[] = {{0.5f, false, 25}, {1.0f, false, 50}, {2.0f, false, 100}, {4.0f, false, 150},
                          {0.7f, false, 50}, {1.0005f, false, 50}, {0.02f, true, 1}, {0.04f, true, 2},
                          {0.08f, true, 4},  {0.16f, true, 6},     {0.5f, true, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(TickStep(c.step, c.inch), c.tick) << c.step << (c.inch ? " in" : " mm");
}

TEST(DefectMapGeometry, ValueLabelsDropTrailingZeros)
{
    EXPECT_EQ(ValueLabel(12.0, false, "mm"), "12 mm");
    EXPECT_EQ(ValueLabel(12.5, false, "mm"), "12.5 mm");
    EXPECT_EQ(ValueLabel(0.0, false, "mm"), "0 mm");
    EXPECT_EQ(ValueLabel(0.5, true, "in"), "0.5 in");
    EXPECT_EQ(ValueLabel(1.25, true, "in"), "1.25 in");
    EXPECT_EQ(ValueLabel(100.0, false, "mm"), "100 mm");
}

TEST(DefectMapGeometry, MappingOfPositions)
{
    MapGeometry g = map400();
    g.scrollX = 100;   // 50 mm
    g.scrollY = 0;
    EXPECT_DOUBLE_EQ(g.Vx0(), 50.0);
    EXPECT_DOUBLE_EQ(g.Vx1(), 200.0);
    EXPECT_EQ(g.XOf(60.0), 12 + 20);
    EXPECT_EQ(g.RowOf(10.0), 169 - 15);
    EXPECT_EQ(g.DepthRowOf(10.0), 197 + 1 + 20);
    // Image points and client points are each other's inverse, flipped or not.
    for (bool flipped : {false, true}) {
        g.flipped = flipped;
        const QPoint image = g.TopImagePoint({40, 60});
        EXPECT_EQ(g.ClientXOfImage(image.x()), 40);
        EXPECT_EQ(g.ClientRowOfImage(image.y()), 60);
    }
}

TEST(DefectMapGeometry, LabelSquarePlacement)
{
    MapGeometry g = map400();
    g.scrollX = 100;   // visible 50 .. 200 mm
    g.scrollY = 30;    // visible 20 .. 120 mm of a 100 mm width

    // Wholly visible: the square's corner at the start edge and the Y end row.
    DefectShape s = g.Shape(box(1, 60, 80, 40, 60));
    EXPECT_EQ(s.topSquare, QRect(g.XOf(60), g.RowOf(60), 16, 16));
    EXPECT_TRUE(s.topSquareShown);
    EXPECT_EQ(s.sideSquare.top(), g.DepthRowOf(10));

    // Start out of view, end visible: 17 pixels left of the end edge.
    s = g.Shape(box(1, 30, 80, 40, 60));
    EXPECT_EQ(s.topSquare.left(), g.XOf(80) - 17);

    // Top edge at the view's top edge (out of view): 17 pixels above the bottom edge.
    g.scrollY = 0;   // visible 0 .. 100 mm
    s = g.Shape(box(1, 60, 80, 40, 100));
    EXPECT_EQ(s.topSquare.top(), g.RowOf(40) - 17);

    // Spanning the whole visible X range: at the left edge, no side edges,
    // the top and bottom lines across the view one pixel inside.
    s = g.Shape(box(1, 10, 300, 40, 60));
    EXPECT_EQ(s.topSquare.left(), g.topView.left);
    ASSERT_EQ(s.topLines.size(), 2u);
    for (const MapLine& l : s.topLines) {
        EXPECT_EQ(l.x1, g.topView.left + 1);
        EXPECT_EQ(l.x2, g.topView.right - 1);
        EXPECT_EQ(l.y1, l.y2);
    }
}

TEST(DefectMapGeometry, FlippedShapeIsTheMirrorImage)
{
    MapGeometry plain = map400(false), flipped = map400(true);
    plain.scrollX = flipped.scrollX = 40;
    const DefectRecord r = box(3, 30, 70, 20, 50, 5, 25);
    const DefectShape a = plain.Shape(r), b = flipped.Shape(r);
    ASSERT_EQ(a.topLines.size(), b.topLines.size());
    ASSERT_EQ(a.sideLines.size(), b.sideLines.size());
    const int sum = plain.topView.left + plain.topView.right;
    for (std::size_t i = 0; i < a.topLines.size(); ++i) {
        EXPECT_EQ(b.topLines[i].x1, sum - a.topLines[i].x1);
        EXPECT_EQ(b.topLines[i].x2, sum - a.topLines[i].x2);
        EXPECT_EQ(b.topLines[i].y1, a.topLines[i].y1);
    }
    // The squares pixel for pixel: beside the end edge in both.
    EXPECT_EQ(b.topSquare.left(), sum - a.topSquare.right());
    EXPECT_EQ(b.topSquare.right(), sum - a.topSquare.left());
    EXPECT_EQ(b.topSquare.top(), a.topSquare.top());
    // The same image pixels lie under both: the start edge's image column.
    const int imageColumn = plain.TopImagePoint({a.topLines.back().x1, 100}).x();
    EXPECT_NEAR(flipped.TopImagePoint({b.topLines.back().x1, 100}).x(), imageColumn, 1);
}

TEST(DefectMapGeometry, ScrollLimits)
{
    MapGeometry g = map400();
    EXPECT_EQ(g.MaxScrollX(), 500);
    EXPECT_EQ(g.LimitScrollX(-5), 0);
    EXPECT_EQ(g.LimitScrollX(900), 500);
    EXPECT_EQ(g.LimitScrollY(100), 0);   // image as high as the view

    // Narrower than the view: no horizontal scrolling either way.
    MapGeometry narrow = map400();
    narrow.SetImages(200, 100, 100);
    EXPECT_EQ(narrow.totalWidth, 300);
    EXPECT_FALSE(narrow.CanScrollBack());
    EXPECT_FALSE(narrow.CanScrollForward());
    // Lower than the view: the upper limit wins and is negative.
    EXPECT_EQ(narrow.LimitScrollY(30), -50);
    EXPECT_FALSE(narrow.CanScrollUp());
}

TEST(DefectMapGeometry, ViewStartRoundTripsWithTheCScanView)
{
    for (int width : {2, 578, 800, 16384})
        for (int scroll : {0, 1, 137, width - 1}) {
            const float start = cscan::ViewStartFromScroll(scroll, 400.0f, width);
            EXPECT_EQ(ScrollFromViewStart(start, 400.0f, width), scroll) << width << " " << scroll;
        }
    EXPECT_EQ(ScrollFromViewStart(10.0f, 400.0f, 1), 0);
    EXPECT_EQ(ScrollFromViewStart(10.0f, 0.0f, 800), 0);
    MapGeometry g = map400();
    g.totalWidth = 1;
    g.scrollX = 0;
    EXPECT_EQ(g.ViewStartX(), 0.0f);
}

TEST(DefectMapGeometry, ScrollToShowASelectedDefect)
{
    MapGeometry g = map400();
    // Far beyond: its start 5 mm right of the left edge.
    const auto x = g.ScrollXToShow(box(1, 300, 320, 10, 20));
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(*x, 500);   // 590 wanted, limited to the scroll range
    g.scrollX = 0;
    const auto x2 = g.ScrollXToShow(box(1, 200, 220, 10, 20));
    ASSERT_TRUE(x2.has_value());
    EXPECT_EQ(*x2, 390);
    g.scrollX = 390;
    EXPECT_DOUBLE_EQ(g.XOf(200.0) - g.topView.left, 10.0);   // 5 mm at 2 px per mm
    // Already visible: no scrolling.
    EXPECT_FALSE(g.ScrollXToShow(box(1, 200, 220, 10, 20)).has_value());
    EXPECT_FALSE(g.ScrollYToShow(box(1, 200, 220, 10, 20)).has_value());
}

TEST(DefectMapGeometry, HitOrderStartsAfterTheSelection)
{
    EXPECT_EQ(HitOrder(-1, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(HitOrder(2, 3), (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(HitOrder(3, 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(HitOrder(5, 3), (std::vector<int>{3, 1, 2}));
    EXPECT_TRUE(HitOrder(1, 0).empty());
    EXPECT_TRUE(HitOrder(-1, 0).empty());
    // No squares: nothing is hit, whatever is selected.
    EXPECT_EQ(HitTest({}, 4, {10, 10}), -1);
    // Two overlapping squares answer in turn.
    const std::vector<QRect> squares{{100, 50, 16, 16}, {108, 54, 16, 16}, {300, 50, 16, 16}};
    const QPoint p{110, 60};
    int selected = -1;
    std::vector<int> hits;
    for (int i = 0; i < 4; ++i) {
        selected = HitTest(squares, selected, p);
        hits.push_back(selected);
    }
    EXPECT_EQ(hits, (std::vector<int>{1, 2, 1, 2}));
    // Right and bottom edges are outside.
    EXPECT_EQ(HitTest({{0, 0, 16, 16}}, -1, {16, 5}), -1);
    EXPECT_EQ(HitTest({{0, 0, 16, 16}}, -1, {15, 15}), 1);
}

TEST(DefectMapGeometry, BoxFromCorners)
{
    const MapGeometry g = map400();   // 2 px per mm in X, 1.5 in Y, 2 in depth
    struct Case { QPoint t1, t2, s1, s2; BoxIndices expected; };
    const Case cases[] = {
        // Plain box.
        {{20, 15}, {60, 45}, {0, 10}, {0, 30}, {10, 30, 10, 30, 5, 15}},
        // Reversed corners give the same box.
        {{60, 45}, {20, 15}, {0, 30}, {0, 10}, {10, 30, 10, 30, 5, 15}},
        // Equal corners: start moved back, at 0 the end moved on.
        {{20, 0}, {20, 0}, {0, 10}, {0, 10}, {9, 10, 0, 1, 4, 5}},
        // Beyond the scan: the number of cells.
        {{700, 140}, {900, 300}, {0, 90}, {0, 400}, {350, 400, 93, 100, 45, 50}},
        {{-30, -9}, {10, 3}, {0, -5}, {0, 4}, {0, 5, 0, 2, 0, 2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BoxFromCorners(g, c.t1, c.t2, c.s1, c.s2), c.expected)
            << c.t1.x() << "," << c.t1.y() << " " << c.t2.x() << "," << c.t2.y();
}

TEST(DefectMapGeometry, RulerTicks)
{
    MapGeometry g = map400();
    // 150 mm visible, unit 50 mm: minor ticks every 10 mm = 20 px.
    std::vector<RulerTick> t = g.Ruler(g.VisibleXLength(), 50.0, 0);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].x, g.topView.left);
    EXPECT_TRUE(t[0].major);
    EXPECT_EQ(t[0].label, 0);
    EXPECT_EQ(t[1].x, g.topView.left + 20);
    EXPECT_FALSE(t[1].major);
    EXPECT_TRUE(t[5].major);
    EXPECT_EQ(t[5].label, 50);
    EXPECT_LE(t.back().x, g.topView.right - 10);
    // Scrolled by 30 px: the first tick is the next one at or after 30 px.
    t = g.Ruler(g.VisibleXLength(), 50.0, 30);
    EXPECT_EQ(t[0].x, g.topView.left + 10);
    // Flipped: from the right edge leftwards.
    g.flipped = true;
    t = g.Ruler(g.VisibleXLength(), 50.0, 0);
    EXPECT_EQ(t[0].x, g.topView.right);
    EXPECT_GE(t.back().x, g.topView.left);
    // No span: no ticks.
    EXPECT_TRUE(g.Ruler(0.0, 50.0, 0).empty());
}
