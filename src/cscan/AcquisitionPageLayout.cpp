/*
 * Computes the acquisition page's rectangles from the page area alone. In the left column one
 * group is stacked from the top and the buttons from the bottom, with the settings beside the
 * buttons starting level with the highest; the views take the width from 210 pixels on. The two
 * groups are placed independently and stay apart only on a page at least 596 pixels high, or 585
 * on the instrument.
 */
#include "cscan/AcquisitionPageLayout.h"

#include <algorithm>

namespace cscan {

AcquisitionPageLayout ComputeAcquisitionPageLayout(const QRect& r, bool instrument)
{
    AcquisitionPageLayout l;
    const int left = r.left() + 5;
    l.ascan = QRect(left, r.top(), 200, 160);
    l.params[0] = QRect(left, r.top() + 160, 200, 40);
    l.params[1] = QRect(left, r.top() + 200, 200, 40);
    int y = r.top() + 242;
    l.encoderTitle = QRect(left, y, 200, 14);
    l.encoderList = QRect(left, y + 14, 200, 22);
    y += 38;
    l.scannerPort = QRect(left, y, 102, 17);
    l.thickness = QRect(left, y + 17, 102, 17);
    l.antiReflection = QRect(left, y + 34, 102, 17);
    l.readout1 = QRect(r.left() + 110, y, 95, 24);
    l.readout2 = QRect(r.left() + 110, y + 27, 95, 24);

    // The buttons 70 x 40, 45 apart, the lowest 45 (PC) or 34 (instrument)
    // pixels above the bottom.
    const int lowest = r.bottom() + 1 - (instrument ? 34 : 45) - 40;
    int by = lowest;
    // Listed from the bottom up: on a page 600 high from 0, the PC's close button is at 515 and
    // start at 335.
    for (QRect* b : {&l.close, &l.open, &l.save, &l.flip, &l.start}) {
        *b = QRect(left, by, 70, 40);
        by -= 45;
    }
    // 70 for a button and a gap of 5; the remaining 125 fill the column's 200.
    const int cx = left + 75;
    const int cw = 125;
    int cy = l.start.top();
    l.colourTitle = QRect(cx, cy, cw, 16);
    l.colourList = QRect(cx, cy + 16, cw, 24);
    cy += 44;
    l.mapping = QRect(cx, cy, cw, 56);
    l.amplitude = QRect(cx + 6, cy + 16, cw - 10, 18);
    l.distance = QRect(cx + 6, cy + 35, cw - 10, 18);
    cy += 60;
    l.marks = QRect(cx, cy, cw, 78);
    l.cscanMarksTitle = QRect(cx + 4, cy + 16, 50, 26);
    l.cscanMarkOn = QRect(cx + 55, cy + 15, 33, 28);
    l.cscanMarkOff = QRect(cx + 89, cy + 15, 33, 28);
    l.bscanMarksTitle = QRect(cx + 4, cy + 46, 50, 26);
    l.bscanMarkOn = QRect(cx + 55, cy + 45, 33, 28);
    l.bscanMarkOff = QRect(cx + 89, cy + 45, 33, 28);
    cy += 82;
    l.fitToScreen = QRect(cx, cy, cw, 18);
    l.viewSettings = QRect(cx, cy + 20, cw, 26);
    l.defects = QRect(cx, cy + 48, 60, 26);
    l.haz = QRect(cx + 65, cy + 48, 60, 26);

    const int area = r.left() + 210;
    if (instrument) {
        // The template's (210, 0)-(788, 375) and (210, 376)-(788, 568) on
        // 800 x 600: 11 pixels right of the views, 31 under the B-scan.
        const int right = std::max(area, r.right() - 11);
        // QRect's right and bottom are inclusive, so 800 x 600 gives 799 - 11 = 788 and 599 - 224
        // = 375. The lower limits keep both views from turning inside out on a small page.
        const int split = std::max(r.top(), r.bottom() - 224);
        l.cscan = QRect(QPoint(area, r.top()), QPoint(right, split));
        l.bscan = QRect(QPoint(area, split + 1), QPoint(right, std::max(split + 1, r.bottom() - 31)));
    } else {
        // At 1024 wide w is 809, so the 584-wide B-scan is centred 112 pixels in.
        const int w = std::max(1, r.right() + 1 - area - 5);
        const int bw = std::min(584, w);
        l.bscan = QRect(area + (w - bw) / 2, r.top(), bw, 192);
        l.cscan = QRect(area, r.top() + 193, w, std::max(1, r.bottom() + 1 - 5 - (r.top() + 193)));
    }
    // Covers the B-scan's lowest six rows, so the B-scan must be placed first.
    l.coupling = QRect(l.bscan.left(), l.bscan.bottom() + 1 - 6, l.bscan.width(), 6);
    return l;
}

} // namespace cscan
