#pragma once

#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"

// The setup's pulser/receiver, or null when there is no setup or it has none.
inline CPulrec* PulrecOf(const CInstrumentSetup* setup)
{
    return setup ? dynamic_cast<CPulrec*>(setup->GetPulrec()) : nullptr;
}
