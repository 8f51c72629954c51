/*
 * Checks the numbers, texts and pictures produced for a polygon marked on a scan image, using
 * volumes small enough to work out by hand. Most statistics tests follow the same path: fill the
 * cells of a volume with colour indices, point a RegionInput at it, rasterize a polygon into
 * pixels and compare the result of ComputeRegionStatistics. The pixel end maps tie cells to
 * pixels, so one pixel per cell makes the counts equal to cell counts. A lower index is a stronger
 * echo, and bar 0 is the strongest end of the amplitude axis. Other tests take the steps singly:
 * rasterizing, mapping view points to the image, bars, labels and the thumbnail.
 */
#include "cscan/RegionStatistics.h"
#include "cscan/ScanVolume.h"
#include "cscan/SliceCursor.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cscan;

namespace {

// Entry i is the pixel just past cell i, so the ends 1, 2, .. n give every cell exactly one pixel.
std::vector<int> identityEnds(int n)
{
    std::vector<int> e;
    for (int i = 1; i <= n; ++i)
        e.push_back(i);
    return e;
}

// A 20 x 20 cell volume shown one pixel per cell, image 20 x 20.
struct Grid
{
    ScanVolume v;
    std::vector<int> rowEnds = identityEnds(20), columnEnds = identityEnds(20);
    // Holds pointers to v, rowEnds and columnEnds of this same object. A copied Grid would still
    // read the cells of the one it was copied from.
    RegionInput in;
    explicit Grid(int depthCells = 1)
    {
        v.rows = 20;
        v.columns = 20;
        v.depthCells = static_cast<std::int16_t>(depthCells);
        v.stepX = v.stepY = 1.0f;
        v.extentX = v.extentY = 20.0f;
        v.stepDepth = 1.0f;
        v.extentDepth = float(depthCells);
        // With a step of 1, depth cell d begins at depth 10 + d.
        v.originDepth = 10.0f;
        // Every cell starts as scanned without echo, so a test counts just the echoes it writes
        // itself.
        v.cells.assign(static_cast<std::size_t>(20 * 20 * depthCells), ScanVolume::NoEcho);
        in.volume = &v;
        in.rowEnds = &rowEnds;
        in.columnEnds = &columnEnds;
        in.imageWidth = in.imageHeight = 20;
    }
    // Corners at 0 and 20 take in all 400 pixels, because the right and bottom edges are left out.
    PixelRegion all() const { return RasterizePolygon({{0, 0}, {20, 0}, {20, 20}, {0, 20}}); }
};

} // namespace

TEST(RegionPixels, ScanlineRuleLeavesRightAndBottomEdgesOut)
{
    const PixelRegion r = RasterizePolygon({{0, 0}, {4, 0}, {4, 3}, {0, 3}});
    EXPECT_EQ(r.box, QRect(0, 0, 4, 3));
    EXPECT_EQ(r.pixels, 12);
    // Right and Bottom are exclusive, one past the last pixels 3 and 2, unlike the right() and
    // bottom() of a QRect.
    EXPECT_EQ(r.Right(), 4);
    EXPECT_EQ(r.Bottom(), 3);

    // A right triangle: row y holds the pixels whose centre lies left of x = 8 - y... 
    const PixelRegion t = RasterizePolygon({{0, 0}, {8, 8}, {0, 8}});
    for (int y = 0; y < 8; ++y) {
        SCOPED_TRACE(y);
        int n = 0;
        for (int x = 0; x < 8; ++x)
            n += t.Contains(x, y) ? 1 : 0;
        // Centre (x + 0.5, y + 0.5) inside when x + 0.5 < y + 0.5: x < y, and on the edge (x == y) the
        // edge is the region's right edge: out.
        EXPECT_EQ(n, y);
    }

    // A pentagram: the winding rule fills the middle that even-odd leaves out.
    const PixelRegion star = RasterizePolygon({{50, 0}, {80, 95}, {2, 36}, {98, 36}, {20, 95}});
    EXPECT_TRUE(star.Contains(50, 50));
    // Two points enclose no pixel, which shows as an invalid box.
    EXPECT_FALSE(RasterizePolygon({{0, 0}, {1, 1}}).box.isValid());
}

