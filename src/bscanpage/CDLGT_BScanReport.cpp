// PRINT on the B-scan page: a one-page report of the frozen picture, the
// selected shot's A-scan and values and the setup's main parameters, on the
// default printer; with the palette legend on a second page when the
// office setting asks for it.

#include "bscanpage/CDLGT_BScan.h"

#include "ascan/CAScanPainter.h"
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/RoundHalfAway.h"
#include "common/ShowMessage.h"
#include "measure/CBaseMeasure.h"
#include "palette/CColorRepresentation.h"
#include "report/CPrinter.h"
#include "report/FontMeasurer.h"
#include "report/PaletteLegend.h"
#include "report/ReportParamLines.h"
#include "report/ReportSurface.h"
#include "setup/CBaseFocalLaw.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"
#include "setup/CPulrec.h"
#include "setup/CPulrecParam.h"
#include "setup/PulrecHooks.h"
#include "ui/WaitCursor.h"
#include "views/CCTLT_BScan.h"

#include <algorithm>
#include <array>
#include <span>

using namespace report;

namespace {

// Numbers of the report's words for LangText. They are looked up while the report is built, so
// nothing here holds a text itself.
constexpr int TextDacTcg = 105;
constexpr int TextGateA = 89;
constexpr int TextGeneral = 101;
constexpr int TextMeasurement = 106;
constexpr int TextOn = 77;
constexpr int TextProbe = 826;
constexpr int TextPulser = 102;
constexpr int TextReceiver = 103;
constexpr int TextRoi = 955;
constexpr int TextExtender = 964;
// Indexed like the curve parameters: entry i belongs to CPulrec::IdCurve1 + i, so both must keep
// the same order.
constexpr int TextCurve[] = {1012, 1013, 1014};

// The picture's height follows from this width and the bitmap's shape: 1000 x 400 pixels give 150
// * 400 / 1000 = 60 mm.
constexpr float PictureWidthMm = 150.0f;
// The picture is made smaller, not the report longer, down to this height.
constexpr float MinPictureMm = 40.0f;
// Kept free at the page's foot against rounding in the layout.
constexpr float PageFitSlackMm = 0.5f;
// Has to stay below the 60 mm of the table column the A-scan is put in.
constexpr float AScanWidthMm = 50.0f;
constexpr float MeasurementPt = 11.0f;

// What working out the selected shot's values changes in the setup (its
// range, gate A's width, the start elements), put back once the report is
// built, with nothing sent to the instrument on either way.
class SelectedShotEffectsUndone
{
public:
    // The command sink is swapped for an empty one in the initialiser list, before any value is
    // read, and the previous one is kept for the destructor. From here to the end of the object's
    // life the setup can change without commands going out.
    explicit SelectedShotEffectsUndone(CInstrumentSetup& setup)
        : m_setup(setup)
        , m_previousSink(setup::SetPulrecCommandSink({}))
    {
        for (std::size_t i = 0; i < Ids.size(); ++i) {
            // A parameter the setup lacks is noted as 0; that 0 is never written back, because the
            // destructor skips missing parameters.
            const CPulrecParam* p = setup.FindParam(Ids[i]);
            m_values[i] = p ? p->GetValue() : 0.0f;
        }
    }
    // Puts back only what has changed, through the setter that belongs to each parameter, and
    // reconnects the sink at the very end.
    ~SelectedShotEffectsUndone()
    {
        // Either cast may give null; the parameter then falls through to the plain LoadValue
        // below.
        auto* pulrec = dynamic_cast<CPulrec*>(m_setup.GetPulrec());
        auto* law = dynamic_cast<CBaseFocalLaw*>(m_setup.GetFocalLaw());
        for (std::size_t i = 0; i < Ids.size(); ++i) {
            CPulrecParam* p = m_setup.FindParam(Ids[i]);
            // An exact float comparison is enough, since the saved value is a plain copy of what
            // GetValue gave. The value is read in its turn, so a change that an earlier step of
            // this loop made to a later parameter is still noticed and undone.
            if (!p || p->GetValue() == m_values[i])
                continue;
            if (Ids[i] == CPulrec::IdRange && pulrec)
                pulrec->SetRange(m_values[i], 1);   // the timing follows the range
            else if (Ids[i] == CFocalLawStraight::IdEmitStart && law)
                law->SetEmitStart(m_values[i], 0);
            else if (Ids[i] == CFocalLawStraight::IdRcvStart && law)
                law->SetRcvStart(m_values[i], 0);
            else
                p->LoadValue(m_values[i]);
        }
        // Last on purpose: reconnected any earlier, the setters above could send their commands to
        // the instrument.
        setup::SetPulrecCommandSink(m_previousSink);
    }
    // A copy would restore the values and the sink a second time.
    SelectedShotEffectsUndone(const SelectedShotEffectsUndone&) = delete;
    SelectedShotEffectsUndone& operator=(const SelectedShotEffectsUndone&) = delete;

private:
    // The order is also the order of restoring: the range comes first, the parameters after it are
    // compared once it is back.
    static constexpr std::array<int, 4> Ids = {CPulrec::IdRange, CBaseMeasure::IdAWidth,
                                               CFocalLawStraight::IdEmitStart, CFocalLawStraight::IdRcvStart};
    CInstrumentSetup& m_setup;
    setup::CommandSink m_previousSink;
    std::array<float, Ids.size()> m_values{};
};

} // namespace

