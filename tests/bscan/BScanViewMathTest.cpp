/*
 * Checks the arithmetic between mouse, scroll bars and picture, without a window. A geometry
 * computed for one fixed picture size feeds the coordinate tests, where pixel positions are turned
 * into world positions and compared with what the transformer gives in the other direction. The
 * zoom and scroll tests use plain numbers and concentrate on limits, and the shot lookup runs on a
 * small map built by hand.
 */
#include "bscan/BScanViewMath.h"
#include "bscan/CViewTransformer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace bscan;

namespace {

// The picture of the page (773 x 343) over rays from -30 to 10 mm, 50 mm
// deep: width 128 mm after the depth fit, surface row 18, column of x = 0 at
// 432.
KrtGeometry pageGeometry(bool fliped = false)
{
    // The right end is 15, not 10, because that is what ComputeLateralExtent returns for such rays
    // in KrtGeometryTest.
    return ComputeKrtGeometry(773, 343, LateralExtent{-30.0, 15.0}, 50.0, fliped);
}

} // namespace

TEST(BScanViewMath, ZoomIsKeptWithinOneToFour)
{
    EXPECT_FLOAT_EQ(ClampZoom(2.0f), 2.0f);
    EXPECT_FLOAT_EQ(ClampZoom(0.5f), 1.0f);
    EXPECT_FLOAT_EQ(ClampZoom(-3.0f), 1.0f);
    EXPECT_FLOAT_EQ(ClampZoom(9.0f), 4.0f);
    EXPECT_FLOAT_EQ(ClampZoom(std::numeric_limits<float>::quiet_NaN()), 1.0f);
    // Infinity goes to the lower limit like NaN, not to 4 like other large values.
    EXPECT_FLOAT_EQ(ClampZoom(std::numeric_limits<float>::infinity()), 1.0f);
}

