/*
 * Checks that the palette takes entries 0 to 252 from the colour builder or a custom table,
 * converts them from COLORREF to 0x00RRGGBB, and puts its own marker, black and white in the last
 * three places. The expected tables come from calling the builder directly with the same
 * arguments. The later tests switch tables on a live palette and then use the finished entries to
 * find where a colour band ends.
 */
#include "bscan/BScanPalette.h"
#include "palette/CColorRepresentation.h"

#include <gtest/gtest.h>

using namespace bscan;

namespace {
constexpr std::uint32_t LightGrey = 0xE0E0E0, PaleRed = 0xFFE0E0, Yellow = 0xFFFF00;
}

TEST(BScanPalette, FixedEntriesFollowTheTypeAndBuilderFillsTheRest)
{
    struct Case { int type; std::uint32_t marker; } cases[] = {
        {0, LightGrey}, {1, LightGrey}, {2, PaleRed}, {3, Yellow}, {4, PaleRed}, {5, Yellow},
    };
    for (auto c : cases) {
        BScanPalette p;
        ASSERT_TRUE(p.SetPalette(c.type, 255, 1, 1, nullptr));
        palette::ColorTable built{};
        BuildColorTable(c.type, 255, 1, 1, built);
        for (int i = 0; i <= 252; ++i)
            ASSERT_EQ(p.Entries()[i], BScanPalette::FromColorRef(built[i])) << c.type << " " << i;
        EXPECT_EQ(p.Entries()[253], c.marker) << c.type;
        EXPECT_EQ(p.Entries()[254], 0x000000u);
        EXPECT_EQ(p.Entries()[255], 0xFFFFFFu);
    }
    // Grey ramp: black at the strongest echo, so COLORREF order must not leak.
    BScanPalette red;
    red.SetPalette(3, 255, 1, 1, nullptr);
    EXPECT_EQ(red.Entries()[0], 0xFF0000u); // red is 0x00RRGGBB, not the COLORREF 0x0000FF
}

TEST(BScanPalette, TypeOutsideRangeChangesNothing)
{
    BScanPalette p;
    p.SetPalette(3, 5, 1, 1, nullptr);
    const auto before = p.Entries();
    for (int bad : {6, -1, 100}) {
        EXPECT_FALSE(p.SetPalette(bad, 255, 1, 1, nullptr));
        EXPECT_EQ(p.Type(), 3);
        EXPECT_EQ(p.Entries(), before);
    }
}

TEST(BScanPalette, CustomTableFollowsTheDacSwitch)
{
    CColorRepresentation colors;
    // Each table holds one colour throughout, so a single entry shows which table is in use.
    // RGB(10, 20, 30) is 0x1E140A as a COLORREF and must arrive as 0x0A141E.
    colors.CustomColors.fill(RGB(10, 20, 30));
    colors.CustomColorsDAC.fill(RGB(200, 100, 50));
    BScanPalette p;
    p.SetUseCustom(true);
    ASSERT_TRUE(p.SetPalette(3, 255, 1, 1, &colors));
    EXPECT_EQ(p.Entries()[0], 0x0A141Eu);
    EXPECT_EQ(p.Entries()[252], 0x0A141Eu);
    EXPECT_EQ(p.Entries()[253], PaleRed); // custom table marker, whatever the type
    EXPECT_EQ(p.Entries()[255], 0xFFFFFFu);

    // The switch has to rebuild the entries itself, since SetPalette is not called again.
    p.SetDacNormalized(true, &colors);
    EXPECT_EQ(p.Entries()[100], 0xC86432u);
    p.SetDacNormalized(false, &colors);
    EXPECT_EQ(p.Entries()[100], 0x0A141Eu);
}

TEST(BScanPalette, DacSwitchUsesTheDacParameterSet)
{
    CColorRepresentation colors;
    colors.NumOfColors = 255;
    colors.NumOfColorsDAC = 5;
    BScanPalette p;
    p.SetPalette(2, colors.NumOfColors, 1, 1, &colors);
    palette::ColorTable dac{};
    BuildColorTable(2, 5, 1, 1, dac);
    // Type 2 is kept from the earlier call, while the colour count must change from 255 to 5.
    p.SetDacNormalized(true, &colors);
    EXPECT_TRUE(p.DacNormalized());
    EXPECT_EQ(p.Entries()[200], BScanPalette::FromColorRef(dac[200]));
}

TEST(BScanPalette, ThresholdEndIsTheNextColourBand)
{
    BScanPalette p;
    p.SetPalette(3, 5, 1, 1, nullptr);
    const auto& t = p.Entries();
    // Band and marker are both Yellow here, so 253 shows that the search stops at the marker
    // instead of running into it.
    EXPECT_EQ(t[252], Yellow);
    EXPECT_EQ(p.ThresholdEnd(), 253);

    // Find a band boundary below the last band.
    int start = 1;
    while (t[start] == t[1])
        ++start;
    int bandEnd = start;
    while (bandEnd < 253 && t[bandEnd] == t[start])
        ++bandEnd;
    // A band reaching 253 would test the upper stop, not the change of colour.
    ASSERT_LT(bandEnd, 253);
    p.SetColorThreshold(start + 1);
    EXPECT_EQ(p.ThresholdIndex(), start + 1);
    EXPECT_EQ(p.ThresholdEnd(), bandEnd);

    // From 253 upwards the end is the index itself, so 400 needs no table entry.
    struct Case { int index, end; } cases[] = {{252, 253}, {253, 253}, {254, 254}, {400, 400}};
    for (auto c : cases) {
        p.SetColorThreshold(c.index);
        EXPECT_EQ(p.ThresholdEnd(), c.end) << c.index;
    }
    p.SetColorThreshold(-7); // no read before the table
    EXPECT_EQ(p.ThresholdIndex(), 0);
    EXPECT_GT(p.ThresholdEnd(), 0);
}
