#include "cscan/CScanViewGeometry.h"
#include "cscan/EndViewImage.h"
#include "cscan/ScanEvaluation.h"
#include "cscan/ScanVolume.h"
#include "palette/BuildColorTable.h"

#include <QStringList>

#include <span>
#include <vector>

#include <gtest/gtest.h>

using namespace cscan;

TEST(CScanViewGeometry, StrideRoundsUpToFourBytes)
{
    struct Case { int width, stride; };
    for (const Case c : {Case{538, 540}, {540, 540}, {541, 544}, {1, 4}, {0, 0}, {-5, 0}}) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(ImageStride(c.width), c.stride);
    }
}

TEST(CScanViewGeometry, LayoutOfTheClientArea)
{
    const CScanLayout l = LayoutCScanView(578, 375, false);
    EXPECT_EQ(l.L, 12);
    EXPECT_EQ(l.T, 19);
    EXPECT_EQ(l.R, 561);
    EXPECT_EQ(l.B, 179);
    EXPECT_EQ(l.ST, 207);
    EXPECT_EQ(l.SB, 355);
    EXPECT_TRUE(l.endView.isNull());

    const CScanLayout e = LayoutCScanView(578, 375, true);
    EXPECT_EQ(e.L, 163);
    EXPECT_EQ(e.endView, QRect(0, 0, 148, 189));
}

