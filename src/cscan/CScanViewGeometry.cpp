/*
 * Computes the numbers the C-scan view is drawn and scrolled with, from the arguments alone and
 * keeping no state. LayoutCScanView fixes the edges; the image's width and height are sized for
 * them, often larger than the view, and the scroll functions, ruler and position marks work from
 * those sizes. The later functions build colour tables and translate between pixels, grid cells
 * and lengths. Vertical scroll counts up from the bottom of the image.
 */
#include "cscan/CScanViewGeometry.h"

#include "common/RoundHalfAway.h"
#include "common/Units.h"
#include "cscan/ScanRecorder.h"

#include <algorithm>
#include <cmath>

namespace cscan {

namespace {

// Margins of the view in client pixels.
constexpr int ViewLeft = 12;
constexpr int ViewTop = 19;
constexpr int RightMargin = 17;
constexpr int TopViewBottomMargin = 196;
constexpr int StripTopMargin = 168;
constexpr int StripBottomMargin = 20;
constexpr int EndViewWidth = 148;
constexpr int ScrollButtonSize = 16;
constexpr int LineScroll = 30;
constexpr int PageScroll = 100;
constexpr int RulerPasses = 10;
constexpr int MaxRulerTicks = 10000;
constexpr int MaxLabelDecimals = 4;
// The smallest labelled step of an adapted ruler: 5 mm, and a round
// length of about the same in inches.
constexpr float MinLabelStepMm = 5.0f;
constexpr float MinLabelStepInch = 0.2f;
// Minor ticks an adapted ruler keeps across the view at least.
constexpr long long MinTicksAcross = 2;

// Takes 64 bits so that an oversized length is cut to MaxSide before it is narrowed to int.
int clampSide(long long v)
{
    return static_cast<int>(std::clamp<long long>(v, 0, ScanImages::MaxSide));
}

} // namespace

// Bytes in a row of 8-bit pixels, padded to a multiple of four: width 5 gives 71 >> 3 = 8.
int ImageStride(int width)
{
    if (width <= 0)
        return 0;
    return ((width * 8 + 31) >> 3) & ~3;
}

// Each edge is held at or beyond the one before it, so a small client does not turn a part inside
// out. 800 x 600 without the end view gives L 12, T 19, R 783, B 404, ST 432, SB 580; at height
// 150, B and ST both stop at 19.
CScanLayout LayoutCScanView(int clientWidth, int clientHeight, bool endViewEnabled)
{
    CScanLayout l;
    l.L = endViewEnabled ? EndViewLeftMargin : ViewLeft;
    l.T = ViewTop;
    l.R = std::max(clientWidth - RightMargin, l.L);
    l.B = std::max(clientHeight - TopViewBottomMargin, l.T);
    l.ST = std::max(clientHeight - StripTopMargin, l.B);
    l.SB = std::max(clientHeight - StripBottomMargin, l.ST);
    if (endViewEnabled)
        l.endView = QRect(0, 0, EndViewWidth, l.B + 10);
    return l;
}

// A proportional image is scaled so that viewedLines fill the view: 400 pixels, 10 viewed and 25
// lines make 1000. With fewer lines than viewed the image still fills the view.
int TopImageHeight(int viewHeight, bool proportional, int lines, int viewedLines)
{
    if (viewHeight <= 0)
        return 0;
    if (!proportional || viewedLines <= 0)
        return viewHeight;
    const double h = static_cast<double>(viewHeight) * std::max(lines, viewedLines) / viewedLines;
    return clampSide(RoundHalfAway<long long>(h));
}

// A negative override means none is chosen; the image then has at least one pixel per row, so 2000
// rows in a view of 771 make it 2000 wide.
int TopImageWidth(int viewWidth, int rows, int widthOverride)
{
    if (widthOverride >= 0)
        return clampSide(widthOverride);
    return clampSide(std::max(viewWidth, rows));
}

float MmAcrossView(int viewWidth, float extentX, int imageWidth)
{
    if (imageWidth <= 0)
        return 0.0f;
    return static_cast<float>(viewWidth) * extentX / static_cast<float>(imageWidth);
}

// The inverse of MmAcrossView: a view of 800 pixels showing 200 of an extent of 300 needs an image
// 1200 wide. A length that is zero, negative or NaN gives -1, no override.
int WidthOverrideFor(int viewWidth, float extentX, float length)
{
    if (!(length > 0.0f))
        return -1;
    return clampSide(RoundHalfAway<long long>(static_cast<double>(viewWidth) * extentX / length));
}

// Goes to a width and back, so the result includes the rounding to whole pixels and the cap at
// MaxSide.
float ShownViewedLength(int viewWidth, float extentX, float length)
{
    const int width = WidthOverrideFor(viewWidth, extentX, length);
    return width < 0 ? 0.0f : MmAcrossView(viewWidth, extentX, TopImageWidth(viewWidth, 0, width));
}

bool ViewedLengthLimited(float asked, float shown)
{
    // Whole pixels change a length by less than a pixel's worth: a percent
    // is far more than that at any width the view can have.
    return asked > 0.0f && shown > asked * 1.01f;
}

int ClampScrollX(int scrollX, int imageWidth, int viewWidth)
{
    const int maxScroll = imageWidth - viewWidth;
    if (maxScroll < 1)
        return 0;
    return std::clamp(scrollX, 0, maxScroll);
}

ScrollSteps ComputeScrollSteps(int viewHeight, int viewedLines, int shots)
{
    ScrollSteps s;
    if (viewedLines <= 0 || shots <= 0)
        return s;
    s.line = viewHeight / viewedLines / shots;
    s.page = RoundHalfAway(s.line * shots * 0.6);
    return s;
}

// The order of the ids (two left, two right, then up and down) is also that of ScrollButtonEnables
// and must stay the same in both.
QRect ScrollButtonRect(int id, const CScanLayout& l)
{
    auto at = [](int x, int y) { return QRect(x, y, ScrollButtonSize, ScrollButtonSize); };
    switch (id - ScrollButtonFirstId) {
    case 0: return at(l.L - 1, l.T - 17);
    case 1: return at(l.L - 1, l.SB + 1);
    case 2: return at(l.R - 14, l.T - 17);
    case 3: return at(l.R - 14, l.SB + 1);
    case 4: return at(l.R + 1, l.T);
    case 5: return at(l.R + 1, l.B - 16);
    default: return {};
    }
}

std::array<bool, 6> ScrollButtonEnables(int scrollX, int imageWidth, int viewWidth, int scrollY, int imageHeight,
                                        int viewHeight, bool flipped)
{
    const bool towardsSmaller = scrollX > 0;
    const bool towardsLarger = scrollX < imageWidth - viewWidth;
    const bool left = flipped ? towardsLarger : towardsSmaller;
    const bool right = flipped ? towardsSmaller : towardsLarger;
    return {left, left, right, right, scrollY < imageHeight - viewHeight, scrollY > 0};
}

std::optional<int> HorizontalScroll(int code, int scrollX, int imageWidth, int viewWidth, bool flipped)
{
    if (code < 0 || code > 3)
        return std::nullopt;
    // Even codes lower scrollX and odd ones raise it, so changing the lowest bit swaps the
    // direction and keeps the step size.
    if (flipped)
        code ^= 1;   // 0 <-> 1, 2 <-> 3
    const int maxScroll = imageWidth - viewWidth;
    int next = 0;
    switch (code) {
    case 0: next = std::max(scrollX - LineScroll, 0); break;
    case 2: next = std::max(scrollX - PageScroll, 0); break;
    case 3: next = std::min(scrollX + PageScroll, maxScroll); break;
    default: next = std::min(scrollX + LineScroll, maxScroll); break;
    }
    // An image narrower than the view does not scroll.
    if (next < 0)
        return std::nullopt;
    return next;
}

// Here the even codes raise the scroll, as scrollY counts from the bottom. Expects an image at
// least as tall as the view, because the upper limit is not held at zero.
std::optional<int> VerticalScroll(int code, int scrollY, int imageHeight, int viewHeight, ScrollSteps steps)
{
    const int maxScroll = imageHeight - viewHeight;
    switch (code) {
    case 0: return std::min(scrollY + steps.line, maxScroll);
    case 1: return std::max(scrollY - steps.line, 0);
    case 2: return std::min(scrollY + steps.page, maxScroll);
    case 3: return std::max(scrollY - steps.page, 0);
    default: return std::nullopt;
    }
}

int WheelScroll(int delta, int scrollY, int imageHeight, int viewHeight, int pageStep)
{
    if (delta <= 0)
        return std::max(scrollY - pageStep, 0);
    return std::min(scrollY + pageStep, imageHeight - viewHeight);
}

QString StripTrailingZeros(QString s)
{
    if (!s.contains(QLatin1Char('.')))
        return s;
    while (s.endsWith(QLatin1Char('0')))
        s.chop(1);
    if (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

QString FormatAxisValue(double value, bool inch)
{
    return StripTrailingZeros(QString::asprintf(inch ? "%4.2f" : "%3.1f", value));
}

QString RulerLabel(double value)
{
    // The fewest decimals that write the value as it is: a label reads the
    // position under its tick, never one rounded to a whole number.
    int decimals = 0;
    // Lets float noise pass as the short number. 12.5 fails with no decimals and passes with one;
    // a third passes with none of them and ends with four.
    const double tolerance = 1e-5 * std::max(1.0, std::fabs(value));
    for (; decimals < MaxLabelDecimals; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        if (std::fabs(std::round(value * scale) / scale - value) <= tolerance)
            break;
    }
    QString text = StripTrailingZeros(QString::asprintf("%.*f", decimals, value));
    // A value a hair left of zero reads as zero, without a sign.
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
}

int RulerLabelCentre(int x, int halfWidth, int R)
{
    return x + 2 + halfWidth > R ? R - halfWidth : x + 2;
}

float MajorRulerStep(float stepX, bool inch)
{
    const float s = 50.0f * stepX;
    return inch ? static_cast<float>(RoundHalfAway(s)) : s;
}

// Ticks are placed by index, k * v pixels from the scan's start, with at least every fifth
// labelled. W 800, P 400 and S 50 put them 800 * 50 / 400 / 5 = 20 pixels apart.
RulerResult BuildXRuler(const RulerInput& in)
{
    RulerResult r;
    const int W = in.R - in.L;
    float S = in.majorStep;
    const float P = in.mmAcross;
    r.majorStep = S;
    // Pixels between minor ticks for a labelled step: a fifth of the step
    // at the view's scale, so that every tick stands at the position its
    // value names.
    auto spacing = [&](float step) {
        const double v = static_cast<double>(W) * std::min(step, in.extentX) / P / 5.0;
        return std::isfinite(v) ? v : 0.0;
    };
    double v = spacing(S);
    // No spacing (no extent or no width): nothing to mark.
    if (W <= 0 || !(v > 0.0) || !(P > 0.0f)) {
        r.minorSpacing = 0.0f;
        return r;
    }

    int D = 5;
    if (in.widthOverride && in.stepX > 0.0f) {
        // A chosen length adapts the step in whole X steps of the scan:
        // doubled while the minor ticks lie closer than five pixels, halved
        // while fewer than two of them span the view (so that a view
        // scrolled anywhere shows two labelled ticks), never below one
        // minimum labelled step. The spacing always follows the step.
        const float minStep = in.inch ? MinLabelStepInch : MinLabelStepMm;
        long long N = static_cast<long long>(std::floor(W / v));
        double factor = 1.0;
        // With W 800, P 4000, S 50 and stepX 1 the ticks are 2 pixels apart and N is 400; 2000 >
        // 800, so the step doubles to 100 and then 200 if rows and extent allow. There the ticks
        // are 8 pixels apart, N is 100, and 500 fits.
        if (5 * N > W)
            factor = 2.0;
        else if (N < MinTicksAcross)
            factor = 0.5;
        if (factor != 1.0) {
            // The passes are limited because count can stick at 1 or at half the rows without
            // meeting either goal.
            for (int pass = 0; pass < RulerPasses; ++pass) {
                const long long n = RoundHalfAway<long long>(S / in.stepX);
                const long long k = static_cast<long long>(std::floor(static_cast<double>(n) * factor));
                long long count = std::max<long long>(k, 1);
                if (count >= in.rows / 2)
                    count = std::max(in.rows / 2, 1);
                const float next = static_cast<float>(count) * in.stepX;
                const bool floor = next < minStep;
                S = floor ? minStep : next;
                v = std::clamp(spacing(S), 0.001, 1e9);
                N = static_cast<long long>(std::floor(W / v));
                if (floor || (factor == 2.0 && 5 * N <= W) || (factor == 0.5 && N >= MinTicksAcross))
                    break;
            }
        }
        // A close view with fewer than five minor ticks across it labels
        // every tick, or most would have none.
        D = static_cast<int>(std::min<long long>(N, 1 << 20));
        r.majorStep = S;
    }
    r.minorSpacing = static_cast<float>(v);
    r.minorTicksInView = D;

    // Finds the first tick whose rounded offset reaches scrollX: with v 20 and scrollX 50, c is 2
    // at offset 40, so k starts at 3, 10 pixels into the view. From there x only moves away from
    // the starting edge, so the first tick outside ends the loop.
    long long c = static_cast<long long>(in.scrollX / v);
    c = std::clamp<long long>(c, 0, std::max(in.scrollX, 0));
    long long k = RoundHalfAway<long long>(c * v) >= in.scrollX ? c : c + 1;
    const double labelStep = std::min(S, in.extentX);
    for (; k < MaxRulerTicks; ++k) {
        const long long offset = RoundHalfAway<long long>(k * v);
        const long long x = in.flipped ? in.scrollX - offset + in.R : offset - in.scrollX + in.L;
        if (x < in.L || x > in.R)
            break;
        RulerTick t;
        t.x = static_cast<int>(x);
        t.major = (k % 5 == 0) || D < 5;
        if (t.major) {
            // The value from the tick's index, so that no sum of steps drifts.
            t.value = k % 5 == 0 ? labelStep * static_cast<double>(k / 5) : labelStep * static_cast<double>(k) / 5.0;
            t.label = RulerLabel(t.value);
        }
        r.ticks.push_back(t);
    }
    return r;
}

// Counted from the view's left edge, without L. A place outside the view is held within two pixels
// of it, which also makes it fit an int; without an extent the result is -2.
int PositionMarkX(float currentX, int imageWidth, float extentX, int scrollX, int viewWidth)
{
    if (!(extentX > 0.0f))
        return -2;
    long long p = RoundHalfAway<long long>(static_cast<double>(imageWidth) * currentX / extentX) - scrollX;
    if (p < 0 || p > viewWidth)
        p = std::clamp<long long>(p, -2, viewWidth + 2);
    return static_cast<int>(p);
}

// The bar runs from y1 at its far edge back to y2, one line width less: imageHeight 1001,
// lineWidth 10 and extentY 200 give 50 pixels. A place within the extent but scrolled out of view
// gives no bar; one outside the extent has y1 held within two pixels of the view.
std::optional<YBar> PositionBarY(float currentY, float lineWidth, float stepY, float extentY, int imageHeight,
                                 int columns, int scrollY, int viewHeight)
{
    if (!(stepY > 0.0f) || !(extentY > 0.0f) || columns <= 0)
        return std::nullopt;
    auto rowOf = [&](double y) {
        const double cell = GridCell(y, stepY);
        return static_cast<long long>(std::floor((imageHeight - 1) * cell / columns)) - scrollY;
    };
    long long y1 = 0;
    const double top = static_cast<double>(currentY) + lineWidth;
    if (currentY >= -0.5 && top < extentY + 0.5) {
        y1 = rowOf(top);
        if (y1 < 0 || y1 > viewHeight)
            return std::nullopt;
    } else {
        y1 = rowOf(top >= extentY + 0.5 ? top : currentY);
        y1 = std::clamp<long long>(y1, -2, viewHeight + 2);
    }
    YBar bar;
    bar.y1 = static_cast<int>(y1);
    bar.y2 = static_cast<int>(y1 - RoundHalfAway<long long>((imageHeight - 1) * static_cast<double>(lineWidth) / extentY));
    return bar;
}

// Lists the borders between lines, without the scan's outer edges: 4 lines of 10 over an extent of
// 40 in 401 rows give 100, 200 and 300.
std::vector<int> ProbeLineGrid(int lines, float lineWidth, float extentY, int imageHeight, int scrollY, int viewHeight)
{
    std::vector<int> ys;
    if (!(extentY > 0.0f))
        return ys;
    for (int i = 1; i < lines; ++i) {
        const long long y = RoundHalfAway<long long>((imageHeight - 1) * static_cast<double>(i) * lineWidth / extentY)
            - scrollY;
        if (y > 0 && y < viewHeight)
            ys.push_back(static_cast<int>(y));
    }
    return ys;
}

// COLORREF keeps red in its lowest byte, QRgb keeps blue there.
QRgb ColorRefToRgb(COLORREF c)
{
    return qRgb(static_cast<int>(c & 255), static_cast<int>((c >> 8) & 255), static_cast<int>((c >> 16) & 255));
}

// Indices 253 to 255 are fixed, so the table's last three colours are not used.
ColorTable256 ViewPalette(std::span<const COLORREF, 256> table)
{
    ColorTable256 p{};
    for (int i = 0; i < 253; ++i)
        p[static_cast<std::size_t>(i)] = ColorRefToRgb(table[static_cast<std::size_t>(i)]);
    p[253] = NoDataGrey;
    p[254] = qRgb(255, 255, 255);
    p[255] = qRgb(0, 0, 0);
    return p;
}

// Greys what lies above t except entries of t's own colour, so a colour band is not cut in two. If
// 100 to 103 alone share a colour, t 100 keeps them and stores 103. A t outside 0 .. 252 changes
// nothing and is stored as it is.
ColorTable256 ThresholdTable(const ColorTable256& palette, int t, int* stored)
{
    ColorTable256 out = palette;
    int last = t;
    if (t >= 0 && t < 253) {
        const QRgb band = palette[static_cast<std::size_t>(t)];
        for (int i = t + 1; i <= 252; ++i) {
            if (palette[static_cast<std::size_t>(i)] == band)
                last = i;
            else
                out[static_cast<std::size_t>(i)] = NoDataGrey;
        }
    }
    if (stored)
        *stored = last;
    return out;
}

// Needs ends in ascending order, each the pixel just past its cell: with 4, 8, 12, pixel 3 is in
// cell 0, 4 in cell 1, and 12 gives -1.
int CellAtPixel(const std::vector<int>& ends, int x)
{
    const auto it = std::upper_bound(ends.begin(), ends.end(), x);
    return it == ends.end() ? -1 : static_cast<int>(it - ends.begin());
}

// The last entry does not count as a column: with 4, 8, 12, pixel 9 falls in it and gives -1.
int ColumnAtPixel(const std::vector<int>& columnEnds, int y)
{
    if (columnEnds.size() < 2)
        return -1;
    const int i = CellAtPixel(columnEnds, y);
    return i >= 0 && i <= static_cast<int>(columnEnds.size()) - 2 ? i : -1;
}

// The pixel's own place is kept if it falls in the given cell; otherwise cell * step is returned,
// so that place and cell agree. Pixel 333 of 1000 over 100 is 33.3; if that is not in cell 67 of
// step 0.5, the result is 33.5.
float CursorPlace(int pixel, int size, float extent, int cell, float step)
{
    if (size <= 0)
        return 0.0f;
    const float place = float(pixel) / size * extent;
    if (cell < 0 || !(step > 0.0f))
        return place;
    const double at = GridCell(place, step);
    if (!std::isfinite(at) || at == cell)
        return place;
    return static_cast<float>(cell * static_cast<double>(step));
}

// Keeps a pixel at the same share of its cell when the borders move: with old ends 4, 8 and new
// ends 10, 20, pixel 6 lies 2 of 4 into cell 1 and becomes 10 + 2 * 10 / 4 = 15. Tables of
// different length, or a pixel past the last cell, leave it unchanged.
int SameCellPixel(int pixel, const std::vector<int>& oldEnds, const std::vector<int>& newEnds)
{
    if (pixel < 0 || oldEnds.empty() || oldEnds.size() != newEnds.size())
        return pixel;
    const int cell = CellAtPixel(oldEnds, pixel);
    if (cell < 0)
        return pixel;
    const auto at = [](const std::vector<int>& ends, int i) { return i == 0 ? 0 : ends[static_cast<std::size_t>(i - 1)]; };
    const int oldBegin = at(oldEnds, cell), oldEnd = oldEnds[static_cast<std::size_t>(cell)];
    const int newBegin = at(newEnds, cell), newEnd = newEnds[static_cast<std::size_t>(cell)];
    if (newEnd <= newBegin)
        return newBegin;
    const long long offset =
        static_cast<long long>(pixel - oldBegin) * (newEnd - newBegin) / std::max(oldEnd - oldBegin, 1);
    return static_cast<int>(std::clamp<long long>(newBegin + offset, newBegin, newEnd - 1));
}

// 12.3 with step 0.5 is 24.6 steps, rounded to 25, so 12.5. Without a positive step the value
// passes through.
float SnapToStep(float value, float step)
{
    if (!(step > 0.0f))
        return value;
    return static_cast<float>(RoundHalfAway<long long>(value / step)) * step;
}

float ProportionalLength(float aspect, float width, float step)
{
    return SnapToStep(aspect * width, step);
}

} // namespace cscan
