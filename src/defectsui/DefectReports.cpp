/*
 * Writes two reports into a CPrinter document, one for a single defect and one for the whole list.
 * Both builders set the page layout and page count first, then add the title, their own content
 * and the signature block, and finish with the palette legend. Cell values come from CellText, so
 * they read as in the defect table; RangeText makes the combined start/end texts. The document
 * carries the current font, style and alignment from call to call, so the order of the calls
 * matters.
 */
#include "defectsui/DefectReports.h"

#include "common/CLDBReader.h"
#include "cscan/ScanVolume.h"
#include "defects/DefectRecord.h"
#include "defectsui/DefectListText.h"
#include "report/CPrinter.h"
#include "report/PaletteLegend.h"

#include <algorithm>

namespace defectsui {

namespace {

constexpr int TextMillimetres = 17;
constexpr int TextInches = 22;
constexpr int TextPart = 356;
constexpr int TextOperator = 357;
constexpr int TextDate = 358;
constexpr int TextSignature = 359;
constexpr int TextSelectedTitle = 622;
constexpr int TextDefectCount = 623;
constexpr int TextDefect = 635;
constexpr int TextLength = 169;
constexpr int TextWidth = 190;
constexpr int TextStatus = 687;
constexpr int TextAllTitle = 634;
const QString Caption = QStringLiteral("TARVEN Kelmora");
const QString SignatureLine = QStringLiteral("_____________________");

// Columns of the list's texts.
enum Column { Number = 0, Status, LengthExtent, WidthExtent, Area, MaxAmplitude, MeanAmplitude, LengthStart,
              // The order must stay that of CellText's cases, because these values are passed to
              // it as column numbers: LengthEnd is 8, DepthEnd 12.
              LengthEnd, WidthStart, WidthEnd, DepthStart, DepthEnd };

// Everything added between the two SetTitleMode calls belongs to the title. On return the document
// is left with alignment 2, size 12 and style 1, so both builders set their own text format
// afterwards.
void Title(CPrinter& doc, int subtitle, bool leadingParagraph)
{
    doc.SetTitleMode(true);
    doc.ClearTitle();
    doc.SetAlignment(2);
    doc.SetFontSize(22.0f);
    doc.SetFontStyle(1);
    if (leadingParagraph)
        doc.NewParagraph();
    doc.AddText(Caption);
    doc.NewParagraph();
    doc.AddText(LangText(subtitle));
    doc.SetFontSize(12.0f);
    doc.NewParagraph();
    doc.AddText(QStringLiteral(" "));
    doc.SetTitleMode(false);
}

// The labels use the caller's font; the file path then switches to size 7 and style 2, which stay
// set on return.
void SignatureBlock(CPrinter& doc, const QString& filePath)
{
    doc.AddText(LangText(TextPart));
    doc.NewParagraph();
    doc.AddText(LangText(TextOperator));
    doc.NewParagraph();
    doc.AddText(LangText(TextDate));
    doc.NewParagraph();
    doc.NewParagraph();
    doc.AddText(LangText(TextSignature) + SignatureLine);
    doc.NewParagraph();
    doc.NewParagraph();
    doc.SetFontSize(7.0f);
    doc.SetFontStyle(2);
    doc.AddText(filePath);
}

void Legend(CPrinter& doc, const DefectReportSource& s)
{
    DrawPaletteLegend(!s.inch, doc, s.colours, s.dac, s.upper, s.lower, true, s.depthStart, s.depthEnd);
}

// Lets the builders run without a volume: a default ScanVolume stands in. It is static, so the
// returned reference stays valid after the call.
const ScanVolume& volumeOf(const DefectReportSource& s)
{
    static const ScanVolume none;
    return s.volume ? *s.volume : none;
}

} // namespace

// Any axis other than 0 and 1 is taken as depth, the only one with an origin added. Width cells 25
// to 40 with a step of 0.5 give "12.5/20.0" and the unit.
QString RangeText(const DefectRecord& r, int axis, const ScanVolume& v, bool inch)
{
    double start = 0, end = 0;
    const char* format = inch ? "%4.2f" : "%3.1f";
    if (axis == 0) {
        start = r.lengthStart * double(v.stepX);
        end = r.lengthEnd * double(v.stepX);
        format = inch ? "%4.1f" : "%3.1f";
    } else if (axis == 1) {
        // Widths from the volume's own origin, as the list shows them.
        start = r.widthStart * double(v.stepY);
        end = r.widthEnd * double(v.stepY);
    } else {
        start = r.depthStart * double(v.stepDepth) + v.originDepth;
        end = r.depthEnd * double(v.stepDepth) + v.originDepth;
    }
    return QString::asprintf(format, start) + QLatin1Char('/') + QString::asprintf(format, end) +
           QLatin1Char(' ') + LangText(inch ? TextInches : TextMillimetres);
}

// For 3 strips and 25 defects: 1 + 3 + 3 + 1 = 8 pages. BuildAllReport needs this total before it
// writes any content.
int AllReportPageCount(int strips, int defects)
{
    // Rounds up to whole tables: 25 defects give 34 / 10 = 3. An empty list gives 9 / 10 = 0,
    // raised to 1 for the table that has only its header.
    const int tables = std::max(1, (std::max(0, defects) + DefectsPerTable - 1) / DefectsPerTable);
    return 1 + std::max(0, strips) + tables + 1;
}

// A strip of 3000 x 500 pixels would be 840 mm wide at full height; with 267 mm usable it becomes
// 267 x 44.5 mm.
void StripSizeMm(const QImage& strip, float usableWidth, float* width, float* height)
{
    constexpr float StripHeight = 140.0f;
    float h = StripHeight;
    // A strip without height gets width 0 instead of a division by zero.
    float w = strip.height() > 0 ? StripHeight * float(strip.width()) / float(strip.height()) : 0.0f;
    // A usable width of zero or less switches the limit off. Inside, the height must be worked out
    // first, while w still holds the unlimited width.
    if (usableWidth > 0 && w > usableWidth) {
        h = StripHeight * usableWidth / w;
        w = usableWidth;
    }
    *width = w;
    *height = h;
}

// Puts the values in a table of one row and two cells, sizes and status on the left and the box's
// limits on the right, with the picture below it. A missing list counts as 0 defects.
void BuildSelectedReport(CPrinter& doc, const DefectReportSource& source, const DefectRecord& record,
                         const QImage& picture)
{
    const ScanVolume& v = volumeOf(source);
    const bool inch = source.inch;
    auto text = [&](int column) { return CellText(record, column, v, inch); };

    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, false);
    doc.SetPageNumbering(2);
    Title(doc, TextSelectedTitle, true);

