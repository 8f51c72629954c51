// The element viewer's camera, limits, block, labels and button panel
// layout, without a display.

#include "views/MatrixViewerModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace views;

namespace {

// A two-row probe as the setup gives it: width W, pitch p, offset 1, the
// rows side by side (element i and i + N/2 at the same x), positions in mm.
TwoRowInput TwoRows(int count, bool inch = false)
{
    TwoRowInput in;
    in.inch = inch;
    // Only width, height and pitch change to inches; the element positions stay in millimetres in
    // both cases, so the code under test has to convert them itself.
    const float unit = inch ? 25.4f : 1.0f;
    in.width = 30.0f / unit;
    in.delayLineHeight = 20.0f / unit;
    in.pitch = 0.8f / unit;
    const int half = count / 2;
    for (int i = 0; i < count; ++i) {
        // The second row starts again at the same x: of 64 elements, 0 and 32 both lie at 29.0 and
        // 31 and 63 at 4.2. With an odd count the second row gets the extra element; a single
        // element falls into the second row with k = 0.
        const int k = i < half ? i : i - half;
        in.elementX.push_back(30.0f - (1.0f + 0.8f * float(k)));
        in.elementZ.push_back(20.0f);
    }
    return in;
}

} // namespace

TEST(MatrixCamera, ZoomReachesItsLimitsInExactSingleSteps)
{
    MatrixCamera c;
    c.Reset();
    // Reset starts at 0.35, so fourteen steps of 0.025 lead to zero. The thirteenth must still be
    // above it without a limit bit, and the fourteenth must give exactly 0, with no rounding
    // remainder.
    for (int i = 1; i <= 13; ++i) {
        c.ZoomIn();
        EXPECT_GT(c.zoom, 0.0f) << i;
        EXPECT_EQ(c.GetLimitMask(), 0) << i;
    }
    c.ZoomIn();
    EXPECT_EQ(c.zoom, 0.0f);
    EXPECT_EQ(c.GetLimitMask(), MatrixZoomNear);
    c.ZoomIn();
    EXPECT_EQ(c.zoom, 0.0f);
    // The mask follows the current zoom: one step back clears the bit.
    c.ZoomOut();
    EXPECT_EQ(c.GetLimitMask(), 0);
    // From 0.025 it takes 39 steps to 1; the other 21 must not go past the limit.
    for (int i = 0; i < 60; ++i)
        c.ZoomOut();
    EXPECT_EQ(c.zoom, 1.0f);
    EXPECT_EQ(c.GetLimitMask(), MatrixZoomFar);
}

TEST(MatrixCamera, EachPanReachesExactlyOneAtTheTwentiethStepAndSetsItsBit)
{
    struct Case
    {
        const char* name;
        void (MatrixCamera::*op)();
        std::function<float(const MatrixCamera&)> value;
        float limit;
        std::uint16_t bit;
    };
    const Case cases[] = {
        {"PanXPlus", &MatrixCamera::PanXPlus, [](const MatrixCamera& c) { return c.panX; }, 1.0f, MatrixPanXHigh},
        {"PanXMinus", &MatrixCamera::PanXMinus, [](const MatrixCamera& c) { return c.panX; }, -1.0f, MatrixPanXLow},
        {"PanYPlus", &MatrixCamera::PanYPlus, [](const MatrixCamera& c) { return c.panY; }, 1.0f, MatrixPanYHigh},
        {"PanYMinus", &MatrixCamera::PanYMinus, [](const MatrixCamera& c) { return c.panY; }, -1.0f, MatrixPanYLow},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MatrixCamera c;
        c.Reset();
        // Nineteen steps of 0.05 end near 0.95, still without a bit. The twentieth must equal the
        // limit without tolerance, although 0.05 has no exact float value, and the twenty-first
        // must change nothing.
        for (int i = 0; i < 19; ++i)
            (c.*k.op)();
        EXPECT_EQ(c.GetLimitMask(), 0);
        (c.*k.op)();
        EXPECT_EQ(k.value(c), k.limit);
        EXPECT_EQ(c.GetLimitMask(), k.bit);
        (c.*k.op)();
        EXPECT_EQ(k.value(c), k.limit);
    }
}