TEST(BScanViewMath, ZoomBoxFactor)
{
    struct Case
    {
        const char* name;
        int x1, y1, x2, y2;
        float factor;
    };
    // The factor is the smaller of 773 / box width and 343 / box height, capped at 4. The tall box
    // offers 7.73 and 2.01, so height wins; the wide one offers 2.00 and 3.81. A zero extent must
    // drop out rather than be divided by.
    const Case cases[] = {
        {"click without drag", 100, 100, 100, 100, 4.0f},
        {"a line has one zero extent", 100, 100, 300, 100, 773.0f / 200.0f},
        {"tall box: height decides", 0, 0, 100, 171, 343.0f / 171.0f},
        {"wide box: width decides", 10, 10, 396, 100, 773.0f / 386.0f},
        {"corners either way round", 396, 100, 10, 10, 773.0f / 386.0f},
        {"small box capped", 0, 0, 20, 20, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FLOAT_EQ(ZoomToBoxFactor(c.x1, c.y1, c.x2, c.y2, 773, 343), c.factor);
    }
}

TEST(BScanViewMath, InverseMappingMeetsTheTransformer)
{
    for (bool fliped : {false, true}) {
        SCOPED_TRACE(fliped);
        const KrtGeometry g = pageGeometry(fliped);
        ASSERT_TRUE(g.valid);
        CViewTransformer t;
        ApplyToTransformer(g, 773, 343, t);
        for (float x : {-20.0f, 0.0f, 7.5f}) {
            // World y is 0 at the surface and negative below it.
            for (float y : {0.0f, -12.0f, -40.0f}) {
                const WorldPoint p = ImageToWorld(t.PhysToPixelX(x), t.PhysToPixelY(y), g, 773, 343);
                // The size of one pixel, as 773 columns span 772 intervals. Rounding to a whole
                // pixel loses at most half of this, so the round trip stays within it.
                const float pixel = static_cast<float>(g.worldWidth / 772.0);
                EXPECT_NEAR(p.x, x, pixel);
                EXPECT_NEAR(p.y, y, pixel);
            }
        }
        // The box centre uses integer halves.
        const WorldPoint c = ZoomBoxCentre(100, 50, 103, 53, g, 773, 343);
        // (100 + 103) / 2 and (50 + 53) / 2 are cut to 101 and 51.
        const WorldPoint d = ImageToWorld(101, 51, g, 773, 343);
        EXPECT_FLOAT_EQ(c.x, d.x);
        EXPECT_FLOAT_EQ(c.y, d.y);
        const WorldPoint v = VisibleCentre(753, 323, 10, 20, g, 773, 343);
        // Half of the visible 753 x 323 is cut to 376 and 161, then the scroll offsets are added
        // to reach picture coordinates.
        const WorldPoint w = ImageToWorld(376 + 10, 161 + 20, g, 773, 343);
        EXPECT_FLOAT_EQ(v.x, w.x);
        EXPECT_FLOAT_EQ(v.y, w.y);
    }
    // No geometry, no division.
    const WorldPoint none = ImageToWorld(5, 5, KrtGeometry{}, 0, 0);
    EXPECT_FLOAT_EQ(none.x, 0.0f);
}

TEST(BScanViewMath, ScrollOffsetsAreClamped)
{
    // limit = H - visible height
    EXPECT_EQ(ClampScroll(0, 300), 0);
    EXPECT_EQ(ClampScroll(-50, 300), 0);
    EXPECT_EQ(ClampScroll(1, 300), 1);
    EXPECT_EQ(ClampScroll(301, 300), 300);
    // A negative limit means the visible part is larger than the picture, so there is nothing to
    // scroll.
    EXPECT_EQ(ClampScroll(10, -5), 0);

    struct Case
    {
        const char* name;
        ScrollCode code;
        int current;
        int thumb;
        std::optional<int> next;
    };
    // A line step is 50 and a page step 150, half of the visible 300. Results are clamped to
    // 0..300, so 280 + 50 ends at 300. An empty result, unlike a returned 40, tells the caller
    // that the code asks for no scrolling.
    const Case cases[] = {
        {"line up", ScrollCode::LineUp, 120, 0, 70},
        {"line up below 1", ScrollCode::LineUp, 30, 0, 0},
        {"line down past the end", ScrollCode::LineDown, 280, 0, 300},
        {"page up: half the visible size", ScrollCode::PageUp, 200, 0, 50},
        {"page down", ScrollCode::PageDown, 0, 0, 150},
        {"thumb", ScrollCode::ThumbTrack, 0, 222, 222},
        {"thumb past the end", ScrollCode::ThumbTrack, 0, 999, 300},
        {"other code", ScrollCode::Other, 40, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ScrollRequest(c.code, c.current, 300, c.thumb, 300), c.next);
    }
    // The target is put in the middle of the visible part: 500 - 300 / 2 = 350. The next two give
    // -50 and 750 before clamping.
    EXPECT_EQ(CentredScroll(500, 300, 400), 350);
    EXPECT_EQ(CentredScroll(100, 300, 400), 0);
    EXPECT_EQ(CentredScroll(900, 300, 400), 400);
}

TEST(BScanViewMath, CursorReport)
{
    const KrtGeometry g = pageGeometry();
    const KrtGeometry f = pageGeometry(true);
    const double px = g.worldWidth / 772.0;
    const double py = g.worldHeight / 342.0;
    struct Case
    {
        const char* name;
        const KrtGeometry& g;
        int lx, ly, sx, sy;
        bool roi;
        float aStart;
        bool inch;
        double x, depth;
    };
    // The reported x has the opposite sign to world x: ten pixels right of column 432 is about
    // +1.66 mm in the world and reads -1.66. Depth counts from surface row 18, so row 118 is 100
    // pixel heights. Gate A's start is added in millimetres, before the division by 25.4.
    const Case cases[] = {
        {"column of x = 0 at the surface", g, 432, 18, 0, 0, false, 0.0f, false, 0.0, 0.0},
        {"ten pixels right reads negative", g, 442, 118, 0, 0, false, 0.0f, false, -10 * px, 100 * py},
        {"scroll offsets count", g, 432, 18, 10, 100, false, 0.0f, false, -10 * px, 100 * py},
        {"flipped picture reads the other way", f, f.columnOfZero + 10, 18, 0, 0, false, 0.0f, false, 10 * px, 0.0},
        {"region of interest adds gate A's start", g, 432, 118, 0, 0, true, 12.5f, false, 0.0, 100 * py + 12.5},
        {"inch", g, 442, 118, 0, 0, true, 12.5f, true, -10 * px / 25.4, (100 * py + 12.5) / 25.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CursorReport r = ReportCursorPosition(c.lx, c.ly, c.sx, c.sy, c.g, 773, 343, c.roi, c.aStart, c.inch);
        EXPECT_NEAR(r.x, c.x, 1e-4);
        EXPECT_NEAR(r.depth, c.depth, 1e-4);
    }
}

TEST(BScanViewMath, ShotUnderPointAndPainterCursor)
{
    KrtGeometry g;
    g.valid = true;
    g.surfaceRow = 18;
    g.dataRows = 4;
    g.rowStride = 8;
    std::vector<std::uint8_t> map(32, NoShot);
    // Map rows count from the surface row, so picture row 20 is map row 2, and column 3 lies at
    // offset 2 x 8 + 3 = 19.
    map[2 * 8 + 3] = 7;
    const ShotUnderPoint hit = ShotAt(3, 20, 0, 0, g, map);
    EXPECT_TRUE(hit.onDataRows);
    EXPECT_EQ(hit.shot, 7);
    EXPECT_EQ(ShotAt(1, 20, 2, 0, g, map).shot, 7);    // scroll x counts
    EXPECT_EQ(ShotAt(3, 19, 0, 0, g, map).shot, NoShot);
    // Being on the data rows and having a shot there are separate answers.
    EXPECT_TRUE(ShotAt(3, 19, 0, 0, g, map).onDataRows);
    // The surface row itself and the row after the last data row are off.
    EXPECT_FALSE(ShotAt(3, 18, 0, 0, g, map).onDataRows);
    EXPECT_FALSE(ShotAt(3, 22, 0, 0, g, map).onDataRows);
    // Column -4 would give offset 12, which is inside the map but belongs to row 1, so checking
    // the offset alone is not enough.
    EXPECT_FALSE(ShotAt(-4, 20, 0, 0, g, map).onDataRows);
    EXPECT_FALSE(ShotAt(30, 20, 0, 0, g, map).onDataRows);
    EXPECT_FALSE(ShotAt(3, 20, 0, 0, g, std::vector<std::uint8_t>(4, 0)).onDataRows);

    EXPECT_EQ(PainterCursorIndex(0, 400, 100), 0);
    EXPECT_EQ(PainterCursorIndex(50, 400, 100), 200);
    EXPECT_EQ(PainterCursorIndex(1, 5, 2), 3);   // 2.5 rounds up
    // A zero range cannot be divided by, and -1 cannot be mistaken for an index.
    EXPECT_EQ(PainterCursorIndex(3, 400, 0), -1);
}
