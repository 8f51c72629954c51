/*
 * Turns a picture's geometry into two linear scales, value against pixel, and produces the label
 * texts and tick positions that go with them. MakePictureScale comes first, since
 * ComputeScaleTicks asks its lateral axis for the column of each label value. Lengths in
 * millimetres are converted to the display unit while the scales and ticks are built; the text
 * functions format a value as given and convert nothing.
 */
#include "bscan/KrtScale.h"

#include "bscan/KrtGeometry.h"
#include "common/CLDBReader.h"
#include "common/FileHelpers.h"
#include "common/RoundHalfAway.h"
#include "common/Units.h"

#include <cmath>

namespace bscan {

namespace {

constexpr int TextMillimetre = 17;
constexpr int TextInch = 22;
// A scale never needs more ticks than this; the bound keeps a damaged
// width from looping for long.
constexpr int MaxTicks = 10000;

QString unitText(bool inch)
{
    return LangText(inch ? TextInch : TextMillimetre);
}

QString tickText(double v, bool inch)
{
    if (!inch)
        return QString::number(RoundHalfAway(v));
    QString text = QString::asprintf("%3.2f", v);
    TrimTrailingZeros(text);
    return text;
}

} // namespace

QString DepthValueText(double value, bool inch)
{
    QString text = QString::asprintf(inch ? "%4.3f" : "%3.1f", value);
    TrimTrailingZeros(text);
    return text;
}

QString DepthLabelText(double value, bool inch)
{
    return DepthValueText(value, inch) + u' ' + unitText(inch);
}

DepthLabel MakeDepthLabel(double value, bool inch, int lineRow, int W, bool fliped)
{
    DepthLabel label;
    label.text = DepthLabelText(value, inch);
    label.baseline = lineRow + 10;
    label.alignLeft = fliped;
    label.x = fliped ? 2 : W - 2;
    return label;
}

PictureScale MakePictureScale(const KrtGeometry& g, int W, int H, const PictureScaleSettings& s)
{
    PictureScale scale;
    // Fewer than 2 pixels would make W - 1 or H - 1 zero in the divisions below. The negated
    // comparisons also turn away a NaN size.
    if (!g.valid || W < 2 || H < 2 || !(g.worldWidth > 0.0) || !(g.worldHeight > 0.0))
        return scale;
    const double unit = units::MmPerUnit(s.inch);
    // World x grows by signX per column; the live page's scale reads -x.
    scale.lateral.zeroPixel = g.columnOfZero;
    // W columns span W - 1 steps: 100 mm over 501 columns is 0.2 mm per column, so with signX 1 a
    // stored scan gets +0.2 and the live page -0.2.
    scale.lateral.perPixel = g.signX * (s.storedScan ? 1.0 : -1.0) * g.worldWidth / (W - 1) / unit;
    scale.depth.zeroPixel = g.surfaceRow;
    scale.depth.valueAtZero = s.depthAtSurface;
    scale.depth.perPixel = g.worldHeight / (H - 1) / unit;
    return scale;
}

std::vector<ScaleTick> ComputeScaleTicks(const ScaleSettings& s, const PictureScale& scale)
{
    std::vector<ScaleTick> ticks;
    const double S = units::FromMm(double(s.worldWidth), s.inch);
    const double step = TickStep(S, s.zoom, s.visibleWidth, s.inch);
    if (!(step > 0.0) || s.W <= 0 || !scale.lateral.Valid())
        return ticks;
    const int y0 = s.surfaceRow - 5;
    auto add = [&](double labelValue, bool zero) {
        ScaleTick tick;
        tick.column = RoundHalfAway(scale.lateral.PixelOf(labelValue));
        tick.tickRow = y0 + 1;
        tick.label = tickText(labelValue, s.inch);
        tick.labelY = y0 - 15;
        if (zero) {
            tick.label += unitText(s.inch);
            tick.drawLabel = true;
            tick.labelX = tick.column + (s.inch ? 7 : 12);
        } else {
            tick.drawLabel = tick.column > 14 && tick.column < s.W - 14;
            tick.labelX = tick.column;
        }
        ticks.push_back(tick);
    };
    for (int k = 0; k < MaxTicks; ++k) {
        // Multiplying instead of adding up keeps rounding errors from growing. A width of 100 with
        // step 20 runs k from 0 to 5 and gives 11 ticks.
        const double v = k * step;
        if (v > S)
            break;
        // World x = -v first, then +v; their labels by the submode.
        const double sign = s.storedScan ? -1.0 : 1.0;
        // Zero is passed as a literal because -1.0 * 0 is negative zero, which the inch format
        // could print with a minus sign.
        add(k == 0 ? 0.0 : sign * v, k == 0);
        if (k != 0)
            add(-sign * v, false);
    }
    return ticks;
}

} // namespace bscan
