#pragma once

// Reading the B-scan image control's rulers and the measurement read-out off
// a grabbed screen, as the operator reads them: the red marker's value text
// is matched against the ruler's own font, drawn in the ruler's way (the
// side ruler's text turned to read upwards), and a read-out cell's value in
// its own font, one character at a time from where its ink starts.

#include "support/DrawnText.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

namespace programtest {

// Where an image control lies on the screen, and its rulers.
struct BScanOnScreen
{
    QRect control;
    QRect HorizontalRuler() const;   // along the top, its corner included
    QRect VerticalRuler() const;     // down the left side, below the corner
    QPoint PictureOrigin() const;    // the picture's top-left pixel
};

// The text the marker of a ruler shows with the pointer at `pointer` (a
// screen point over the picture); empty when none reads.
QString ReadRulerMarker(const QImage& shot, const BScanOnScreen& b, bool horizontal, QPoint pointer);

// The text of a horizontal ruler's label whose ink lies in `area` (on the
// screen, from the ruler's top row down), the column `tick` (screen x, -1
// none) left out; empty when none reads.
QString ReadRulerLabel(const QImage& shot, const QRect& area, int tick);
// A ruler label's ink; the width of it in a label's text drawn whole.
testsupport::InkTest RulerLabelInk();
int RulerLabelInkWidth(const QString& text);

// The value text of cell `cell` (0 the first) of a measurement read-out in
// one row at `readOut` on the screen, matched in the read-out's own value
// font one character at a time: digits, "-", "." and the characters of
// `extra` (the degree sign, say); empty when the cell shows none.
QString ReadReadOutValue(const QImage& shot, const QRect& readOut, int cell, const QString& extra = {});

// The number a position read-out of the C-scan page shows after its
// `prefix` ("L = " while scanning, "M = " for the cursor): yellow, 9
// points bold on black, from the label's left, vertically centred. Empty
// when none reads.
QString ReadPositionReadout(const QImage& shot, const QRect& readout, const QString& prefix);

// The live B-scan page on an 800 x 600 screen: its image control and its
// measured-value cells (one row of six: s, T, t, H, V, angle).
inline const QRect LiveImageControl(2, 232, 793, 363);
inline const QRect LiveReadOut(5, 170, 560, 59);

// The number a parameter control of the live page shows (its value without
// the unit), the control at `control` on the screen; `chosen`: the control
// the keys change, drawn black on yellow. Empty when none reads.
QString ReadParamValue(const QImage& shot, const QRect& control, bool chosen);

// Where a point of the picture (lateral mm along the array, depth mm) lies
// on the live page with B-scan file `file` opened, by the program's own
// picture geometry; a null point when the file does not load.
QPoint LivePagePoint(const QString& file, double u, double depth);

} // namespace programtest
