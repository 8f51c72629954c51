/*
 * Checks the arithmetic behind the 3D view with plain values, without opening a window. A camera
 * is framed around a box, given its default angles and then updated, which turns zoom, angles and
 * pan into eye, up vector and shift; the tests change single fields and update again. The other
 * tests cover the label texts, their measured ink, and the conversion of positions into row
 * ranges. Scene coordinates are hundredths of the scan's unit, so 100 mm becomes 1.0.
 */
#include "cscan/ScanVolume.h"
#include "support/ViewerProjection.h"
#include "views/View3DModel.h"

#include <QSize>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace views;

namespace {

// The order matters: FrameBox derives the distances from the box, SetDefaultView chooses the
// angles for the side looked from, and UpdateCamera computes the eye and vectors from both. A test
// that changes zoom or pan afterwards has to call UpdateCamera again before it reads the eye or
// the pan vector.
ViewerCamera framedCamera(float L, float W, float D, bool flipped = false)
{
    ViewerCamera c;
    SceneBox box;
    box.L = L;
    box.W = W;
    box.D = D;
    FrameBox(c, box);
    SetDefaultView(c, flipped);
    UpdateCamera(c);
    return c;
}

float distance(const std::array<float, 3>& a, const std::array<float, 3>& b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

} // namespace

TEST(ViewerCamera, ZoomPutsTheEyeBetweenATwentiethAndThreeDiagonals)
{
    ViewerCamera c = framedCamera(3.0f, 4.0f, 12.0f);   // diagonal 13
    // Three diagonals are 3 x 13 = 39, and a twentieth of that is 1.95. The pan scale is the box's
    // longest side, 12.
    EXPECT_FLOAT_EQ(c.farDistance, 39.0f);
    EXPECT_FLOAT_EQ(c.nearDistance, 39.0f / 20.0f);
    EXPECT_FLOAT_EQ(c.panScale, 12.0f);
    c.zoom = 0.0f;
    UpdateCamera(c);
    EXPECT_NEAR(distance(c.eye, c.centre), 39.0f / 20.0f, 1e-4);
    c.zoom = 1.0f;
    UpdateCamera(c);
    EXPECT_NEAR(distance(c.eye, c.centre), 39.0f, 1e-4);
    EXPECT_FLOAT_EQ(c.farClip, 39.0f);
    EXPECT_FLOAT_EQ(c.nearClip, 0.001f);
}

TEST(ViewerCamera, DefaultViewLooksAlongTheScanFromEitherSide)
{
    // The sine and cosine of 45 degrees. Each direction below then has length 1 (0.5 + 0 + 0.5),
    // and eye direction and up vector are perpendicular (-0.5 + 0.5 = 0).
    const float h = std::sqrt(0.5f);
    struct Case
    {
        bool flipped;
        float eyeDir[3];
        float up[3];
    };
    // Azimuth 270: the eye on the -x side; 90 (flipped): on the +x side.
    const Case cases[] = {{false, {-h, 0, h}, {h, 0, h}}, {true, {h, 0, h}, {-h, 0, h}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.flipped);
        ViewerCamera c = framedCamera(2.0f, 1.0f, 0.5f, k.flipped);
        EXPECT_EQ(c.azimuth, k.flipped ? 90 : 270);
        EXPECT_EQ(c.elevation, 45);
        // Dividing by the distance leaves only the direction, so the check does not depend on the
        // default zoom.
        const float r = distance(c.eye, c.centre);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((c.eye[i] - c.centre[i]) / r, k.eyeDir[i], 1e-5) << i;
            EXPECT_NEAR(c.up[i], k.up[i], 1e-5) << i;
        }
        // The squared length is compared, so a default pan of more than a millionth in any
        // component fails.
        EXPECT_NEAR(c.pan[0] * c.pan[0] + c.pan[1] * c.pan[1] + c.pan[2] * c.pan[2], 0.0f, 1e-12);
    }
}

