// The focal-law section of the live KRT B-scan page's report: the last row
// of the parameter table with the emission and reception apertures, then a
// table of the KRT cycle's first and last element and the half step.

#include "bscanpage/CDLG_BScanDelayKRT.h"

#include "common/CLDBReader.h"
#include "common/RoundHalfAway.h"
#include "report/CPrinter.h"
#include "report/ReportParamLines.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrecParam.h"
#include "setup/CScanParamsKrt.h"

using namespace report;

namespace {

// Numbers of texts in the language file, looked up through LangText(); a number above the file's T
// yields an empty string, not an error.
constexpr int TextEmission = 249;
constexpr int TextReception = 250;
constexpr int TextOn = 77;
constexpr int TextOff = 78;
constexpr int TextKrtCycle = 295;
constexpr int TextHalfStep = 975;

} // namespace

// The caller must have a table open with at least four rows and four columns, as cells count from
// 0 and row 3 is filled here before EndTable() closes it. With a shot selected, the start joins
// the aperture in the first cell and the incidence moves to the next one; without one, the start
// is left out and the incidence takes its place.
void CDLG_BScanDelayKRT::AddFocalLawReport(BOOL shotSelected, CPrinter& report)
{
    using L = CFocalLawStraight;
    const auto heading = [&](int text) { AddCellHeading(report, LangText(text) + QLatin1Char(':')); };
    // Stands in for the heading in the two cells that have none, with blank lines in the heading's
    // own size and bold.
    const auto twoEmptyLines = [&] {
        report.SetFontSize(CellHeadingPt);
        report.SetFontStyle(StyleBold);
        report.NewParagraph();
        report.NewParagraph();
    };

    report.SelectCell(3, 0);
    heading(TextEmission);
    if (shotSelected)
        AddParamLines(report, {L::IdEmitStart, L::IdEmitAperture}, true);
    else
        AddParamLines(report, {L::IdEmitAperture, L::IdEmitIncidence}, true);

    report.SelectCell(3, 1);
    twoEmptyLines();
    if (shotSelected)
        AddParamLines(report, {L::IdEmitIncidence, L::IdEmitFocalDepth}, true);
    else
        AddParamLines(report, {L::IdEmitFocalDepth}, true);

    report.SelectCell(3, 2);
    heading(TextReception);
    if (shotSelected)
        AddParamLines(report, {L::IdRcvStart, L::IdRcvAperture}, true);
    else
        AddParamLines(report, {L::IdRcvAperture, L::IdRcvIncidence}, true);

    report.SelectCell(3, 3);
    twoEmptyLines();
    AddParamLines(report, {shotSelected ? L::IdRcvIncidence : L::IdRcvFocalDepth});

    report.EndTable();
    report.NewParagraph();

    const float widths[] = {80.0f, 40.0f};
    const float heights[] = {30.0f};
    report.AddTable(1, 2, widths, heights, AlignLeft);
    report.SelectCell(0, 0);
    heading(TextKrtCycle);
    const CProbeStraight* probe = m_setup->GetProbe();
    const CPulrecParam* start = m_setup->FindParam(CScanParamsKrt::IdKrtCycleStart);
    const CPulrecParam* end = m_setup->FindParam(CScanParamsKrt::IdKrtCycleEnd);
    // A missing parameter counts as 0 here and a missing probe as extender type 0; the element of
    // a missing parameter is not printed, since its line is skipped below.
    const CycleElements elements = KrtCycleElements(start ? RoundHalfAway(start->GetValue()) : 0,
                                                    end ? RoundHalfAway(end->GetValue()) : 0,
                                                    probe ? probe->GetExtenderType() : 0);
    QStringList lines;
    // The parameter supplies the name, but the value printed is the element worked out above, not
    // the stored one.
    if (start)
        lines << start->GetNameValueTextFor(float(elements.first), false, true);
    if (end)
        lines << end->GetNameValueTextFor(float(elements.last), false, true);
    // The cast gives null for no law or one of another type, and the line then reads as off.
    const auto* law = dynamic_cast<const CBaseFocalLaw*>(m_setup->GetFocalLaw());
    lines << LangText(TextHalfStep) + QLatin1Char('=') + LangText(law && law->GetHalfStep() ? TextOn : TextOff);
    AddCellLines(report, lines);
    report.EndTable();
    report.SetAlignment(AlignLeft);
    report.SetFontSize(CellLinePt);
}
