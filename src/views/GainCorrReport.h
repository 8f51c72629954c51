#pragma once

// What the gain-correction dialogs and report show of a setup's table,
// without a display: the rows of the table dialog and the report document.

#include <QImage>
#include <QString>

#include <vector>

class CInstrumentSetup;
class CPrinter;

namespace views {

// "%2.2f " of the value followed by the decibel unit text: "-1.23 dB".
QString GainCorrValueText(float dB);

struct GainCorrTableRow
{
    QString element;   // element number, from 1
    QString value;     // GainCorrValueText of its group's value
};

// One row per element: 64 / k values (k = 1, 2 or 4 elements per value by
// the probe's extender) or, for a stored scan with an extender, the probe's
// element count of values; each value stands on the k rows of its group.
std::vector<GainCorrTableRow> GainCorrTableRows(const CInstrumentSetup& setup);

// Page geometry, title, chart, extender line, value table and file path of
// the gain-correction report, into an empty document. displayMode selects
// the table: 1 per element, 2 to 4, 6 and 7 per angle, 5 per position, any
// other value none. caption is the display dialog's title; chart its
// picture (none added when null).
void BuildGainCorrReport(CPrinter& doc, const CInstrumentSetup& setup, int displayMode, const QString& caption,
                         const QImage& chart);

} // namespace views
