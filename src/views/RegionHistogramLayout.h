#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

// Geometry of the region histogram's 550 x 270 picture, as plain functions:
// thumbnail placement, the percent scale, bar edges and rectangles, label
// push-apart and the texts. Rectangles follow the fill rule of the layouts:
// right and bottom edges are exclusive.
namespace views {

inline constexpr int HistogramWidth = 550;
inline constexpr int HistogramHeight = 270;
inline constexpr int HistogramTop = 30;   // the picture's top in the window
inline constexpr int PlotLeft = 200, PlotRight = 529, PlotTop = 10, PlotBottom = 229;
inline constexpr int PlotWidth = 329;

struct ThumbPlacement
{
    int width = 0, height = 0, left = 0, top = 0;
};
ThumbPlacement PlaceThumbnail(int w, int h);

// Percent of each bar (single precision, as drawn).
std::array<float, 40> BarPercents(const std::array<int, 40>& counts, int bars, long long cellCount);
// The scale's top: the smallest multiple of 10 not below the largest percent, at least 10.
int ScaleTop(const std::array<float, 40>& percents, int bars);
// Picture y of the scale value v (a multiple of 5).
int ScaleY(int v, int top);
// Picture x of bar edge e.
int EdgeX(int e, int bars);
// Bar i's rectangle in picture coordinates; empty for a bar of 0 %.
QRect BarRect(int i, int bars, float percent, int top);

// Two labels that overlap are moved apart by half their own size each, at
// most twice: along x (horizontal) or y.
void PushApart(QRect& first, QRect& second, bool horizontal);

// "%s %s ... %s %s, %3.1f %%" of bar i; empty for no bar.
QString ReadoutText(const QStringList& labels, const QString& unit, int bar, float percent);
// Mean and spread lines: two decimals and four in inches, else one and two.
QString MeanText(const QString& letter, const QString& unit, double mean);
QString SpreadText(const QString& unit, double sigma);   // " = ..." after the sigma sign
QString RangeFormat(bool inch);                          // "%4.2f" or "%3.1f"

} // namespace views
