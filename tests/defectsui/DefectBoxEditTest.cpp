#include "cscan/ScanVolume.h"
#include "defectsui/DefectBoxEdit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace defectsui;

namespace {

// 41 rows of 0.5 mm over 20.6 mm (the extent no whole number of steps),
// 12 columns of 1.5 mm, 30 depth cells of 0.25 mm from 3 mm.
ScanVolume volume()
{
    ScanVolume v;
    v.rows = 41;
    v.columns = 12;
    v.depthCells = 30;
    v.stepX = 0.5f;
    v.stepY = 1.5f;
    v.stepDepth = 0.25f;
    v.extentX = 20.6f;
    v.extentY = 18.0f;
    v.extentDepth = 7.5f;
    v.originDepth = 3.0f;
    return v;
}

} // namespace

TEST(DefectBoxEdit, IndicesRoundOutwardsAndStayInsideTheVolume)
{
    const ScanVolume v = volume();
    struct Case { int param; float value; int index; };
    const Case cases[] = {
        {StartLength, 2.74f, 5},    // floor
        {EndLength, 2.26f, 5},      // ceiling
        {EndLength, 2.5f, 5},       // an exact end stays
        {StartLength, 0.0f, 0},
        {EndLength, 20.6f, 41},     // ceil(41.2) is past the scan: the row count
        {StartLength, 20.6f, 40},   // a start stays on a row of the scan
        {StartLength, -3.0f, 0},
        {StartWidth, 18.0f, 11},    // at most the last column
        {EndWidth, 18.0f, 12},      // the column count at the maximum
        {EndWidth, 16.6f, 12},
        {StartWidth, 1.6f, 1},
        {StartDepth, 2.99f, 0},     // below the depth origin: floor gives -1
        {StartDepth, 3.3f, 1},      // (3.3 - 3) / 0.25 = 1.2
        {EndDepth, 3.3f, 2},
        {EndDepth, 11.0f, 30},      // past the depth extent
    };
    for (const Case& c : cases) {
        BoxIndices box{7, 9, 2, 3, 4, 6};
        ASSERT_TRUE(IndexFromValue(v, c.param, c.value, box));
        BoxIndices expected{7, 9, 2, 3, 4, 6};
        std::int16_t* fields[] = {&expected.lengthStart, &expected.lengthEnd, &expected.widthStart,
                                  &expected.widthEnd,    &expected.depthStart, &expected.depthEnd};
        *fields[c.param] = std::int16_t(c.index);
        EXPECT_EQ(box, expected) << "param " << c.param << " value " << c.value;
    }
    BoxIndices box{7, 9, 2, 3, 4, 6};
    EXPECT_FALSE(IndexFromValue(v, 6, 1.0f, box));
    EXPECT_FALSE(IndexFromValue(v, -1, 1.0f, box));
    EXPECT_EQ(box, (BoxIndices{7, 9, 2, 3, 4, 6}));
    // A volume without cells keeps every index at 0.
    ScanVolume empty;
    EXPECT_TRUE(IndexFromValue(empty, EndLength, 5.0f, box));
    EXPECT_EQ(box.lengthEnd, 0);
}

