#include "app/Composition.h"

#include "app/DefaultPrinterJob.h"
#include "ascan/CAScanPainter.h"
#include "common/Globals.h"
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
        if (!g_link.commandSocket)
            return;
        CClnSocket::SendCommand(static_cast<SentCommand>(code), static_cast<DWORD>(payload.size()),
                                payload.isEmpty() ? nullptr : payload.constData());
    });
    setup::SetSessionPort(lnk::SetupSessionPort());
    setup::SetTcgDisplayHook([](CAScanPainter* painter) {
        if (!painter->GetTcgFlag())
            painter->SetTcgActive(1);
    });
    // The A-scan control the page made the setup's own.
    ascan::SetGateDisplayResolver([](const CInstrumentSetup* setup) -> ascan::IGateDisplay* {
        return setup ? setup->ascanControl : nullptr;
    });
    // Reports print on the user's default printer.
    SetReportPrinterOpener(OpenDefaultPrinterJob);
}

} // namespace app
