/*
 * Checks the plain functions behind a parameter control: which buttons work, how many decimals the
 * number pad offers, how a typed value is rounded, when typing is allowed and where the parts lie.
 * No widget is created. numeric() builds a record in memory, a test changes its flags, value or
 * step, and the function under test reads its answer from the record.
 */
#include "setup/ParamTestSupport.h"

#include "ui/ParamControlLogic.h"

#include <gtest/gtest.h>

using namespace paramtest;
using namespace setup;

namespace {

const float kFine[] = {0.05f, 0.5f, 5.0f};

// The range is -100 to 100 and the record starts at step index 0; a test that needs another step
// has to select it.
CPulrecParam numeric(float value, const float* steps, int count, short id = 1001)
{
    CPulrecParam p;
    p.Init(numericDef(0, id, -100.0f, 100.0f, steps, count, value, 0, 2));
    return p;
}

TEST(ParamControlLogic, ButtonsFollowTheRecordsFlags)
{
    // 100 is the upper limit, so increase is off. One step down gives 99.95 and switches it on
    // again.
    CPulrecParam p = numeric(100.0f, kFine, 3);
    EXPECT_EQ(ComputeButtonStates(&p, true), (ParamButtonStates{false, true, true}));
    p.StepDown();
    EXPECT_EQ(ComputeButtonStates(&p, true), (ParamButtonStates{true, true, true}));
    EXPECT_EQ(ComputeButtonStates(&p, false), ParamButtonStates{});
    EXPECT_EQ(ComputeButtonStates(nullptr, true), ParamButtonStates{});
    p.SetReadOnly(true);
    EXPECT_EQ(ComputeButtonStates(&p, true), ParamButtonStates{});
    p.SetReadOnly(false);
    p.SetEnabled(false);
    EXPECT_EQ(ComputeButtonStates(&p, true), ParamButtonStates{});

    const float one[] = {1.0f};
    CPulrecParam single = numeric(0.0f, one, 1);
    EXPECT_EQ(ComputeButtonStates(&single, true), (ParamButtonStates{true, true, false}));
}

TEST(ParamControlLogic, PadPrecisionComesFromTheFirstStep)
{
    const float s001[] = {0.01f}, s05[] = {0.5f}, s5[] = {5.0f}, s1[] = {1.0f};
    struct Case { const float* steps; int count; int decimals; };
    const Case cases[] = {{s001, 1, 2}, {s05, 1, 1}, {s5, 1, 0}, {s1, 1, 0}, {kFine, 3, 2}, {nullptr, 0, 0}};
    for (const Case& c : cases) {
        CPulrecParam p = numeric(0.0f, c.steps, c.count);
        EXPECT_EQ(NumPadDecimals(p), c.decimals) << (c.steps ? c.steps[0] : 0.0f);
    }
    // With a step table the first step counts, not the current one.
    CPulrecParam p = numeric(0.0f, kFine, 3);
    // Index 2 selects 5.0, which alone would need no decimals; the answer stays 2 because the
    // table begins with 0.05.
    p.SetStepIndex(2);
    EXPECT_EQ(NumPadDecimals(p), 2);
}

TEST(ParamControlLogic, TypedValuesSnapDownToTheStepKeepingExactMultiples)
{
    const float s01[] = {0.1f, 1.0f};
    struct Case { const float* steps; double typed; float stored; };
    // 12.37 / 0.05 is 247.4, so 247 whole steps remain: 12.35. Exact multiples need a tolerance:
    // 0.05f lies slightly above 0.05, so 12.35 / 0.05f falls just under 247 and a bare floor would
    // store 12.30. Negative input goes towards minus infinity: -247.4 becomes -248 steps, which is
    // -12.4.
    const Case cases[] = {
        {kFine, 12.37, 12.35f}, {kFine, 12.35, 12.35f}, {kFine, 12.4, 12.4f},
        {s01, 0.3, 0.3f},       {s01, 0.29, 0.2f},      {kFine, -12.37, -12.4f},
        {kFine, 0.0, 0.0f},
    };
    for (const Case& c : cases) {
        CPulrecParam p = numeric(0.0f, c.steps, 2);
        EXPECT_FLOAT_EQ(SnapEnteredValue(p, c.typed), c.stored) << c.typed;
    }

    // Dual range and a zero step keep what was typed.
    CParamDef dual = numericDef(0, 1001, 0.0f, 1000.0f, kFine, 3, 10.0f);
    dual.dualRange = 1;
    dual.threshold = 100.0f;
    CPulrecParam d;
    d.Init(dual);
    EXPECT_FLOAT_EQ(SnapEnteredValue(d, 12.37), 12.37f);
    // A zero step has no multiples to snap to and cannot serve as a divisor.
    const float zero[] = {0.0f};
    CPulrecParam z = numeric(0.0f, zero, 1);
    EXPECT_FLOAT_EQ(SnapEnteredValue(z, 12.37), 12.37f);
}

TEST(ParamControlLogic, NumberEntryOnlyForEnabledNumericRecordsWithButtons)
{
    // These records are built like the accepted 1016 below and differ from it in the id alone.
    // 1016 lies between refused ids, so one range check cannot replace the list.
    for (short id : {1015, 1020, 1021, 1022, 1028, 1029, 1030}) {
        CPulrecParam p = numeric(1.0f, kFine, 3, id);
        EXPECT_FALSE(CanEnterNumber(&p, LayoutButtonsRight)) << id;
    }
    CPulrecParam p = numeric(1.0f, kFine, 3, 1016);
    EXPECT_TRUE(CanEnterNumber(&p, LayoutButtonsRight));
    EXPECT_TRUE(CanEnterNumber(&p, LayoutButtonsBelow));
    EXPECT_FALSE(CanEnterNumber(&p, LayoutDisplayOnly));
    EXPECT_FALSE(CanEnterNumber(nullptr, LayoutButtonsRight));
    p.SetReadOnly(true);
    EXPECT_FALSE(CanEnterNumber(&p, LayoutButtonsRight));
    p.SetReadOnly(false);
    p.SetEnabled(false);
    EXPECT_FALSE(CanEnterNumber(&p, LayoutButtonsRight));

    CPulrecParam list;
    list.Init(listDef(0, 1002, {"a", "b"}, 0.0f));
    EXPECT_FALSE(CanEnterNumber(&list, LayoutButtonsRight));
}

TEST(ParamControlLogic, GeometryOfTheThreeLayouts)
{
    // Buttons at the right: increase 0.84 x (H - 1) wide at the right edge,
    // the step button 0.35 of that, the decrease button as wide as increase.
    ParamControlGeometry g = ComputeGeometry(LayoutButtonsRight, 240, 51, false, true);
    // 0.84 x 50 is 42, and 0.35 x 42 is 14.7, rounded to 15. QRect::right() is the last column
    // inside, hence the + 1 between neighbours: decrease covers columns 140 to 181, step 182 to
    // 196 and increase 197 to 238.
    EXPECT_EQ(g.increase.width(), 42);
    EXPECT_EQ(g.increase.right(), 238);
    EXPECT_EQ(g.step.width(), 15);
    EXPECT_EQ(g.step.right() + 1, g.increase.left());
    EXPECT_EQ(g.decrease.width(), 42);
    EXPECT_EQ(g.decrease.right() + 1, g.step.left());
    EXPECT_EQ(g.buttonsLeft, g.decrease.left());
    EXPECT_EQ(g.textArea.right() + 1, g.buttonsLeft);
    EXPECT_EQ(g.topLine.height(), static_cast<int>(std::lround(0.4 * g.textArea.height())));
    EXPECT_EQ(g.valueLine.top(), g.topLine.bottom() + 1);
    EXPECT_EQ(g.valueLine.bottom(), g.textArea.bottom());

    // Laid out on a resize only: 0.87 and 0.3.
    g = ComputeGeometry(LayoutButtonsRight, 240, 51, false, false);
    // 0.87 x 50 is 43.5, rounded up to 44; 0.3 x 44 is 13.2, so 13.
    EXPECT_EQ(g.increase.width(), 44);
    EXPECT_EQ(g.step.width(), 13);

    // Buttons below: the lower half from two thirds of the width on.
    g = ComputeGeometry(LayoutButtonsBelow, 300, 80, false, true);
    EXPECT_EQ(g.decrease.left(), 197);
    EXPECT_EQ(g.decrease.top(), 40);
    EXPECT_EQ(g.increase.right(), 298);
    EXPECT_LT(g.textArea.bottom(), 40);
    EXPECT_EQ(g.textArea.width(), 298);

    // Display only: the whole client is text; a top border moves it down.
    g = ComputeGeometry(LayoutDisplayOnly, 120, 40, true, true);
    EXPECT_EQ(g.buttonsLeft, 120);
    EXPECT_TRUE(g.increase.isEmpty());
    EXPECT_EQ(g.textArea.top(), 2);
    EXPECT_EQ(ComputeGeometry(LayoutDisplayOnly, 120, 40, false, true).textArea.top(), 1);
}

} // namespace