TEST(ViewerCamera, PanMovesAlongTheUpAndSideVectors)
{
    ViewerCamera c = framedCamera(2.0f, 1.0f, 0.5f);
    c.panUp = 1.0f;
    UpdateCamera(c);
    // The factor 2 is the pan scale, the longest side of the 2 x 1 x 0.5 box.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.pan[i], 2.0f * c.up[i], 1e-5);
    // Cleared so that the sideways shift is seen alone. The view direction (h, 0, -h) crossed with
    // up (h, 0, h) is (0, -1, 0), which the pan scale turns into -2.
    c.panUp = 0.0f;
    c.panSide = 1.0f;
    UpdateCamera(c);
    // Looking along +x from azimuth 270, d x up points to -y.
    EXPECT_NEAR(c.pan[1], -2.0f, 1e-5);
}

TEST(ViewerCamera, DragsAndLimits)
{
    ViewerCamera c = framedCamera(2.0f, 1.0f, 0.5f);
    c.zoom = 1.0f;
    // The full client width to the left at zoom 1 moves pan side by 3: limited.
    DragPan(c, 0.0f, 0.0f, 400, 100, 0, 100, 400, 300);
    EXPECT_EQ(c.panSide, -1.0f);
    EXPECT_EQ(c.panUp, 0.0f);
    // The limits are independent bits, so a pan limit and a zoom limit are reported together.
    EXPECT_EQ(GetLimitFlags(c), LimitPanLeft | LimitZoomFar);
    // Zoom below 0.1 counts as 0.1.
    c.zoom = 0.0f;
    // Dragging from the bottom edge to the top covers one client height, and at the counted zoom
    // of 0.1 gives 2 x 0.1 = 0.2. The drag starts from the pan values passed in, not from the -1
    // left in the camera, which is why the left limit is gone from the flags below.
    DragPan(c, 0.0f, 0.0f, 0, 300, 0, 0, 400, 300);
    EXPECT_FLOAT_EQ(c.panUp, 0.2f);
    EXPECT_EQ(GetLimitFlags(c), LimitZoomNear);
    c.panUp = -1.0f;
    c.panSide = 1.0f;
    c.zoom = 0.5f;
    // The flags are read straight from the pan and zoom fields; no UpdateCamera is needed in
    // between.
    EXPECT_EQ(GetLimitFlags(c), LimitPanDown | LimitPanRight);
    c.panUp = 1.0f;
    EXPECT_EQ(GetLimitFlags(c), LimitPanUp | LimitPanRight);

    // Start angles, mouse movement in pixels and expected angles. Two pixels make one degree, and
    // the turn counts from the start angles passed in, so the rows do not depend on each other.
    struct Turn
    {
        int az, el, dx, dy, wantAz, wantEl;
    };
    // Elevation wraps like azimuth instead of stopping at a limit: in the last row 0 - 1 becomes
    // 359.
    const Turn turns[] = {
        {355, 45, 10, 0, 0, 45},     // 355 + 5 -> 0
        {2, 45, -7, 0, 359, 45},     // -3 halves to -1 (towards zero)... 2 - 3 = -1 -> 359
        {270, 0, 3, -3, 271, 359},   // 1.5 and -1.5 truncate to 1 and -1
    };
    for (const Turn& t : turns) {
        SCOPED_TRACE(testing::Message() << t.az << " + " << t.dx);
        DragTurn(c, t.az, t.el, 100, 100, 100 + t.dx, 100 + t.dy);
        EXPECT_EQ(c.azimuth, t.wantAz);
        EXPECT_EQ(c.elevation, t.wantEl);
    }
    // Wrapped angles run from 0 to 359, so a full circle has to come back as 0.
    EXPECT_EQ(WrapAngle(360), 0);
    EXPECT_EQ(WrapAngle(-5), 355);
}

