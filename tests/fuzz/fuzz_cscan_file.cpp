// Reads a C-scan file from arbitrary bytes into a KRT setup, up to its
// B-scan view block: it may fail, never over-read, and a load that succeeds
// hands over whole frames.
#include "ProgramComponents.h"

#include "bscan/BScanFile.h"
#include "bscan/BScanViewState.h"
#include "bscan/KrtShotBuffers.h"
#include "platform/BinaryReader.h"
#include "platform/RegKey.h"
#include "platform/RegistryStore.h"
#include "scanfile/ScanFile.h"
#include "setup/CInstrumentSetup.h"
#include "setup/CShotsManager.h"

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
    if (size < 1 || size > 1 << 20)
        return 0;

    // The first byte picks the setup: bit 0 the linear KRT type, bit 1 inches.
    {
        platform::RegKey key;
        if (key.create(CInstrumentSetup::ProductKey()))
            key.setDWord(u"MeasUnit", (data[0] & 2) ? 1 : 0);
    }
    CInstrumentSetup setup((data[0] & 1) ? CInstrumentSetup::TypeKrtLinear : CInstrumentSetup::TypeKrt,
                           CInstrumentSetup::SubmodeStoredScan, 0, false);
    platform::BinaryReader in(data + 1, qint64(size - 1));
    cscan::ScanFileContent content;
    if (cscan::ReadScanFile(in, setup, {}, content) != cscan::ScanFileLoaded)
        return 0;

    // A list left out is empty; a list kept holds only what a writer produces.
    if (content.defectsLeftOut && !content.state.defects.empty())
        abort();
    for (const DefectRecord& r : content.state.defects)
        if (r.isNew != 0 || r.status < 0 || r.status > 2 || !(r.area >= 0.0f))
            abort();

    // Every present slot holds the shot table's total of samples.
    const std::int32_t total = setup.GetShots()->GetTotal();
    volatile int sink = 0;
    for (const AScanSlot& slot : content.volume.frames) {
        if (!slot.present)
            continue;
        if (!slot.samples)
            abort();
        sink = sink + slot.samples[0] + slot.samples[total - 1];
    }

    // The B-scan view block ends the file.
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;
    if (bscan::ReadViewState(in, setup, shots, view) && in.atEnd()) {
        for (int i = 0; i < shots.Count(); ++i)
            if (!shots.Samples(i).empty())
                sink = sink + shots.Samples(i).back();
    }
    return 0;
}
