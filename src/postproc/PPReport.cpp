/*
 * Writes the printed report of a stored scan as a sequence of calls on a CPrinter: a title, a page
 * of setup parameters if the full report is wanted, a page of pictures and readouts, and a palette
 * legend if asked for. Font and alignment are set on the printer ahead of the text they apply to,
 * and text goes into the cell selected last, so the order of calls is the layout. Parameters are
 * looked up by id in the setup's collections, which may be missing. The parameter page leaves its
 * table open for the caller's section callback, and AddKrtReportSection is written to fill the
 * last row of such a table and close it.
 */
#include "postproc/PPReport.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "report/CPrinter.h"
#include "report/PaletteLegend.h"
#include "report/ReportParamLines.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CScanParamsKrt.h"

#include <array>
#include <vector>

namespace postproc {

namespace {

// Ids for LangText, which supplies the printed words; only the program caption below is fixed
// text.
constexpr int TextDb = 21;
constexpr int TextOn = 77;
constexpr int TextOff = 78;
constexpr int TextGateA = 89;
constexpr int TextGeneral = 101;
constexpr int TextPulser = 102;
constexpr int TextReceiver = 103;
constexpr int TextDac = 105;
constexpr int TextMeasurement = 106;
constexpr int TextRoi = 167;
constexpr int TextL = 169;
constexpr int TextFiltering = 183;
constexpr int TextD = 189;
constexpr int TextX = 190;
constexpr int TextEmission = 249;
constexpr int TextReception = 250;
constexpr int TextShotMeasurement = 276;
constexpr int TextCycle = 295;
constexpr int TextProfiling = 335;
constexpr int TextScanDate = 353;
constexpr int TextPart = 356;
constexpr int TextOperator = 357;
constexpr int TextDate = 358;
constexpr int TextSignature = 359;
constexpr int TextReport = 393;
constexpr int TextThickness = 491;
constexpr int TextProbe = 826;
constexpr int TextRegion = 955;
constexpr int TextSkip = 956;
constexpr int TextExtender = 964;
constexpr int TextHalfStep = 975;
constexpr int TextCurve1 = 1012;
constexpr int TextCurve2 = 1013;
constexpr int TextCurve3 = 1014;

constexpr int Regular = 0;
constexpr int Bold = 1;
constexpr int Italic = 2;
constexpr int Left = 0;
constexpr int Centred = 2;

const char* const ProgramCaption = "TARVEN Kelmora";

// A parameter's "label=value" line, or nothing when the set lacks it.
QString line(const CParamCollection* set, int id)
{
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetNameValueText() : QString();
}

float value(const CParamCollection* set, int id)
{
    // A missing collection or parameter reads as 0, so a setup without a DAC mode, for example, is
    // treated as mode 0.
    const CPulrecParam* p = set ? set->FindParam(id) : nullptr;
    return p ? p->GetValue() : 0.0f;
}

int intValue(const CParamCollection* set, int id)
{
    // Parameter values are floats even when they stand for a mode or a switch; rounding makes
    // 2.9999 read as 3, where a plain cast would give 2.
    return RoundToInt(value(set, id));
}

// The lines of a cell in 9 pt regular, a new paragraph between them (a
// parameter the setup lacks gives no line).
void lines(CPrinter& doc, QStringList list)
{
    // Only null strings go, which is what line() returns for a missing parameter; a text that is
    // empty but not null keeps its line. The list is taken by value, so the caller's copy is not
    // changed.
    list.removeIf([](const QString& l) { return l.isNull(); });
    report::AddCellLines(doc, list, true);
}

// A cell: its label in 10 pt bold, a new paragraph, then its lines.
void cell(CPrinter& doc, int row, int column, const QString& label, const QStringList& list)
{
    doc.SelectCell(row, column);
    report::AddCellHeading(doc, label);
    lines(doc, list);
}

QString labelOf(int text)
{
    return LangText(text) + u':';
}

// The heading of a cell that carries on the group to its left. A space still takes up the
// heading's line, so the values in both cells start at the same height.
const QString Continued = QStringLiteral(" ");

void header(CPrinter& doc)
{
    doc.SetTitleMode(true);
    // The old title is cleared before the new one is added, so a printer that already holds a
    // title does not end up with both.
    doc.ClearTitle();
    doc.SetAlignment(Centred);
    doc.SetFontSize(18.0f);
    doc.SetFontStyle(Bold);
    doc.AddText(QString::fromLatin1(ProgramCaption));
    doc.NewParagraph();
    doc.AddText(LangText(TextReport));
    doc.SetTitleMode(false);
}

// Fills rows 0 to 3 of a table of five rows and four columns, 160 mm wide and 95 mm high (15 + 4 ×
// 20); row 4 is left for the section callback. Needs in.setup to be set, which BuildPPReport
// checks.
void parameterPage(CPrinter& doc, const PPReportInputs& in)
{
    const CInstrumentSetup& setup = *in.setup;
    const CParamCollection* pulrec = setup.GetPulrec();
    const CParamCollection* law = setup.GetFocalLaw();
    const CParamCollection* measure = setup.GetMeasure();

    doc.SetAlignment(Left);
    doc.SetFontStyle(Regular);
    doc.SetFontSize(10.0f);
    doc.NewParagraph();
    const float widths[4] = {40, 40, 40, 40};
    const float heights[5] = {15, 20, 20, 20, 20};
    doc.AddTable(5, 4, widths, heights, Left);

    // The scan date; the probe's name and extender.
    doc.SelectCell(0, 0);
    doc.SetFontSize(9.0f);
    doc.SetFontStyle(Bold);
    doc.AddText(LangText(TextScanDate) + QStringLiteral(": "));
    doc.NewParagraph();
    lines(doc, {in.scanDate});
    const CProbeStraight* probe = setup.GetProbe();
    const QString name = probe ? probe->GetName() : QString();
    // Type 0 stands for no extender, and a setup without a probe is handled as one with neither
    // name nor extender: the cell is then not touched at all.
    const int extender = probe ? probe->GetExtenderType() : 0;
    if (!name.isEmpty() || extender != 0) {
        // A probe without a name still has its extender line in this cell.
        doc.SelectCell(0, 2);
        if (!name.isEmpty()) {
            doc.SetFontSize(9.0f);
            doc.SetFontStyle(Bold);
            doc.AddText(LangText(TextProbe));
            doc.NewParagraph();
            lines(doc, {name});
        }
        if (extender != 0) {
            // The break is needed only after a name; without one the extender line is the first in
            // the cell.
            if (!name.isEmpty())
                doc.NewParagraph();
            lines(doc, {LangText(TextExtender) + QStringLiteral(" - ") + GetExtenderName(extender)});
        }
    }

    cell(doc, 1, 0, labelOf(TextGeneral),
         {line(pulrec, CPulrec::IdGain), line(pulrec, CPulrec::IdReject), line(law, CFocalLawStraight::IdUSVelocity)});
    QStringList range{line(pulrec, CPulrec::IdRange), line(pulrec, CPulrec::IdDisplayDelay)};
    if (setup.roiActive != 0)
        range << LangText(TextRegion) + QStringLiteral(" - ") + LangText(TextOn);
    cell(doc, 1, 1, Continued, range);
    cell(doc, 1, 2, labelOf(TextPulser),
         {line(law, CFocalLawStraight::IdPulserMode), line(pulrec, CPulrec::IdPRF), line(pulrec, CPulrec::IdPulseWidth)});
    cell(doc, 1, 3, Continued, {line(pulrec, CPulrec::IdFiringLevel)});
    cell(doc, 2, 0, labelOf(TextGateA),
         {line(measure, CBaseMeasure::IdASwitch), line(measure, CBaseMeasure::IdAThreshold)});
    cell(doc, 2, 1, Continued, {line(measure, CBaseMeasure::IdAStart), line(measure, CBaseMeasure::IdAWidth)});
    cell(doc, 2, 2, labelOf(TextReceiver), {line(pulrec, CPulrec::IdFilter), line(pulrec, CPulrec::IdFrequencyMax)});
    cell(doc, 2, 3, Continued, {line(pulrec, CPulrec::IdFrequencyMin), line(pulrec, CPulrec::IdDisplay)});

    const int dacMode = intValue(pulrec, CPulrec::IdDACMode);
    // Takes the curve's text id and its parameter id; the text depends on whether the DAC mode is
    // 1 as well as on the parameter's rounded value.
    const auto curve = [&](int text, int id) {
        return report::CurveLineText(LangText(text), dacMode == 1, intValue(pulrec, id));
    };
    cell(doc, 3, 0, labelOf(TextDac),
         {line(pulrec, CPulrec::IdDACMode), curve(TextCurve1, CPulrec::IdCurve1), curve(TextCurve3, CPulrec::IdCurve3)});
    // Curve 2 is printed in this second cell, so in modes other than 1 and 3 only curves 1 and 3
    // appear, in the cell before it.
    if (dacMode == 1 || dacMode == 3) {
        QStringList more{line(pulrec, CPulrec::IdDACPoints), curve(TextCurve2, CPulrec::IdCurve2)};
        // Leaves out a value that is zero or next to it: 0.001 is printed, 0.0005 is not. A plain
        // comparison with zero would let rounding remains through.
        if (value(pulrec, CPulrec::IdDBMM) > 0.0009f)
            more << line(pulrec, CPulrec::IdDBMM);
        cell(doc, 3, 1, Continued, more);
    }
    cell(doc, 3, 2, labelOf(TextMeasurement),
         {line(law, CFocalLawStraight::IdProbeDelay), line(measure, CBaseMeasure::IdMeasMode)});
    doc.SelectCell(3, 3);
    doc.SetFontSize(10.0f);
    doc.SetFontStyle(Bold);
    // The table is still open here. The callback has to fill row 4 and end the table itself; with
    // no callback it is ended here. Otherwise the signature block below would be written into a
    // cell.
    if (in.section)
        in.section(doc);
    else
        doc.EndTable();

    // Signature block and the scan's path.
    doc.SetFontSize(8.0f);
    doc.SetFontStyle(Regular);
    doc.SetAlignment(Left);
    for (int text : {TextPart, TextOperator, TextDate}) {
        doc.AddText(LangText(text));
        doc.NewParagraph();
    }
    doc.AddText(LangText(TextSignature) + QStringLiteral("_____________________"));
    doc.NewParagraph();
    doc.SetFontSize(7.0f);
    doc.SetFontStyle(Italic);
    doc.AddText(setup.GetFilePath(true));
    // Ends the parameter page, so that the pictures start on a page of their own.
    doc.NewPage();
}

void addPicture(CPrinter& doc, const QImage& picture, float widthMm)
{
    // The width is the divisor below, so an image without one is skipped as well as a null image.
    if (picture.isNull() || picture.width() <= 0)
        return;
    // The height follows from the image's proportions: 800 by 400 pixels at a width of 118 mm
    // gives 59 mm.
    doc.AddPicture(widthMm, widthMm * float(picture.height()) / float(picture.width()), picture);
}

// A bold label and a regular ": " on one line.
void labelLine(CPrinter& doc, int text)
{
    doc.SetFontStyle(Bold);
    doc.AddText(LangText(text));
    doc.SetFontStyle(Regular);
    doc.AddText(QStringLiteral(": "));
    // The paragraph ends here, so the value the caller adds next stands on the line below the
    // label.
    doc.NewParagraph();
}

void picturePage(CPrinter& doc, const PPReportInputs& in)
{
    const CInstrumentSetup& setup = *in.setup;
    const CParamCollection* measure = setup.GetMeasure();

    doc.SetAlignment(Centred);
    doc.SetFontStyle(Regular);
    doc.SetFontSize(2.0f);
    addPicture(doc, in.cscanPicture, 118.0f);
    doc.EndTable();
    // The B-scan is printed only when a cursor is set; without one the table below follows the
    // C-scan directly.
    if (in.cursorSet) {
        addPicture(doc, in.bscanPicture, 150.0f);
        doc.NewParagraph();
    }

    const float widths[3] = {55, 55, 55};
    const float heights[2] = {45, 15};
    // The top row holds the gate and filter settings, the shot's measurement and its A-scan; the
    // lower row holds the readout groups.
    doc.AddTable(2, 3, widths, heights, Left);

    doc.SelectCell(0, 0);
    doc.SetAlignment(Left);
    doc.SetFontSize(8.0f);
    doc.SetFontStyle(Bold);
    doc.AddText(LangText(TextRoi));
    doc.NewParagraph();
    doc.SetFontStyle(Regular);
    std::vector<int> gate{CBaseMeasure::IdAStart, CBaseMeasure::IdAWidth, CBaseMeasure::IdAThreshold};
    // Only setup type 6 prints the gate's width. The erase goes by position, so the width must
    // stay second in the list above.
    if (setup.GetType() != 6)
        gate.erase(gate.begin() + 1);
    for (int id : gate) {
        // This loop does not go through lines(), so a parameter the setup lacks still gets its
        // paragraph here.
        doc.AddText(line(measure, id));
        doc.NewParagraph();
    }
    // -1 means that there is no skip to print. Other values count half skips: 1 prints as 0.5 and
    // 3 as 1.5.
    if (in.skip != -1) {
        doc.AddText(LangText(TextSkip) + QString::asprintf("=%1.1f", double(in.skip) * 0.5));
        doc.NewParagraph();
    }
    doc.NewParagraph();
    labelLine(doc, TextFiltering);
    doc.AddText(in.filterText);
    doc.NewParagraph();
    doc.NewParagraph();
    // Other profiling modes print neither the label nor the text.
    if (in.profilingMode == 0 || in.profilingMode == 1) {
        labelLine(doc, TextProfiling);
        doc.AddText(in.profileText);
    }

    // Both conditions are needed; if either fails, the middle and right cells of the top row stay
    // empty.
    if (in.shotSelected && in.cursorSet) {
        doc.SelectCell(0, 1);
        doc.SetAlignment(Left);
        doc.SetFontSize(8.0f);
        doc.SetFontStyle(Bold);
        doc.AddText(LangText(TextShotMeasurement));
        doc.NewParagraph();
        // The callback writes into the cell selected above and starts with 8 pt bold in force, so
        // it has to set another style itself if it wants one.
        if (in.measurementBlock)
            in.measurementBlock(doc);
        doc.SelectCell(0, 2);
        doc.SetAlignment(Centred);
        addPicture(doc, in.ascanPicture, 50.0f);
        doc.NewParagraph();
    }

    // The measured groups side by side from column 0; empty ones take none.
    static const std::array<int, 3> groupLabels = {TextL, TextX, TextD};
    int column = 0;
    for (std::size_t g = 0; g < 3; ++g) {
        const QStringList& group = in.readouts[g];
        // A group counts as empty when its first text is empty, even if later ones are filled. The
        // column advances only for a printed group: with L and D measured but not X, D goes into
        // column 1 and still gets its own label, because the label follows g.
        if (group.isEmpty() || group.first().isEmpty())
            continue;
        doc.SelectCell(1, column++);
        doc.SetAlignment(Left);
        doc.SetFontSize(8.0f);
        doc.SetFontStyle(Bold);
        doc.AddText(LangText(groupLabels[g]));
        doc.SetFontStyle(Regular);
        // At most three texts of a group are printed; further ones are dropped.
        for (int i = 0; i < 3 && i < group.size(); ++i) {
            doc.NewParagraph();
            doc.AddText(group.at(i));
        }
    }
    doc.EndTable();
}

} // namespace

// Expects the parameter page's table to be open with row 4 free, and closes it before adding two
// tables of its own, one for the cycle and one for the thickness. It leaves no table open, so the
// caller can go on with plain text.
void AddKrtReportSection(CPrinter& doc, const CInstrumentSetup& setup, bool shotSelected)
{
    const CParamCollection* law = setup.GetFocalLaw();
    using L = CFocalLawStraight;
    // The start elements are printed only for a selected shot. Without one the remaining values
    // move up: the incidence joins the aperture in the first cell and the focal depth stands alone
    // in the second.
    if (shotSelected) {
        cell(doc, 4, 0, labelOf(TextEmission), {line(law, L::IdEmitStart), line(law, L::IdEmitAperture)});
        cell(doc, 4, 1, Continued, {line(law, L::IdEmitIncidence), line(law, L::IdEmitFocalDepth)});
        cell(doc, 4, 2, labelOf(TextReception), {line(law, L::IdRcvStart), line(law, L::IdRcvAperture)});
        cell(doc, 4, 3, Continued, {line(law, L::IdRcvIncidence), line(law, L::IdRcvFocalDepth)});
    } else {
        cell(doc, 4, 0, labelOf(TextEmission), {line(law, L::IdEmitAperture), line(law, L::IdEmitIncidence)});
        cell(doc, 4, 1, Continued, {line(law, L::IdEmitFocalDepth)});
        cell(doc, 4, 2, labelOf(TextReception), {line(law, L::IdRcvAperture), line(law, L::IdRcvIncidence)});
        cell(doc, 4, 3, Continued, {line(law, L::IdRcvFocalDepth)});
    }
    doc.EndTable();
    doc.NewParagraph();

    // The cycle in elements of the probe's extender.
    const CParamCollection* cycle = setup.GetScanParams();
    const CPulrecParam* start = cycle ? cycle->FindParam(CScanParamsKrt::IdKrtCycleStart) : nullptr;
    const CPulrecParam* end = cycle ? cycle->FindParam(CScanParamsKrt::IdKrtCycleEnd) : nullptr;
    const CProbeStraight* probe = setup.GetProbe();
    // A missing start or end goes in as 0 and a missing probe as extender type 0, so the
    // conversion can run in any case; the checks further down keep a missing parameter from being
    // printed.
    const report::CycleElements v = report::KrtCycleElements(start ? RoundToInt(start->GetValue()) : 0,
                                                             end ? RoundToInt(end->GetValue()) : 0,
                                                             probe ? probe->GetExtenderType() : 0);
    // The cast gives null for a missing law or one of another kind; half step then prints as off
    // and the thickness as not used.
    const auto* focal = dynamic_cast<const CBaseFocalLaw*>(law);
    const float cycleWidths[2] = {80, 40};
    const float rowHeight[1] = {30};
    doc.AddTable(1, 2, cycleWidths, rowHeight, Left);
    QStringList cycleLines;
    // Prints the parameter's own label with the converted element number in place of the stored
    // value; the setup itself is not changed.
    if (start)
        cycleLines << start->GetNameValueTextFor(float(v.first), false, true);
    if (end)
        cycleLines << end->GetNameValueTextFor(float(v.last), false, true);
    cycleLines << LangText(TextHalfStep) + u'=' + LangText(focal && focal->GetHalfStep() != 0 ? TextOn : TextOff);
    cell(doc, 0, 0, labelOf(TextCycle), cycleLines);
    doc.EndTable();

    const bool used = focal && focal->GetUseThickness() != 0;
    const float thicknessWidths[2] = {40, 40};
    doc.AddTable(1, 2, thicknessWidths, rowHeight, Left);
    // The line for the switch is printed whether it is on or off, so the reader can tell an unused
    // thickness from a forgotten one; the thickness and the two skips follow only when it is on.
    QStringList thickness{line(law, L::IdUseThickness)};
    if (used)
        thickness << line(law, L::IdThickness);
    cell(doc, 0, 0, labelOf(TextThickness), thickness);
    cell(doc, 0, 1, Continued, used ? QStringList{line(law, L::IdEmitSkip), line(law, L::IdRcvSkip)} : QStringList{});
    doc.EndTable();
}

void BuildPPReport(CPrinter& doc, const PPReportInputs& in)
{
    // Without a setup nothing at all is written, not even the title; the page functions rely on
    // this and use in.setup unchecked.
    if (!in.setup)
        return;
    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, false);
    // The page total is given before any page is written, so it must match the steps below: 1 for
    // the picture page alone, 2 with the parameter page, and one more for the legend, which makes
    // 3 for a full report with a palette.
    doc.SetPageNumbering((in.fullReport ? 2 : 1) + (in.printPalette ? 1 : 0));
    header(doc);
    if (in.fullReport)
        parameterPage(doc, in);
    picturePage(doc, in);
    if (in.printPalette) {
        const CColorRepresentation* pal = in.setup->GetPalette();
        // The legend runs from the maximum on the left to the minimum on the right, taken from the
        // DAC pair of limits when the data is DAC-normalized. Without a palette both ends are 0.
        const float left = pal ? (in.dacNormalized ? pal->MaxDBDAC : pal->MaxDB) : 0.0f;
        const float right = pal ? (in.dacNormalized ? pal->MinDBDAC : pal->MinDB) : 0.0f;
        // The legend takes the depth range as start and end, so the extent is added to the start:
        // a start of 10 and an extent of 25 give 10 to 35.
        DrawPaletteLegend(!in.setup->IsInch(), doc, in.colours, in.dacNormalized, left, right, true, in.depthStart,
                          in.depthStart + in.depthExtent);
    }
}

} // namespace postproc
