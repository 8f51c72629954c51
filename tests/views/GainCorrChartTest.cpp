// The gain-correction chart: its integer layout, and the curve, scale and
// background it draws.

#include "palette/GainCorrChartLayout.h"
#include "views/CCTL_GainCorrViewer.h"

#include "GainCorrTestSupport.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using palette::GainCorrChartLayout;
using palette::GainCorrLayout;

namespace {

// Written with full alpha because at() returns opaque colours.
constexpr QRgb Blue = 0xFF0000FF;

QRgb at(const QImage& img, int x, int y)
{
    return img.pixel(x, y) | 0xFF000000u;
}

// Both x0 and x1 are counted, so a fully coloured row gives x1 - x0 + 1.
int countInRow(const QImage& img, int y, int x0, int x1, QRgb colour)
{
    int n = 0;
    for (int x = x0; x <= x1; ++x)
        n += at(img, x, y) == colour;
    return n;
}

TEST(GainCorrLayout, FitsTheScaleIntoTheControl)
{
    struct Case
    {
        int w, h, xMax;
        // n is the pixels per dB and m the pixels per position. In these cases plotHeight is 24 *
        // n and plotWidth is xMax * m, for example 24 * 11 = 264 and 63 * 11 = 693. Half the spare
        // width plus 30 gives plotLeft (87 / 2 + 30 = 73), half the spare height less 20 gives
        // plotTop (71 / 2 - 20 = 15), both in integer division.
        int n, plotHeight, plotTop, m, plotWidth, plotLeft, xStep, yStep;
    };
    const Case cases[] = {
        {780, 335, 63, 11, 264, 15, 11, 693, 73, 3, 2},   // no extender
        {780, 335, 31, 11, 264, 15, 22, 682, 79, 2, 2},   // VTH
        {780, 335, 15, 11, 264, 15, 46, 690, 75, 1, 2},   // VTL
        {780, 84, 63, 0, 0, 22, 11, 693, 73, 3, 12},      // too low: no dB scale
        {140, 335, 63, 11, 264, 15, 0, 0, 100, 63, 2},    // too narrow: no positions
        {400, 200, 63, 5, 120, 20, 5, 315, 72, 5, 3},    // a small chart labels every 3 dB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " xMax " << c.xMax);
        const GainCorrLayout l = GainCorrChartLayout(c.w, c.h, c.xMax);
        EXPECT_EQ(l.pixelsPerDb, c.n);
        EXPECT_EQ(l.plotHeight, c.plotHeight);
        EXPECT_EQ(l.plotTop, c.plotTop);
        EXPECT_EQ(l.pixelsPerElement, c.m);
        EXPECT_EQ(l.plotWidth, c.plotWidth);
        EXPECT_EQ(l.plotLeft, c.plotLeft);
        EXPECT_EQ(l.xLabelStep, c.xStep);
        EXPECT_EQ(l.yLabelStep, c.yStep);
    }
}

TEST(GainCorrLayout, ElementLabelsNameTheFirstElementOfEachGroup)
{
    struct Case
    {
        int extender;
        std::vector<int> numbers;
    };
    const auto every = [](int from, int to, int step) {
        std::vector<int> v;
        for (int i = from; i <= to; i += step)
            v.push_back(i);
        return v;
    };
    // Numbers count elements from 1, while label steps count positions. With an extender one
    // position stands for several elements: at extender 1 a step of 2 positions moves the number
    // by 4, so position 30 is labelled 61.
    const Case cases[] = {{0, every(1, 64, 3)}, {1, every(1, 61, 4)}, {2, every(1, 61, 4)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extender);
        const GainCorrLayout l = GainCorrChartLayout(780, 335, palette::GainCorrXMax(c.extender));
        const auto labels = palette::GainCorrElementLabels(l, palette::GainCorrExtenderFactor(c.extender));
        std::vector<int> numbers;
        for (const auto& label : labels)
            numbers.push_back(label.number);
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(labels.front().x, l.plotLeft);
        // Without an extender there are 22 labels, so the last one is at 73 + 21 * 3 * 11 = 766, a
        // full plotWidth from the first.
        EXPECT_EQ(labels.back().x, l.plotLeft + (static_cast<int>(labels.size()) - 1) * l.xLabelStep *
                                                     l.pixelsPerElement);
    }
}

class GainCorrChart : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(testsupport::LoadEnglish()); }
    void SetUp() override { platform::RegistryStore::current().resetToMemory(); }

    // The chart of that setup as the dialog sizes it.
    void show(CInstrumentSetup* setup, int w = 780, int h = 335)
    {
        chart.Attach(setup);
        chart.resize(w, h);
        chart.show();
        // Resizing and painting run through the event loop, so wait for the window before a test
        // reads the layout or picture.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    }

    // Built anew for each test and therefore without a setup at first, which the
    // black-until-attached test relies on.
    CCTL_GainCorrViewer chart;
};

