/*
 * Checks the 256-entry colour tables that BuildColorTable fills from a palette kind, a number of
 * colours, an origin and an interval. Most tests go through build(), which paints the table with a
 * marker colour first, so an entry that was never written shows up as a mismatch. The expected
 * colours are inclusive spans, which expectSpans() compares entry by entry. Small palettes are
 * given as complete tables, and large ones by selected entries and by the rules their bands and
 * ramps follow. The last tests cover unknown kinds and extreme parameters.
 */
#include "palette/BuildColorTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Span {
    int from;
    int to;   // inclusive
    COLORREF colour;
};

struct Reference {
    const char* name;
    int kind;
    int numColors;
    // Entries below the origin keep the palette's start colour: in "3,1 origin 10" entries 0 to 9
    // stay red and yellow starts at 10.
    int origin;
    // Widens the bands by (interval - 1) / 20 entries. With 7 colours a band is 256 / 7 = 36.57
    // wide; interval 21 makes it 37.57, so the limits move from 36, 73, 109 to 37, 75, 112.
    int interval;
    std::vector<Span> spans;   // complete: together they cover 0..255
};

// Colours are compared as text so that a failure prints the three channels instead of one packed
// number.
std::string describe(COLORREF c)
{
    return "(" + std::to_string(GetRValue(c)) + "," + std::to_string(GetGValue(c)) + "," + std::to_string(GetBValue(c)) + ")";
}

palette::ColorTable build(int kind, int n, int origin, int interval)
{
    palette::ColorTable t;
    t.fill(RGB(1, 2, 3));   // a colour no palette uses
    BuildColorTable(kind, n, origin, interval, t);
    return t;
}

// Entries outside the given spans are not checked, so a caller may pass a partial list. EXPECT
// rather than ASSERT lets one run report every wrong entry.
void expectSpans(const palette::ColorTable& t, const std::vector<Span>& spans, const char* name)
{
    for (const Span& s : spans)
        for (int e = s.from; e <= s.to; ++e)
            EXPECT_EQ(describe(t[e]), describe(s.colour)) << name << " entry " << e;
}

// The corner colours at which the ramps start and end; the steps between them are written out as
// RGB values.
constexpr COLORREF K = RGB(0, 0, 0);
constexpr COLORREF W = RGB(255, 255, 255);
constexpr COLORREF B = RGB(0, 0, 255);
constexpr COLORREF C = RGB(0, 255, 255);
constexpr COLORREF G = RGB(0, 255, 0);
constexpr COLORREF Y = RGB(255, 255, 0);
constexpr COLORREF R = RGB(255, 0, 0);