TEST(MatrixCamera, TurnsWrapAroundTheCircle)
{
    struct Case
    {
        void (MatrixCamera::*op)();
        bool azimuth;
        int from, to;
    };
    const Case cases[] = {
        {&MatrixCamera::IncAzimuth, true, 355, 0},   {&MatrixCamera::IncAzimuth, true, 300, 305},
        {&MatrixCamera::DecAzimuth, true, 0, 355},   {&MatrixCamera::IncElevation, false, 355, 0},
        {&MatrixCamera::DecElevation, false, 0, 355}, {&MatrixCamera::DecElevation, false, 70, 65},
    };
    for (const Case& k : cases) {
        // The camera is not reset, only one angle is set. Since the mask must be 0 afterwards, a
        // fresh camera also has to start with its zoom and pans off their limits.
        MatrixCamera c;
        (k.azimuth ? c.azimuth : c.elevation) = std::int16_t(k.from);
        (c.*k.op)();
        EXPECT_EQ(k.azimuth ? c.azimuth : c.elevation, k.to) << k.from;
        EXPECT_EQ(c.GetLimitMask(), 0);
    }
}

TEST(MatrixCamera, RightDragTurnsTwoPixelsADegreeAndWrapsOnce)
{
    MatrixCamera c;
    // 1000 pixels to the right from 300: 800, one wrap only.
    c.DragTurn(300, 70, 100, 100, 1100, 100);
    // 1000 pixels are 500 degrees: 300 + 500 - 360 = 440, which stays outside the circle. The next
    // step makes it 445 and wraps it to 85.
    EXPECT_EQ(c.azimuth, 440);
    EXPECT_EQ(c.elevation, 70);
    c.IncAzimuth();
    EXPECT_EQ(c.azimuth, 85);
    // Odd distances are halved toward zero; down turns the elevation up.
    c.DragTurn(10, 70, 100, 100, 103, 103);
    EXPECT_EQ(c.azimuth, 11);
    EXPECT_EQ(c.elevation, 71);
    // Three pixels back are -1.5 degrees and count as -1, giving 9 and 69; rounding down would
    // give 8 and 68. The angles start from the values passed in, not from those the last drag
    // left.
    c.DragTurn(10, 70, 100, 100, 97, 97);
    EXPECT_EQ(c.azimuth, 9);
    EXPECT_EQ(c.elevation, 69);
    // Ten pixels left take 5 from 2, and -3 wraps to 357; ten down add 5 to 358, and 363 wraps to
    // 3.
    c.DragTurn(2, 358, 100, 100, 90, 110);
    EXPECT_EQ(c.azimuth, 357);
    EXPECT_EQ(c.elevation, 3);
}

TEST(MatrixCamera, LeftDragShiftsByTheClientSizeAtTheZoomAndStaysInRange)
{
    MatrixCamera c;
    c.Reset();
    // 100 pixels right on 500: pan Y + 100 / (500 / 0.35) x 3; 100 up on
    // 241: pan X + 100 / (241 / 0.35) x 2.
    c.DragPan(0.0f, 0.0f, 200, 200, 300, 100, 500, 241);
    EXPECT_NEAR(c.panY, 0.21f, 1e-6f);
    EXPECT_NEAR(c.panX, 100.0f / (241.0f / 0.35f) * 2.0f, 1e-6f);
    // Nearer than 0.1 drags as at 0.1.
    c.zoom = 0.0f;
    // At 0.1 the 100 pixels count 100 / (500 / 0.1) x 3 = 0.06; at zoom 0 itself the drag would
    // not move the view at all.
    c.DragPan(0.0f, 0.0f, 200, 200, 300, 200, 500, 241);
    EXPECT_NEAR(c.panY, 0.06f, 1e-6f);
    // A drag across the whole screen ends at the limit, and shows it.
    c.zoom = 0.35f;
    // Unlimited, this would give 2000 / (500 / 0.35) x 3 = 4.2 for pan Y and about -5.8 for pan X.
    // Both are cut to the limits, and the mask carries both bits at once.
    c.DragPan(0.0f, 0.0f, 0, 0, 2000, 2000, 500, 241);
    EXPECT_EQ(c.panY, 1.0f);
    EXPECT_EQ(c.panX, -1.0f);
    EXPECT_EQ(c.GetLimitMask(), MatrixPanYHigh | MatrixPanXLow);
    // A viewer without a size does not move.
    c.DragPan(0.0f, 0.0f, 0, 0, 50, 50, 0, 0);
    // The pan keeps its 1.0 and does not even go back to the start value 0 that was passed in; the
    // size is a divisor, so a size of 0 has to be caught before the calculation.
    EXPECT_EQ(c.panY, 1.0f);
}