TEST_F(GainCorrChart, CurvePointsLieOnTheDbScale)
{
    auto s = gaincorrtest::MakeSetup(6, 64, 0, false);
    // 0 dB, +12 dB, -6 dB, +3 dB repeating.
    const float pattern[] = {0.0f, 12.0f, -6.0f, 3.0f};
    gaincorrtest::Fill(*s, 64, [&](int i) { return pattern[i % 4]; });
    show(s.get());
    const GainCorrLayout& l = chart.Layout();
    ASSERT_EQ(l.plotLeft, 73);
    const QImage img = chart.Picture();
    ASSERT_EQ(img.size(), QSize(780, 335));
    img.save(QDir::temp().filePath("kelmora-gaincorr-chart.png"));
    // At 11 pixels per dB around row 146, +12 dB is 146 - 132 = 14, -6 dB is 146 + 66 = 212 and +3
    // dB is 146 - 33 = 113.
    const int ys[] = {146, 14, 212, 113};   // 0 dB on the zero line, +12 dB one pixel above the frame
    // Leaves out both end points, as the first is drawn on the frame line and is checked
    // separately below.
    for (int j = 1; j < 63; ++j) {
        SCOPED_TRACE(j);
        EXPECT_EQ(at(img, l.plotLeft + 1 + j * l.pixelsPerElement, ys[j % 4]), Blue);
    }
    // The first point sits on the frame's left line.
    EXPECT_EQ(at(img, l.plotLeft, 146), Blue);
    // The zero line is grey where the curve does not cross it, the frame black.
    EXPECT_EQ(at(img, 80, 146), qRgb(192, 192, 192));
    EXPECT_EQ(at(img, 400, l.bottom()), qRgb(0, 0, 0));
    EXPECT_EQ(at(img, l.right(), 200), qRgb(0, 0, 0));

    // The report's picture is the same chart on its own.
    const QImage rendered = chart.RenderToBitmap();
    ASSERT_EQ(rendered.size(), img.size());
    // Both images are brought to one format so that only the colours count, not how each is
    // stored.
    EXPECT_EQ(rendered.convertToFormat(QImage::Format_RGB32), img.convertToFormat(QImage::Format_RGB32));
}

TEST_F(GainCorrChart, ExtenderDrawsOneValuePerGroupAndShortTablesRunAtZero)
{
    // VTH: 32 positions of a 64-value table; the upper half never shows.
    auto vth = gaincorrtest::MakeSetup(6, 64, 1, false);
    gaincorrtest::Fill(*vth, 64, [](int i) { return i < 32 ? 0.0f : 6.0f; });
    show(vth.get());
    GainCorrLayout l = chart.Layout();
    ASSERT_EQ(l.pixelsPerElement, 22);
    QImage img = chart.Picture();
    // +6 dB would lie 6 * 11 = 66 pixels above the zero line. Positions must read table entries 0
    // to 31 directly: taking every second entry would reach the +6 dB half from position 16 on.
    EXPECT_EQ(countInRow(img, 146 - 66, l.plotLeft + 1, l.right() - 1, Blue), 0) << "+6 dB drawn";
    EXPECT_EQ(at(img, l.plotLeft + 1 + 30 * 22, 146), Blue);

    // An empty table: a flat curve on the zero line.
    auto empty = gaincorrtest::MakeSetup(60, 64, 0, false);
    empty->GetGainCorrection()->SetCount(0);
    chart.Attach(empty.get());
    // The size is unchanged, so resize() would send no event; the direct call makes the chart work
    // out its layout for the new setup.
    chart.OnSize(780, 335);
    l = chart.Layout();
    img = chart.Picture();
    // The count starts on the frame's left line, where the curve begins, and must reach the whole
    // plot width of 693 pixels.
    EXPECT_EQ(countInRow(img, 146, l.plotLeft, l.right() - 1, Blue), l.plotWidth);
    for (int y = l.plotTop + 1; y < l.bottom(); ++y) {
        if (y != 146) {
            ASSERT_EQ(countInRow(img, y, l.plotLeft + 1, l.right() - 1, Blue), 0) << y;
        }
    }
}

TEST_F(GainCorrChart, DamagedValuesStayNearThePicture)
{
    auto s = gaincorrtest::MakeSetup(6, 64, 0, false);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so a plain range check can let it through, and
    // converting a float too large for int is undefined. The zeros around each bad value make its
    // effect visible as a single spike.
    gaincorrtest::Fill(*s, 64, [&](int i) { return i == 10 ? nan : i == 20 ? inf : i == 30 ? -1e30f : 0.0f; });
    show(s.get());
    const QImage img = chart.Picture();
    const GainCorrLayout& l = chart.Layout();
    EXPECT_EQ(at(img, l.plotLeft + 1 + 10 * 11, 146), Blue) << "NaN on the zero line";
    // The jumps to +inf and -1e30 dB leave through the top and bottom.
    const auto x = [&](int j) { return l.plotLeft + 1 + j * 11; };
    // Rows 5 and 329 lie outside the plot, which spans rows 15 to 279, but inside the 335-pixel
    // picture. Only a crossing is required, since the width of the spike depends on how far out
    // the point is placed.
    EXPECT_GT(countInRow(img, 5, x(19), x(21), Blue), 0);
    EXPECT_GT(countInRow(img, 329, x(29), x(31), Blue), 0);
}

TEST_F(GainCorrChart, BlackUntilAttachedAndNoCurveWhenTooSmall)
{
    chart.resize(300, 200);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    EXPECT_TRUE(chart.Picture().isNull());
    // Picture() is still null here, so the widget itself is grabbed to see what it paints.
    const QImage shown = chart.grab().toImage();
    EXPECT_EQ(at(shown, 150, 100), qRgb(0, 0, 0));

    auto s = gaincorrtest::MakeSetup(6, 64, 0, false);
    gaincorrtest::Fill(*s, 64, [](int) { return 3.0f; });
    chart.Attach(s.get());
    // A height of 84 leaves no whole pixel per dB, as in the layout test, so the 3 dB curve must
    // be missing.
    chart.resize(780, 84);
    QTest::qWait(1);
    ASSERT_EQ(chart.Layout().pixelsPerDb, 0);
    const QImage img = chart.Picture();
    ASSERT_EQ(img.size(), QSize(780, 84));
    // Skips a two-pixel border on all four sides and searches everything within it.
    for (int y = 2; y < 82; ++y)
        ASSERT_EQ(countInRow(img, y, 2, 777, Blue), 0) << y;
    EXPECT_EQ(at(img, 400, 40), qRgb(255, 255, 255));
}

} // namespace