TEST(DefectBoxEdit, ParametersStartAtTheUnitsStepAndShowTheBox)
{
    const ScanVolume v = volume();
    struct Case { bool inch; float step; float smallest; int decimals; };
    for (const Case c : {Case{false, 5.0f, 0.1f, 1}, Case{true, 0.1f, 0.001f, 3}}) {
        BoxParams p;
        BuildBoxParams(p, v, c.inch);
        const char* names[] = {"StartLength", "EndLength", "StartWidth", "EndWidth", "StartDepth", "EndDepth"};
        const int labels[] = {613, 614, 611, 612, 609, 610};
        for (int i = 0; i < BoxParamCount; ++i) {
            const CPulrecParam& q = p[std::size_t(i)];
            EXPECT_EQ(q.GetName(), QString::fromLatin1(names[i]));
            EXPECT_EQ(q.GetLabelTextId(), labels[i]);
            EXPECT_FLOAT_EQ(q.GetStep(), c.step) << c.inch << i;
            EXPECT_FLOAT_EQ(q.GetFirstStep(), c.smallest);
            EXPECT_EQ(q.GetDecimals(), c.decimals);
            EXPECT_EQ(q.GetIndex(), i);
        }
    }
    BoxParams p;
    BuildBoxParams(p, v, false);
    const BoxIndices box{4, 10, 2, 5, 8, 12};
    LoadBoxValues(p, v, box);
    const float values[] = {2.0f, 5.0f, 3.0f, 7.5f, 5.0f, 6.0f};
    for (int i = 0; i < BoxParamCount; ++i)
        EXPECT_FLOAT_EQ(p[std::size_t(i)].GetValue(), values[i]) << i;
}

TEST(DefectBoxEdit, LimitsKeepEachStartBeforeItsEndAndInsideTheScan)
{
    const ScanVolume v = volume();
    BoxParams p;
    BuildBoxParams(p, v, false);
    // A defect at the scan's start, reaching the last column.
    LoadBoxValues(p, v, BoxIndices{0, 6, 3, 12, 0, 30});
    ApplyBoxLimits(p, v);
    const CPulrecParam &startL = p[StartLength], &endL = p[EndLength];
    EXPECT_FLOAT_EQ(startL.GetValue(), 0.0f);
    EXPECT_FALSE(startL.CanDecrease());
    EXPECT_FLOAT_EQ(startL.GetMax(), 3.0f - 0.1f);
    EXPECT_FLOAT_EQ(endL.GetMin(), 0.1f);
    EXPECT_FLOAT_EQ(endL.GetMax(), 20.6f);
    EXPECT_FALSE(p[EndWidth].CanIncrease());
    EXPECT_FLOAT_EQ(p[StartDepth].GetMin(), 3.0f);
    EXPECT_FLOAT_EQ(p[EndDepth].GetMax(), 10.5f);
    EXPECT_FALSE(p[EndDepth].CanIncrease());

    // EndLength steps up to the extent and no further; down to the start
    // plus the smallest step and no further.
    for (int i = 0; i < 10; ++i) {
        p[EndLength].StepUp();
        ApplyBoxLimits(p, v);
    }
    EXPECT_FLOAT_EQ(p[EndLength].GetValue(), 20.6f);
    EXPECT_FALSE(p[EndLength].CanIncrease());
    for (int i = 0; i < 10; ++i) {
        p[EndLength].StepDown();
        ApplyBoxLimits(p, v);
    }
    EXPECT_FLOAT_EQ(p[EndLength].GetValue(), 0.1f);
    EXPECT_FALSE(p[EndLength].CanDecrease());
    // StartLength cannot pass its end less the smallest step.
    p[EndLength].SetValue(8.0f);
    ApplyBoxLimits(p, v);
    for (int i = 0; i < 5; ++i) {
        p[StartLength].StepUp();
        ApplyBoxLimits(p, v);
    }
    EXPECT_FLOAT_EQ(p[StartLength].GetValue(), 7.9f);
    EXPECT_FALSE(p[StartLength].CanIncrease());
    EXPECT_TRUE(p[StartLength].CanDecrease());

    // A start clamped first moves its end's minimum: a box loaded with its
    // start past its end ends with start < end.
    BoxParams q;
    BuildBoxParams(q, v, false);
    LoadBoxValues(q, v, BoxIndices{10, 10, 4, 2, 6, 6});
    ApplyBoxLimits(q, v);
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_LT(q[std::size_t(2 * axis)].GetValue(), q[std::size_t(2 * axis + 1)].GetValue()) << axis;
    EXPECT_FLOAT_EQ(q[EndLength].GetMin(), q[StartLength].GetValue() + 0.1f);
}