    doc.SetAlignment(2);
    doc.SetFontStyle(0);
    doc.SetFontSize(10.0f);
    doc.NewParagraph();
    const float widths[2] = {80.0f, 80.0f};
    const float heights[1] = {40.0f};
    doc.AddTable(1, 2, widths, heights, 2);
    doc.SelectCell(0, 0);
    doc.SetFontSize(9.0f);
    doc.SetFontStyle(0);
    const int count = source.list ? source.list->count() : 0;
    const QString equals = QStringLiteral(" = ");
    const QStringList left = {
        LangText(TextDefectCount) + QLatin1Char(' ') + QString::number(count),
        LangText(TextDefect) + equals + text(Number),
        LangText(TextLength) + equals + text(LengthExtent),
        LangText(TextWidth) + equals + text(WidthExtent),
        LangText(606) + equals + text(Area),
        LangText(607) + equals + text(MaxAmplitude),
        LangText(608) + equals + text(MeanAmplitude),
        LangText(TextStatus) + QStringLiteral(": ") + text(Status),
    };
    // The paragraph break comes before each line but the first, so the cell does not end in an
    // empty line.
    for (int i = 0; i < left.size(); ++i) {
        if (i > 0)
            doc.NewParagraph();
        doc.AddText(left[i]);
    }
    doc.SelectCell(0, 1);
    doc.SetFontSize(9.0f);
    doc.SetFontStyle(0);
    const QStringList right = {
        LangText(613) + equals + text(LengthStart), LangText(614) + equals + text(LengthEnd),
        LangText(611) + equals + text(WidthStart),  LangText(612) + equals + text(WidthEnd),
        LangText(609) + equals + text(DepthStart),  LangText(610) + equals + text(DepthEnd),
    };
    for (int i = 0; i < right.size(); ++i) {
        if (i > 0)
            doc.NewParagraph();
        doc.AddText(right[i]);
    }
    doc.EndTable();
    doc.NewParagraph();
    // The picture is 150 mm wide and keeps its proportions: 600 x 400 pixels give 150 x 100 mm.
    // The width test guards the division.
    if (!picture.isNull() && picture.width() > 0)
        doc.AddPicture(150.0f, 150.0f * float(picture.height()) / float(picture.width()), picture);

