/*
 * Drives CScanViewTools with mouse events and checks what it leaves in ToolState and what it asks
 * of its host. Tools ties a state, a slice cursor and the tools to a FakeHost, which supplies the
 * geometry and records notes, pointer confinement and counters. A test picks a tool with
 * SetMouseMode, moves the mouse and sends a press followed by a release; the release is what
 * places, goes on or ends. Mode -1 means that no tool runs. The numbers expected in the tests
 * follow from the fake geometry, so changing that geometry changes them throughout.
 */
#include "cscan/CScanTools.h"

#include <gtest/gtest.h>

#include <vector>

using cscan::CScanViewTools;
using cscan::SegmentsCross;
using cscan::ToolState;

namespace {

// Records what the tools ask of the view. Top view 50..450 x 20..220,
// strip 250..310; image 400 x 200 over 100 x 50 mm, depth 5..35 mm.
struct FakeHost : cscan::ToolHost
{
    // Handed out afresh by Geometry(), so a test can flip, scroll or change the scan state between
    // two mouse events.
    cscan::ToolGeometry g;
    std::vector<std::pair<int, LPARAM>> notes;
    std::vector<float> markerValues;   // code 4 payloads read at once
    cscan::DistanceRecord lastDistance;
    QRect confined;
    QPoint warp;
    int releases = 0, finishes = 0, frames = 0, reprojects = 0;

    FakeHost()
    {
        // The scales that the expected values rest on: 400 pixels over 100 mm and 200 over 50 mm
        // are both 4 pixels per mm in the top view, and the strip's 60 pixels over 30 mm are 2 per
        // mm.
        g.layout.L = 50;
        g.layout.T = 20;
        g.layout.R = 450;
        g.layout.B = 220;
        g.layout.ST = 250;
        g.layout.SB = 310;
        g.imageWidth = 400;
        g.imageHeight = 200;
        g.mmAcross = 100.0f;
        g.extentX = 100.0f;
        g.extentY = 50.0f;
        g.extentDepth = 30.0f;
        g.originDepth = 5.0f;
        // With 3 the cursor follows the mouse; the cursor test sets 2 to see it stay at -1.
        g.scanState = 3;
    }
    cscan::ToolGeometry Geometry() const override { return g; }
    void Notify(int code, LPARAM payload) override
    {
        notes.push_back({code, payload});
        // For codes 4 and 8 the payload is an address, so the value is copied during the call. The
        // address kept in notes is not followed later.
        if (code == 4)
            markerValues.push_back(*reinterpret_cast<const float*>(payload));
        if (code == 8)
            lastDistance = *reinterpret_cast<const cscan::DistanceRecord*>(payload);
    }
    void Confine(const QRect& area, const QPoint& to) override
    {
        confined = area;
        warp = to;
    }
    void Release() override
    {
        // A null rectangle stands for a free pointer, which is what the tests on confined.isNull()
        // look for.
        confined = QRect();
        ++releases;
    }
    void DrawOverlay() override {}
    void Redraw() override {}
    void ReprojectImages() override { ++reprojects; }
    void NotifyCursorFrame() override { ++frames; }
    void FinishPolygon() override { ++finishes; }
    std::vector<int> codes() const
    {
        std::vector<int> c;
        for (const auto& n : notes)
            c.push_back(n.first);
        return c;
    }
};

struct Tools
{
    ToolState s;
    FakeHost host;
    SliceCursor slice;
    // Declared after s and host because members are initialised in declaration order and the tools
    // are built from both.
    CScanViewTools tools{s, host};
    Tools() { tools.SetSlice(&slice); }
    // ButtonDown carries no position, so the move comes first to put the tool at p. The press is
    // needed too: a release without one is ignored.
    void click(QPoint p)
    {
        tools.MouseMove(p);
        tools.ButtonDown();
        tools.LeftUp(p);
    }
    // Sends no move, so the tool keeps the hover point of the last MouseMove.
    void rightClick(QPoint p)
    {
        tools.ButtonDown();
        tools.RightUp(p);
    }
};

} // namespace

