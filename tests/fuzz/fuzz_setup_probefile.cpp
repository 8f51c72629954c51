// Fuzzes the probe file reader (current and older layout) on one- and
// two-row probes. A file that was taken is written again and must be
// taken again.

#include "ProgramComponents.h"

#include "platform/BinaryReader.h"
#include "platform/BinaryWriter.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CProbeStraight.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        platform::RegistryStore::current().resetToMemory();
        return true;
    }();
    (void)once;
    if (size > 1 << 20)
        return 0;

    static CInstrumentSetup oneRow(5, 0, 0, false);
    static CInstrumentSetup twoRow(60, 0, 0, false);
    CProbeStraight* probe = (size > 0 && (data[0] & 1)) ? twoRow.GetProbe() : oneRow.GetProbe();
    platform::BinaryReader r(data + (size > 0 ? 1 : 0), qint64(size > 0 ? size - 1 : 0));
    if (probe->LoadFromStream(r) == CBaseProbe::FileOk) {
        for (int i = 0; i < probe->GetElementCount(); ++i)
            (void)probe->GetElementX(i);
        probe->Apply();
        platform::BinaryWriter w;
        probe->SaveToStream(w);
        platform::BinaryReader again(w.data());
        if (w.ok() && probe->LoadFromStream(again) != CBaseProbe::FileOk)
            std::abort();
    }
    return 0;
}
