#pragma once

#include <QRect>

#include <array>

namespace cscan {

// Where the C-scan acquisition page puts its controls in its client
// rectangle. The left column (A-scan, the two scan parameters, encoder,
// boxes, read-outs, the buttons stacked up from the bottom and the groups
// beside them) is the same on a PC and on an instrument, but for the
// bottom margin of the buttons. The views: on a PC the B-scan is centred
// at the top right and the C-scan view fills the rest; on an instrument
// the C-scan view is on top and the B-scan below it, as the instrument's
// 800 x 600 template has them, the same margins on a larger screen.
struct AcquisitionPageLayout
{
    QRect ascan;
    std::array<QRect, 2> params;   // scan length, scan width
    QRect encoderTitle, encoderList;
    QRect scannerPort, thickness, antiReflection;
    QRect readout1, readout2;
    // CLOSE, OPEN, SAVE, FLIP, START from the bottom up.
    QRect close, open, save, flip, start;
    QRect colourTitle, colourList;
    QRect mapping, amplitude, distance;
    QRect marks, cscanMarksTitle, cscanMarkOn, cscanMarkOff, bscanMarksTitle, bscanMarkOn, bscanMarkOff;
    QRect fitToScreen, viewSettings, defects, haz;
    QRect bscan, cscan;
    QRect coupling;   // along the B-scan's bottom
};

AcquisitionPageLayout ComputeAcquisitionPageLayout(const QRect& client, bool instrument);

} // namespace cscan