TEST(MatrixCamera, DefaultViewLooksDownOnTheBlockFromItsCorner)
{
    MatrixCamera c;
    c.Reset();
    FrameTwoRowBlock(c, TwoRows(64));
    // W 30, L 25, H 20 mm: target (0.125, 0.15, 0.1), farthest 4 x 0.01 x
    // sqrt(1925), at zoom 0.35 d = 0.61431.
    EXPECT_FLOAT_EQ(c.target[0], 0.125f);
    EXPECT_FLOAT_EQ(c.target[1], 0.15f);
    EXPECT_FLOAT_EQ(c.target[2], 0.1f);
    EXPECT_NEAR(c.maxDistance, 1.754992f, 1e-5f);
    EXPECT_FLOAT_EQ(c.farClip, c.maxDistance);
    EXPECT_FLOAT_EQ(c.nearClip, 0.001f);
    EXPECT_FLOAT_EQ(c.panScale, 0.3f);
    // Azimuth 315, elevation 70 from z: eye at +x, -y, above.
    EXPECT_NEAR(c.eye[0], 0.125f + 0.408226f, 1e-4f);
    EXPECT_NEAR(c.eye[1], 0.15f - 0.408226f, 1e-4f);
    EXPECT_NEAR(c.eye[2], 0.1f + 0.210106f, 1e-4f);
    // Up is at right angles to the line of sight: cos 70 / sqrt(2) = 0.241845 in x and y, sin 70 =
    // 0.939693 in z.
    EXPECT_NEAR(c.up[0], -0.241845f, 1e-5f);
    EXPECT_NEAR(c.up[1], 0.241845f, 1e-5f);
    EXPECT_NEAR(c.up[2], 0.939693f, 1e-5f);
    EXPECT_EQ(c.translation, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    // Pan X moves along the screen's vertical, pan Y along its horizontal.
    c.PanXPlus();
    // Update turns the pan values into the translation: one step of 0.05 times the scale 0.3 is
    // 0.015 along the up vector. Pan X is set back to 0 below so that the second check sees pan Y
    // alone.
    c.Update();
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(c.translation[std::size_t(i)], 0.3f * 0.05f * c.up[std::size_t(i)], 1e-6f);
    c.panX = 0.0f;
    c.PanYPlus();
    c.Update();
    // The shift must have no part along the line of sight and none along up, which leaves the
    // screen's horizontal; its length is checked below, its sign is not.
    const float along = c.translation[0] * (c.target[0] - c.eye[0]) + c.translation[1] * (c.target[1] - c.eye[1]) +
                        c.translation[2] * (c.target[2] - c.eye[2]);
    const float vertical = c.translation[0] * c.up[0] + c.translation[1] * c.up[1] + c.translation[2] * c.up[2];
    EXPECT_NEAR(along, 0.0f, 1e-6f);
    EXPECT_NEAR(vertical, 0.0f, 1e-6f);
    EXPECT_NEAR(std::hypot(c.translation[0], c.translation[1], c.translation[2]), 0.015f, 1e-6f);
}

TEST(TwoRowBlock, SixtyFourElementsLieInTwoRowsOnTheTopFace)
{
    const TwoRowInput in = TwoRows(64);
    const TwoRowBlock b = BuildTwoRowBlock(in);
    EXPECT_FLOAT_EQ(b.Wm, 0.3f);
    EXPECT_FLOAT_EQ(b.Lm, 0.25f);
    EXPECT_FLOAT_EQ(b.Hm, 0.2f);
    ASSERT_EQ(b.squares.size(), 64u);
    for (int i = 0; i < 64; ++i) {
        SCOPED_TRACE(i);
        const ElementSquare& s = b.squares[std::size_t(i)];
        // Half a pitch wide, ending at the element's x and at the row.
        EXPECT_FLOAT_EQ(s.x1, 0.01f * in.elementX[std::size_t(i)]);
        // Half the pitch of 0.8 mm is 0.4 mm, and the block is scaled by 0.01 per millimetre.
        EXPECT_NEAR(s.x1 - s.x0, 0.004f, 1e-6f);
        EXPECT_FLOAT_EQ(s.y1, i < 32 ? 0.15f : 0.1f);
        EXPECT_NEAR(s.y1 - s.y0, 0.004f, 1e-6f);
        EXPECT_FLOAT_EQ(s.z, b.Hm);
    }
    // Labels are in millimetres, not in the block's scale: 14.95 belongs to the row at 0.15, and
    // 20.15 lies just above the top face at 0.2.
    const std::vector<ElementLabel> labels = TwoRowLabels(in);
    ASSERT_EQ(labels.size(), 4u);
    const char* texts[] = {"1", "32", "33", "64"};
    const int at[] = {0, 31, 32, 63};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(texts[k]);
        EXPECT_EQ(labels[std::size_t(k)].text, texts[k]);
        // Element x falls along a row, so +0.05 at the first and -0.15 at the last element both
        // point away from the row.
        const float x = in.elementX[std::size_t(at[k])] + (k % 2 == 0 ? 0.05f : -0.15f);
        EXPECT_FLOAT_EQ(labels[std::size_t(k)].x, x);
        EXPECT_FLOAT_EQ(labels[std::size_t(k)].y, k < 2 ? 14.95f : 9.75f);
        EXPECT_FLOAT_EQ(labels[std::size_t(k)].z, 20.15f);
    }
}

