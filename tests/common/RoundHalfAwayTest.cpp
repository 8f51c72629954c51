/*
 * Runs one table of doubles through the rounding helper for int, long long and 16-bit results, and
 * holds RoundToInt to the same answers as the int form.
 */
#include "common/RoundHalfAway.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

// Halves go away from zero in every integer width; what does not fit
// saturates and what is no number gives 0, so no conversion is undefined.
TEST(RoundHalfAway, HalvesAwayFromZeroAndSaturatingInEveryWidth)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double v;
        int asInt;
        long long asLongLong;
        std::int16_t asInt16;
    };
    // Each value is expected in three widths, since the limit differs: 40000 fits int but becomes
    // 32767 in 16 bits. 2147483647.4 is above the largest int yet rounds to it. Infinity gives 0
    // like NaN, whereas the finite 1.0e300 gives the largest value of the type.
    const Case cases[] = {
        {2.5, 3, 3, 3},
        {-2.5, -3, -3, -3},
        {0.49, 0, 0, 0},
        {-0.5, -1, -1, -1},
        {0.49999999999999994, 0, 0, 0},
        {40000.0, 40000, 40000, 32767},
        {-40000.0, -40000, -40000, -32768},
        {3.0e9, std::numeric_limits<int>::max(), 3000000000LL, 32767},
        {-3.0e9, std::numeric_limits<int>::min(), -3000000000LL, -32768},
        {1.0e300, std::numeric_limits<int>::max(), std::numeric_limits<long long>::max(), 32767},
        {-1.0e300, std::numeric_limits<int>::min(), std::numeric_limits<long long>::min(), -32768},
        {2147483647.4, std::numeric_limits<int>::max(), 2147483647LL, 32767},
        {-2147483648.4, std::numeric_limits<int>::min(), -2147483648LL, -32768},
        {inf, 0, 0, 0},
        {-inf, 0, 0, 0},
        {nan, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RoundHalfAway(c.v), c.asInt) << c.v;
        EXPECT_EQ(RoundToInt(c.v), c.asInt) << c.v;
        EXPECT_EQ(RoundHalfAway<long long>(c.v), c.asLongLong) << c.v;
        EXPECT_EQ(RoundHalfAway<std::int16_t>(c.v), c.asInt16) << c.v;
    }
}