const std::vector<Reference>& references()
{
    static const std::vector<Reference> refs = {
        {"0,2", 0, 2, 1, 1, {{0, 128, K}, {129, 255, W}}},
        {"0,3", 0, 3, 1, 1, {{0, 85, K}, {86, 170, G}, {171, 255, W}}},
        {"0,7", 0, 7, 1, 1, {{0, 36, K}, {37, 73, B}, {74, 109, C}, {110, 146, G}, {147, 182, Y}, {183, 219, R}, {220, 255, W}}},
        {"0,7 interval 21", 0, 7, 1, 21,
         {{0, 37, K}, {38, 75, B}, {76, 112, C}, {113, 150, G}, {151, 187, Y}, {188, 225, R}, {226, 255, W}}},
        {"0,8", 0, 8, 1, 1,
         {{0, 31, K}, {32, 63, RGB(0, 0, 127)}, {64, 95, B}, {96, 127, C}, {128, 159, G}, {160, 191, Y}, {192, 223, R}, {224, 255, W}}},
        {"0,13", 0, 13, 1, 1,
         {{0, 19, K}, {20, 39, RGB(0, 0, 127)}, {40, 59, B}, {60, 78, RGB(0, 127, 255)}, {79, 98, C},
          {99, 118, RGB(0, 255, 128)}, {119, 137, G}, {138, 157, RGB(127, 255, 0)}, {158, 177, Y},
          {178, 196, RGB(255, 128, 0)}, {197, 216, R}, {217, 236, RGB(255, 127, 127)}, {237, 255, W}}},
        {"1,7", 1, 7, 1, 1, {{0, 36, K}, {37, 73, R}, {74, 109, Y}, {110, 146, G}, {147, 182, C}, {183, 219, B}, {220, 255, W}}},
        {"2,5", 2, 5, 1, 1,
         {{0, 51, K}, {52, 102, RGB(63, 63, 63)}, {103, 153, RGB(127, 127, 127)}, {154, 204, RGB(191, 191, 191)}, {205, 255, W}}},
        {"3,5", 3, 5, 1, 1,
         {{0, 51, R}, {52, 102, RGB(255, 63, 0)}, {103, 153, RGB(255, 127, 0)}, {154, 204, RGB(255, 191, 0)}, {205, 254, Y}, {255, 255, W}}},
        // 255 - 63.75 truncates to 191, not 192.
        {"4,5", 4, 5, 1, 1,
         {{0, 51, W}, {52, 102, RGB(191, 191, 191)}, {103, 153, RGB(127, 127, 127)}, {154, 204, RGB(63, 63, 63)}, {205, 255, K}}},
        {"5,5", 5, 5, 1, 1,
         {{0, 51, Y}, {52, 102, RGB(255, 191, 0)}, {103, 153, RGB(255, 127, 0)}, {154, 204, RGB(255, 63, 0)}, {205, 254, R}, {255, 255, K}}},
        // Origin 0 changes nothing: band 1 is black as well.
        {"0,7 origin 0", 0, 7, 0, 1, {{0, 36, K}, {37, 73, B}, {74, 109, C}, {110, 146, G}, {147, 182, Y}, {183, 219, R}, {220, 255, W}}},
        // The bands keep their absolute limits, so the origin eats into them.
        {"0,7 origin 40", 0, 7, 40, 1, {{0, 39, K}, {40, 73, B}, {74, 109, C}, {110, 146, G}, {147, 182, Y}, {183, 219, R}, {220, 255, W}}},
        {"0,1", 0, 1, 1, 1, {{0, 254, K}, {255, 255, W}}},
        {"0,0", 0, 0, 1, 1, {{0, 254, K}, {255, 255, W}}},
        {"3,1 origin 10", 3, 1, 10, 1, {{0, 9, R}, {10, 254, Y}, {255, 255, W}}},
    };
    return refs;
}

TEST(BuildColorTable, MatchesReferenceTables)
{
    for (const Reference& ref : references()) {
        // A total of 256 means full coverage only while the spans are in ascending order and do
        // not overlap, so keep new rows that way.
        int covered = 0;
        for (const Span& s : ref.spans)
            covered += s.to - s.from + 1;
        ASSERT_EQ(covered, 256) << ref.name;
        expectSpans(build(ref.kind, ref.numColors, ref.origin, ref.interval), ref.spans, ref.name);
    }
}

TEST(BuildColorTable, RainbowOf64ColoursHasBandsOfFourEntries)
{
    const palette::ColorTable t = build(0, 64, 1, 1);
    // 256 / 64 is exactly 4, so every band starts at a multiple of 4 and its other three entries
    // must repeat the first.
    for (int e = 0; e < 256; e += 4)
        for (int k = 1; k < 4; ++k)
            EXPECT_EQ(t[e + k], t[e]) << "entry " << e + k;
    // The 63 steps after black split into three ramps of 11 and three of 10. Rising channels
    // truncate, 255 / 11 = 23.18 giving 23, and falling ones subtract the truncated step, 255 - 23
    // = 232.
    expectSpans(t,
                {{0, 3, K}, {4, 7, RGB(0, 0, 23)}, {8, 11, RGB(0, 0, 46)}, {40, 43, RGB(0, 0, 231)}, {44, 47, B},
                 {48, 51, RGB(0, 23, 255)}, {84, 87, RGB(0, 231, 255)}, {88, 91, C}, {92, 95, RGB(0, 255, 232)},
                 {128, 131, RGB(0, 255, 24)}, {132, 135, G}, {136, 139, RGB(25, 255, 0)}, {168, 171, RGB(229, 255, 0)},
                 {172, 175, Y}, {176, 179, RGB(255, 230, 0)}, {208, 211, RGB(255, 26, 0)}, {212, 215, R},
                 {216, 219, RGB(255, 25, 25)}, {248, 251, RGB(255, 229, 229)}, {252, 255, W}},
                "0,64");
}

