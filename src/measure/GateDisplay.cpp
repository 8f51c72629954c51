#include "measure/GateDisplay.h"

#include "ascan/CAScanPainter.h"
#include "setup/CInstrumentSetup.h"

#include <utility>

namespace ascan {

namespace {

GateDisplayResolver& resolver()
{
    // The A-scan control the page made the setup's own.
    static GateDisplayResolver r = [](const CInstrumentSetup* setup) -> IGateDisplay* {
        return setup ? setup->ascanControl : nullptr;
    };
    return r;
}

} // namespace

IGateDisplay* GateDisplayOf(const CInstrumentSetup* setup)
{
    const GateDisplayResolver& r = resolver();
    return r ? r(setup) : nullptr;
}

GateDisplayResolver SetGateDisplayResolver(GateDisplayResolver r)
{
    return std::exchange(resolver(), std::move(r));
}

} // namespace ascan