namespace {

// Digits of a sans font: 0.64 em apart, their ink 0.52 x 0.73 em; the
// point and the slash narrower.
LabelGlyphs sansGlyphs()
{
    LabelGlyphs g;
    for (platform::GlyphMetrics& m : g)
        m = {0.52f, 0.73f, 0.06f, 0.73f, 0.64f, 0.0f};
    // Entry 0 is the point and entry 1 the slash, the order GlyphIndex gives; the digits 0 to 9
    // follow in entries 2 to 11.
    g[0] = {0.12f, 0.12f, 0.1f, 0.12f, 0.32f, 0.0f};
    g[1] = {0.34f, 0.8f, 0.0f, 0.73f, 0.34f, 0.0f};
    return g;
}

} // namespace

// The default view shows the whole block and every dimension label within
// the picture, FrameMargin pixels free at each edge, and is pulled back no
// further than that: a long scan, a short segment of it, a cube, in inches,
// on the dialog's viewer and on a tall and a wide one, from either side.
TEST(ViewerCamera, DefaultViewShowsTheBlockAndItsLabelsWhole)
{
    struct Block
    {
        const char* what;
        int rows;
        float step, width, depth;
        bool inch;
    };
    const Block blocks[] = {
        {"100 mm scan", 100, 1.0f, 39.2f, 10.0f, false},
        {"2 mm segment", 2, 1.0f, 39.2f, 10.0f, false},
        {"40 mm cube", 20, 2.0f, 40.0f, 40.0f, false},
        {"4 in scan", 100, 0.04f, 1.543f, 0.394f, true},
    };
    const QSize sizes[] = {{781, 456}, {400, 600}, {1200, 300}};
    const LabelGlyphs glyphs = sansGlyphs();
    for (const Block& b : blocks)
        for (QSize size : sizes)
            for (bool flipped : {false, true}) {
                SCOPED_TRACE(testing::Message() << b.what << " on " << size.width() << "x" << size.height()
                                                << (flipped ? " flipped" : ""));
                ScanVolume v;
                v.rows = std::int16_t(b.rows);
                v.stepX = b.step;
                // The extent equals rows times step, so the end label and the block's far edge
                // describe the same length.
                v.extentX = b.rows * b.step;
                v.extentY = b.width;
                v.extentDepth = b.depth;
                v.originDepth = 0.0f;
                LabelInputs in;
                in.inch = b.inch;
                std::vector<LabelInk> inks;
                for (const DimensionLabel& l : MakeDimensionLabels(v, 0, b.rows, in))
                    inks.push_back(MeasureLabel(l, glyphs, b.inch));
                ViewerCamera c;
                // This form of FrameBox also needs the label ink, the picture size and the side
                // looked from, because all of them decide how far back the camera must stand.
                FrameBox(c, ComputeSceneBox(v, 0, b.rows, false, 0.0f), inks, size.width(), size.height(), flipped);
                SetDefaultView(c, flipped);
                UpdateCamera(c);
                // Labels are laid out along the camera's own side and up vectors, so their corners
                // can be found only once the camera is updated.
                const Facing f = FacingOf(c);
                std::vector<std::array<double, 3>> points;
                // The block in scene units: the 100 mm scan is 1.0 long, 0.392 wide and 0.1 deep.
                const float L = b.rows * b.step * 0.01f, W = b.width * 0.01f, D = b.depth * 0.01f;
                for (float x : {0.0f, L})
                    for (float y : {0.0f, W})
                        for (float z : {0.0f, D})
                            points.push_back({x, y, z});
                // Adds the four corners of each label's ink rectangle, measured from its anchor,
                // to the eight corners of the block.
                for (const LabelInk& k : inks)
                    for (float across : {k.left, k.right})
                        for (float upwards : {k.bottom, k.top}) {
                            std::array<double, 3> p{};
                            for (int i = 0; i < 3; ++i)
                                p[i] = k.anchor[i] + across * f.side[i] + upwards * f.up[i];
                            points.push_back(p);
                        }
                double nearestEdge = 1e9;
                for (const auto& p : points) {
                    const QPointF at = programtest::ProjectLookAt45(c.eye, c.centre, c.up, p, size.width(),
                                                                    size.height());
                    // The distance to the closest of the four picture edges. It is negative for a
                    // point outside the picture, so such a point fails the same check.
                    const double free = std::min({at.x(), double(size.width()) - at.x(), at.y(), double(size.height()) - at.y()});
                    EXPECT_GE(free, FrameMargin - 0.01) << at.x() << "," << at.y();
                    nearestEdge = std::min(nearestEdge, free);
                }
                // Some point has to lie within half a pixel of the margin; otherwise the camera
                // would stand further back than the block and labels require.
                EXPECT_LE(nearestEdge, FrameMargin + 0.5);
                // The zoom keeps its range around the default: a twentieth
                // of the far distance at 0, the far distance at 1.
                EXPECT_FLOAT_EQ(c.nearDistance, c.farDistance / 20.0f);
            }
}