TEST(CScanViewGeometry, ClientTooSmallGivesEmptySizesNeverNegative)
{
    struct Case { int w, h; };
    for (const Case c : {Case{0, 0}, {20, 100}, {578, 190}, {-3, -3}, {28, 375}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
        const CScanLayout l = LayoutCScanView(c.w, c.h, false);
        EXPECT_GE(l.W(), 0);
        EXPECT_GE(l.H(), 0);
        EXPECT_GE(l.SH(), 0);
        EXPECT_FALSE(l.IsDrawable());
        EXPECT_TRUE(l.W() == 0 || l.H() == 0 || l.SH() == 0);
    }
}

TEST(CScanViewGeometry, ImageSizesFollowRowsLinesAndOverride)
{
    EXPECT_EQ(TopImageWidth(538, 200, -1), 538);    // fewer rows than pixels: the view width
    EXPECT_EQ(TopImageWidth(538, 4000, -1), 4000);  // one pixel per row
    EXPECT_EQ(TopImageWidth(538, 4000, 700), 700);  // a chosen length
    EXPECT_EQ(TopImageHeight(155, false, 30, 3), 155);
    EXPECT_EQ(TopImageHeight(155, true, 2, 3), 155);   // fewer lines than viewed: no vertical scrolling
    EXPECT_EQ(TopImageHeight(155, true, 10, 3), 517);  // round(155 x 10 / 3) = round(516.67)
    EXPECT_EQ(TopImageHeight(155, true, 7, 2), 543);   // 542.5 rounds away from zero
    EXPECT_EQ(ClampScrollX(900, 1000, 538), 462);
    EXPECT_EQ(ClampScrollX(-4, 1000, 538), 0);
    EXPECT_EQ(ClampScrollX(50, 538, 538), 0);
}

TEST(CScanViewScale, ViewedLengthSetsTheImageWidth)
{
    EXPECT_EQ(WidthOverrideFor(538, 400.0f, 100.0f), 2152);
    EXPECT_EQ(WidthOverrideFor(538, 400.0f, 0.0f), -1);
    EXPECT_EQ(WidthOverrideFor(538, 400.0f, -3.0f), -1);
    EXPECT_FLOAT_EQ(MmAcrossView(538, 400.0f, 2152), 100.0f);
}

TEST(CScanViewScale, ScrollStepsAndScrolling)
{
    const ScrollSteps s = ComputeScrollSteps(155, 3, 16);
    EXPECT_EQ(s.line, 3);
    EXPECT_EQ(s.page, 29);
    EXPECT_EQ(ComputeScrollSteps(155, 0, 16).line, 0);

    // Code 1 scrolls +30 up to IW - W; flipped, code 0 does.
    EXPECT_EQ(HorizontalScroll(1, 0, 2152, 538, false), 30);
    EXPECT_EQ(HorizontalScroll(1, 1600, 2152, 538, false), 1614);
    EXPECT_EQ(HorizontalScroll(0, 0, 2152, 538, true), 30);
    EXPECT_EQ(HorizontalScroll(3, 0, 2152, 538, false), 100);
    EXPECT_EQ(HorizontalScroll(2, 0, 2152, 538, true), 100);
    EXPECT_EQ(HorizontalScroll(0, 50, 2152, 538, false), 20);
    EXPECT_EQ(HorizontalScroll(1, 0, 500, 538, false), std::nullopt);   // narrower image: no move
    EXPECT_EQ(HorizontalScroll(4, 0, 2152, 538, false), std::nullopt);

    // Not proportional: IH = H, every vertical scroll and the wheel keep 0.
    for (int code = 0; code < 4; ++code)
        EXPECT_EQ(VerticalScroll(code, 0, 155, 155, s), 0);
    EXPECT_EQ(WheelScroll(120, 0, 155, 155, s.page), 0);
    EXPECT_EQ(WheelScroll(-120, 0, 155, 155, s.page), 0);
    EXPECT_EQ(VerticalScroll(2, 0, 517, 155, s), 29);
    EXPECT_EQ(WheelScroll(120, 350, 517, 155, s.page), 362);
    EXPECT_EQ(VerticalScroll(9, 4, 517, 155, s), std::nullopt);
}

TEST(CScanViewScale, ScrollButtonRolesExchangeWhenFlipped)
{
    const CScanLayout l = LayoutCScanView(578, 375, false);
    EXPECT_EQ(ScrollButtonRect(4660, l), QRect(11, 2, 16, 16));
    EXPECT_EQ(ScrollButtonRect(4663, l), QRect(547, 356, 16, 16));
    EXPECT_EQ(ScrollButtonRect(4665, l), QRect(562, 163, 16, 16));

    using E = std::array<bool, 6>;
    EXPECT_EQ(ScrollButtonEnables(0, 2152, 538, 0, 155, 155, false), (E{false, false, true, true, false, false}));
    EXPECT_EQ(ScrollButtonEnables(0, 2152, 538, 0, 155, 155, true), (E{true, true, false, false, false, false}));
    EXPECT_EQ(ScrollButtonEnables(1614, 2152, 538, 10, 517, 155, false), (E{true, true, false, false, true, true}));
}

TEST(CScanViewRuler, ALabelWritesItsValueAsItIs)
{
    struct Case { double value; const char* text; };
    for (const Case c : {Case{2.5, "2.5"}, {3.0, "3"}, {7.25, "7.25"}, {7.1, "7.1"}, {100.0, "100"},
                         {2.4000001, "2.4"}, {0.048, "0.048"}, {0.0, "0"}, {-1e-9, "0"}, {1200.0, "1200"},
                         {37.3475, "37.3475"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(RulerLabel(c.value), QString::fromLatin1(c.text));
    }
    EXPECT_EQ(FormatAxisValue(12.50, false), QStringLiteral("12.5"));
    EXPECT_EQ(FormatAxisValue(20.00, false), QStringLiteral("20"));
    EXPECT_EQ(FormatAxisValue(0.50, true), QStringLiteral("0.5"));
    EXPECT_EQ(FormatAxisValue(100.0, false), QStringLiteral("100"));
}

TEST(CScanViewRuler, TicksWithoutOverride)
{
    // 400 mm over 538 px, major step 50 mm: v = 538 x 50 / 400 / 5 = 13.45 px.
    RulerInput in;
    in.L = 12;
    in.R = 550;
    in.majorStep = 50.0f;
    in.mmAcross = 400.0f;
    in.extentX = 400.0f;
    in.stepX = 1.0f;
    in.rows = 400;
    const RulerResult r = BuildXRuler(in);
    ASSERT_EQ(r.ticks.size(), 41u);
    EXPECT_EQ(r.ticks[0].x, 12);
    EXPECT_TRUE(r.ticks[0].major);
    EXPECT_EQ(r.ticks[0].label, QStringLiteral("0"));
    EXPECT_FALSE(r.ticks[1].major);
    EXPECT_EQ(r.ticks[1].x, 25);   // round(13.45) + 12
    EXPECT_EQ(r.ticks[5].label, QStringLiteral("50"));
    EXPECT_EQ(r.ticks.back().x, 550);

    // Flipped: counted from the right edge leftwards.
    in.flipped = true;
    const RulerResult f = BuildXRuler(in);
    EXPECT_EQ(f.ticks[0].x, 550);
    EXPECT_EQ(f.ticks[1].x, 537);

    // Scrolled: the first tick at or after ScrollX.
    in.flipped = false;
    in.scrollX = 20;
    const RulerResult s = BuildXRuler(in);
    EXPECT_EQ(s.ticks[0].x, 27 - 20 + 12);   // k = 2, round(26.9) = 27
}

TEST(CScanViewRuler, OverrideAdaptsTheStep)
{
    // SetViewedLength(100) on a 400 mm scan: 100 mm across the view, the
    // 50 mm step gives v = 53.8 px and N = 10 minor ticks in view, so the
    // step is kept and every label is whole.
    RulerInput in;
    in.L = 12;
    in.R = 550;
    in.majorStep = 50.0f;
    in.mmAcross = 100.0f;
    in.extentX = 400.0f;
    in.stepX = 1.0f;
    in.rows = 400;
    in.widthOverride = true;
    RulerResult r = BuildXRuler(in);
    EXPECT_FLOAT_EQ(r.majorStep, 50.0f);
    EXPECT_EQ(r.minorTicksInView, 10);

    // Many ticks per pixel: the step doubles until five pixels apart.
    in.mmAcross = 4000.0f;
    in.extentX = 4000.0f;
    in.rows = 4000;
    in.majorStep = 5.0f;
    // v = 0.1345 px, N = 4000: the step doubles (10, 20 ... 320 mm) until
    // the minor ticks are five pixels apart: v = 8.6, N = 62.
    r = BuildXRuler(in);
    EXPECT_FLOAT_EQ(r.majorStep, 320.0f);
    EXPECT_EQ(r.minorTicksInView, 62);
    EXPECT_EQ(r.ticks[5].label, QStringLiteral("320"));
}

TEST(CScanViewRuler, ZoomedInEveryTickInViewIsLabelled)
{
    // A 1200 mm scan at 1 mm, major step 50 mm, over 538 px, at the viewed
    // lengths of VIEW SETTINGS. At 30 mm the 10 mm ticks lie 179 px apart,
    // three in view: each is a labelled major tick, scrolled or not.
    struct Case
    {
        float viewed;
        int scrollX;
        int minorTicks;
        QStringList labels;
    };
    QStringList everyFifty;
    for (int mm = 0; mm <= 1000; mm += 50)
        everyFifty << QString::number(mm);
    const Case cases[] = {
        {30.0f, 0, 3, {"0", "10", "20", "30"}},
        {30.0f, 100, 3, {"10", "20", "30"}},
        {30.0f, 2000, 3, {"120", "130", "140"}},
        {100.0f, 0, 10, {"0", "50", "100"}},
        {100.0f, 600, 10, {"150", "200"}},
        {1000.0f, 0, 100, everyFifty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.viewed << " mm scrolled by " << c.scrollX);
        RulerInput in;
        in.L = 12;
        in.R = 550;
        in.scrollX = c.scrollX;
        in.majorStep = 50.0f;
        in.mmAcross = c.viewed;
        in.extentX = 1200.0f;
        in.stepX = 1.0f;
        in.rows = 1200;
        in.widthOverride = true;
        const RulerResult r = BuildXRuler(in);
        EXPECT_FLOAT_EQ(r.majorStep, 50.0f);
        EXPECT_EQ(r.minorTicksInView, c.minorTicks);
        QStringList labels;
        for (const RulerTick& t : r.ticks) {
            EXPECT_EQ(t.major, !t.label.isEmpty());
            if (c.minorTicks < 5)
                EXPECT_TRUE(t.major) << "a tick at x " << t.x << " has no label";
            if (t.major)
                labels << t.label;
        }
        EXPECT_EQ(labels, c.labels);
    }
}

// Every label of the X ruler names the position under its tick, at every
// length VIEW SETTINGS takes (from its 1 mm or 1 inch up to the whole
// scan, and the fitted view without a chosen length), in millimetres and
// inches, scrolled anywhere, flipped or not, on the acquisition page's
// narrow view and the post-processing page's wide one. The position under
// a pixel is the one the view draws there: image pixel (offset from the
// view's edge + ScrollX) x extent / image width. A label may miss it by
// half a pixel's worth, the rounding of its tick to a whole pixel. The
// length is the one the view shows (a length too short for the image's
// limit shows the shortest it can), and the scrolled ruler starts from the
// step the view kept from its first drawing, as the view does.
TEST(CScanViewRuler, EveryLabelIsThePositionUnderIt)
{
    struct Scan
    {
        const char* name;
        bool inch;
        float extentX, stepX;
        int rows;
    };
    const Scan scans[] = {
        {"100 mm at 1 mm", false, 100.0f, 1.0f, 100},
        {"1200 mm at 1 mm", false, 1200.0f, 1.0f, 1200},
        {"20 mm at 0.5 mm", false, 20.0f, 0.5f, 40},
        {"37.5 mm at 0.25 mm", false, 37.5f, 0.25f, 150},
        {"4 in at 0.04 in", true, 4.0f, 0.04f, 100},
        {"3.94 in at 0.04 in", true, 3.94f, 0.04f, 99},
        {"47.24 in at 0.04 in", true, 47.24f, 0.04f, 1181},
        {"0.8 in at 0.02 in", true, 0.8f, 0.02f, 40},
    };
    struct View
    {
        int L, R;
    };
    const View views[] = {{12, 550}, {163, 1240}};
    const float mmLengths[] = {1, 2, 3, 5, 7, 10, 15, 20, 23, 30, 50, 60, 100, 200, 500, 1000};
    const float inchLengths[] = {1, 2, 3, 5, 10, 20, 40};
    int checked = 0;
    for (const Scan& scan : scans) {
        for (const View& view : views) {
            const int W = view.R - view.L;
            std::vector<float> lengths;
            for (float len : scan.inch ? std::span<const float>(inchLengths) : std::span<const float>(mmLengths))
                if (len < scan.extentX)
                    lengths.push_back(len);
            lengths.push_back(scan.extentX);   // the whole scan
            lengths.push_back(-1.0f);          // no chosen length: the fitted view
            for (const float length : lengths) {
                const int widthOverride = WidthOverrideFor(W, scan.extentX, length);
                const int IW = TopImageWidth(W, scan.rows, widthOverride);
                const float P = MmAcrossView(W, scan.extentX, IW);
                if (length > 0.0f)
                    EXPECT_FLOAT_EQ(P, ShownViewedLength(W, scan.extentX, length));
                const double perPixel = static_cast<double>(scan.extentX) / IW;
                RulerInput in;
                in.L = view.L;
                in.R = view.R;
                in.majorStep = MajorRulerStep(scan.stepX, scan.inch);
                in.mmAcross = P;
                in.extentX = scan.extentX;
                in.stepX = scan.stepX;
                in.rows = scan.rows;
                in.widthOverride = widthOverride >= 0;
                in.inch = scan.inch;
                for (const bool flipped : {false, true}) {
                    in.flipped = flipped;
                    in.scrollX = 0;
                    in.majorStep = MajorRulerStep(scan.stepX, scan.inch);
                    const RulerResult first = BuildXRuler(in);
                    // The view keeps the adapted step: drawn again, the same.
                    in.majorStep = first.majorStep;
                    const RulerResult again = BuildXRuler(in);
                    ASSERT_EQ(again.ticks.size(), first.ticks.size());
                    for (std::size_t i = 0; i < first.ticks.size(); ++i) {
                        EXPECT_EQ(again.ticks[i].x, first.ticks[i].x);
                        EXPECT_EQ(again.ticks[i].label, first.ticks[i].label);
                    }
                    const int last = std::max(IW - W, 0);
                    for (const int scrollX : {0, 37, last / 3, last / 2 + 1, last}) {
                        if (scrollX > last)
                            continue;
                        SCOPED_TRACE(testing::Message()
                                     << scan.name << ", view " << W << " px, length " << length << " (shows " << P
                                     << "), " << (flipped ? "flipped, " : "") << "scrolled " << scrollX);
                        in.scrollX = scrollX;
                        const RulerResult r = BuildXRuler(in);
                        int labels = 0;
                        for (const RulerTick& t : r.ticks) {
                            ASSERT_GE(t.x, view.L);
                            ASSERT_LE(t.x, view.R);
                            if (!t.major)
                                continue;
                            ++labels;
                            bool ok = false;
                            const double value = t.label.toDouble(&ok);
                            ASSERT_TRUE(ok) << qPrintable(t.label);
                            const int offset = flipped ? view.R - t.x : t.x - view.L;
                            const double under = (offset + scrollX) * perPixel;
                            EXPECT_NEAR(value, under, 0.5 * perPixel + 1e-6 * std::max(1.0, under))
                                << "the label \"" << qPrintable(t.label) << "\" at x " << t.x;
                            ++checked;
                        }
                        // Wherever the view is scrolled it shows a label; a
                        // chosen length of 2 mm or more with fewer than five
                        // ticks across labels two at least.
                        EXPECT_GE(labels, 1);
                        if (in.widthOverride && (scan.inch ? 25.4f * P : P) >= 2.0f && r.minorTicksInView < 5)
                            EXPECT_GE(labels, 2) << "the step " << r.majorStep;
                    }
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(CScanViewRuler, NoSpacingDrawsNothing)
{
    RulerInput in;
    in.L = 12;
    in.R = 550;
    EXPECT_TRUE(BuildXRuler(in).ticks.empty());   // no extent, no step
}

TEST(CScanViewMarks, PositionMarkStaysTwoPixelsOutside)
{
    EXPECT_EQ(PositionMarkX(100.0f, 538, 400.0f, 0, 538), 135);       // round(134.5)
    EXPECT_EQ(PositionMarkX(350.0f, 2152, 400.0f, 0, 538), 540);      // beyond the view: W + 2
    EXPECT_EQ(PositionMarkX(10.0f, 2152, 400.0f, 500, 538), -2);      // left of it
    EXPECT_EQ(PositionMarkX(100.0f, 2152, 400.0f, 0, 538), 538);      // on the edge
}

TEST(CScanViewMarks, YBarAndGrid)
{
    // 30 columns of 1 mm, 3 lines of 10 mm, image 155 high.
    const auto bar = PositionBarY(0.0f, 10.0f, 1.0f, 30.0f, 155, 30, 0, 155);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->y1, 51);          // floor(154 x 10 / 30)
    EXPECT_EQ(bar->y2, 51 - 51);     // round(154 x 10 / 30) = 51
    // Scrolled out of view: nothing.
    EXPECT_FALSE(PositionBarY(0.0f, 10.0f, 1.0f, 30.0f, 517, 30, 200, 155));
    // Beyond the scan width: limited to 2 px above the view.
    const auto over = PositionBarY(40.0f, 10.0f, 1.0f, 30.0f, 155, 30, 0, 155);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->y1, 157);

    EXPECT_EQ(ProbeLineGrid(3, 10.0f, 30.0f, 155, 0, 155), (std::vector<int>{51, 103}));
    EXPECT_EQ(ProbeLineGrid(3, 10.0f, 30.0f, 517, 100, 155), (std::vector<int>{72}));
}

TEST(CScanViewColours, PaletteAndThreshold)
{
    EXPECT_EQ(ColorRefToRgb(0x00112233u), qRgb(0x33, 0x22, 0x11));

    palette::ColorTable rainbow{};
    BuildColorTable(palette::KindRainbow, 255, 1, 1, rainbow);
    const ColorTable256 pal = ViewPalette(rainbow);
    EXPECT_EQ(pal[253], qRgb(234, 234, 234));
    EXPECT_EQ(pal[254], qRgb(255, 255, 255));
    EXPECT_EQ(pal[255], qRgb(0, 0, 0));

    int stored = 0;
    const ColorTable256 t = ThresholdTable(pal, 100, &stored);
    int bandEnd = 100;
    while (bandEnd < 252 && pal[static_cast<std::size_t>(bandEnd + 1)] == pal[100])
        ++bandEnd;
    EXPECT_EQ(stored, bandEnd);
    for (int i = 0; i <= 100; ++i)
        EXPECT_EQ(t[static_cast<std::size_t>(i)], pal[static_cast<std::size_t>(i)]) << i;
    for (int i = 101; i <= 252; ++i) {
        const QRgb want = pal[static_cast<std::size_t>(i)] == pal[100] ? pal[100] : NoDataGrey;
        EXPECT_EQ(t[static_cast<std::size_t>(i)], want) << i;
    }
    EXPECT_EQ(ThresholdTable(pal, 253, &stored), pal);
    EXPECT_EQ(stored, 253);

    // A band that runs on above t moves the stored threshold to its end.
    ColorTable256 banded = pal;
    for (int i = 40; i <= 45; ++i)
        banded[static_cast<std::size_t>(i)] = qRgb(1, 2, 3);
    ThresholdTable(banded, 40, &stored);
    EXPECT_EQ(stored, 45);
}

TEST(CScanViewPixels, PixelMapsToTheCellPaintedThere)
{
    // Cells ending at pixels 3, 6, 9: pixel 3 is the first of cell 1.
    const std::vector<int> ends{3, 6, 9};
    struct Case { int x, cell; };
    for (const Case c : {Case{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {8, 2}, {9, -1}}) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(CellAtPixel(ends, c.x), c.cell);
    }
    EXPECT_EQ(ColumnAtPixel(ends, 3), 1);
    EXPECT_EQ(ColumnAtPixel(ends, 6), -1);   // the last column is not followed
    EXPECT_EQ(ColumnAtPixel({9}, 0), -1);    // one column
}

TEST(ScanViewPropArithmetic, LengthSnapsToTheFirstStep)
{
    EXPECT_FLOAT_EQ(SnapToStep(123.0f, 5.0f), 125.0f);
    EXPECT_FLOAT_EQ(SnapToStep(122.4f, 5.0f), 120.0f);
    EXPECT_FLOAT_EQ(SnapToStep(2.5f, 1.0f), 3.0f);
    EXPECT_FLOAT_EQ(ProportionalLength(538.0f / 155.0f, 19.2f, 5.0f), 65.0f);
}

namespace {

ScanVolume endViewVolume(int rows, int columns, int depth, std::uint8_t fill)
{
    ScanVolume v;
    v.rows = static_cast<std::int16_t>(rows);
    v.columns = static_cast<std::int16_t>(columns);
    v.depthCells = static_cast<std::int16_t>(depth);
    v.stepX = 1.0f;
    v.stepY = 1.0f;
    v.extentX = static_cast<float>(rows);
    v.extentY = static_cast<float>(columns);
    v.extentDepth = static_cast<float>(depth);
    v.cells.assign(static_cast<std::size_t>(rows) * columns * depth, fill);
    return v;
}

std::uint8_t at(const EndViewImage& img, int x, int yFromBottom)
{
    return img.pixels[static_cast<std::size_t>(yFromBottom) * img.stride + x];
}

// Every pixel the cursor can stand on reads out a place of the cell it
// shows, as recording maps places to cells: also a cell's first pixel that
// begins a little before the cell's grid line. Elsewhere the place is the
// pixel's share of the extent.
TEST(CScanViewGeometry, EveryCursorPixelReadsOutAPlaceOfTheCellItShows)
{
    struct Case
    {
        const char* what;
        int cells, pixels;
        float step, extent;
        bool partial;
    };
    const Case cases[] = {
        {"98 columns of 0.8 mm over 139 pixels", 98, 139, 78.4f / 98.0f, 78.4f, false},
        {"98 columns over 350 pixels", 98, 350, 78.4f / 98.0f, 78.4f, false},
        {"49 columns over 301 pixels", 49, 301, 39.2f / 49.0f, 39.2f, false},
        {"100 rows of 1 mm over 557 pixels", 100, 557, 1.0f, 100.0f, false},
        {"100 rows of 0.04 in over 613 pixels", 100, 613, 0.04f, 4.0f, false},
        {"334 rows of 0.3 mm over 600 pixels", 334, 600, 0.3f, 100.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int> ends = c.partial ? cscan::BuildPartialRowMap(c.cells, c.step, c.extent, c.pixels)
                                                : cscan::BuildPixelMap(c.cells, c.pixels);
        int held = 0;
        for (int p = 0; p < c.pixels; ++p) {
            const int cell = cscan::CellAtPixel(ends, p);
            ASSERT_GE(cell, 0);
            const float place = cscan::CursorPlace(p, c.pixels, c.extent, cell, c.step);
            ASSERT_EQ(cscan::GridCell(place, c.step), cell) << "pixel " << p << " reads " << place;
            const float share = float(p) / c.pixels * c.extent;
            if (place != share) {
                ++held;
                EXPECT_LT(share, place) << "pixel " << p;
            }
        }
        EXPECT_GT(held, 0) << "no pixel begins before its cell";
    }
    // No cell or no picture: the pixel's share.
    EXPECT_FLOAT_EQ(cscan::CursorPlace(10, 100, 50.0f, -1, 0.8f), 5.0f);
    EXPECT_FLOAT_EQ(cscan::CursorPlace(10, 0, 50.0f, 3, 0.8f), 0.0f);
}

} // namespace

TEST(EndViewBuildImage, NoEchoIsGreyAndUncoveredStaysWhite)
{
    // 3 columns over 10 rows, 4 depth cells over 10 pixels: all covered.
    ScanVolume v = endViewVolume(2, 3, 4, 253);
    EndViewImage img;
    ASSERT_TRUE(img.Reset(10, 10, false));
    img.BuildPixelMaps(v);
    BuildEndViewImage(v, SliceCursor{}, 253, img);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            EXPECT_EQ(at(img, x, y), 253);
    EXPECT_EQ(img.pixels[10], EndViewImage::Background);   // stride padding untouched

    // No volume cells: the picture stays background.
    ScanVolume empty;
    img.BuildPixelMaps(empty);
    BuildEndViewImage(empty, SliceCursor{}, 253, img);
    EXPECT_EQ(at(img, 5, 5), EndViewImage::Background);
}

TEST(EndViewBuildImage, DenseCellsPaintTwoPixelsAndTheStrongestWins)
{
    // 8 depth cells over 4 pixels: ends 0,1,1,2,2,3,3,4. Cell 0 (at the
    // right edge) is 200; cell 1 is 50 and covers pixels 0..1 (from its
    // start 0), so pixel 0 shows 50 although cell 0 starts there too.
    ScanVolume v = endViewVolume(1, 1, 8, 240);
    v.cells[0] = 200;
    v.cells[1] = 50;
    v.cells[7] = 10;
    EndViewImage img;
    ASSERT_TRUE(img.Reset(4, 2, false));
    img.BuildPixelMaps(v);
    BuildEndViewImage(v, SliceCursor{}, 253, img);
    // x = W - 1 - depth pixel.
    EXPECT_EQ(at(img, 3, 0), 50);
    EXPECT_EQ(at(img, 2, 0), 50);
    EXPECT_EQ(at(img, 1, 0), 240);
    EXPECT_EQ(at(img, 0, 0), 10);   // cell 7 starts at pixel 3
}

TEST(EndViewBuildImage, CursorRowIsLimitedToTheScan)
{
    ScanVolume v = endViewVolume(3, 1, 1, 253);
    v.cells[0] = 11;   // row 0
    v.cells[2] = 33;   // row 2
    EndViewImage img;
    ASSERT_TRUE(img.Reset(4, 4, false));
    img.BuildPixelMaps(v);
    struct Case { std::int16_t mode; float x; std::uint8_t shown; };
    for (const Case c : {Case{0, 50.0f, 33}, {0, -7.0f, 11}, {0, 1.5f, 253}, {1, 0.0f, 11}, {2, 0.0f, 11}}) {
        SCOPED_TRACE(testing::Message() << c.mode << " " << c.x);
        SliceCursor cursor;
        cursor.mode = c.mode;
        cursor.x = c.x;
        BuildEndViewImage(v, cursor, 253, img);
        EXPECT_EQ(at(img, 0, 0), c.shown);
    }
}

TEST(EndViewBuildImage, ThicknessPictureFromTheFirstEchoUnderTheThreshold)
{
    ScanVolume v = endViewVolume(1, 2, 4, 253);
    // Column 0: an echo of 100 at depth cell 2; column 1: only 200.
    v.cells[2] = 100;
    v.cells[4 + 1] = 200;
    EndViewImage img;
    ASSERT_TRUE(img.Reset(4, 4, true));
    img.BuildPixelMaps(v);
    BuildEndViewImage(v, SliceCursor{}, 150, img);
    // Rows 0..1 (column 0): depth cell 2 starts at x = 1: x 2..3 dark, 0..1 grey.
    const std::uint8_t* row0 = img.thickness.data();
    EXPECT_EQ((std::vector<int>{row0[0], row0[1], row0[2], row0[3]}), (std::vector<int>{1, 1, 0, 0}));
    // Rows 2..3 (column 1): 200 does not pass the threshold.
    const std::uint8_t* row1 = img.thickness.data() + 2 * img.stride;
    EXPECT_EQ((std::vector<int>{row1[0], row1[1], row1[2], row1[3]}), (std::vector<int>{1, 1, 1, 1}));
}

TEST(EndViewBuildImage, NothingAllocatedForAnEmptySize)
{
    EndViewImage img;
    EXPECT_FALSE(img.Reset(0, 155, true));
    EXPECT_TRUE(img.pixels.empty());
    EXPECT_FALSE(img.Reset(160, -4, false));
    ScanVolume v = endViewVolume(1, 1, 1, 0);
    img.BuildPixelMaps(v);
    BuildEndViewImage(v, SliceCursor{}, 253, img);   // no crash, nothing drawn
    EXPECT_TRUE(img.pixels.empty());
}

TEST(CScanViewGeometry, TheCursorKeepsItsCellWhenThePictureIsScaled)
{
    // Ten cells over 20 pixels, then over 50; and over 8 (some cells one
    // pixel, some none).
    std::vector<int> narrow, wide, fewer;
    for (int i = 1; i <= 10; ++i) {
        narrow.push_back(2 * i);
        wide.push_back(5 * i);
        fewer.push_back((8 * i + 9) / 10);
    }
    EXPECT_EQ(cscan::SameCellPixel(13, narrow, wide), 32);   // cell 6, its second pixel of two: 30 + 2.5
    EXPECT_EQ(cscan::SameCellPixel(12, narrow, wide), 30);
    EXPECT_EQ(cscan::SameCellPixel(34, wide, narrow), 13);
    for (int x = 0; x < 50; ++x)
        EXPECT_EQ(cscan::CellAtPixel(narrow, cscan::SameCellPixel(x, wide, narrow)), cscan::CellAtPixel(wide, x)) << x;
    // A cell with no pixel of its own (cell 4 of eight pixels): the first
    // pixel after it.
    EXPECT_EQ(cscan::SameCellPixel(9, narrow, fewer), 4);
    // No cursor, no picture, or another scan: as it was.
    EXPECT_EQ(cscan::SameCellPixel(-1, narrow, wide), -1);
    EXPECT_EQ(cscan::SameCellPixel(7, {}, wide), 7);
    EXPECT_EQ(cscan::SameCellPixel(7, narrow, std::vector<int>(3, 9)), 7);
    EXPECT_EQ(cscan::SameCellPixel(25, narrow, wide), 25);   // beyond the last cell
}