TEST(BuildColorTable, FullRangeTables)
{
    // Black to blue takes 43 steps here: 255 / 43 = 5.93 gives 5 at entry 2, 11 at entry 3 and
    // full blue at 44.
    expectSpans(build(0, 255, 1, 1),
                {{0, 1, K}, {2, 2, RGB(0, 0, 5)}, {3, 3, RGB(0, 0, 11)}, {44, 44, B}, {45, 45, RGB(0, 5, 255)},
                 {250, 250, RGB(255, 224, 224)}, {251, 251, RGB(255, 230, 230)}, {252, 252, RGB(255, 236, 236)},
                 {253, 253, RGB(255, 242, 242)}, {254, 254, RGB(255, 248, 248)}, {255, 255, W}},
                "0,255");

    const palette::ColorTable grey = build(2, 255, 1, 1);
    expectSpans(grey, {{0, 1, K}, {255, 255, W}}, "2,255");
    for (int j = 2; j <= 254; ++j) {
        // A step is 255 / 254 = 1.004, and the excess never adds up to a whole level: entry 254
        // gets 253 (253.996 truncated), then entry 255 jumps to white.
        const BYTE level = static_cast<BYTE>(j - 1);
        EXPECT_EQ(describe(grey[j]), describe(RGB(level, level, level))) << "entry " << j;
    }
}

TEST(BuildColorTable, WidestIntervalCutsTheLastBlueStepAtTheEnd)
{
    // w = 12.6 + 256/255: black to 13, then eighteen blue sub-steps of 13 or
    // 14 entries from (0,0,5) up to (0,0,106), the last one cut at 254.
    const palette::ColorTable t = build(0, 255, 1, 253);
    expectSpans(t, {{0, 13, K}, {255, 255, W}}, "interval 253");
    std::vector<std::pair<int, int>> runs;   // (first entry, blue level)
    for (int e = 14; e <= 254; ++e) {
        ASSERT_EQ(GetRValue(t[e]), 0) << e;
        ASSERT_EQ(GetGValue(t[e]), 0) << e;
        // A new run starts only where the blue level changes, so each pair marks the first entry
        // of a sub-step.
        if (runs.empty() || runs.back().second != GetBValue(t[e]))
            runs.emplace_back(e, GetBValue(t[e]));
    }
    ASSERT_EQ(runs.size(), 18u);
    EXPECT_EQ(runs.front().second, 5);
    EXPECT_EQ(runs.back().second, 106);
    // The last run is left out because the table's end cuts it short.
    for (size_t k = 0; k + 1 < runs.size(); ++k) {
        const int length = runs[k + 1].first - runs[k].first;
        EXPECT_TRUE(length == 13 || length == 14) << "step " << k << " has " << length;
    }
    // The last run starts at 245 (18 x 13.604 = 244.9), leaving 10 entries up to 254.
    EXPECT_LT(255 - runs.back().first, 14);
}

TEST(BuildColorTable, UnknownKindLeavesTheTableUnchanged)
{
    // The values on either side of the known kinds 0 to 5.
    for (int kind : {6, -1}) {
        palette::ColorTable t;
        t.fill(RGB(9, 8, 7));
        BuildColorTable(kind, 7, 1, 1, t);
        for (COLORREF c : t)
            ASSERT_EQ(c, RGB(9, 8, 7)) << "kind " << kind;
    }
}

TEST(BuildColorTable, OutOfRangeParametersStayInsideTheTable)
{
    // Only an imported palette file brings such values; the sanitizers catch
    // any write outside the 256 entries.
    const int values[] = {-1000000, -1, 0, 254, 255, 256, 1000, 2147483647, -2147483647 - 1};
    // Six kinds with nine values for each of three parameters make 4374 tables.
    for (int kind = 0; kind <= 5; ++kind)
        for (int n : values)
            for (int o : values)
                for (int v : values) {
                    const palette::ColorTable t = build(kind, n, o, v);
                    // The marker colour from build() must be gone everywhere: extreme values may
                    // not leave entries unfilled either.
                    for (COLORREF c : t)
                        ASSERT_NE(c, RGB(1, 2, 3)) << kind << " " << n << " " << o << " " << v;
                }
    // An origin above the table's range is taken as 253.
    EXPECT_EQ(build(3, 5, 400, 1), build(3, 5, 253, 1));
}

} // namespace