QString CDLGT_BScan::ParamLine(int id) const
{
    // Covers a page without a setup as well as a setup without the parameter; AddParamLines drops
    // the empty result, so no blank line is left in the cell.
    const CPulrecParam* p = m_setup ? m_setup->FindParam(id) : nullptr;
    return p ? p->GetNameValueText() : QString();
}

void CDLGT_BScan::AddParamLines(CPrinter& doc, std::initializer_list<int> ids, bool lastOpen) const
{
    QStringList lines;
    for (int id : ids)
        if (const QString line = ParamLine(id); !line.isEmpty())
            lines << line;
    AddCellLines(doc, lines, lastOpen);
}

void CDLGT_BScan::OnPrint()
{
    ShowTitle();
    if (!m_image || !m_setup)
        return;
    // SelectedShot gives -1 when no shot is selected; the A-scan block, range and display delay
    // are then left out.
    const BOOL shotSelected = m_image->SelectedShot() != -1 ? TRUE : FALSE;
    // The report shows the frozen picture; the page stays frozen after it.
    if (!m_frozen)
        OnFreeze();
    // Declared outside the block below because the error text is taken from it after printing.
    CPrinter doc;
    bool printed = false;
    {
        const ui::WaitCursor wait;
        {
            const SelectedShotEffectsUndone undone(*m_setup);
            const bool wasSetting = m_settingParams;
            m_settingParams = true;
            // The height is worked out before the real build starts, and that runs BuildReport
            // once on its own. Both builds therefore lie within the guard and the m_settingParams
            // flag.
            BuildReport(doc, shotSelected, PictureHeightOnOnePage(shotSelected));
            m_settingParams = wasSetting;
        }
        // Printed after the inner block, so the setup already has its values back; the document
        // keeps what was built into it.
        printed = doc.Print(false);
    }
    // Outside the wait cursor's block, so the message box does not appear under a busy pointer.
    if (!printed)
        ShowMessage(this, ReportPrintErrorText(doc), QStringLiteral("TARVEN Kelmora"),
                    MB_OK | MB_ICONERROR);
}

float CDLGT_BScan::PictureHeightOnOnePage(BOOL shotSelected)
{
    const QImage picture = m_image->GetBitmap();
    // Avoids the division by zero below; BuildReport leaves out such a picture too.
    if (picture.width() <= 0)
        return 0.0f;
    const float natural = PictureWidthMm * float(picture.height()) / float(picture.width());
    // The same report without the picture and the legend, laid out in the
    // printer's fonts, says how much of the page the picture may take: the
    // report is one page, whatever the window made of the picture's shape.
    // A picture of next to no height keeps its place in the layout.
    constexpr float ProbePictureMm = 0.01f;
    CPrinter probe;
    BuildReport(probe, shotSelected, ProbePictureMm, false);
    RecordingSurface surface;
    const FontMeasurer measurer;
    // If the trial layout fails, or the report needs more than one page even without its picture,
    // shrinking would not help and the natural height is kept.
    if (!probe.PrintTo(surface, measurer) || probe.PageCount() != 1)
        return natural;
    // BodyEnd includes the tiny trial picture, so its height is added back. With 170 mm usable and
    // the body ending at 100.01 mm, the room is 170 - 100.01 + 0.01 - 0.5 = 69.5 mm.
    const float room = probe.UsableHeight(false) - probe.BodyEnd() + ProbePictureMm - PageFitSlackMm;
    // The picture is never enlarged: natural 60 with room 69.5 stays 60, natural 120 becomes 69.5.
    // With less than MinPictureMm of room it keeps its natural height and the report may run onto
    // another page.
    return room >= MinPictureMm ? std::min(natural, room) : natural;
}

