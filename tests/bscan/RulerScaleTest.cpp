#include "bscan/RulerScale.h"

#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <limits>

using namespace bscan;

TEST(RulerScale, StepDecimalsAndMinorSpacing)
{
    struct Case
    {
        const char* name;
        float range;
        int pixels, width, height;
        bool horizontal;
        double step;
        int n, labelDecimals, markerDecimals;
        float minor;
    };
    const Case cases[] = {
        // 4 px/mm: 10 mm is 40 px, 20 mm is 80 px.
        {"100 mm over 400 px", 100.0f, 400, 420, 20, true, 20.0, 1, 0, 1, 16.0f},
        // 250 px/inch: 0.2 is 50 px, 0.5 is 125 px.
        {"2 inch over 500 px", 2.0f, 500, 20, 300, false, 0.5, 3, 1, 3, 25.0f},
        // 1000 px/mm: 0.1 mm is 100 px... but 0.01 x 1000 = 10, 0.05 x 1000 = 50, 0.1 = 100.
        {"tiny range", 0.5f, 500, 20, 500, false, 0.1, 3, 1, 3, 20.0f},
        // 0.1 px/mm: 1000 mm gives 100 px; N goes below 0 and the decimals stay at 0.
        {"long range", 10000.0f, 1000, 1020, 20, true, 1000.0, -1, 0, 0, 20.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RulerScale s = ComputeRulerScale(c.range, c.pixels, c.width, c.height, c.horizontal);
        ASSERT_TRUE(s.valid);
        EXPECT_NEAR(s.step, c.step, 1e-9);
        EXPECT_EQ(s.decimals, c.n);
        EXPECT_EQ(s.labelDecimals, c.labelDecimals);
        EXPECT_EQ(s.markerDecimals, c.markerDecimals);
        EXPECT_NEAR(s.minorSpacing, c.minor, 1e-3);
        EXPECT_FLOAT_EQ(s.labelStep, static_cast<float>(c.step + 0.0001));
    }
}

TEST(RulerScale, NoScaleWithoutLengthRangeOrPixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        float range;
        int pixels, width, height;
        bool horizontal;
    };
    const Case cases[] = {
        {"horizontal ruler only the corner wide (L 0)", 100.0f, 400, 20, 20, true},
        {"vertical ruler of height 0", 100.0f, 400, 20, 0, false},
        {"narrower than the corner", 100.0f, 400, 5, 20, true},
        {"range 0", 0.0f, 400, 420, 20, true},
        {"negative range", -3.0f, 400, 420, 20, true},
        {"no pixels", 100.0f, 0, 420, 20, true},
        {"NaN range", nan, 400, 420, 20, true},
        {"infinite range", inf, 400, 420, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(ComputeRulerScale(c.range, c.pixels, c.width, c.height, c.horizontal).valid);
    }
}

TEST(RulerScale, LabelAndMarkerTexts)
{
    EXPECT_EQ(RulerLabelText(1.5, 2), "1.5");
    EXPECT_EQ(RulerLabelText(2.0, 2), "2");
    EXPECT_EQ(RulerLabelText(10.0, 0), " 10");
    EXPECT_EQ(RulerLabelText(100.0, 0), "100");
    // The label step carries 0.0001; it never shows with the label decimals.
    EXPECT_EQ(RulerLabelText((0.5 + 0.0001) * 3, 1), "1.5");
    EXPECT_EQ(RulerMarkerText(2.5, 1), "2.5");
    EXPECT_EQ(RulerMarkerText(0.0, 3), "0.000");
    EXPECT_EQ(RulerMarkerText(-20.0, 1), "-20.0");
    // A hair left of zero is zero, without a sign.
    EXPECT_EQ(RulerMarkerText(-0.04, 1), "0.0");
    EXPECT_EQ(RulerMarkerText(-0.05, 1), "-0.1");
}

TEST(RulerScale, TicksStandWhereTheAxisHasTheirValues)
{
    struct Case
    {
        const char* name;
        ScaleAxis axis;
        int scroll, length;
        // The labelled ticks expected: position along the ruler and value.
        std::vector<std::pair<int, double>> major;
    };
    const Case cases[] = {
        // 4 px/mm from pixel 0: step 20 mm (80 px), minor ticks every 16 px.
        {"values from the start", {0.0, 0.0, 0.25}, 0, 400, {{0, 0.0}, {80, 20.0}, {160, 40.0}, {240, 60.0}, {320, 80.0}}},
        {"scrolled", {0.0, 0.0, 0.25}, 100, 400, {{60, 40.0}, {140, 60.0}, {220, 80.0}, {300, 100.0}, {380, 120.0}}},
        // Zero in the middle, values falling to the right: 20 ... 0 ... -40.
        {"zero inside, values falling", {100.0, 0.0, -0.25}, 0, 400, {{20, 20.0}, {100, 0.0}, {180, -20.0}, {260, -40.0}, {340, -60.0}}},
        // The surface 18 rows down: above it negative depths.
        {"surface row below the top", {18.0, 0.0, 0.25}, 0, 200, {{18, 0.0}, {98, 20.0}, {178, 40.0}}},
        // Gate A's window from 12.5 mm: labels at whole steps, not at the surface.
        {"region of interest", {18.0, 12.5, 0.25}, 0, 200, {{48, 20.0}, {128, 40.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RulerScale s = ComputeRulerScale(c.axis, 420, c.length, false);
        ASSERT_TRUE(s.valid);
        EXPECT_NEAR(s.step, 20.0, 1e-9);
        const std::vector<RulerTick> ticks = ComputeRulerTicks(s, c.axis, c.scroll, c.length);
        std::vector<std::pair<int, double>> major;
        int previous = -1;
        for (const RulerTick& t : ticks) {
            // In order along the ruler, inside it, 16 px apart.
            EXPECT_GT(t.at, previous);
            if (previous >= 0) {
                EXPECT_EQ(t.at - previous, 16);
            }
            previous = t.at;
            EXPECT_GE(t.at, 0);
            EXPECT_LT(t.at, c.length);
            if (t.major)
                major.emplace_back(t.at, t.value);
        }
        EXPECT_EQ(major, c.major);
    }
    EXPECT_TRUE(ComputeRulerTicks(ComputeRulerScale(ScaleAxis{}, 420, 300, false), ScaleAxis{}, 0, 300).empty());
}

TEST(RulerScale, MarkerValueAndTextPlace)
{
    // The horizontal ruler counts from its corner; a marker held at 20
    // shows the value at the scroll offset.
    const ScaleAxis quarter{0.0, 0.0, 0.25};
    EXPECT_DOUBLE_EQ(RulerMarkerValue(20, 0, quarter, true), 0.0);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(20, 40, quarter, true), 10.0);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(40, 0, quarter, false), 10.0);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(40, 0, ScaleAxis{}, false), 0.0);
    // A picture whose zero lies inside it and whose values fall to the
    // right: the value of the image pixel beside the marker.
    const ScaleAxis falling{100.0, 0.0, -0.25};
    EXPECT_DOUBLE_EQ(RulerMarkerValue(20 + 60, 40, falling, true), 0.0);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(20 + 100, 40, falling, true), -10.0);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(0, 0, falling, false), 25.0);
    // A depth axis whose zero is the surface 18 rows down, gate A's start 12.5 there.
    const ScaleAxis depth{18.0, 12.5, 0.5};
    EXPECT_DOUBLE_EQ(RulerMarkerValue(18, 0, depth, false), 12.5);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(8, 10, depth, false), 12.5);
    EXPECT_DOUBLE_EQ(RulerMarkerValue(0, 0, depth, false), 3.5);

    const MarkerTextPlace inside = PlaceMarkerText(100, 30, 400);
    EXPECT_TRUE(inside.afterMarker);
    EXPECT_EQ(inside.x, 102);
    const MarkerTextPlace atEnd = PlaceMarkerText(380, 30, 400);
    EXPECT_FALSE(atEnd.afterMarker);
    EXPECT_EQ(atEnd.x, 378);
}

TEST(RulerScale, ALabelIsCentredOnItsTickOrLeftOutWhereItWouldNotLieWhole)
{
    struct Case
    {
        int tick, text, length;
        std::optional<int> left;
    };
    const Case cases[] = {
        {100, 14, 400, 93},          // centred, as the picture's scale labels
        {100, 15, 400, 93},          // an odd width: half a pixel to the left
        {27, 14, 400, 20},           // just clear of the corner
        {26, 14, 400, std::nullopt}, // would run into the corner
        {393, 14, 400, 386},         // ends at the ruler's end
        {394, 14, 400, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << ", text " << c.text);
        EXPECT_EQ(PlaceRulerLabel(c.tick, c.text, c.length), c.left);
    }
}
