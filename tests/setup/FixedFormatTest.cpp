/*
 * Tests the conversion between numbers and plain decimal text. Formatting rounds halves away from
 * zero, never shows a negative zero and can drop trailing zeros. Parsing accepts an optional sign,
 * digits and a point, with blanks around them, and returns an empty result for anything else.
 */
#include "setup/FixedFormat.h"

#include <gtest/gtest.h>

#include <limits>

using namespace setup;

namespace {

struct FormatCase { double value; int decimals; const char* text; };

TEST(FixedFormat, RoundsHalfAwayFromZeroWithoutSignedZero)
{
    // Checks carries, ties and signs: 9.995 grows to 10.00, -0.5 still becomes -1, and -0.3 loses
    // its sign because nothing but zero is left.
    const FormatCase cases[] = {
        {2.5, 2, "2.50"},
        {3.0, 0, "3"},
        {150.5, 0, "151"},      // printf gives 150 (ties to even)
        {-150.5, 0, "-151"},
        {0.125, 2, "0.13"},     // an exact binary tie
        {-2.5, 0, "-3"},
        {9.995, 2, "10.00"},    // the carry runs into a new digit
        {99.96, 1, "100.0"},
        {-0.00004, 3, "0.000"}, // never "-0.000"
        {-0.0004, 3, "0.000"},
        {-0.3, 0, "0"},
        {-0.5, 0, "-1"},
        {1234567.0, 0, "1234567"},
        {0.0, 4, "0.0000"},
        {5e-324, 2, "0.00"},
        {1.0, -3, "1"},         // negative decimals count as none
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatFixed(c.value, c.decimals), QString::fromLatin1(c.text))
            << c.value << " with " << c.decimals;
}

TEST(FixedFormat, FloatsRoundFromTheirOwnDecimalForm)
{
    // 12.35f is 12.3500003814..., 2.675f is 2.6749999523...: what the
    // operator typed is what gets rounded.
    EXPECT_EQ(FormatFixed(12.35f, 1), "12.4");
    // Rounding the binary value would give 2.67; the decimal form 2.675 is a tie and goes up to
    // 2.68.
    EXPECT_EQ(FormatFixed(2.675f, 2), "2.68");
    EXPECT_EQ(FormatFixed(0.05f, 2), "0.05");
    EXPECT_EQ(FormatFixed(std::numeric_limits<float>::infinity(), 1), "inf");
}

TEST(FixedFormat, TrimsTrailingZerosOnlyAfterAPoint)
{
    EXPECT_EQ(FormatFixedTrimmed(2.5f, 2), "2.5");
    EXPECT_EQ(FormatFixedTrimmed(10.0f, 2), "10");
    // Without a point the zeros are significant: trimming them would turn 100 into 1.
    EXPECT_EQ(TrimFixedZeros("100"), "100");
    EXPECT_EQ(TrimFixedZeros("0.0"), "0");
    EXPECT_EQ(TrimFixedZeros("12.5 mm"), "12.5 mm");
}

TEST(FixedFormat, ParsesOnlyPlainDecimals)
{
    EXPECT_EQ(ParseFixed("12.5"), 12.5f);
    EXPECT_EQ(ParseFixed(" -0.25 "), -0.25f);
    EXPECT_EQ(ParseFixed("+3"), 3.0f);
    EXPECT_EQ(ParseFixed("7."), 7.0f);
    // Blank text gives no value rather than zero, so a caller can tell a missing entry from a real
    // 0.
    for (const char* bad : {"", "   ", "abc", "1,5", "12.5mm", "1e3", "+-1", "nan", "1e39", "-"})
        EXPECT_FALSE(ParseFixed(QString::fromLatin1(bad)).has_value()) << '"' << bad << '"';
}

} // namespace
