#pragma once

#include "bscan/RulerScale.h"

#include <QString>

#include <vector>

namespace bscan {

struct KrtGeometry;

// The picture's own scale in the program's unit, the one the picture, its
// scale along the surface, the rulers and the pointer's read-out all read:
// lateral values as the scale along the surface labels them (on the live
// page -x at world x, on stored scans the world value), by image column;
// the depth below the surface row (plus gate A's start when the picture
// shows gate A's window), by image row. It is the transformer's mapping
// read backwards, so a value lands on the pixel the picture draws it at.
struct PictureScale
{
    ScaleAxis lateral;
    ScaleAxis depth;
};

struct PictureScaleSettings
{
    bool inch = false;
    bool storedScan = false;      // submode 5: lateral values as drawn
    double depthAtSurface = 0.0;  // in the unit: gate A's start in region-of-interest mode
};

// No scale (invalid axes) for an invalid geometry or a picture of fewer
// than 2 pixels either way.
PictureScale MakePictureScale(const KrtGeometry& g, int W, int H, const PictureScaleSettings& s);

// Text of a depth for the picture's labels: "%3.1f" (millimetres) or "%4.3f"
// (inches) with trailing zeros and point dropped.
QString DepthValueText(double value, bool inch);
// The bottom (or ROI top) label: the value text, a space and the unit name.
QString DepthLabelText(double value, bool inch);

// A depth label on the picture: its text, its anchor and alignment.
struct DepthLabel
{
    QString text;
    int x = 0;           // left end of the text when alignLeft, else its right end
    int baseline = 0;
    bool alignLeft = false;
};

// The label under the depth range (value at the row bottomRow) and, in
// region-of-interest mode, the one under the surface (value at surfaceRow):
// 10 pixels below their line, at the left edge of a flipped picture and
// the right edge otherwise.
DepthLabel MakeDepthLabel(double value, bool inch, int lineRow, int W, bool fliped);

// One scale tick along the surface of the picture.
struct ScaleTick
{
    int column = 0;      // tick: a 1 x 4 rectangle at (column, tickRow)
    int tickRow = 0;
    QString label;
    bool drawLabel = false;
    int labelX = 0;      // centre of the label text
    int labelY = 0;
};

// What the ticks depend on.
struct ScaleSettings
{
    double worldWidth = 0.0;  // millimetres across the picture
    double zoom = 1.0;
    int visibleWidth = 0;
    int W = 0;                // picture width
    int surfaceRow = 0;
    bool inch = false;
    bool storedScan = false;  // submode 5: labels show the world value
};

// Ticks at world x = 0, -step, +step, -2 step ... up to the world width,
// with their labels, each at the column where the picture's scale has its
// label's value. Labels closer than 15 pixels to either edge are left out;
// the ticks stay. Nothing when the picture has no scale.
std::vector<ScaleTick> ComputeScaleTicks(const ScaleSettings& s, const PictureScale& scale);

} // namespace bscan
