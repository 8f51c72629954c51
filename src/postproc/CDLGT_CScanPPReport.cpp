// The post-processing page's report commands and the gain-correction view.

#include "postproc/CDLGT_CScanPP.h"

#include "ascan/CAScanPainter.h"
#include "common/Globals.h"
#include "common/ShowMessage.h"
#include "postproc/PPReport.h"
#include "report/CPrinter.h"
#include "ui/ReportTarget.h"
#include "ui/WaitCursor.h"
#include "views/CCTLT_BScan.h"
#include "views/CCTLT_CScan.h"
#include "views/GainCorrDialogs.h"

#include <QLabel>

using namespace postproc;

namespace {

const char* const Caption = "TARVEN Kelmora";

} // namespace

// The base page has nothing to add and just ends the current table. The KRT page overrides this
// with its own section.
void CDLGT_CScanPP::AddReportSection(bool, CPrinter& document)
{
    document.EndTable();
}

void CDLGT_CScanPP::OnGain()
{
    if (!m_setup || m_closed)
        return;
    runDialogCommand([this] { views::RunGainCorrDisplay(this, m_setup.get()); });
}

void CDLGT_CScanPP::OnPrintGraphics()
{
    BuildReport(false, false);
}

void CDLGT_CScanPP::OnPrintReport()
{
    BuildReport(true, false);
}

void CDLGT_CScanPP::OnWordGraphics()
{
    // Word must be available and a target file chosen before any report is built. The page is
    // checked again after the dialog, which may have outlived it.
    if (!g_reports.wordAvailable || m_closed)
        return;
    bool chosen = false;
    runDialogCommand([&] { chosen = ui::ChooseWordFile(this); });
    if (chosen && !m_closed)
        BuildReport(false, true);
}

void CDLGT_CScanPP::OnWordReport()
{
    if (!g_reports.wordAvailable || m_closed)
        return;
    bool chosen = false;
    runDialogCommand([&] { chosen = ui::ChooseWordFile(this); });
    if (chosen && !m_closed)
        BuildReport(true, true);
}

// Collects everything the report needs into one structure, builds the document from it and prints
// it or sends it to Word. Returns true only if that succeeded; a failure is shown to the operator
// here.
bool CDLGT_CScanPP::BuildReport(bool fullReport, bool toWord)
{
    if (!m_setup || !m_cscanCtl || !m_bscanCtl || m_closed)
        return false;
    PPReportInputs in;
    in.setup = m_setup.get();
    in.fullReport = fullReport;
    in.printPalette = g_reports.printColorPalette != 0;
    // Shot numbers start at 0, and a negative one means that none is selected.
    in.shotSelected = m_bscanCtl->SelectedShot() >= 0;
    in.cursorSet = m_cscanCtl->CursorX >= 0;
    in.scanDate = m_cscanCtl->viewState.scanDate;
    in.skip = m_cscanSkip;
    in.filterText = FilterDisplay()->text();
    in.profileText = ProfDisp()->text();
    in.profilingMode = m_slice.mode;
    in.readouts = m_readouts;
    in.cscanPicture = m_cscanCtl->GetBitmap(FALSE);
    // The B-scan picture belongs to the C-scan cursor, so it is left empty without one. The A-scan
    // picture needs a selected shot as well, and a painter to draw it.
    if (in.cursorSet)
        in.bscanPicture = m_bscanCtl->GetBitmap();
    if (in.shotSelected && in.cursorSet && AScan())
        in.ascanPicture = AScan()->RenderToBitmap();
    // This callback and the section callback below run while the document is being built, within
    // this call, so capturing the page is enough. The section goes through AddReportSection and so
    // gets the content of the actual page type.
    in.measurementBlock = [this](CPrinter& doc) { m_bscanCtl->AddMeasurementBlock(doc, 8.0f); };
    const auto& entries = m_bscanCtl->Palette().Entries();
    in.colours.assign(entries.begin(), entries.end());
    in.dacNormalized = m_bscanCtl->DacNormalized() != 0;
    in.depthStart = m_volume.originDepth;
    in.depthExtent = m_volume.extentDepth;
    in.section = [this, shot = in.shotSelected](CPrinter& doc) { AddReportSection(shot, doc); };

    bool printed = false;
    QString error;
    {
        // The block ends the wait cursor and the document before the message box opens. The error
        // text must therefore be fetched inside it.
        ui::WaitCursor wait;
        CPrinter doc;
        BuildPPReport(doc, in);
        printed = doc.Print(toWord);
        error = ReportPrintErrorText(doc);
    }
    if (!printed)
        ShowMessage(this, error, QString::fromLatin1(Caption), MB_OK | MB_ICONERROR);
    g_windows.keyTargetWnd = GetSafeHwnd();
    return printed;
}
