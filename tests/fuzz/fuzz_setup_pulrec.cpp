// Fuzzes the pulser/receiver's file section (any version the readers meet)
// and what runs on the loaded values: Apply, the DAC curve, the timing and
// the shot record.

#include "ProgramComponents.h"

#include "platform/BinaryReader.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CPulrec.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        platform::RegistryStore::current().resetToMemory();
        return true;
    }();
    (void)once;
    if (size < 1 || size > 1 << 20)
        return 0;

    CInstrumentSetup setup(5, 0, 0, false);
    auto* pulrec = dynamic_cast<CPulrec*>(setup.GetPulrec());
    if (!pulrec)
        return 0;
    platform::BinaryReader r(data + 1, qint64(size - 1));
    if (pulrec->Load(r, data[0] & 7)) {
        pulrec->Apply();
        pulrec->ComputeDacCurve(pulrec->GetIntValue(CPulrec::DACPoints));
        pulrec->ComputeTiming();
        pulrec->BuildShotRecord();
        std::int16_t samples[CPulrec::CurvePoints] = {};
        pulrec->ScaleAScan(samples, samples, CPulrec::CurvePoints, 0);
    }
    return 0;
}