TEST(View3DRules, LabelInkFollowsItsAlignment)
{
    const LabelGlyphs glyphs = sansGlyphs();
    DimensionLabel l{100.0f, -3.0f, 13.0f, QStringLiteral("100.0"), 0};
    const LabelInk left = MeasureLabel(l, glyphs, false);
    EXPECT_FLOAT_EQ(left.anchor[0], 1.0f);
    EXPECT_FLOAT_EQ(left.anchor[2], 0.13f);
    // Four glyphs and the point, each 5 % further on than its increment;
    // 5 mm an em.
    EXPECT_FLOAT_EQ(left.left, 0.06f * 0.05f);
    // Three digits and the point advance 2.24 em, or 2.352 with the 5 %. The last digit adds its
    // left gap of 0.06 and its ink of 0.52, so 2.932 em x 0.05 = 0.1466.
    EXPECT_NEAR(left.right, (1.05f * (3 * 0.64f + 0.32f) + 0.06f + 0.52f) * 0.05f, 1e-6);
    EXPECT_FLOAT_EQ(left.bottom, 0.0f);
    EXPECT_FLOAT_EQ(left.top, 0.73f * 0.05f);
    l.alignment = 2;
    const LabelInk centred = MeasureLabel(l, glyphs, false);
    // Centring uses the plain width without the 5 % or the left gap: 2.76 em x 0.05 = 0.138, so
    // both ends move left by 0.069.
    const float width = (3 * 0.64f + 0.32f + 0.52f) * 0.05f;
    EXPECT_NEAR(centred.left, left.left - width / 2.0f, 1e-6);
    EXPECT_NEAR(centred.right, left.right - width / 2.0f, 1e-6);
    // In inches an em is 0.002 scene units high, which is 0.2 in, instead of 0.05 for 5 mm.
    EXPECT_FLOAT_EQ(MeasureLabel(l, glyphs, true).top, 0.73f * 0.002f);
}

