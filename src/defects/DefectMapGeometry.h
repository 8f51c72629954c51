#pragma once

#include <QPoint>
#include <QRect>
#include <QString>

#include <array>
#include <optional>
#include <vector>

struct DefectRecord;

// The arithmetic of the defect map, without a window: where a position of
// the scan lands in the two views, the frames and label squares of a box,
// the ruler ticks, the scroll limits, the order in which overlapping label
// squares answer a click and the box a manual entry gives.
//
// Rectangles are kept as their four edges (right and bottom are the first
// pixel outside, as the layouts count); lines leave out their end pixel.
namespace defects {

struct MapEdges
{
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    // Both ends inside: right and bottom excluded.
    bool Inside(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct MapLine
{
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const MapLine&) const = default;
};

// One defect's frame in both views, already mirrored in the flipped view.
struct DefectShape
{
    std::vector<MapLine> topLines, sideLines;
    QRect topSquare, sideSquare;   // 16 x 16 label squares (left, top, 16, 16)
    bool topSquareShown = false, sideSquareShown = false;
};

// The tick step of the ruler from the X step: 25/50/100/150 mm or 1/2/4/6 in.
float TickStep(float stepX, bool inch);

struct RulerTick
{
    int x = 0;
    bool major = false;
    int label = 0;   // only for major ticks
};

// Value labels: "%3.1f" (mm) or "%4.2f" (in), trailing zeros and point
// dropped, then " " and the unit.
QString ValueLabel(double value, bool inch, const QString& unit);

struct MapGeometry
{
    MapEdges topView{12, 19, 562, 174};
    MapEdges sideView{12, 202, 562, 350};
    int imageWidth = 0;    // pixels of the top images (their stride)
    int imageHeight = 0;   // rows of the top images
    int sideHeight = 0;    // rows of the depth strip
    int totalWidth = 1;    // max(view width, image width)
    int scrollX = 0, scrollY = 0;
    bool flipped = false;
    bool inch = false;

    // The volume.
    int rows = 0, columns = 0, depthCells = 0;
    float stepX = 0, stepY = 0, stepDepth = 0;
    float extentX = 0, extentY = 0, extentDepth = 0;
    float originDepth = 0;

    int ViewWidth() const { return topView.Width(); }
    int ViewHeight() const { return topView.Height(); }
    double XPerPixel() const;
    double YPerPixel() const;
    double DepthPixelsPerUnit() const;
    double Vx0() const { return scrollX * XPerPixel(); }
    double Vx1() const { return (ViewWidth() + scrollX) * XPerPixel(); }
    double Vy0() const { return scrollY * YPerPixel(); }
    double Vy1() const { return (ViewHeight() + scrollY) * YPerPixel(); }
    double VisibleXLength() const;
    double VisibleYLength() const;

    // Unmirrored client positions.
    int XOf(double x) const;
    int RowOf(double y) const;
    int DepthRowOf(double d) const;
    int Mirror(int x) const { return flipped ? topView.left + topView.right - x : x; }

    int MaxScrollX() const { return totalWidth - ViewWidth(); }
    int MaxScrollY() const { return imageHeight - ViewHeight(); }
    int LimitScrollX(int x) const;
    // Limited to 0 .. image height - view height, the upper limit winning
    // (negative when the image is lower than the view).
    int LimitScrollY(int y) const;
    // The visible X origin written back to the volume (width 1 gives 0).
    float ViewStartX() const;
    // Back, forward, down, up.
    bool CanScrollBack() const { return scrollX > 0; }
    bool CanScrollForward() const { return scrollX < MaxScrollX(); }
    bool CanScrollDown() const { return scrollY > 0; }
    bool CanScrollUp() const { return scrollY < MaxScrollY(); }

    // Sets the image sizes and the derived total width (SetDefects step 3).
    void SetImages(int width, int height, int stripHeight);
    // The views as laid out for a client of this size.
    void LayOut(int clientWidth, int clientHeight);

    // Positions of a record (scan units, from the volume's origin).
    double XStart(const DefectRecord& r) const { return r_ls(r) * double(stepX); }
    double XEnd(const DefectRecord& r) const { return r_le(r) * double(stepX); }

    DefectShape Shape(const DefectRecord& r) const;

    // Ruler ticks between the views for span, unit and offset.
    std::vector<RulerTick> Ruler(double span, double unit, int offset, int stripWidth = 0) const;

    // How the whole scan is cut into strips for a report: their count and
    // their width in image pixels for the ruler's tick step. Never fewer
    // than one strip and never a zero width, whatever the sizes.
    struct StripPlan
    {
        int count = 1;
        int width = 1;
    };
    StripPlan PlanStrips(double tickStep) const;

    // The scroll positions that bring a record into view when it is not;
    // none when it is already visible on that axis.
    std::optional<int> ScrollXToShow(const DefectRecord& r) const;
    std::optional<int> ScrollYToShow(const DefectRecord& r) const;

    // Image pixel of a client point in the top view: x from the image's
    // left end, y from its bottom row. Side view: x and the row below its top.
    QPoint TopImagePoint(QPoint client) const;
    QPoint SideImagePoint(QPoint client) const;
    // Client x and row of a top-view image point.
    int ClientXOfImage(int imageX) const;
    int ClientRowOfImage(int imageY) const;

private:
    static double r_ls(const DefectRecord& r);
    static double r_le(const DefectRecord& r);
};

// The six indices of a box: length, width and depth start and end.
struct BoxIndices
{
    int lengthStart = 0, lengthEnd = 0, widthStart = 0, widthEnd = 0, depthStart = 0, depthEnd = 0;
    bool operator==(const BoxIndices&) const = default;
};

// The box of a manual entry from its two top corners and two side corners
// (image pixels): rounded, limited to the grid, equal ends widened by one
// cell, reversed ends exchanged.
BoxIndices BoxFromCorners(const MapGeometry& g, QPoint top1, QPoint top2, QPoint side1, QPoint side2);

// Label numbers in the order a click tests them: after the selected one,
// round the list. Empty for an empty list.
std::vector<int> HitOrder(int selected, int count);

// The number of the first square (array index number - 1) containing p
// in hit order, or -1.
int HitTest(const std::vector<QRect>& squares, int selected, QPoint p);

} // namespace defects

namespace defects {
// The scroll position a visible X origin written by the C-scan view stands
// for (the inverse of cscan::ViewStartFromScroll over imageWidth pixels).
int ScrollFromViewStart(float viewStart, float extent, int imageWidth);
} // namespace defects
