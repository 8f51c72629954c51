#include "ascan/GateDisplay.h"

#include <utility>

namespace ascan {

namespace {

GateDisplayResolver& resolver()
{
    // Until the A-scan control derives from IGateDisplay no setup has one.
    static GateDisplayResolver r = [](const CInstrumentSetup*) -> IGateDisplay* { return nullptr; };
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
