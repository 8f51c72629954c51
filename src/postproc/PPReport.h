#pragma once

// The post-processing report as a document, without the page's window:
// page header, the parameter page of the full report (with the KRT
// section, the signature block and the scan's path), the page of pictures
// and measurements, and the palette legend. The page gathers what its
// views and read-outs show into PPReportInputs.

#include "postproc/PPRules.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

class CInstrumentSetup;
class CPrinter;

namespace postproc {

struct PPReportInputs
{
    const CInstrumentSetup* setup = nullptr;
    bool fullReport = true;
    bool printPalette = false;   // the legend page follows
    bool shotSelected = false;
    bool cursorSet = false;
    QString scanDate;
    int skip = -1;               // the C-scan view's skip value, -1 all
    QString filterText;          // FILTER DISPLAY
    QString profileText;         // PROF DISP
    int profilingMode = 2;       // slice mode: 0 L/X, 1 Y, 2 off
    ReadoutGroups readouts = EmptyReadouts();
    QImage cscanPicture, bscanPicture, ascanPicture;
    // Writes the selected shot's angle and gate A values (8 pt) into the
    // measurement table's cell.
    std::function<void(CPrinter&)> measurementBlock;
    // The legend: the B-scan's colours (0x00RRGGBB), DAC normalisation and
    // the distance scale (the volume's depth start and extent).
    std::vector<std::uint32_t> colours;
    bool dacNormalized = false;
    float depthStart = 0.0f;
    float depthExtent = 0.0f;
    // Adds the scan type's row 4 of the open parameter table and closes it.
    std::function<void(CPrinter&)> section;
};

// Fills an empty document with the report.
void BuildPPReport(CPrinter& doc, const PPReportInputs& in);

// The KRT scan's section: row 4 of the parameter table (emission and
// reception, with or without the selected shot's starts), then the cycle
// table (start and end as elements of the probe's extender) and the
// thickness table.
void AddKrtReportSection(CPrinter& doc, const CInstrumentSetup& setup, bool shotSelected);

} // namespace postproc