void CDLGT_BScan::BuildReport(CPrinter& doc, BOOL shotSelected, float pictureHeightMm, bool withLegend)
{
    doc.SetPageLayout(297.0f, 210.0f, 25.0f, 25.0f, 20.0f, 20.0f, false);
    doc.ClearTitle();
    const bool legend = withLegend && g_reports.printColorPalette != 0;
    // Depends on the office setting alone, not on withLegend, so the trial layout is numbered like
    // the report it stands for.
    doc.SetPageNumbering(g_reports.printColorPalette != 0 ? 2 : 1);

    doc.SetTitleMode(true);
    doc.SetAlignment(AlignCentre);
    doc.SetFontSize(22.0f);
    doc.SetFontStyle(StyleBold);
    doc.AddText(QStringLiteral("TARVEN Kelmora"));
    doc.NewParagraph();
    doc.AddText(m_reportTitle);
    doc.SetFontSize(8.0f);
    doc.AddText(QStringLiteral(" "));
    doc.SetTitleMode(false);

    doc.SetAlignment(AlignCentre);
    doc.SetFontSize(8.0f);
    const QImage picture = m_image->GetBitmap();
    // The height is checked too, because natural is a divisor below.
    if (picture.width() > 0 && picture.height() > 0) {
        // At most the height given, the shape kept.
        const float natural = PictureWidthMm * float(picture.height()) / float(picture.width());
        const float height = std::min(natural, pictureHeightMm);
        // The width shrinks with the height: natural 120 mm limited to 60 mm gives a picture 75 mm
        // wide.
        doc.AddPicture(PictureWidthMm * height / natural, height, picture);
    }
    doc.NewParagraph();
    doc.NewParagraph();

    if (shotSelected) {
        const QImage ascan = m_ascan ? m_ascan->RenderToBitmap() : QImage();
        // Stays 0 without an A-scan bitmap; the table is still made, with the measurement values
        // in its right cell.
        const float ratio = ascan.width() > 0 ? float(ascan.height()) / float(ascan.width()) : 0.0f;
        const float widths[] = {60.0f, 60.0f};
        const float heights[] = {AScanWidthMm * ratio};
        doc.AddTable(1, 2, widths, heights, AlignLeft);
        doc.SelectCell(0, 0);
        if (!ascan.isNull())
            doc.AddPicture(AScanWidthMm, AScanWidthMm * ratio, ascan);
        doc.SelectCell(0, 1);
        m_image->AddMeasurementBlock(doc, MeasurementPt);
        doc.EndTable();
    }

    doc.SetFontSize(10.0f);
    const CProbeStraight* probe = m_setup->GetProbe();
    if (probe && !probe->GetName().isEmpty()) {
        doc.NewParagraph();
        doc.SetAlignment(AlignLeft);
        doc.SetFontSize(10.0f);
        doc.SetFontStyle(StyleBold);
        doc.AddText(LangText(TextProbe));
        doc.SetFontStyle(StyleRegular);
        doc.AddText(QStringLiteral(" ") + probe->GetName());
        doc.NewParagraph();
    }
    // Independent of the probe's name: an unnamed probe with an extender still gets this line.
    // Type 0 gives none.
    if (probe && probe->GetExtenderType() != 0) {
        doc.AddText(LangText(TextExtender) + QStringLiteral(" - ") + GetExtenderName(probe->GetExtenderType()));
        doc.NewParagraph();
    }

    // Leaves its table open with cell (2, 3) selected, and AddFocalLawReport carries on from
    // there, so nothing may be added between the two calls.
    AddParameterTable(doc, shotSelected);
    AddFocalLawReport(shotSelected, doc);

    if (legend) {
        const CColorRepresentation* colors = m_setup->GetPalette();
        // Chooses the pair of limits as well as the legend's scale, so that both match the way the
        // picture was coloured.
        const bool dB = m_image->DacNormalized() != 0;
        const float left = colors ? (dB ? colors->MaxDBDAC : colors->MaxDB) : 0.0f;
        const float right = colors ? (dB ? colors->MinDBDAC : colors->MinDB) : 0.0f;
        const auto& entries = m_image->Palette().Entries();
        // The span covers the first LegendColours entries, so the palette must hold at least that
        // many.
        DrawPaletteLegend(!m_setup->IsInch(), doc, std::span<const std::uint32_t>(entries.data(), LegendColours), dB,
                          left, right, false, 0.0f, 0.0f);
    }
}

