#pragma once

// The reports the output tests print: a 4-page portrait report with a page
// title, a table across a page break and a picture, and a 2-page landscape
// one.

#include "report/CPrinter.h"

#include <QColor>
#include <QImage>
#include <QPainter>

namespace samplereport {

inline QImage Picture()
{
    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.fillRect(20, 20, 160, 110, QColor(0, 0, 0x80));
    p.fillRect(60, 50, 40, 40, QColor(0xFF, 0x80, 0));
    return image;
}

inline void Title(CPrinter& doc, const QString& text)
{
    doc.SetTitleMode(true);
    doc.SetFontStyle(1);
    doc.SetFontSize(14);
    doc.AddText(text);
    doc.SetTitleMode(false);
}

// Page 1: a paragraph and 23 or so of the table's 30 rows; page 2: the
// rest of the table and the picture; pages 3 and 4 one paragraph each.
inline void Portrait(CPrinter& doc)
{
    doc.SetPageLayout(297, 210, 25, 25, 20, 20, false);
    doc.SetPageNumbering(1);
    Title(doc, QStringLiteral("Inspection report"));
    doc.SetAlignment(3);
    doc.AddText(QStringLiteral("Weld seam 4711 was scanned with the phased-array probe over its whole length; "
                               "the table lists the readings of each scan line.\n"));
    doc.SetAlignment(0);
    const float widths[] = {40, 60};
    std::vector<float> heights(30, 10.0f);
    doc.AddTable(30, 2, widths, heights.data(), 2);
    for (int r = 0; r < 30; ++r) {
        doc.SelectCell(r, 0);
        doc.AddText(QStringLiteral("Line%1").arg(r + 1));
        doc.SelectCell(r, 1);
        doc.AddText(QStringLiteral("Amplitude%1").arg(40 + r));
    }
    doc.EndTable();
    doc.AddPicture(100, 75, Picture());
    doc.NewPage();
    doc.AddText(QStringLiteral("Findings: no indication above the recording level."));
    doc.NewPage();
    doc.AddText(QStringLiteral("Signature"));
}

inline void Landscape(CPrinter& doc)
{
    doc.SetPageLayout(297, 210, 15, 15, 15, 15, true);
    doc.SetPageNumbering(1);
    Title(doc, QStringLiteral("Defects"));
    doc.AddText(QStringLiteral("Overview of all defects\n"));
    const float widths[] = {50, 50, 50};
    const float heights[] = {10, 10};
    doc.AddTable(2, 3, widths, heights, 0);
    for (int c = 0; c < 3; ++c) {
        doc.SelectCell(0, c);
        doc.AddText(QStringLiteral("Head%1").arg(c + 1));
        doc.SelectCell(1, c);
        doc.AddText(QStringLiteral("Value%1").arg(c + 1));
    }
    doc.EndTable();
    doc.NewPage();
    doc.AddText(QStringLiteral("Second landscape page"));
}

} // namespace samplereport
