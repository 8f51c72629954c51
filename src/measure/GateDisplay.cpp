/*
 * Holds one program-wide resolver, empty until installed, through which lookups go; installing
 * another returns the previous one so that a caller can restore it.
 */
#include "measure/GateDisplay.h"

#include <utility>

namespace ascan {

namespace {

GateDisplayResolver& resolver()
{
    static GateDisplayResolver r;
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
