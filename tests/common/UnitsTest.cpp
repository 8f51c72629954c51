#include "common/Units.h"

#include <gtest/gtest.h>

namespace {

TEST(Units, StepsOfALengthAreWholeWithinAHairInEitherUnit)
{
    // Lengths and steps as the program holds them (floats); covering counts
    // a part step, within counts only whole ones.
    struct Case {
        float length, step;
        double covering, within;
    };
    const Case cases[] = {
        {100.0f, 1.0f, 100, 100},    {4.0f, 0.04f, 100, 100},   {4.0f, 0.02f, 200, 200},
        {0.12f, 0.04f, 3, 3},        {12.35f, 0.05f, 247, 247}, {655.3f, 0.02f, 32765, 32765},
        {10.0f, 0.16f, 63, 62},      {100.0f, 0.3f, 334, 333},  {4.01f, 0.04f, 101, 100},
        {0.0f, 0.04f, 0, 0},         {4.0f, 0.0f, 0, 0},        {4.0f, -0.04f, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " at " << c.step);
        EXPECT_EQ(units::StepsCovering(c.length, c.step), c.covering);
        EXPECT_EQ(units::StepsWithin(c.length, c.step), c.within);
    }
}

} // namespace
