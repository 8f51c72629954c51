#include "bscan/KrtScale.h"

#include "bscan/CViewTransformer.h"
#include "bscan/KrtGeometry.h"
#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"
#include "common/RoundHalfAway.h"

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
    PictureScale live = MakePictureScale(g, 773, 343, {});
    auto ticks = ComputeScaleTicks(s, live);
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
    const PictureScale stored = MakePictureScale(g, 773, 343, {false, true, 0.0});
    ticks = ComputeScaleTicks(s, stored);
    EXPECT_EQ(ticks[0].label, "0mm");
    EXPECT_EQ(ticks[1].label, "-20");
    EXPECT_EQ(ticks[2].label, "20");

    s.inch = true;
    ticks = ComputeScaleTicks(s, MakePictureScale(g, 773, 343, {true, true, 0.0}));
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].label, "0in");
    EXPECT_EQ(ticks[0].labelX, ticks[0].column + 7);
    EXPECT_EQ(ticks[2].label, "1"); // 5.04 in wide: step 1 in
    EXPECT_EQ(ticks[2].column, t.PhysToPixelX(25.4f));

    s.visibleWidth = 0;
    EXPECT_TRUE(ComputeScaleTicks(s, stored).empty());
    s.visibleWidth = 773;
    EXPECT_TRUE(ComputeScaleTicks(s, PictureScale{}).empty());
}

TEST_F(KrtScale, PictureScaleReadsWhereThePictureDrawsAtEverySize)
{
    // The live page's picture at X1, X2 and X4 and on the full page, a small
    // picture like the C-scan page's, flipped, a stored scan, inches, and
    // gate A's window: a point the transformer draws at (column, row) reads
    // back its lateral value on the picture's own scale and its depth below
    // the surface, to half a pixel, and each value lands on that pixel.
    struct Case
    {
        const char* name;
        int W, H;
        bool fliped;
        PictureScaleSettings settings;
    };
    const Case cases[] = {
        {"X1", 773, 343, false, {}},
        {"X2", 1512, 652, false, {}},
        {"X4", 3024, 1304, false, {}},
        {"full page", 778, 560, false, {}},
        {"small picture", 296, 176, false, {}},
        {"flipped", 773, 343, true, {}},
        {"flipped X4", 3024, 1304, true, {}},
        {"stored scan", 296, 176, false, {false, true, 0.0}},
        {"stored scan flipped", 296, 176, true, {false, true, 0.0}},
        {"inch", 773, 343, false, {true, false, 0.0}},
        {"gate A's window from 12.5", 773, 343, false, {false, false, 12.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KrtGeometry g = ComputeKrtGeometry(c.W, c.H, {-30.0, 45.0}, 50.0, c.fliped);
        ASSERT_TRUE(g.valid);
        CViewTransformer t;
        ApplyToTransformer(g, c.W, c.H, t);
        const PictureScale scale = MakePictureScale(g, c.W, c.H, c.settings);
        ASSERT_TRUE(scale.lateral.Valid());
        ASSERT_TRUE(scale.depth.Valid());
        const double unit = c.settings.inch ? 25.4 : 1.0;
        const double halfColumn = 0.5 * g.worldWidth / (c.W - 1) / unit + 1e-9;
        const double halfRow = 0.5 * g.worldHeight / (c.H - 1) / unit + 1e-9;
        // The surface row is depth 0 (gate A's start in its window).
        EXPECT_DOUBLE_EQ(scale.depth.ValueAt(g.surfaceRow), c.settings.depthAtSurface);
        for (double x : {-30.0, -10.0, 0.0, 12.5, 25.0, 40.0}) {
            const int column = t.PhysToPixelX(static_cast<float>(x));
            // The scale along the surface: -x on the live page, x on stored scans.
            const double label = (c.settings.storedScan ? x : -x) / unit;
            EXPECT_NEAR(scale.lateral.ValueAt(column), label, halfColumn) << "x " << x;
            EXPECT_EQ(RoundHalfAway(scale.lateral.PixelOf(label)), column) << "x " << x;
        }
        for (double d : {0.0, 10.0, 20.0, 30.0, 40.0, 50.0}) {
            const int row = t.PhysToPixelY(static_cast<float>(-d));
            const double value = d / unit + c.settings.depthAtSurface;
            EXPECT_NEAR(scale.depth.ValueAt(row), value, halfRow) << "depth " << d;
            EXPECT_EQ(RoundHalfAway(scale.depth.PixelOf(value)), row) << "depth " << d;
        }
    }
    // No picture, no scale.
    EXPECT_FALSE(MakePictureScale(KrtGeometry{}, 773, 343, {}).lateral.Valid());
    const KrtGeometry g = ComputeKrtGeometry(773, 343, {-30.0, 45.0}, 50.0, false);
    EXPECT_FALSE(MakePictureScale(g, 1, 343, {}).depth.Valid());
}
