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

TEST(RulerScale, ALabelStartsJustPastItsTickOrIsLeftOutWhereItWouldNotLieWhole)
{
    struct Case
    {
        int tick, text, length;
        std::optional<int> start;
    };
    const Case cases[] = {
        {100, 14, 400, 102},          // right of (below) its tick
        {20, 14, 400, 22},            // the first tick, at the corner
        {384, 14, 400, 386},          // ends at the ruler's end
        {385, 14, 400, std::nullopt}, // would pass it
        {0, 9, 400, 2},               // a side ruler's first tick
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tick " << c.tick << ", text " << c.text);
        EXPECT_EQ(PlaceRulerLabel(c.tick, c.text, c.length), c.start);
    }
}

// The labels of the top and the side ruler over pictures in millimetres
// and inches, zoomed, scrolled, with values falling along the ruler or
// rising: no label's box covers its tick (the tick never runs through its
// text), or any other labelled tick, or passes the ruler's end; every
// labelled tick whose label fits before the next one is labelled.
TEST(RulerScale, NoLabelCoversATick)
{
    // A text 7 pixels a character, as the ruler's bold 8 point digits.
    const auto sevenPerCharacter = [](const QString& text) { return 7 * static_cast<int>(text.size()); };
    struct Case
    {
        const char* name;
        ScaleAxis axis;
        int scroll;
    };
    const Case cases[] = {
        {"mm, 4 px/mm from 0", {0.0, 0.0, 0.25}, 0},
        {"mm, zero inside, falling (live picture)", {300.0, 20.0, -0.25}, 37},
        {"mm, zoomed x4", {0.0, 0.0, 0.0625}, 451},
        {"mm, whole page", {0.0, 0.0, 1.0}, 0},
        {"inch, falling", {0.0, 0.0, -0.01}, 0},
        {"inch, zoomed, half steps", {120.0, 0.5, -0.004}, 13},
        {"inch, depth from the surface", {18.0, 0.0, 0.002}, 5},
    };
    for (const bool horizontal : {true, false}) {
        for (const Case& c : cases) {
            for (const int length : {180, 333, 776}) {
                SCOPED_TRACE(testing::Message() << c.name << (horizontal ? ", top" : ", side") << ", " << length);
                const int width = horizontal ? length : 20;
                const int height = horizontal ? 20 : length;
                const RulerScale scale = ComputeRulerScale(c.axis, width, height, horizontal);
                ASSERT_TRUE(scale.valid);
                const int offset = horizontal ? RulerScale::Corner : 0;
                std::vector<int> majors;
                std::vector<QString> texts;
                for (const RulerTick& t : ComputeRulerTicks(scale, c.axis, c.scroll, length - offset))
                    if (t.major) {
                        majors.push_back(offset + t.at);
                        texts.push_back(RulerLabelText(t.value, scale.labelDecimals).trimmed());
                    }
                const std::vector<RulerLabelBox> labels =
                    LayoutRulerLabels(scale, c.axis, c.scroll, length, horizontal, sevenPerCharacter);
                std::size_t next = 0;
                for (std::size_t i = 0; i < majors.size(); ++i) {
                    const RulerLabelBox* box = next < labels.size() && labels[next].tick == majors[i]
                                                   ? &labels[next++]
                                                   : nullptr;
                    const int nextTick = i + 1 < majors.size() ? majors[i + 1] : length;
                    if (!box) {
                        // Left out only where it would not fit.
                        EXPECT_GT(majors[i] + LabelGap + sevenPerCharacter(texts[i]), nextTick)
                            << "tick " << majors[i] << " unlabelled";
                        continue;
                    }
                    SCOPED_TRACE(box->text.toStdString());
                    EXPECT_EQ(box->text, texts[i]);
                    EXPECT_EQ(box->length, sevenPerCharacter(box->text));
                    EXPECT_EQ(box->start, box->tick + LabelGap);
                    for (const int tick : majors)
                        EXPECT_FALSE(box->start <= tick && tick < box->start + box->length)
                            << "the label of " << box->tick << " covers the tick at " << tick;
                    EXPECT_LE(box->start + box->length, length);
                }
                EXPECT_EQ(next, labels.size()) << "a label of no labelled tick";
                EXPECT_GE(labels.size(), 1u);
            }
        }
    }
}
