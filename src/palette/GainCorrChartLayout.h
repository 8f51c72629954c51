#pragma once

// The integer layout of the gain-correction chart: a fixed scale of -12 to
// +12 dB over the element positions 0 .. xMax, fitted into a W x H control.
// Pure, so the chart's geometry is tested without a display.

#include <vector>

namespace palette {

struct GainCorrLayout
{
    int xMax = 0;
    int plotLeft = 0;
    int plotTop = 0;
    int plotWidth = 0;
    int plotHeight = 0;
    int pixelsPerElement = 0;   // m: 0 when the width cannot hold the positions
    int pixelsPerDb = 0;        // n: 0 when the height cannot hold the scale
    int xLabelStep = 100;
    int yLabelStep = 100;

    int right() const { return plotLeft + plotWidth; }
    int bottom() const { return plotTop + plotHeight; }
    // Too small to draw the scale and the curve in.
    bool collapsed() const { return pixelsPerElement <= 0 || pixelsPerDb <= 0; }
};

// Values per element group: 1, 2 or 4 elements for extender type 0, 1 or 2
// (1 for any other type).
int GainCorrExtenderFactor(int extenderType);

// The chart's positions: 64 / k - 1.
inline int GainCorrXMax(int extenderType) { return 64 / GainCorrExtenderFactor(extenderType) - 1; }

GainCorrLayout GainCorrChartLayout(int width, int height, int xMax);

// The element labels below the plot: every xLabelStep-th position, named by
// the number of the first element of its group (k x position + 1), at x.
struct GainCorrLabel
{
    int x;
    int number;
};
std::vector<GainCorrLabel> GainCorrElementLabels(const GainCorrLayout& layout, int factor);

} // namespace palette
