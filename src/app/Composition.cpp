/*
 * Ties the lower modules to the program's concrete classes by registering functions with them.
 * ProgramComponentFactory supplies the components of a setup, and InstallComposition registers it
 * along with the hooks for commands, sessions, displays, dialogs and report printing. The hooks
 * written here capture nothing: they work on their arguments and look up globals such as the
 * command socket or the printer services when called. Installation has to come before the first
 * use of a hook.
 */
#include "app/Composition.h"

#include "app/DefaultPrinterJob.h"
#include "app/Printers.h"
#include "ascan/CAScanPainter.h"
#include "common/Globals.h"
#include "defectsui/CDLG_DefectsView.h"
#include "postproc/CDLGT_CScanPP.h"
#include "probeview/CDLG_ProbeShow2D.h"
#include "probeview/CDLG_ProbeShow3D.h"
#include "ui/CDLG_GrayDlg.h"
#include "views/CCTL_DefectsView.h"
#include "link/CClnSocket.h"
#include "link/SetupSession.h"
#include "measure/CMeasureStraight.h"
#include "measure/GateDisplay.h"
#include "report/ReportPrintJob.h"
#include "setup/CFocalLawStraight.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"
#include "setup/PulrecHooks.h"
#include "setup/SessionPort.h"

namespace app {

// Each entry returns a new heap object built with the address of the given setup; nothing here
// keeps or deletes it.
setup::ComponentFactory ProgramComponentFactory()
{
    setup::ComponentFactory f;
    f.pulrec = [](CInstrumentSetup& s) -> CParamCollection* { return new CPulrec(&s); };
    f.measure = [](CInstrumentSetup& s) -> CParamCollection* { return new CMeasureStraight(&s); };
    f.focalLaw = [](CInstrumentSetup& s) -> CParamCollection* { return new CFocalLawStraight(&s); };
    return f;
}

void InstallComposition()
{
    setup::SetComponentFactory(ProgramComponentFactory());
    setup::SetPulrecCommandSink([](std::uint32_t code, const QByteArray& payload) {
        // A command issued while there is no command socket is dropped without an error.
        if (!g_link.commandSocket)
            return;
        // An empty payload goes out as size 0 with a null pointer.
        CClnSocket::SendCommand(static_cast<SentCommand>(code), static_cast<DWORD>(payload.size()),
                                payload.isEmpty() ? nullptr : payload.constData());
    });
    setup::SetSessionPort(lnk::SetupSessionPort());
    setup::SetTcgDisplayHook([](CAScanPainter* painter) {
        // The flag is tested first, so a painter that already has it set is left alone.
        if (!painter->GetTcgFlag())
            painter->SetTcgActive(1);
    });
    // The A-scan control the page made the setup's own.
    ascan::SetGateDisplayResolver([](const CInstrumentSetup* setup) -> ascan::IGateDisplay* {
        return setup ? setup->ascanControl : nullptr;
    });
    // View, Defects of the post-processing page.
    postproc::DefectsDialog() = [](QWidget* page, postproc::DefectsRequest& r) {
        CDLG_DefectsView dialog(page);
        // The dialog gets the caller's defects through this call, and callerList below also gives
        // it the address of the list itself.
        if (r.list)
            dialog.CopyDefectsIn(*r.list);
        dialog.m_setup = r.setup;
        dialog.volume = r.volume;
        // Narrowed to 16 bits, so the threshold has to fit -32768 to 32767.
        dialog.threshold = static_cast<std::int16_t>(r.threshold);
        dialog.dacMode = r.dacMode;
        dialog.distanceMapping = r.distanceMapping;
        dialog.callerList = r.list;
        dialog.palette = r.palette;
        dialog.zeroIncidence = r.zeroIncidence;
        // The map control has fields of its own for the setup and volume, so they are set here as
        // well as on the dialog.
        CCTL_DefectsView* map = dialog.Map();
        map->setup = r.setup;
        map->volume = r.volume;
        map->images = r.images;
        map->imageWidth = r.imageWidth;
        map->flipped = r.flipped ? 1 : 0;
        map->amplitudeTable = r.amplitudeTable;
        map->distanceTable = r.distanceTable;
        map->stripTable = r.stripTable;
        // Everything above must be set before this call, since it returns only when the dialog has
        // ended.
        const int result = DoModalOverGray(page, &dialog);
        // Copied while the dialog still exists, as it is destroyed on return. Without a list,
        // r.foundAtOpening keeps its earlier content.
        if (const DefectList* found = dialog.FoundAtOpening())
            r.foundAtOpening = *found;
        return result;
    };
    // View, Probe of the post-processing page.
    postproc::ProbeDialog() = [](QWidget* page, CInstrumentSetup* setup, postproc::ProbeView view) {
        if (view == postproc::ProbeView::TwoRow)
            ShowProbe3D(page, setup);
        else
            ShowProbe2D(page, setup);
    };
    // Reports print on the user's default printer.
    SetReportPrinterOpener(OpenDefaultPrinterJob);
    SetReportPrintersInstalled([] {
        const PrinterServices& printers = Printers();
        // An unset localPrinters entry counts as no printer installed.
        return printers.localPrinters && !printers.localPrinters().isEmpty();
    });
}

} // namespace app
