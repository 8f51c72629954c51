// Converts older B-scan setup files from arbitrary bytes and opens the
// result as a B-scan file: a damaged file is refused, never a crash or an
// allocation beyond what the data can hold.
#include "ProgramComponents.h"

#include "bscan/BScanFile.h"
#include "bscan/KrtShotBuffers.h"
#include "bscan/LegacySabFile.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool once = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        platform::RegistryStore::current().resetToMemory();
        return true;
    }();
    (void)once;
    if (size > (1 << 20))
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    CInstrumentSetup setup(CInstrumentSetup::TypeKrt, CInstrumentSetup::SubmodeLiveKrt, 0, false);
    QByteArray converted;
    if (bscan::LegacySabFile(setup).Convert(bytes, converted) == bscan::LegacySabFile::Converted) {
        bscan::KrtShotBuffers shots;
        bscan::BScanViewState view;
        bscan::BScanFile(setup, shots, view).LoadBytes(converted);
    }
    return 0;
}
