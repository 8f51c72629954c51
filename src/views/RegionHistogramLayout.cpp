/*
 * Works out where the parts of a region histogram go and what its texts say, without drawing
 * anything. Counts become percents, the largest percent sets the scale's top, and that top must go
 * to both the scale lines and the bars so that they share one vertical measure.
 */
#include "views/RegionHistogramLayout.h"

#include <algorithm>
#include <cmath>

namespace views {

// The longer side becomes 150 and the other follows in proportion, rounded down. For 100 x 200 the
// width is 75 and left is 75 / 2 + 15 = 52; a size without area gives all zeros.
ThumbPlacement PlaceThumbnail(int w, int h)
{
    ThumbPlacement p;
    if (w <= 0 || h <= 0)
        return p;
    if (w < h) {
        p.height = 150;
        p.width = w * 150 / h;
    } else {
        p.width = 150;
        p.height = h * 150 / w;
    }
    p.top = 25;
    p.left = (150 - p.width) / 2 + 15;
    return p;
}

std::array<float, 40> BarPercents(const std::array<int, 40>& counts, int bars, long long cellCount)
{
    std::array<float, 40> p{};
    if (cellCount <= 0)
        return p;
    for (int i = 0; i < std::min(bars, 40); ++i)
        p[static_cast<std::size_t>(i)] = float(counts[static_cast<std::size_t>(i)]) * 100.0f / float(cellCount);
    return p;
}

int ScaleTop(const std::array<float, 40>& percents, int bars)
{
    float largest = 0.0f;
    for (int i = 0; i < std::min(bars, 40); ++i)
        largest = std::max(largest, percents[static_cast<std::size_t>(i)]);
    const int top = static_cast<int>(std::ceil(largest / 10.0f)) * 10;
    return std::max(top, 10);
}

int ScaleY(int v, int top)
{
    // 1075 is 5 * 215, the same 215 pixels of full scale that BarRect uses: v = 10 with top 10
    // gives 229 - 215 = 14, level with a bar of 10 %.
    return PlotBottom - (v / 5) * 1075 / std::max(top, 1);
}

int EdgeX(int e, int bars)
{
    return e * PlotWidth / std::max(bars, 1) + PlotLeft;
}

QRect BarRect(int i, int bars, float percent, int top)
{
    if (!(percent > 0.0f) || bars <= 0 || i >= bars)
        return {};
    const int left = i * PlotWidth / bars + PlotLeft;
    // One past the next bar's left edge, so neighbours share a column: of 10 bars, bar 0 covers x
    // = 200 to 232 and bar 1 starts at 232.
    const int right = (i * PlotWidth + PlotWidth) / bars + PlotLeft + 1;
    const int t = PlotBottom - static_cast<int>(percent * 215.0f / float(std::max(top, 1)));
    return QRect(QPoint(left, t), QPoint(right - 1, PlotBottom));
}

void PushApart(QRect& a, QRect& b, bool horizontal)
{
    // Halves round down, so two labels 21 wide at the same place are only 20 apart after one pass
    // and need the second.
    for (int pass = 0; pass < 2 && a.intersects(b); ++pass) {
        if (horizontal) {
            a.translate(-a.width() / 2, 0);
            b.translate(b.width() / 2, 0);
        } else {
            a.translate(0, -a.height() / 2);
            b.translate(0, b.height() / 2);
        }
    }
}

QString ReadoutText(const QStringList& labels, const QString& unit, int bar, float percent)
{
    // The labels name bar edges, so a bar needs the label after its own too and the last label
    // starts no bar.
    if (bar < 0 || bar + 1 >= labels.size())
        return {};
    return QString::asprintf("%s %s ... %s %s, %3.1f %%", qPrintable(labels[bar]), qPrintable(unit),
                             qPrintable(labels[bar + 1]), qPrintable(unit), double(percent));
}

QString MeanText(const QString& letter, const QString& unit, double mean)
{
    if (unit == QLatin1String("in"))
        return QString::asprintf("%s = %4.2f in", qPrintable(letter), mean);
    return QString::asprintf("%s = %3.1f %s", qPrintable(letter), mean, qPrintable(unit));
}

QString SpreadText(const QString& unit, double sigma)
{
    return unit == QLatin1String("in") ? QString::asprintf(" = %6.4f", sigma) : QString::asprintf(" = %4.2f", sigma);
}

QString RangeFormat(bool inch)
{
    return inch ? QStringLiteral("%4.2f") : QStringLiteral("%3.1f");
}

} // namespace views