TEST(RegionPixels, FlippedViewIsMirroredBackIntoTheImage)
{
    CScanLayout l;
    l.L = 50;
    l.T = 20;
    l.R = 450;
    l.B = 220;
    // The view is 400 x 200 and scrolled by 5 in x: 60 - 50 + 5 = 15, and 300 - 200 - 0 + (30 -
    // 20) = 110.
    const auto plain = PolygonToImage({{60, 30}}, l, 5, 0, 300, false);
    EXPECT_EQ(plain[0], QPoint(15, 110));   // row from the image top: IH - H - ScrollY + (y - T)
    // The point lies 10 from the left edge, so mirrored it lies 400 - 10 = 390 from it. The
    // mirroring comes before the scroll offset is added, and y is unaffected.
    const auto flipped = PolygonToImage({{60, 30}}, l, 5, 0, 300, true);
    EXPECT_EQ(flipped[0], QPoint(5 + 390, 110));
}

TEST(RegionStatistics, BarsAndLabelsOfTheAmplitudeAxis)
{
    struct Case
    {
        int b;
        bool dac;
        int bar;
    };
    // The linear cases fit trunc(b x 20 / 253): 12 gives 0.95 and 13 gives 1.03. The DAC bars are
    // not this even split, which would put 234 (18.5) in bar 18 instead of 19.
    for (const Case c : {Case{0, true, 0}, Case{233, true, 18}, Case{234, true, 19}, Case{246, true, 19},
                         Case{252, true, 19}, Case{0, false, 0}, Case{12, false, 0}, Case{13, false, 1},
                         Case{252, false, 19}}) {
        SCOPED_TRACE(testing::Message() << c.b << (c.dac ? " DAC" : " linear"));
        EXPECT_EQ(AmplitudeBar(c.b, c.dac), c.bar);
    }
    const QStringList dac = AmplitudeLabels(true, 0.01f, 1.3f, -40.0f, 42.0f);
    // Twenty bars have 21 edges, labelled from the strongest to the weakest.
    ASSERT_EQ(dac.size(), 21);
    EXPECT_EQ(dac[0], QStringLiteral("42.0"));
    EXPECT_EQ(dac[20], QStringLiteral("-40.0"));
    const QStringList linear = AmplitudeLabels(false, 0.01f, 1.3f, -40.0f, 42.0f);
    for (const QString& s : linear) {
        SCOPED_TRACE(s.toStdString());
        EXPECT_GE(s.toDouble(), 0.0);
        EXPECT_LE(s.toDouble(), 42.0);
    }
    EXPECT_EQ(linear[0], QStringLiteral("42.0"));   // 20 log10(1.3) + 40 = 42.3, held to 42
    // 20 log10(0.01) + 40 = 0, so the linear axis ends at zero.
    EXPECT_EQ(linear[20], QStringLiteral("0.0"));
}

TEST(RegionStatistics, DegeneratePalettesGiveFiniteValuesAndLabels)
{
    struct Case
    {
        const char* what;
        float minDB, maxDB, minDBDAC, maxDBDAC;
    };
    // A minimum of 0 or below has no finite logarithm, and equal limits leave a range of zero
    // width.
    for (const Case c : {Case{"MinDB at 0", 0.0f, 1.0f, -40.0f, 42.0f}, Case{"MinDB below 0", -0.5f, 1.0f, -40.0f, 42.0f},
                         Case{"MaxDB = MinDB", 0.5f, 0.5f, 0.0f, 0.0f}}) {
        SCOPED_TRACE(c.what);
        for (bool dac : {false, true}) {
            for (int b : {0, 126, 252}) {
                const double v = AmplitudeValue(b, dac, c.minDB, c.maxDB, c.minDBDAC, c.maxDBDAC);
                EXPECT_TRUE(std::isfinite(v));
                // The linear scale is held to 0..42. DAC values may be negative, so for them it is
                // enough to be finite.
                if (!dac) {
                    EXPECT_GE(v, 0.0);
                    EXPECT_LE(v, 42.0);
                }
            }
            for (const QString& s : AmplitudeLabels(dac, c.minDB, c.maxDB, c.minDBDAC, c.maxDBDAC))
                EXPECT_FALSE(s.contains(QLatin1String("nan")) || s.contains(QLatin1String("inf"))) << s.toStdString();
        }
    }
}

