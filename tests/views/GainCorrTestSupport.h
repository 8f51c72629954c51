#pragma once

// Setups with a gain-correction table for the chart, dialog and report
// tests: a KRT setup whose probe has a given element count and extender.

#include "palette/CGainCorrManager.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"

#include <memory>

namespace gaincorrtest {

// physical elements; extender 0, 1 (VTH) or 2 (VTL); storedScan = the
// setup of a stored scan (post-processing).
inline std::unique_ptr<CInstrumentSetup> MakeSetup(int type, int physical, int extender, bool storedScan)
{
    auto s = std::make_unique<CInstrumentSetup>(type, CInstrumentSetup::SubmodeStoredScan, storedScan ? 1 : 0,
                                                false);
    CProbeStraight* probe = s->GetProbe();
    if (probe) {
        probe->SetPhysicalCount(physical);
        probe->SetExtenderType(extender);
    }
    return s;
}

// Fills the table: position i gets f(i).
template <class F>
void Fill(CInstrumentSetup& s, int count, F f)
{
    CGainCorrManager* table = s.GetGainCorrection();
    table->SetCount(static_cast<int16_t>(count));
    for (int i = 0; i < count; ++i)
        table->SetValue(static_cast<int16_t>(i), f(i));
}

} // namespace gaincorrtest
