#pragma once

// Pieces the setup reports of the B-scan and post-processing pages share:
// the document's alignment and style codes, the text of a DAC curve line,
// the first and last element of a KRT cycle as the probe's extender drives
// them, and a table cell's heading and parameter lines in their fonts.

#include <QString>
#include <QStringList>

class CPrinter;

namespace report {

// CPrinter::SetAlignment and AddTable alignments, SetFontStyle styles.
constexpr int AlignLeft = 0;
constexpr int AlignRight = 1;
constexpr int AlignCentre = 2;
constexpr int StyleRegular = 0;
constexpr int StyleBold = 1;
constexpr int StyleItalic = 2;

// Fonts of a parameter table: headings 10 pt bold, parameter lines 9 pt.
constexpr float CellHeadingPt = 10.0f;
constexpr float CellLinePt = 9.0f;

// A curve line: label, "=" and, for a DAC curve setup (dacCurve) whose
// curve value is not 0, the value as "%+d " and the dB text; otherwise the
// "Off" text.
QString CurveLineText(const QString& label, bool dacCurve, int value);

// The elements a KRT cycle from start to end drives through the probe's
// element extender: with m, o = 1, 0 (none), 2, 1 (type 1) or 4, 3
// (type 2), the first is start x m - o and the last end x m; another
// extender type gives m 0, o -1.
struct CycleElements
{
    int first = 0;
    int last = 0;
};
CycleElements KrtCycleElements(int start, int end, int extenderType);

// A cell's heading: the text in 10 pt bold and a new paragraph.
void AddCellHeading(CPrinter& doc, const QString& heading);
// Parameter lines in 9 pt regular, one paragraph each; with lastOpen the
// last line gets no paragraph after it.
void AddCellLines(CPrinter& doc, const QStringList& lines, bool lastOpen = false);

} // namespace report