TEST(RegionStatistics, MeanAndStandardDeviationOfTwoAmplitudes)
{
    Grid g;
    // Left half strongest (0), right half weakest (252); DAC values 42 - 82/253 and -40.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col)
            g.v.Cells(row, col)[0] = row < 10 ? 0 : 252;
    g.in.dac = true;
    const RegionStatistics s = ComputeRegionStatistics(g.all(), g.in);
    EXPECT_EQ(s.regionPixels, 400);
    EXPECT_EQ(s.cellCount, 400);
    EXPECT_EQ(s.bars[0], 200);
    EXPECT_EQ(s.bars[19], 200);
    // Index 0 gives 41.68 rather than the full 42, as the range is divided by 253 while the
    // indices end at 252.
    const double hi = -40.0 + 252.0 * 82.0 / 253.0;
    EXPECT_NEAR(s.mean, (hi - 40.0) / 2.0, 1e-6);
    // With two equal halves the deviation is half their distance, about 40.84. Dividing by N - 1
    // instead of N would give about 40.89 and fail.
    EXPECT_NEAR(s.sigma, (hi + 40.0) / 2.0, 1e-6);   // the standard deviation, not its square
    EXPECT_EQ(s.axisLetter, QStringLiteral("A"));
    EXPECT_EQ(s.axisUnit, QStringLiteral("dB"));
    // Box 0..20 x 0..20 of a 20 mm image: X 0 .. 19, Y 20 .. -1; area |19 x -21| = 399 mm².
    EXPECT_FLOAT_EQ(s.xMin, 0.0f);
    EXPECT_FLOAT_EQ(s.xMax, 19.0f);
    EXPECT_FLOAT_EQ(s.yTop, 20.0f);
    EXPECT_FLOAT_EQ(s.yBottom, -1.0f);
    EXPECT_EQ(s.areaText, QString::fromUtf8("S = 3.99 cm²"));
    // The same 399 is now printed without the division by 100 that turns mm² into cm².
    g.in.inch = true;
    EXPECT_EQ(ComputeRegionStatistics(g.all(), g.in).areaText, QString::fromUtf8("S = 399.00 in²"));
}

TEST(RegionStatistics, FewCellsOrThresholdedCellsAreNotEnough)
{
    Grid g;
    for (int row = 0; row < 9; ++row)
        for (int col = 0; col < 11; ++col)
            g.v.Cells(row, col)[0] = 100;   // 99 cells with an echo
    EXPECT_FALSE(ComputeRegionStatistics(g.all(), g.in).Enough());
    // The 100th counted cell is the one that makes the result enough.
    g.v.Cells(15, 15)[0] = 100;
    EXPECT_TRUE(ComputeRegionStatistics(g.all(), g.in).Enough());
    g.in.colorThreshold = 100;   // only indices below the threshold count
    EXPECT_EQ(ComputeRegionStatistics(g.all(), g.in).cellCount, 0);
}

TEST(RegionStatistics, SliceAtTheStripBottomUsesTheLastDepthCell)
{
    Grid g(4);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col)
            g.v.Cells(row, col)[3] = 50;
    SliceCursor slice;
    slice.mode = 1;
    // (14 - 10) / 1 = 4 is one past the last cell, so the lookup has to hold it to cell 3.
    slice.depth = g.v.originDepth + g.v.extentDepth;   // the very bottom
    g.in.slice = &slice;
    const RegionStatistics s = ComputeRegionStatistics(g.all(), g.in);
    EXPECT_EQ(s.cellCount, 400);
    EXPECT_EQ(s.bars[AmplitudeBar(50, false)], 400);
    // The input keeps a pointer to the slice, so changing the depth here is enough for the next
    // call.
    slice.depth = g.v.originDepth;   // the first cell holds no echo
    EXPECT_EQ(ComputeRegionStatistics(g.all(), g.in).cellCount, 0);
}

TEST(RegionStatistics, DistanceCountsTheFirstEchoDepth)
{
    Grid g(10);
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 20; ++col) {
            g.v.Cells(row, col)[col < 10 ? 2 : 7] = 200;
            // Index 10 is stronger than 200, so picking the strongest echo instead of the first
            // would move the mean.
            g.v.Cells(row, col)[9] = 10;   // deeper echoes do not count
        }
    g.in.amplitude = false;
    const RegionStatistics s = ComputeRegionStatistics(g.all(), g.in);
    EXPECT_EQ(s.axisLetter, QStringLiteral("D"));
    EXPECT_EQ(s.axisUnit, QStringLiteral("mm"));
    EXPECT_EQ(s.labels[0], QStringLiteral("10.00"));
    EXPECT_EQ(s.labels[20], QStringLiteral("20.00"));
    EXPECT_EQ(s.cellCount, 400);
    EXPECT_NEAR(s.mean, 10.0 + 4.5, 1e-9);   // depths 12 and 17
    EXPECT_NEAR(s.sigma, 2.5, 1e-9);
    // The divisor slightly above the extent puts exact bar limits into the lower bar: 40 / 10.001
    // = 3.9996 gives 3, not 4.
    EXPECT_EQ(s.bars[3], 200);    // trunc(2 x 20 / 10.001)
    EXPECT_EQ(s.bars[13], 200);   // trunc(7 x 20 / 10.001)
}