TEST(TwoRowBlock, InInchesTheBlockIsOneInchDeepWithRowsAtSevenAndThreeTenths)
{
    const TwoRowInput in = TwoRows(64, true);
    const TwoRowBlock b = BuildTwoRowBlock(in);
    EXPECT_FLOAT_EQ(b.Lm, 0.01f);
    EXPECT_NEAR(b.Hm, 0.01f * 20.0f / 25.4f, 1e-7f);
    EXPECT_FLOAT_EQ(b.squares.front().y1, 0.007f);
    EXPECT_FLOAT_EQ(b.squares.back().y1, 0.003f);
    // Element 0 lies at 29.0 mm, converted to inches before the scale of 0.01 is applied.
    EXPECT_NEAR(b.squares.front().x1, 0.01f * 29.0f / 25.4f, 1e-6f);
    EXPECT_NEAR(b.squares.front().z, b.Hm, 1e-7f);
    const std::vector<ElementLabel> labels = TwoRowLabels(in);
    ASSERT_EQ(labels.size(), 4u);
    // Label positions take their offsets in millimetres first and are divided by 25.4 as a whole.
    EXPECT_NEAR(labels[0].y, 14.95f / 25.4f, 1e-6f);
    EXPECT_NEAR(labels[3].x, (in.elementX[63] - 0.15f) / 25.4f, 1e-6f);
}

TEST(TwoRowBlock, FewElementsNeverLabelAnElementBeforeTheFirst)
{
    struct Case
    {
        int count;
        std::vector<QString> texts;
    };
    // A row of one element has the same first and last number, which may appear only once. With
    // three elements the first row is 1 and the second 2 to 3; with one element the first row is
    // empty and must not yield a label 0.
    const Case cases[] = {
        {0, {}},
        {1, {"1"}},
        {2, {"1", "2"}},
        {3, {"1", "2", "3"}},
        {4, {"1", "2", "3", "4"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        const TwoRowInput in = TwoRows(k.count);
        std::vector<QString> texts;
        // The distance is 0.05 or 0.15, depending on the end of the row; 0.1 with a tolerance of
        // 0.051 accepts either.
        for (const ElementLabel& l : TwoRowLabels(in)) {
            texts.push_back(l.text);
            // A text that is no number converts to 0 and gives -1, so the assertion has to stand
            // before the index is used.
            const int index = l.text.toInt() - 1;
            ASSERT_GE(index, 0);
            // Each label stands beside its own element.
            EXPECT_NEAR(std::fabs(l.x - in.elementX[std::size_t(index)]), 0.1f, 0.051f);
        }
        EXPECT_EQ(texts, k.texts);
        EXPECT_EQ(BuildTwoRowBlock(in).squares.size(), std::size_t(k.count));
    }
}

TEST(ControlPanel, ButtonsOfThePanelInTheDialog)
{
    const std::array<PanelRect, 11> r = ControlPanelLayout(345, 88);
    // The second group of four repeats the first 124 pixels further right, for example 113 to 237,
    // and ends 3 pixels before the panel's width of 345.
    const std::array<PanelRect, 11> expected = {{
        {3, 3, 95, 29},      {3, 32, 95, 58},     {3, 61, 95, 87},      // 9473-9475
        {113, 28, 146, 60},  {185, 28, 218, 60},  {149, 3, 181, 36},    // 9476-9478
        {149, 52, 181, 85},                                             // 9479
        {237, 28, 270, 60},  {309, 28, 342, 60},  {273, 3, 305, 36},    // 9480-9482
        {273, 52, 305, 85},                                             // 9483
    }};
    // The position in the array stands for the control number, 9473 + i, so the order of the
    // rectangles matters as much as their values.
    for (std::size_t i = 0; i < r.size(); ++i)
        EXPECT_EQ(r[i], expected[i]) << 9473 + i << ": " << r[i].left << "," << r[i].top << "-" << r[i].right << ","
                                     << r[i].bottom;
}