TEST(CScanTools, SegmentsCrossTable)
{
    struct Case
    {
        const char* what;
        QPoint a1, a2, b1, b2;
        bool cross;
    };
    // Segments include their end points, so touching counts as crossing. Vertical edges have no
    // slope and get rows of their own. In the last row the lines would meet at (5,5), but the
    // segments stop at (2,2) and (8,2).
    const Case cases[] = {
        {"an X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"touching at an end point", {0, 0}, {10, 10}, {10, 10}, {20, 0}, true},
        {"a T: end on the other's middle", {0, 0}, {10, 0}, {5, 0}, {5, 8}, true},
        {"collinear overlap", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true},
        {"vertical edge left of the other's x range", {0, -5}, {0, 5}, {1, 0}, {10, 0}, false},
        {"vertical edge right of the other's x range", {20, -5}, {20, 5}, {1, 0}, {10, 0}, false},
        {"vertical edge inside the other's x range", {5, -5}, {5, 5}, {1, 0}, {10, 0}, true},
        {"parallel, disjoint", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false},
        {"apart, lines would meet", {0, 0}, {2, 2}, {10, 0}, {8, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SegmentsCross(c.a1, c.a2, c.b1, c.b2), c.cross);
        // The order of the two segments must not change the answer.
        EXPECT_EQ(SegmentsCross(c.b1, c.b2, c.a1, c.a2), c.cross);
    }
}

TEST(CScanTools, TenthVertexClosesThePolygon)
{
    Tools t;
    t.tools.SetMouseMode(7);
    // The polygon tool holds the pointer inside the top view and starts it at the centre: (50 +
    // 450) / 2 = 250 and (20 + 220) / 2 = 120.
    EXPECT_EQ(t.host.confined, QRect(QPoint(50, 20), QPoint(450, 220)));
    EXPECT_EQ(t.host.warp, QPoint(250, 120));
    // A convex decagon-like fan: every new edge keeps clear of the others.
    const QPoint pts[10] = {{100, 50}, {200, 40}, {300, 45}, {400, 60}, {430, 120},
                            {400, 200}, {300, 210}, {200, 205}, {100, 190}, {70, 120}};
    for (int i = 0; i < 9; ++i)
        t.click(pts[i]);
    EXPECT_EQ(t.s.polygon.count, 9);
    EXPECT_EQ(t.host.finishes, 0);
    t.click(pts[9]);
    EXPECT_EQ(t.host.finishes, 1);
    EXPECT_EQ(t.s.mouseMode, -1);
    // At least one, since the number of releases does not matter as long as the pointer ends up
    // free.
    EXPECT_GE(t.host.releases, 1);
    EXPECT_TRUE(t.host.confined.isNull());
}

TEST(CScanTools, ClickingTheLastVertexAgainClosesFromThreeVertices)
{
    Tools t;
    t.tools.SetMouseMode(7);
    t.click({100, 50});
    t.click({200, 50});
    t.click({200, 50});   // two vertices: nothing
    // Two vertices enclose nothing, so the repeated click neither closes the polygon nor adds a
    // duplicate vertex.
    EXPECT_EQ(t.host.finishes, 0);
    EXPECT_EQ(t.s.polygon.count, 2);
    t.click({150, 150});
    t.click({150, 150});
    EXPECT_EQ(t.host.finishes, 1);
    EXPECT_EQ(t.s.polygon.count, 3);   // the view takes the vertices when it finishes
}

TEST(CScanTools, DoubleClickClosesAtAnyCount)
{
    // These counts are below the three that a repeated click needs. The host is asked to finish
    // even with no vertex at all, so FinishPolygon has to cope with an empty polygon.
    for (int n : {0, 1, 2}) {
        SCOPED_TRACE(n);
        Tools t;
        t.tools.SetMouseMode(7);
        for (int i = 0; i < n; ++i)
            t.click({100 + 50 * i, 50 + 30 * i});
        t.tools.DoubleClick({300, 100});
        EXPECT_EQ(t.host.finishes, 1);
        EXPECT_EQ(t.s.mouseMode, -1);
    }
}

TEST(CScanTools, CrossingPointIsRefusedAndRightButtonCancels)
{
    Tools t;
    t.tools.SetMouseMode(7);
    t.click({100, 50});
    t.click({300, 50});
    t.click({300, 150});
    // The new edge from (300,150) to (200,30) crosses the first edge.
    t.tools.MouseMove({200, 30});
    // The new edge reaches y = 50 at about x = 217, inside the first edge's 100..300.
    EXPECT_FALSE(t.s.polygon.currentValid);
    t.tools.ButtonDown();
    t.tools.LeftUp({200, 30});
    // The click on a refused point adds nothing, and the tool keeps running with its three
    // vertices.
    EXPECT_EQ(t.s.polygon.count, 3);
    t.tools.MouseMove({120, 140});
    EXPECT_TRUE(t.s.polygon.currentValid);
    t.rightClick({120, 140});
    EXPECT_EQ(t.s.polygon.count, 0);
    EXPECT_EQ(t.s.mouseMode, -1);
    // Cancelling drops the vertices without asking the host to finish.
    EXPECT_EQ(t.host.finishes, 0);
    EXPECT_TRUE(t.host.confined.isNull());
}

TEST(CScanTools, MarkersAreClampedAndCountFromTheRightWhenFlipped)
{
    Tools t;
    t.tools.SetMouseMode(1);
    EXPECT_EQ(t.s.selectedMarker, 0);
    EXPECT_TRUE(t.s.markers[0].enabled);
    // Whole view: centre (250, 165); X = (250 - 50) x 100 / 400 = 50 mm.
    EXPECT_FLOAT_EQ(t.s.markers[0].value, 50.0f);
    t.tools.MouseMove({460, 100});   // past the scan's end
    // Unclamped it would be (460 - 50) / 4 = 102.5 mm, past the extent of 100.
    EXPECT_FLOAT_EQ(t.s.markers[0].value, 100.0f);
    t.tools.ButtonDown();
    t.tools.LeftUp({150, 100});
    // Placing the first marker of the pair goes straight on to the second, without another
    // SetMouseMode. The second takes its value from the release point at once: (150 - 50) / 4 = 25
    // mm.
    EXPECT_EQ(t.s.mouseMode, 2);
    EXPECT_EQ(t.s.selectedMarker, 1);
    EXPECT_FLOAT_EQ(t.s.markers[1].value, 25.0f);
    t.host.g.flipped = true;
    t.host.g.scrollX = 40;
    t.tools.MouseMove({150, 100});   // (W + ScrollX - d) x P / W = (400 + 40 - 100) / 4
    EXPECT_FLOAT_EQ(t.s.markers[1].value, 85.0f);
    t.tools.ButtonDown();
    t.tools.LeftUp({150, 100});
    EXPECT_EQ(t.s.mouseMode, -1);
    EXPECT_EQ(t.s.selectedMarker, -1);
    ASSERT_FALSE(t.host.markerValues.empty());
    EXPECT_FLOAT_EQ(t.host.markerValues.back(), 85.0f);

    Tools y;
    y.tools.SetMouseMode(3);
    y.tools.MouseMove({100, 0});   // above the top view
    // Y counts from the bottom of the view upwards, so a pointer above the top is held to the full
    // extent of 50 mm.
    EXPECT_FLOAT_EQ(y.s.markers[2].value, 50.0f);
    y.tools.MouseMove({100, 120});   // (0 + 200 - 100) x 50 / 200
    EXPECT_FLOAT_EQ(y.s.markers[2].value, 25.0f);

    Tools d;
    d.tools.SetMouseMode(5);
    EXPECT_EQ(d.host.confined, QRect(QPoint(50, 250), QPoint(450, 310)));
    d.tools.MouseMove({100, 400});   // below the strip: the window's end
    EXPECT_FLOAT_EQ(d.s.markers[4].value, 35.0f);
    d.tools.MouseMove({100, 280});
    // 30 of the strip's 60 pixels are half of the 30 mm depth, added to the origin: 5 + 15 = 20.
    EXPECT_FLOAT_EQ(d.s.markers[4].value, 20.0f);
}

TEST(CScanTools, CursorFollowsOnlyOnAFinishedScanAndUnplaced)
{
    Tools t;
    t.tools.MouseMove({60, 20});   // the top row
    EXPECT_EQ(t.s.CursorX, 10);
    // 220 - 20 = 200 would be one past the last image row, so it is held to 199.
    EXPECT_EQ(t.s.CursorY, 199);   // IH - 1 at most
    EXPECT_EQ(t.host.frames, 1);
    t.tools.MouseMove({70, 280});   // in the strip: only X
    EXPECT_EQ(t.s.CursorX, 20);
    EXPECT_EQ(t.s.CursorY, 199);
    t.tools.MouseMove({70, 330});   // below the strip: nothing
    // Still 2: the move below the strip sent no cursor frame.
    EXPECT_EQ(t.host.frames, 2);

    t.host.g.flipped = true;
    t.tools.MouseMove({450, 100});   // flipped: ScrollX + (R - x) held to 1 .. W
    // 0 + (450 - 450) = 0 is raised to 1.
    EXPECT_EQ(t.s.CursorX, 1);

    Tools placed;
    placed.s.cursorPlaced = true;
    placed.tools.MouseMove({60, 100});
    EXPECT_EQ(placed.s.CursorX, -1);

    Tools scanning;
    scanning.host.g.scanState = 2;
    scanning.tools.MouseMove({60, 100});
    EXPECT_EQ(scanning.s.CursorX, -1);

    Tools polygon;
    polygon.tools.SetMouseMode(7);
    polygon.tools.MouseMove({60, 100});
    EXPECT_EQ(polygon.s.CursorX, -1);
}

TEST(CScanTools, CursorModePlacesWithTheLeftButton)
{
    Tools t;
    t.s.cursorPlaced = true;
    t.s.CursorX = 100;
    t.s.CursorY = 50;
    t.tools.SetMouseMode(0);
    EXPECT_EQ(t.host.warp, QPoint(150, 170));   // x = CursorX + L, y = B - CursorY
    // Taking up a placed cursor lifts it: the pointer is put where the cursor stood, and the old
    // position is cleared until the next move.
    EXPECT_EQ(t.s.CursorX, -1);
    t.click({300, 120});
    EXPECT_TRUE(t.s.cursorPlaced);
    // 300 - 50 = 250 across and 220 - 120 = 100 up from the bottom.
    EXPECT_EQ(t.s.CursorX, 250);
    EXPECT_EQ(t.s.CursorY, 100);
    EXPECT_EQ(t.s.mouseMode, -1);
    EXPECT_TRUE(t.host.confined.isNull());
}

TEST(CScanTools, RightButtonEndsEachToolWithItsCode)
{
    struct Case
    {
        int mode;
        int code;
        LPARAM payload;
    };
    // For the marker tools, code 5 carries the pair in its payload: 0 for mode 1, 1 for mode 4 and
    // 2 for mode 5.
    for (const Case c : {Case{-1, 1, 0}, Case{0, 1, 0}, Case{1, 5, 0}, Case{4, 5, 1}, Case{5, 5, 2}, Case{8, 7, 0},
                         Case{9, 7, 0}}) {
        SCOPED_TRACE(c.mode);
        Tools t;
        t.s.CursorX = t.s.CursorY = 5;
        t.s.cursorPlaced = true;
        t.s.markers[2] = t.s.markers[3] = {true, 1.0f};
        // Mode 4 is reached as in use, by placing the first marker of mode 3, so the right button
        // meets a half-finished pair.
        if (c.mode == 4) {
            t.tools.SetMouseMode(3);
            t.click({100, 100});
        } else if (c.mode != -1) {
            t.tools.SetMouseMode(c.mode);
        }
        // Drops the notes from setting up, so that the last one comes from the right click.
        t.host.notes.clear();
        t.rightClick({100, 100});
        ASSERT_FALSE(t.host.notes.empty());
        EXPECT_EQ(t.host.notes.back().first, c.code);
        EXPECT_EQ(t.host.notes.back().second, c.payload);
        EXPECT_EQ(t.s.mouseMode, -1);
        if (c.code == 1) {
            EXPECT_EQ(t.s.CursorX, -1);
        }
        if (c.mode == 4) {
            // Both markers of the pair go, including the one already placed by the click.
            EXPECT_FALSE(t.s.markers[2].enabled || t.s.markers[3].enabled);
        }
    }
}

TEST(CScanTools, ButtonUpWithoutDownIsIgnored)
{
    Tools t;
    t.tools.SetMouseMode(7);
    t.tools.MouseMove({100, 100});
    t.tools.LeftUp({100, 100});
    t.tools.RightUp({100, 100});
    EXPECT_EQ(t.s.polygon.count, 0);
    EXPECT_EQ(t.s.mouseMode, 7);
}

TEST(CScanTools, DistanceReportsStartAndEnd)
{
    Tools t;
    t.tools.SetMouseMode(10);
    t.click({150, 100});   // 25 mm
    // The first click sets the start and clears the pending flag; the end begins at the same 25
    // mm.
    EXPECT_EQ(t.s.distance.firstPending, 0);
    EXPECT_FLOAT_EQ(t.s.distance.end, 25.0f);
    t.click({250, 100});   // 50 mm
    EXPECT_EQ(t.s.mouseMode, -1);
    EXPECT_EQ(t.host.codes().back(), 8);
    EXPECT_EQ(t.host.lastDistance.firstPending, 0);
    EXPECT_FLOAT_EQ(t.host.lastDistance.start, 25.0f);
    EXPECT_FLOAT_EQ(t.host.lastDistance.end, 50.0f);
}

TEST(CScanTools, SliceCursorMovesAndIsLeft)
{
    Tools t;
    t.tools.SetMouseMode(8);
    EXPECT_EQ(t.slice.mode, 0);
    t.tools.MouseMove({150, 120});
    EXPECT_FLOAT_EQ(t.slice.x, 25.0f);
    EXPECT_FLOAT_EQ(t.slice.y, 25.0f);
    EXPECT_EQ(t.host.reprojects, 1);
    t.tools.ButtonDown();
    t.tools.LeftUp({150, 120});
    EXPECT_EQ(t.s.mouseMode, -1);
    // Placing the slice cursor ends with code 6, while the right button ends the same tool with
    // code 7.
    EXPECT_EQ(t.host.codes().back(), 6);

    // The strip tool starts at the slice depth: ST + SH x (depth - origin) / extent.
    t.slice.depth = 20.0f;
    t.slice.mode = 1;
    t.tools.SetMouseMode(9);
    // 250 + 60 x (20 - 5) / 30 = 280, at the middle of the strip's width.
    EXPECT_EQ(t.host.warp, QPoint(250, 280));
    t.tools.MouseMove({100, 310});
    EXPECT_FLOAT_EQ(t.slice.depth, 35.0f);
}

TEST(CScanTools, OffEndsARunningToolAndOtherModesWait)
{
    Tools t;
    t.tools.SetMouseMode(7);
    t.click({100, 50});
    t.tools.SetMouseMode(3);   // ignored while the polygon runs
    EXPECT_EQ(t.s.mouseMode, 7);
    EXPECT_FALSE(t.host.confined.isNull());
    t.tools.SetMouseMode(-1);   // the page's "off"
    EXPECT_EQ(t.s.mouseMode, -1);
    EXPECT_EQ(t.s.polygon.count, 0);
    EXPECT_TRUE(t.host.confined.isNull());
    // Switching off cancels as the right button does: the vertices are dropped and nothing is
    // finished.
    EXPECT_EQ(t.host.finishes, 0);
    t.tools.SetMouseMode(3);
    EXPECT_EQ(t.s.mouseMode, 3);
}