TEST(View3DRules, RowOfPositionAndRowRange)
{
    struct Case
    {
        float from, to;
        int wantStart, wantEnd;
    };
    // 120 rows of 2 mm over 240 mm.
    const Case cases[] = {{0.0f, 240.0f, 0, 120}, {-3.0f, 500.0f, 0, 120}, {3.0f, 5.0f, 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        EXPECT_EQ(RowOfPosition(c.from, 2.0f, 120), c.wantStart);
        EXPECT_EQ(RowOfPosition(c.to, 2.0f, 120), c.wantEnd);
    }
    // A step of zero gives row 0 instead of a division by zero.
    EXPECT_EQ(RowOfPosition(5.0f, 0.0f, 120), 0);

    struct Range
    {
        int start, end, rows;
        int wantStart, wantEnd;
    };
    // The end row is exclusive, so an equal start and end would show nothing and is widened to one
    // row where the volume has any.
    const Range ranges[] = {
        {5, 5, 120, 5, 6},       // widened forwards
        {120, 120, 120, 119, 120},   // at the volume's end: backwards
        {9, 4, 120, 4, 9},       // reversed
        {0, 0, 0, 0, 0},         // empty volume: never row -1
        {-4, 300, 120, 0, 120},  // outside the volume
    };
    for (const Range& r : ranges) {
        SCOPED_TRACE(testing::Message() << r.start << ".." << r.end << " of " << r.rows);
        std::int16_t s = std::int16_t(r.start), e = std::int16_t(r.end);
        NormalizeRowRange(s, e, r.rows);
        EXPECT_EQ(s, r.wantStart);
        EXPECT_EQ(e, r.wantEnd);
    }
}

TEST(View3DRules, DimensionLabels)
{
    ScanVolume v;
    v.rows = 100;
    v.stepX = 2.0f;
    // One millimetre less than 100 rows x 2 mm, so the checks can tell whether a value comes from
    // the extent or from the rows.
    v.extentX = 199.0f;
    v.extentY = 50.0f;
    v.extentDepth = 20.0f;
    v.originDepth = 5.0f;
    LabelInputs in;
    in.thickness = 40.0f;
    {
        const std::vector<DimensionLabel> l = MakeDimensionLabels(v, 10, 100, in);
        ASSERT_EQ(l.size(), 4u);
        EXPECT_EQ(l[0].text, "20.0");
        EXPECT_EQ(l[0].alignment, 2);
        EXPECT_FLOAT_EQ(l[0].z, 28.0f);   // depth start + extent + 3
        EXPECT_EQ(l[1].text, "199.0");     // the end of the volume: its X extent
        // The position counts from the first row shown: 90 rows x 2 mm plus a gap of 3 mm. It uses
        // the rows even though the text uses the extent.
        EXPECT_FLOAT_EQ(l[1].x, 183.0f);
        EXPECT_EQ(l[1].alignment, 0);
        EXPECT_EQ(l[2].text, "50.0");
        EXPECT_FLOAT_EQ(l[2].y, 53.0f);
        EXPECT_EQ(l[3].text, "20.0");
        EXPECT_FLOAT_EQ(l[3].z, -3.0f);
    }
    in.lawFlag = true;
    in.useThickness = true;
    in.inch = true;
    {
        const std::vector<DimensionLabel> l = MakeDimensionLabels(v, 0, 50, in);
        EXPECT_EQ(l[1].text, "100.00");   // row end x X step
        // With the thickness in use, the upper label stands 0.12 above the thickness of 40; 0.12
        // is the gap in inches, in place of 3 mm.
        EXPECT_FLOAT_EQ(l[0].z, 40.12f);
        EXPECT_EQ(l[3].text, "40.00");
        // The block's lower side is at 40 - (5 + 20) = 15, and the label lies one gap below it, at
        // 14.88.
        EXPECT_FLOAT_EQ(l[3].z, 40.0f - 25.0f - 0.12f);
    }
}

TEST(View3DRules, TextWidthOfOutlineGlyphs)
{
    // Each increment is different, so taking a wrong entry changes the sum. For "1.5" it is 0.53 +
    // 0.50 + 0.40 = 1.43.
    float inc[12], box[12];
    for (int i = 0; i < 12; ++i) {
        inc[i] = 0.5f + i * 0.01f;
        box[i] = 0.4f;
    }
    EXPECT_EQ(GlyphIndex(u'.'), 0);
    EXPECT_EQ(GlyphIndex(u'/'), 1);
    EXPECT_EQ(GlyphIndex(u'9'), 11);
    EXPECT_EQ(GlyphIndex(u'-'), -1);
    // "1.5": 1 and . by increment, the last by its black box.
    EXPECT_FLOAT_EQ(TextWidth(QStringLiteral("1.5"), inc, box), inc[3] + inc[0] + box[7]);
    // The minus has no glyph entry. It is expected to count with black box 0, which is 0.4, and
    // not with increment 0, which is 0.5.
    EXPECT_FLOAT_EQ(TextWidth(QStringLiteral("-1"), inc, box), box[0] + box[3]);
}