void CDLGT_BScan::AddParameterTable(CPrinter& doc, BOOL shotSelected)
{
    const auto heading = [&](int text) { AddCellHeading(doc, LangText(text) + QLatin1Char(':')); };
    // A cell without a heading starts two lines down, level with the
    // first parameter line of its neighbour.
    const auto noHeading = [&] {
        // The heading's size and style are set first so that the two empty paragraphs take the
        // height of a heading.
        doc.SetFontSize(CellHeadingPt);
        doc.SetFontStyle(StyleBold);
        doc.NewParagraph();
        doc.NewParagraph();
    };

    doc.NewParagraph();
    const float widths[] = {40.0f, 40.0f, 40.0f, 40.0f};
    const float heights[] = {20.0f, 20.0f, 20.0f, 20.0f};
    // Four rows, of which only the first three are filled here.
    doc.AddTable(4, 4, widths, heights, AlignLeft);

    doc.SelectCell(0, 0);
    heading(TextGeneral);
    AddParamLines(doc, {CPulrec::IdGain, CPulrec::IdReject, CFocalLawStraight::IdUSVelocity});

    doc.SelectCell(0, 1);
    noHeading();
    if (shotSelected)
        AddParamLines(doc, {CPulrec::IdRange, CPulrec::IdDisplayDelay});
    if (m_setup->roiActive) {
        doc.NewParagraph();
        AddCellLines(doc, {LangText(TextRoi) + QStringLiteral(" - ") + LangText(TextOn)});
    }

    doc.SelectCell(0, 2);
    heading(TextPulser);
    AddParamLines(doc, {CFocalLawStraight::IdPulserMode, CPulrec::IdPRF, CPulrec::IdPulseWidth});

    doc.SelectCell(0, 3);
    noHeading();
    AddParamLines(doc, {CPulrec::IdFiringLevel});

    doc.SelectCell(1, 0);
    heading(TextGateA);
    AddParamLines(doc, {CBaseMeasure::IdASwitch, CBaseMeasure::IdAThreshold});

    doc.SelectCell(1, 1);
    noHeading();
    AddParamLines(doc, {CBaseMeasure::IdAStart, CBaseMeasure::IdAWidth});

    doc.SelectCell(1, 2);
    heading(TextReceiver);
    AddParamLines(doc, {CPulrec::IdFilter, CPulrec::IdFrequencyMax});

    doc.SelectCell(1, 3);
    noHeading();
    AddParamLines(doc, {CPulrec::IdFrequencyMin, CPulrec::IdDisplay});

    const CPulrecParam* dacMode = m_setup->FindParam(CPulrec::IdDACMode);
    // Parameter values are floats, so the mode is rounded before it is compared with the
    // constants. Without the parameter it is 0.
    const int mode = dacMode ? RoundHalfAway(dacMode->GetValue()) : 0;
    // Relies on the three curve ids being consecutive; i runs from 0 to 2. A missing curve is
    // passed on as 0.
    const auto curveLine = [&](int i) {
        const CPulrecParam* curve = m_setup->FindParam(CPulrec::IdCurve1 + i);
        return CurveLineText(LangText(TextCurve[i]), mode == CPulrec::DacModeCurve,
                             curve ? RoundHalfAway(curve->GetValue()) : 0);
    };

    doc.SelectCell(2, 0);
    heading(TextDacTcg);
    QStringList dac;
    if (const QString line = ParamLine(CPulrec::IdDACMode); !line.isEmpty())
        dac << line;
    // The first and third curve stand here in every mode; the second goes into the next cell, and
    // only in the curve modes.
    dac << curveLine(0) << curveLine(2);
    AddCellLines(doc, dac);

    doc.SelectCell(2, 1);
    noHeading();
    // DAC points and the middle curve belong to the curve modes (DAC
    // curve and DAC recording), not to TCG.
    if (mode == CPulrec::DacModeCurve || mode == CPulrec::DacModeRecording) {
        QStringList lines;
        if (const QString line = ParamLine(CPulrec::IdDACPoints); !line.isEmpty())
            lines << line;
        lines << curveLine(1);
        const CPulrecParam* dbmm = m_setup->FindParam(CPulrec::IdDBMM);
        // Hides a value that is practically zero: 0.0005 gives no line, 0.001 does.
        if (dbmm && dbmm->GetValue() > 0.0009f)
            lines << dbmm->GetNameValueText();
        AddCellLines(doc, lines);
    }

    doc.SelectCell(2, 2);
    heading(TextMeasurement);
    AddParamLines(doc, {CFocalLawStraight::IdProbeDelay, CBaseMeasure::IdMeasMode});

    // One paragraph in heading type, not the two of noHeading, and no text: the cell is left ready
    // for the focal-law part.
    doc.SelectCell(2, 3);
    doc.SetFontSize(CellHeadingPt);
    doc.SetFontStyle(StyleBold);
    doc.NewParagraph();
}
