#include "cscan/ScanVolume.h"
#include "views/View3DModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace views;

namespace {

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
        const float r = distance(c.eye, c.centre);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR((c.eye[i] - c.centre[i]) / r, k.eyeDir[i], 1e-5) << i;
            EXPECT_NEAR(c.up[i], k.up[i], 1e-5) << i;
        }
        EXPECT_NEAR(c.pan[0] * c.pan[0] + c.pan[1] * c.pan[1] + c.pan[2] * c.pan[2], 0.0f, 1e-12);
    }
}

TEST(ViewerCamera, PanMovesAlongTheUpAndSideVectors)
{
    ViewerCamera c = framedCamera(2.0f, 1.0f, 0.5f);
    c.panUp = 1.0f;
    UpdateCamera(c);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.pan[i], 2.0f * c.up[i], 1e-5);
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
    EXPECT_EQ(GetLimitFlags(c), LimitPanLeft | LimitZoomFar);
    // Zoom below 0.1 counts as 0.1.
    c.zoom = 0.0f;
    DragPan(c, 0.0f, 0.0f, 0, 300, 0, 0, 400, 300);
    EXPECT_FLOAT_EQ(c.panUp, 0.2f);
    EXPECT_EQ(GetLimitFlags(c), LimitZoomNear);
    c.panUp = -1.0f;
    c.panSide = 1.0f;
    c.zoom = 0.5f;
    EXPECT_EQ(GetLimitFlags(c), LimitPanDown | LimitPanRight);
    c.panUp = 1.0f;
    EXPECT_EQ(GetLimitFlags(c), LimitPanUp | LimitPanRight);

    struct Turn
    {
        int az, el, dx, dy, wantAz, wantEl;
    };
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
    EXPECT_EQ(WrapAngle(360), 0);
    EXPECT_EQ(WrapAngle(-5), 355);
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
    EXPECT_EQ(RowOfPosition(5.0f, 0.0f, 120), 0);

    struct Range
    {
        int start, end, rows;
        int wantStart, wantEnd;
    };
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
        EXPECT_FLOAT_EQ(l[0].z, 40.12f);
        EXPECT_EQ(l[3].text, "40.00");
        EXPECT_FLOAT_EQ(l[3].z, 40.0f - 25.0f - 0.12f);
    }
}

TEST(View3DRules, TextWidthOfOutlineGlyphs)
{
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
    EXPECT_FLOAT_EQ(TextWidth(QStringLiteral("-1"), inc, box), box[0] + box[3]);
}
