/*
 * Checks the conversions between marker values and pixel columns in both directions, and the bands
 * that confine a dragged marker before its column is turned back into a value.
 */
#include "palette/FilterMarkerModel.h"

#include <gtest/gtest.h>

namespace {

using namespace palette::filter;

TEST(FilterMarkers, ThresholdsAndAmplitudeMarker)
{
    for (auto [t, x] : {std::pair{0, 25}, {100, 225}, {253, 531}}) {
        EXPECT_EQ(AmpX(t), x);
        EXPECT_EQ(ThresholdFromX(x), t);
    }
    EXPECT_EQ(ThresholdFromX(Clamp(-100, AmpBand())), 0);
    EXPECT_EQ(ThresholdFromX(Clamp(1000, AmpBand())), 253);
}

TEST(FilterMarkers, DistancesAndTheirPixels)
{
    // The range 0..100 covers columns 22 to 528, which is 506 pixels. The value 10 lands on 22 +
    // 50.6, rounded to 73, and column 73 reads back as 10.079, so a round trip is exact only to
    // the nearest pixel.
    struct Case {
        float d;
        int x;
        float back;
    } cases[] = {{50.0f, 275, 50.0f}, {10.0f, 73, 10.079051f}, {0.0f, 22, 0.0f}, {100.0f, 528, 100.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(DistanceX(c.d, 0.0f, 100.0f), c.x) << c.d;
        EXPECT_NEAR(DistanceFromX(c.x, 0.0f, 100.0f), c.back, 1e-4f) << c.d;
    }
    // No range: no division, no markers; far values stay within int16.
    EXPECT_FALSE(HasDistanceScale(5.0f, 5.0f));
    EXPECT_FALSE(HasDistanceScale(5.0f, 1.0f));
    EXPECT_EQ(DistanceX(3.0f, 5.0f, 5.0f), 22);
    EXPECT_EQ(DistanceFromX(300, 5.0f, 5.0f), 5.0f);
    EXPECT_EQ(DistanceX(1e9f, 0.0f, 1.0f), 32767);
    EXPECT_EQ(DistanceX(-1e9f, 0.0f, 1.0f), -32768);
}

TEST(FilterMarkers, DistanceMarkersNeverPassEachOther)
{
    const int xMin = 100, xMax = 110;
    EXPECT_LT(Clamp(1000, MinBand(xMax)), xMax);
    EXPECT_GT(Clamp(-1000, MaxBand(xMin)), xMin);
    EXPECT_EQ(DistanceFromX(Clamp(-1000, MinBand(528)), 0.0f, 100.0f), 0.0f);
    EXPECT_EQ(DistanceFromX(Clamp(1000, MaxBand(22)), 0.0f, 100.0f), 100.0f);
}

} // namespace
