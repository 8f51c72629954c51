#include "palette/GainCorrChartLayout.h"

namespace palette {

namespace {

// The smallest integer of at least 2 whose product with unit reaches span,
// minus 1; 0 when unit does not fall short of span.
int pixelsPerUnit(int span, int unit)
{
    if (unit <= 0 || span <= unit)
        return 0;
    int k = (span + unit - 1) / unit;
    if (k < 2)
        k = 2;
    return k - 1;
}

constexpr int DbSpan = 24;        // -12 .. +12 dB
constexpr int FreeHeight = 60;    // title, labels and margins
constexpr int FreeWidth = 80;
constexpr int LabelGap = 40;      // below the plot, for the element labels and title
constexpr int LeftMargin = 60;    // left of the plot, for the dB labels and title
constexpr int MinLabelSpacing = 25;
constexpr int MinDbLabelSpacing = 13;

} // namespace

int GainCorrExtenderFactor(int extenderType)
{
    return extenderType == 1 ? 2 : extenderType == 2 ? 4 : 1;
}

GainCorrLayout GainCorrChartLayout(int width, int height, int xMax)
{
    GainCorrLayout l;
    l.xMax = xMax;

    l.pixelsPerDb = pixelsPerUnit(height - FreeHeight, DbSpan);
    l.plotHeight = DbSpan * l.pixelsPerDb;
    l.plotTop = (height - l.plotHeight - LabelGap) / 2;

    l.pixelsPerElement = xMax < width - FreeWidth ? pixelsPerUnit(width - FreeWidth, xMax) : 0;
    l.plotWidth = l.pixelsPerElement * xMax;
    l.plotLeft = (width - l.plotWidth - LeftMargin) / 2 + LeftMargin;

    int s = 1;
    while (!(s * l.pixelsPerElement >= MinLabelSpacing || s >= xMax))
        ++s;
    l.xLabelStep = s;

    int t = 2;
    while (!((t * l.pixelsPerDb >= MinDbLabelSpacing && 12 % t == 0) || t >= 12))
        ++t;
    l.yLabelStep = t;
    return l;
}

std::vector<GainCorrLabel> GainCorrElementLabels(const GainCorrLayout& l, int factor)
{
    std::vector<GainCorrLabel> labels;
    if (l.xLabelStep <= 0)
        return labels;
    for (int i = 1; i <= l.xMax + 1; i += l.xLabelStep)
        labels.push_back({l.plotLeft + (i - 1) * l.pixelsPerElement, factor * (i - 1) + 1});
    return labels;
}

} // namespace palette
