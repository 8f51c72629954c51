#include "bscan/KrtScale.h"

#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"

#include <gtest/gtest.h>

using namespace bscan;

namespace {

class KrtScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app::LanguageSource l;
        l.key = QStringLiteral("Test");
        l.fontNames[0] = QStringLiteral("DejaVu Sans");
        l.texts = {{17, QStringLiteral("mm")}, {22, QStringLiteral("in")}};
        ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
    }
    void TearDown() override { g_langDb.Clear(); }
};

} // namespace

TEST_F(KrtScale, DepthLabelsDropTrailingZeros)
{
    EXPECT_EQ(DepthLabelText(50.0, false), "50 mm");
    EXPECT_EQ(DepthLabelText(12.5, false), "12.5 mm");
    EXPECT_EQ(DepthLabelText(1.25, true), "1.25 in");
    EXPECT_EQ(DepthLabelText(2.0, true), "2 in");
    EXPECT_EQ(DepthValueText(0.04, false), "0");

    // 10 pixels under its line, at the right edge or, flipped, at the left.
    const DepthLabel right = MakeDepthLabel(50.0, false, 319, 773, false);
    EXPECT_EQ(right.text, "50 mm");
    EXPECT_EQ(right.baseline, 329);
    EXPECT_EQ(right.x, 771);
    EXPECT_FALSE(right.alignLeft);
    const DepthLabel left = MakeDepthLabel(50.0, false, 319, 773, true);
    EXPECT_EQ(left.x, 2);
    EXPECT_TRUE(left.alignLeft);
}

TEST_F(KrtScale, TicksEitherSideOfZeroWithSignsOfTheSubmode)
{
    // W = 773, world width 128 mm: step 20 (D = 13.2), ticks 0, -20, +20 ... up to 120.
    const auto g = ComputeKrtGeometry(773, 343, {-30.0, 15.0}, 50.0, false);
    CViewTransformer t;
    ApplyToTransformer(g, 773, 343, t);
    ScaleSettings s;
    s.worldWidth = g.worldWidth;
    s.visibleWidth = 773;
    s.W = 773;
    s.surfaceRow = g.surfaceRow;
    auto ticks = ComputeScaleTicks(s, t);
    ASSERT_EQ(ticks.size(), 13u);
    EXPECT_EQ(ticks[0].label, "0mm");
    EXPECT_EQ(ticks[0].column, 432);
    EXPECT_EQ(ticks[0].labelX, 444);
    EXPECT_EQ(ticks[0].tickRow, g.surfaceRow - 4);
    EXPECT_EQ(ticks[0].labelY, g.surfaceRow - 20);
    // World x = -20 is labelled 20 and x = +20 is labelled -20 on the live page.
    EXPECT_EQ(ticks[1].column, t.PhysToPixelX(-20.0f));
    EXPECT_EQ(ticks[1].label, "20");
    EXPECT_EQ(ticks[2].column, t.PhysToPixelX(20.0f));
    EXPECT_EQ(ticks[2].label, "-20");
    // Off the picture or within 14 pixels of an edge: the tick but no label.
    for (const auto& tick : ticks) {
        if (tick.column <= 14 || tick.column >= 773 - 14) {
            EXPECT_FALSE(tick.drawLabel) << tick.column;
        }
    }
    EXPECT_TRUE(ticks[1].drawLabel);

    s.storedScan = true;
    ticks = ComputeScaleTicks(s, t);
    EXPECT_EQ(ticks[0].label, "0mm");
    EXPECT_EQ(ticks[1].label, "-20");
    EXPECT_EQ(ticks[2].label, "20");

    s.inch = true;
    ticks = ComputeScaleTicks(s, t);
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].label, "0in");
    EXPECT_EQ(ticks[0].labelX, ticks[0].column + 7);
    EXPECT_EQ(ticks[2].label, "1"); // 5.04 in wide: step 1 in
    EXPECT_EQ(ticks[2].column, t.PhysToPixelX(25.4f));

    s.visibleWidth = 0;
    EXPECT_TRUE(ComputeScaleTicks(s, t).empty());
}
