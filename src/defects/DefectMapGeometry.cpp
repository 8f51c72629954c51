/*
 * Turns scan positions into client pixels and back for a scrolled pair of views that share one
 * horizontal axis. SetImages stores the image sizes, LayOut then places the views from them, and
 * the other methods read the resulting edges, scroll offsets and steps. Positions are worked out
 * unmirrored first; the flipped view is applied as a last step or by a separate formula. Width
 * grows upwards from the bottom of the top view, while depth grows downwards from the top of the
 * side view. The free functions turn image pixels back into grid indices and decide which label
 * square answers a click.
 */
#include "defects/DefectMapGeometry.h"

#include "cscan/ScanEvaluation.h"
#include "common/RoundHalfAway.h"
#include "defects/DefectRecord.h"

#include <algorithm>
#include <cmath>

namespace defects {

namespace {

// Gives 0 for a zero or non-finite divisor, so sizes that are not set yet yield position 0 instead
// of an infinity that would then be rounded to int. The numerator is not checked.
double ratio(double a, double b)
{
    return b != 0.0 && std::isfinite(b) ? a / b : 0.0;
}

int nearest(double v)
{
    return RoundHalfAway<int>(v);
}

// A horizontal line from x1 to x2 at row y with the ends that fall on the
// view's side edges moved one pixel inwards.
MapLine edgeLine(const MapEdges& v, int x1, int x2, int y)
{
    // Shape keeps a line only when both ends are inside, and the right edge counts as outside. The
    // left end moves too because mirroring turns the left edge into the right one.
    if (x1 == v.left)
        ++x1;
    if (x2 == v.right)
        --x2;
    return {x1, y, x2, y};
}

} // namespace

float TickStep(float stepX, bool inch)
{
    static constexpr float Inch[4] = {0.02f, 0.04f, 0.08f, 0.16f};
    static constexpr float Mm[4] = {0.5f, 1.0f, 2.0f, 4.0f};
    const float* table = inch ? Inch : Mm;
    // A step that matches no table entry keeps index 1, which gives 50 mm or 2 in.
    int index = 1;
    for (int i = 0; i < 4; ++i)
        if (std::fabs(stepX - table[i]) < 0.001f) {
            index = i;
            break;
        }
    if (inch)
        return index == 0 ? 1.0f : 2.0f * static_cast<float>(index);
    return index == 0 ? 25.0f : 50.0f * static_cast<float>(index);
}

QString ValueLabel(double value, bool inch, const QString& unit)
{
    QString text = QString::asprintf(inch ? "%4.2f" : "%3.1f", value);
    // Stripping stops at the point, so zeros of the whole part survive: 10.0 becomes "10." and
    // then "10", and 12.50 becomes "12.5". The test for a point leaves text such as "inf" alone.
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text + QLatin1Char(' ') + unit;
}

double MapGeometry::XPerPixel() const
{
    return ratio(extentX, totalWidth);
}

double MapGeometry::YPerPixel() const
{
    return ratio(extentY, imageHeight);
}

double MapGeometry::DepthPixelsPerUnit() const
{
    // Scaled by the laid-out height of the side view, not by the image's row count as Y is, so the
    // full depth always fills the view.
    return ratio(sideView.Height(), extentDepth);
}

double MapGeometry::VisibleXLength() const
{
    return ratio(double(ViewWidth()) * extentX, totalWidth);
}

double MapGeometry::VisibleYLength() const
{
    return ratio(double(ViewHeight()) * extentY, imageHeight);
}

int MapGeometry::XOf(double x) const
{
    return topView.left + nearest(ratio(x - Vx0(), XPerPixel()));
}

int MapGeometry::RowOf(double y) const
{
    // Subtracted from the bottom edge because a larger y lies higher up; a box's widthEnd is
    // therefore its upper edge on screen.
    return nearest(topView.bottom - ratio(y - Vy0(), YPerPixel()));
}

int MapGeometry::DepthRowOf(double d) const
{
    // The extra pixel puts depth 0 just below the view's top edge. The full depth then lands one
    // row past the bottom edge, which Shape has to limit.
    return nearest(sideView.top + 1 + d * DepthPixelsPerUnit());
}

int MapGeometry::LimitScrollX(int x) const
{
    return std::max(0, std::min(x, MaxScrollX()));
}

int MapGeometry::LimitScrollY(int y) const
{
    return std::min(std::max(y, 0), MaxScrollY());
}

float MapGeometry::ViewStartX() const
{
    return cscan::ViewStartFromScroll(scrollX, extentX, totalWidth);
}

void MapGeometry::SetImages(int width, int height, int stripHeight)
{
    imageWidth = std::max(0, width);
    imageHeight = std::max(0, height);
    sideHeight = std::max(0, stripHeight);
    // At least the view width, so MaxScrollX is not negative, and at least 1, so it can serve as a
    // divisor.
    totalWidth = std::max({1, ViewWidth(), imageWidth});
}

void MapGeometry::LayOut(int clientWidth, int clientHeight)
{
    topView.left = sideView.left = 12;
    topView.right = sideView.right = std::max(13, clientWidth - 21);
    topView.top = 19;
    // 72 is the sum of the fixed margins: 19 above, 28 between the views and 25 below. The top
    // view gives up rows before the strip does: with a client height of 400, a strip of 148 and an
    // image of 300 rows it gets 180 rows, and the strip still fits in full.
    topView.bottom = topView.top + std::max(1, std::min(imageHeight, clientHeight - sideHeight - 72));
    sideView.top = topView.bottom + 28;
    sideView.bottom = std::max(sideView.top + 1, std::min(sideView.top + sideHeight, clientHeight - 25));
    // Repeated from SetImages because the view width has just changed.
    totalWidth = std::max({1, ViewWidth(), imageWidth});
}

double MapGeometry::r_ls(const DefectRecord& r)
{
    return r.lengthStart;
}

double MapGeometry::r_le(const DefectRecord& r)
{
    return r.lengthEnd;
}

DefectShape MapGeometry::Shape(const DefectRecord& r) const
{
    DefectShape s;
    const double xs = XStart(r), xe = XEnd(r);
    const double ys = r.widthStart * double(stepY), ye = r.widthEnd * double(stepY);
    const double vx0 = Vx0(), vx1 = Vx1(), vy0 = Vy0(), vy1 = Vy1();
    const MapEdges& t = topView;
    const MapEdges& sv = sideView;
    const bool startIn = vx0 <= xs && xs <= vx1;
    const bool endIn = vx0 <= xe && xe <= vx1;

    // The label sits at the box's start; if only the end is visible it goes 17 pixels before it,
    // and if the box spans the view it goes to the left edge. Otherwise it stays outside and the
    // shown test below rejects it.
    int labelX = XOf(xs);
    if (!startIn) {
        if (endIn)
            labelX = XOf(xe) - 17;
        else if (xs < vx0 && xe > vx1)
            labelX = t.left;
    }
    int labelY = RowOf(ye);
    if (!(vy0 < ye && ye < vy1)) {
        if (vy0 < ys && ys < vy1)
            labelY = RowOf(ys) - 17;
        else if (ye >= vy1 && ys <= vy0)
            labelY = t.top;
    }

    const int xa = XOf(std::max(xs, vx0));
    const int xb = XOf(std::min(xe, vx1));
    auto keep = [](std::vector<MapLine>& out, const MapEdges& v, MapLine l) {
        if (v.Inside(l.x1, l.y1) && v.Inside(l.x2, l.y2))
            out.push_back(l);
    };
    // Pulls the upright lines of a box taller than the view back inside, as keep would otherwise
    // drop them whole. The inner max keeps the upper bound from falling below the lower one, which
    // std::clamp requires, when the view is one pixel high.
    auto clampRow = [&t](int y) { return std::clamp(y, t.top + 1, std::max(t.top + 1, t.bottom - 1)); };

    // Top view.
    if (vy0 < ye && ye < vy1)
        keep(s.topLines, t, edgeLine(t, xa, xb, RowOf(ye)));
    if (vy0 < ys && ys < vy1)
        keep(s.topLines, t, edgeLine(t, xa, xb, RowOf(ys)));
    if (startIn)
        keep(s.topLines, t, {XOf(xs) + 1, clampRow(RowOf(ye)), XOf(xs) + 1, clampRow(RowOf(ys) - 1)});
    if (endIn)
        keep(s.topLines, t, {XOf(xe) - 1, clampRow(RowOf(ye) - 1), XOf(xe) - 1, clampRow(RowOf(ys))});

    // Side view.
    const int rs = std::min(DepthRowOf(r.depthStart * double(stepDepth)), sv.bottom - 1);
    // With a view from 202 to 350 the full depth gives row 351; limited to 349, the line passes
    // keep.
    const int re = std::min(DepthRowOf(r.depthEnd * double(stepDepth)), sv.bottom - 1);
    keep(s.sideLines, sv, edgeLine(sv, xa, xb, rs));
    keep(s.sideLines, sv, edgeLine(sv, xa, xb, re));
    if (startIn)
        keep(s.sideLines, sv, {XOf(xs) + 1, rs, XOf(xs) + 1, re});
    if (endIn)
        keep(s.sideLines, sv, {XOf(xe) - 1, rs, XOf(xe) - 1, re});

    // Left unlimited, unlike the line rows, so a square that does not fit above the bottom edge is
    // hidden rather than moved.
    const int sideRow = DepthRowOf(r.depthStart * double(stepDepth));
    s.topSquareShown = t.Inside(labelX, labelY) && t.Inside(labelX + 16, labelY + 16);
    s.sideSquareShown = sv.Inside(labelX, sideRow) && sv.Inside(labelX + 16, sideRow + 16);
    s.topSquare = QRect(labelX, labelY, 16, 16);
    s.sideSquare = QRect(labelX, sideRow, 16, 16);

    if (flipped) {
        for (auto* lines : {&s.topLines, &s.sideLines})
            for (MapLine& l : *lines) {
                l.x1 = Mirror(l.x1);
                l.x2 = Mirror(l.x2);
            }
        // A square as a whole: its right-most pixel column becomes its
        // left-most one, as the frame's lines turn pixel for pixel (one
        // further and it would cover the frame's end edge).
        s.topSquare.moveLeft(Mirror(s.topSquare.right()));
        s.sideSquare.moveLeft(Mirror(s.sideSquare.right()));
    }
    return s;
}

std::vector<RulerTick> MapGeometry::Ruler(double span, double unit, int offset, int stripWidth) const
{
    std::vector<RulerTick> ticks;
    // Pixels between minor ticks, five to a unit. A view of 550 pixels over a span of 550 with
    // unit 50 gives 10.
    const double spacing = ratio(double(ViewWidth()) * unit, span) / 5.0;
    if (!(spacing > 0.0) || !std::isfinite(spacing))
        return ticks;
    // Starts at the first tick not left of the view. With spacing 10 and offset 25, i is 2, its
    // pixel 20 is still before 25, so i becomes 3 and the tick lands 5 pixels into the view.
    long long i = static_cast<long long>(offset / spacing);
    if (nearest(double(i) * spacing) < offset)
        ++i;
    // Never more ticks than pixels.
    const int limit = std::max(ViewWidth(), stripWidth) + 2;
    for (int n = 0; n < limit; ++n, ++i) {
        // Computed from i each time rather than by adding the spacing, so rounding errors do not
        // build up along the ruler.
        const int p = nearest(double(i) * spacing);
        const int x = flipped ? topView.right - p + offset : topView.left + p - offset;
        if (flipped ? x < topView.left : (stripWidth > 0 ? x > stripWidth : x > topView.right - 10))
            break;
        RulerTick tick;
        tick.x = x;
        tick.major = i % 5 == 0;
        if (tick.major)
            tick.label = nearest(double(i) * unit / 5.0);
        ticks.push_back(tick);
    }
    return ticks;
}

MapGeometry::StripPlan MapGeometry::PlanStrips(double tickStep) const
{
    constexpr double MmToInch = 0.03937008;
    StripPlan plan;
    const double visible = VisibleXLength();
    const double pixelsPerUnit = ratio(ViewWidth(), visible);
    const double unit = std::min(tickStep, double(extentX));
    const double spacing = pixelsPerUnit * unit / 5.0;
    // Truncated to a 16-bit count of at least one.
    auto count16 = [](double v) {
        // The results serve as divisors and widths, so a zero, negative or non-finite value
        // becomes 1.
        if (!std::isfinite(v) || v < 1.0)
            return 1;
        return int(std::min(v, 32767.0));
    };
    const double extent = std::max(0.0, double(extentX));
    double perStrip = 0.0;
    if (!inch) {
        // n is the number of minor ticks in two view widths. At 1 pixel per mm, a 550 pixel view
        // and spacing 10, n is 110; an extent of 3000 then needs 3000 / 1100 = 2.73, rounded up to
        // 3 strips of 1000 pixels.
        const int n = count16(std::floor(ratio(2.0 * ViewWidth(), spacing)));
        plan.count = std::max(1, int(std::ceil(extent / (10.0 * n))));
        perStrip = extent / plan.count;
        plan.width = count16(pixelsPerUnit * perStrip);
    } else {
        const int n = count16(std::floor(ratio(2.0 * ViewWidth(), spacing * MmToInch)));
        const int m = std::max(1, int(n * MmToInch));
        const double lengthMm = extent / MmToInch;
        const double strips = lengthMm / m / 10.0;
        // Truncated here, whereas the mm branch rounds up, so 2.79 gives 2 longer strips.
        plan.count = std::max(1, int(std::min(strips, 32767.0)));
        perStrip = lengthMm / plan.count;
        plan.width = count16(pixelsPerUnit * MmToInch * perStrip);
    }
    return plan;
}

std::optional<int> MapGeometry::ScrollXToShow(const DefectRecord& r) const
{
    const double length = VisibleXLength();
    const int startX = topView.left + nearest(ratio(ViewWidth() * (XStart(r) - Vx0()), length));
    const int endX = topView.left + nearest(ratio(ViewWidth() * (XEnd(r) - Vx0()), length));
    // A partly visible record counts as shown. Otherwise the view starts 5 scan units before the
    // record, limited to the scroll range.
    if (startX > topView.right || endX <= topView.left)
        return LimitScrollX(nearest(ratio(double(imageWidth) * (XStart(r) - 5.0), extentX)));
    return std::nullopt;
}

std::optional<int> MapGeometry::ScrollYToShow(const DefectRecord& r) const
{
    const double ys = r.widthStart * double(stepY), ye = r.widthEnd * double(stepY);
    // Tests whether the lower edge is above the view or the upper edge below it. The new position
    // puts the record's lower edge at the bottom of the view, without a margin.
    if (RowOf(ys) < topView.top || RowOf(ye) >= topView.bottom)
        return LimitScrollY(nearest(ratio(ys, YPerPixel())));
    return std::nullopt;
}

QPoint MapGeometry::TopImagePoint(QPoint c) const
{
    const int x = flipped ? topView.right + scrollX - c.x() : c.x() + scrollX - topView.left;
    return {x, scrollY + topView.bottom - c.y()};
}

QPoint MapGeometry::SideImagePoint(QPoint c) const
{
    const int x = flipped ? topView.right + scrollX - c.x() : c.x() + scrollX - topView.left;
    return {x, c.y() - sideView.top};
}

int MapGeometry::ClientXOfImage(int imageX) const
{
    // Inverse of the x in TopImagePoint; the two must change together, in both the flipped and the
    // unflipped form.
    return flipped ? topView.right + scrollX - imageX : topView.left + imageX - scrollX;
}

int MapGeometry::ClientRowOfImage(int imageY) const
{
    return topView.bottom + scrollY - imageY;
}

BoxIndices BoxFromCorners(const MapGeometry& g, QPoint top1, QPoint top2, QPoint side1, QPoint side2)
{
    auto index = [](double pixel, double extent, double size, double step, int count) {
        const int i = nearest(ratio(ratio(pixel * extent, size), step));
        // The upper limit is count itself, not count - 1, because the indices name cell edges and
        // an end may lie on the far edge of the last cell.
        return std::clamp(i, 0, std::max(0, count));
    };
    auto finish = [](int& start, int& end) {
        if (start == end) {
            // Lowering the start comes first so that a box at the far edge stays in the grid: 5, 5
            // becomes 4, 5, and only 0, 0 grows upwards to 0, 1.
            if (start > 0)
                --start;
            else
                ++end;
        } else if (start > end) {
            std::swap(start, end);
        }
    };
    BoxIndices b;
    b.lengthStart = index(top1.x(), g.extentX, g.totalWidth, g.stepX, g.rows);
    b.lengthEnd = index(top2.x(), g.extentX, g.totalWidth, g.stepX, g.rows);
    b.widthStart = index(top1.y(), g.extentY, g.imageHeight, g.stepY, g.columns);
    b.widthEnd = index(top2.y(), g.extentY, g.imageHeight, g.stepY, g.columns);
    b.depthStart = index(side1.y(), g.extentDepth, g.sideView.Height(), g.stepDepth, g.depthCells);
    b.depthEnd = index(side2.y(), g.extentDepth, g.sideView.Height(), g.stepDepth, g.depthCells);
    finish(b.lengthStart, b.lengthEnd);
    finish(b.widthStart, b.widthEnd);
    finish(b.depthStart, b.depthEnd);
    return b;
}

std::vector<int> HitOrder(int selected, int count)
{
    std::vector<int> order;
    if (count <= 0)
        return order;
    // For selected 2 of 4 the order is 3, 4, 1, 2, so the selected square is tested last and
    // overlapping ones get their turn. Zero or a negative selection, such as HitTest's -1, starts
    // at 1.
    const int k = selected > 0 ? selected % count : 0;
    order.reserve(static_cast<std::size_t>(count));
    for (int i = 1; i <= count; ++i)
        order.push_back((k + i - 1) % count + 1);
    return order;
}

int HitTest(const std::vector<QRect>& squares, int selected, QPoint p)
{
    for (int number : HitOrder(selected, static_cast<int>(squares.size()))) {
        const QRect& r = squares[static_cast<std::size_t>(number - 1)];
        // The squares count their right and bottom edge as outside.
        if (p.x() >= r.left() && p.x() < r.left() + r.width() && p.y() >= r.top() && p.y() < r.top() + r.height())
            return number;
    }
    return -1;
}

} // namespace defects

namespace defects {
int ScrollFromViewStart(float viewStart, float extent, int imageWidth)
{
    // Written as a negated comparison so that a NaN extent also gives 0.
    if (imageWidth <= 1 || !(extent > 0.0f))
        return 0;
    // The extent spans imageWidth - 1 pixel steps: origin 25 of extent 100 over 1001 pixels gives
    // 250.
    return RoundHalfAway<int>(double(viewStart) * (imageWidth - 1) / extent);
}
} // namespace defects
