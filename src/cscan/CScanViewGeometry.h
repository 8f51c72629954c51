#pragma once

#include "platform/WinTypes.h"

#include <QRect>
#include <QString>
#include <QtGui/qrgb.h>

#include <array>
#include <optional>
#include <span>
#include <vector>

// Geometry and scale of the C-scan view: layout of a client area, image
// sizes, scrolling, the X ruler, the scan-position marks, the probe-line
// grid and the colour tables. Plain functions, so the control only paints
// and routes, and the tests pin every number.
namespace cscan {

using ColorTable256 = std::array<QRgb, 256>;

// Bytes per row of an 8-bit image: the width rounded up to 4; 0 for none.
int ImageStride(int width);

// The view's rectangles in client pixels. A client too small for the
// fixed margins gives empty sizes (W, H or SH of 0), never negative ones.
struct CScanLayout
{
    int L = 0, T = 0, R = 0, B = 0;   // top view
    int ST = 0, SB = 0;               // strip top and bottom (same L and R)
    int W() const { return R - L; }
    int H() const { return B - T; }
    int SH() const { return SB - ST; }
    bool IsDrawable() const { return W() >= 1 && H() >= 1 && SH() >= 1; }
    QRect endView;                    // the end view's rectangle when enabled
};
inline constexpr int EndViewLeftMargin = 163;
CScanLayout LayoutCScanView(int clientWidth, int clientHeight, bool endViewEnabled);

// Top image height: the view height, or in proportional view the view
// height for every viewedLines probe lines. Never above the images' limit.
int TopImageHeight(int viewHeight, bool proportional, int lines, int viewedLines);
// Top image width: the override when set (>= 0), else one pixel per row
// and at least the view width. Never above the images' limit.
int TopImageWidth(int viewWidth, int rows, int widthOverride);
// X distance across the view width.
float MmAcrossView(int viewWidth, float extentX, int imageWidth);
// Image width that shows `length` across the view (SetViewedLength); -1
// for a length of 0 or less.
int WidthOverrideFor(int viewWidth, float extentX, float length);
// The length SetViewedLength(length) puts across the view: the image
// width is limited, so a length too short for the scan shows more.
float ShownViewedLength(int viewWidth, float extentX, float length);
// Whether the view shows more than the length asked for (beyond the
// rounding of the image width to whole pixels).
bool ViewedLengthLimited(float asked, float shown);
// ScrollX within 0 .. imageWidth - viewWidth (0 when that is below 1).
int ClampScrollX(int scrollX, int imageWidth, int viewWidth);

// Vertical scroll steps in pixels.
struct ScrollSteps
{
    int line = 0;
    int page = 0;
};
ScrollSteps ComputeScrollSteps(int viewHeight, int viewedLines, int shots);

// The six scroll buttons, ids 4660 .. 4665, and what they send.
inline constexpr int ScrollButtonFirstId = 4660;
QRect ScrollButtonRect(int id, const CScanLayout& layout);
// Buttons enabled, indexed by id - 4660. The left pair scrolls towards
// smaller X, the right pair towards larger X; flipped, the pairs exchange.
std::array<bool, 6> ScrollButtonEnables(int scrollX, int imageWidth, int viewWidth, int scrollY, int imageHeight,
                                        int viewHeight, bool flipped);
// WM_HSCROLL: the new ScrollX for a code of 0 .. 3 (codes 0/1 and 2/3
// exchange when flipped); nullopt when nothing changes.
std::optional<int> HorizontalScroll(int code, int scrollX, int imageWidth, int viewWidth, bool flipped);
// WM_VSCROLL: the value handed to SetScrollY; nullopt for other codes.
std::optional<int> VerticalScroll(int code, int scrollY, int imageHeight, int viewHeight, ScrollSteps steps);
int WheelScroll(int delta, int scrollY, int imageHeight, int viewHeight, int pageStep);

// A label value: "%3.1f" (millimetres) or "%4.2f" (inches) with trailing
// zeros and a trailing point removed.
QString FormatAxisValue(double value, bool inch);
// Trailing "0" characters and then a trailing "." removed, when s holds a ".".
QString StripTrailingZeros(QString s);

// The X ruler between the top view and the strip.
struct RulerInput
{
    int L = 0, R = 0;
    int scrollX = 0;
    float majorStep = 0.0f;   // S
    float mmAcross = 0.0f;    // P
    float extentX = 0.0f;
    float stepX = 0.0f;
    int rows = 0;
    bool widthOverride = false;
    bool flipped = false;
    bool inch = false;
    bool operator==(const RulerInput&) const = default;
};
struct RulerTick
{
    int x = 0;
    bool major = false;
    double value = 0.0;   // the position the label names (major ticks only)
    QString label;        // major ticks only
};
struct RulerResult
{
    float majorStep = 0.0f;   // after adaptation; the view keeps it
    float minorSpacing = 0.0f;
    int minorTicksInView = 5;   // D
    std::vector<RulerTick> ticks;
};
RulerResult BuildXRuler(const RulerInput& in);
// A major tick's label: the value with the fewest decimals (at most four)
// that write it as it is ("2.5", "3", "0.048").
QString RulerLabel(double value);
// Left edge of a centred label of half width q at tick x: kept inside R.
int RulerLabelCentre(int x, int halfWidth, int R);
// Major ruler step of a scan: 50 X steps, a whole number in inches.
float MajorRulerStep(float stepX, bool inch);

// Scan-position mark: pixel offset from the view's left (or right, when
// flipped) edge; outside the view it stays 2 px beyond the edge.
int PositionMarkX(float currentX, int imageWidth, float extentX, int scrollX, int viewWidth);
// Red Y bar: offsets y1 (top) and y2 (bottom) above the view's bottom
// edge; nullopt when nothing is drawn.
struct YBar
{
    int y1 = 0, y2 = 0;
};
std::optional<YBar> PositionBarY(float currentY, float lineWidth, float stepY, float extentY, int imageHeight,
                                 int columns, int scrollY, int viewHeight);
// Probe-line grid: offsets above the view's bottom edge, strictly inside.
std::vector<int> ProbeLineGrid(int lines, float lineWidth, float extentY, int imageHeight, int scrollY,
                               int viewHeight);

// Colour tables. A COLORREF (0x00BBGGRR) as an image colour.
QRgb ColorRefToRgb(COLORREF c);
inline constexpr QRgb NoDataGrey = 0xFFEAEAEA;   // RGB(234,234,234)
// Entries 0..252 from `table`, 253 grey, 254 white, 255 black.
ColorTable256 ViewPalette(std::span<const COLORREF, 256> table);
// Threshold colouring: entries above t greyed unless of entry t's colour;
// `stored` receives the end of that colour band (t when none, t for t >= 253).
ColorTable256 ThresholdTable(const ColorTable256& palette, int t, int* stored);

// The cell painted at pixel x: the first boundary (exclusive end) above x;
// -1 when none.
int CellAtPixel(const std::vector<int>& ends, int x);
// The column of pixel row y for following a scan: as CellAtPixel, only
// columns 0 .. columns - 2; -1 when none or with one column.
int ColumnAtPixel(const std::vector<int>& columnEnds, int y);

// The place along one axis that the cursor on a pixel reads out: pixel /
// size x extent. A cell's first pixel may begin a little before the cell's
// grid line (the pixel maps end each cell on a whole pixel): the place is
// then where the cell begins, so that the read-out names a place of the
// cell the cursor shows (`cell`, from the view's pixel map), as recording
// and every other view map places to cells (GridCell).
float CursorPlace(int pixel, int size, float extent, int cell, float step);

// A pixel of a picture whose cells end at oldEnds, at the same place of the
// same cell in a picture of the same cells ending at newEnds (the cursor
// of a view whose scale changed). The pixel as it is when either table is
// empty, they count other cells, or no cell holds it.
int SameCellPixel(int pixel, const std::vector<int>& oldEnds, const std::vector<int>& newEnds);

// View-property dialog: a length snapped to the first step, and the length
// that keeps the view's proportions for a width.
float SnapToStep(float value, float step);
float ProportionalLength(float aspect, float width, float step);

} // namespace cscan