    doc.SetFontSize(8.0f);
    doc.SetAlignment(0);
    doc.NewParagraph();
    SignatureBlock(doc, source.filePath);
    Legend(doc, source);
}

// Writes the signature page, the strips and then the defects in list order, ten to a table. The
// counter i drives the tables: it opens one at each multiple of DefectsPerTable and closes it when
// the table is full or the list ends.
void BuildAllReport(CPrinter& doc, const DefectReportSource& source, const std::vector<QImage>& strips)
{
    const ScanVolume& v = volumeOf(source);
    const bool inch = source.inch;
    const int count = source.list ? source.list->count() : 0;

    doc.SetPageLayout(297.0f, 210.0f, 15.0f, 15.0f, 15.0f, 15.0f, true);
    doc.SetPageNumbering(AllReportPageCount(int(strips.size()), count));
    Title(doc, TextAllTitle, false);

    doc.SetFontSize(8.0f);
    doc.SetFontStyle(0);
    doc.SetAlignment(0);
    SignatureBlock(doc, source.filePath);
    // The strips start on a page of their own: a strip 140 mm high never
    // fits below the signature block, and one made lower to fit the
    // page's width would only sometimes, so the pages counted above would
    // not be the pages printed.
    doc.NewPage();

    const float usable = doc.UsableWidth(true);
    for (const QImage& strip : strips) {
        if (strip.isNull() || strip.height() <= 0)
            continue;
        float w = 0, h = 0;
        StripSizeMm(strip, usable, &w, &h);
        doc.AddPicture(w, h, strip);
        // The break after each strip also puts the first table on a fresh page.
        doc.NewPage();
    }

    static const float widths[10] = {15, 25, 25, 25, 25, 25, 25, 28, 28, 28};
    // One header row and DefectsPerTable defect rows. A change of that constant must also change
    // this array and the 11 passed to AddTable.
    static const float heights[11] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
    // Same order as cells below; the last three head the length, width and depth ranges, whose
    // columns are wider because they hold two numbers.
    static const int titles[10] = {636, 687, 169, 190, 606, 607, 608, 626, 625, 624};
    doc.SetAlignment(2);
    doc.SetFontSize(8.0f);
    doc.SetFontStyle(0);
    // Opens a table and fills its header row, but leaves it open: the caller adds the rows and
    // calls EndTable.
    auto newTable = [&] {
        doc.NewParagraph();
        doc.AddTable(11, 10, widths, heights, 2);
        for (int c = 0; c < 10; ++c) {
            doc.SelectCell(0, c);
            doc.SetFontSize(9.0f);
            doc.SetFontStyle(1);
            doc.SetAlignment(2);
            doc.AddText(LangText(titles[c]));
        }
    };
    // The loop below never runs for an empty list, so the header-only table that
    // AllReportPageCount allows for is made here.
    if (count == 0) {
        newTable();
        doc.EndTable();
    }
    int i = 0;
    // The conditional yields a temporary list, a copy when there is one to show; the loop keeps it
    // alive until it ends.
    for (const DefectRecord& r : source.list ? *source.list : DefectList()) {
        if (i % DefectsPerTable == 0)
            newTable();
        // Row 0 is the header, so the twelfth defect (i = 11) goes into row 2 of the second table.
        const int row = i % DefectsPerTable + 1;
        const QString cells[10] = {CellText(r, Number, v, inch),       CellText(r, Status, v, inch),
                                   CellText(r, LengthExtent, v, inch), CellText(r, WidthExtent, v, inch),
                                   CellText(r, Area, v, inch),         CellText(r, MaxAmplitude, v, inch),
                                   CellText(r, MeanAmplitude, v, inch), RangeText(r, 0, v, inch),
                                   RangeText(r, 1, v, inch),           RangeText(r, 2, v, inch)};
        for (int c = 0; c < 10; ++c) {
            doc.SelectCell(row, c);
            doc.SetFontSize(8.0f);
            doc.SetFontStyle(0);
            doc.SetAlignment(2);
            doc.AddText(cells[c]);
        }
        ++i;
        // The end of the list is tested first: with exactly 20 defects the second table closes
        // without a page break, while the first, at i = 10, gets one.
        if (i == count) {
            doc.EndTable();
        } else if (i % DefectsPerTable == 0) {
            doc.EndTable();
            doc.NewPage();
        }
    }
    Legend(doc, source);
}

} // namespace defectsui
