// Fuzzes the parameter sections of the setup model as the scan-file readers
// meet them: the list of section versions, then the probe, KRT cycle and ray
// sections of a KRT setup, and the shot-table block after them.

#include "ProgramComponents.h"

#include "platform/BinaryReader.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CParamCollectionList.h"
#include "setup/CProbeStraight.h"
#include "setup/CRaysManager.h"
#include "setup/CScanParamsKrt.h"
#include "setup/CShotsManager.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        platform::RegistryStore::current().resetToMemory();
        return true;
    }();
    (void)once;
    if (size > 1 << 20)
        return 0;

    // The first byte picks the type: one row with the KRT cycle, or two rows.
    const int type = size > 0 && (data[0] & 1) ? 60 : 6;
    CInstrumentSetup setup(type, 5, 1, false);
    CParamCollectionList list;
    list.Add(setup.GetProbe());
    list.Add(setup.GetScanParams());
    list.Add(setup.GetRays());
    platform::BinaryReader r(data + (size > 0 ? 1 : 0), qint64(size > 0 ? size - 1 : 0));
    if (list.Read(r) == 1) {
        setup.GetShots()->Load(r);
        CProbeStraight* probe = setup.GetProbe();
        for (int i = -1; i <= probe->GetElementCount(); ++i)
            (void)probe->GetElementX(i);
        CRaysManager* rays = setup.GetRays();
        for (int i = 0; i < rays->GetRayCount(); ++i) {
            (void)rays->GetRayLength(i);
            (void)rays->GetRayAScan(i);
        }
        setup.SelectShot(rays->GetRayCount());
        if (setup.GetScanParams())
            setup.GetScanParams()->Apply();
    }
    return 0;
}