TEST(RegionStatistics, CellsWeighByTheirPixels)
{
    // Two rows shown 3 and 1 pixels wide; one column 4 pixels high.
    ScanVolume v;
    v.rows = 2;
    v.columns = 1;
    v.depthCells = 1;
    v.extentX = 4.0f;
    v.extentY = 1.0f;
    v.stepDepth = 1.0f;
    v.extentDepth = 1.0f;
    v.cells = {0, 252};
    // Row 0 covers x pixels 0..2 and row 1 pixel 3, so their cells count 3 x 4 = 12 and 1 x 4 = 4
    // times.
    const std::vector<int> rowEnds{3, 4}, columnEnds{4};
    RegionInput in;
    in.volume = &v;
    in.rowEnds = &rowEnds;
    in.columnEnds = &columnEnds;
    in.imageWidth = in.imageHeight = 4;
    const RegionStatistics s = ComputeRegionStatistics(RasterizePolygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), in);
    EXPECT_EQ(s.cellCount, 16);
    EXPECT_EQ(s.bars[0], 12);
    EXPECT_EQ(s.bars[19], 4);
}

TEST(RegionThumbnailTest, OutsideIsHatchedInsideIsThePicture)
{
    // 8 x 8 image of index 5 everywhere; the region an L without the top right quarter.
    std::vector<std::uint8_t> image(8 * 8, 5);
    // Everything but index 5 is black, a colour neither the picture nor the hatching uses, so a
    // wrong index would show.
    QVector<QRgb> table(256, qRgb(0, 0, 0));
    table[5] = qRgb(10, 200, 30);
    const PixelRegion r = RasterizePolygon({{0, 0}, {4, 0}, {4, 4}, {8, 4}, {8, 8}, {0, 8}});
    const QImage t = RegionThumbnail(image, 8, 8, table, r);
    ASSERT_EQ(t.size(), QSize(8, 8));
    EXPECT_EQ(t.pixel(0, 0), qRgb(10, 200, 30));   // inside
    EXPECT_EQ(t.pixel(7, 7), qRgb(10, 200, 30));
    for (int y = 0; y < 4; ++y)
        for (int x = 4; x < 8; ++x) {   // outside: pattern only
            const QRgb c = t.pixel(x, y);
            EXPECT_TRUE(c == qRgb(255, 255, 255) || c == qRgb(128, 128, 128)) << x << "," << y;
        }
    // The two inked pixels share x + y = 7, while (7, 1) has the sum 8.
    EXPECT_TRUE(HatchPatternInk(7, 0));
    EXPECT_TRUE(HatchPatternInk(6, 1));   // "/": up to the right
    EXPECT_FALSE(HatchPatternInk(7, 1));
}

TEST(RegionStatistics, LargeRegionSharedOverThreadsCountsEveryCell)
{
    // 64 x 256 x 512 cells (8 MiB): the rows are shared out over threads.
    ScanVolume v;
    v.rows = 64;
    v.columns = 256;
    v.depthCells = 512;
    v.extentX = 64.0f;
    v.extentY = 256.0f;
    v.stepDepth = 1.0f;
    v.extentDepth = 512.0f;
    v.cells.assign(std::size_t(64) * 256 * 512, ScanVolume::NoEcho);
    std::array<long long, 20> want{};
    long long cells = 0;
    // One cell in five gets an index from 0 to 252, so none is written as NoEcho. As 512 is no
    // multiple of 5, the echo depths shift from one column to the next.
    for (std::size_t i = 0; i < v.cells.size(); i += 5) {
        v.cells[i] = static_cast<std::uint8_t>((i / 5) % 253);
        // Counted serially with the same AmplitudeBar, so a difference points to cells lost or
        // counted twice, not to the bar limits.
        ++want[static_cast<std::size_t>(AmplitudeBar(v.cells[i], false))];
        ++cells;
    }
    const std::vector<int> rowEnds = identityEnds(64), columnEnds = identityEnds(256);
    RegionInput in;
    in.volume = &v;
    in.rowEnds = &rowEnds;
    in.columnEnds = &columnEnds;
    in.imageWidth = 64;
    in.imageHeight = 256;
    const RegionStatistics s = ComputeRegionStatistics(RasterizePolygon({{0, 0}, {64, 0}, {64, 256}, {0, 256}}), in);
    EXPECT_EQ(s.cellCount, cells);
    for (std::size_t b = 0; b < 20; ++b)
        EXPECT_EQ(s.bars[b], want[b]) << b;
}
