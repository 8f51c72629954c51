// Reads B-scan files and the B-scan view block of C-scan files from
// arbitrary bytes. The first byte picks what is read and for which setup:
// bit 0 the view block instead of the file, bit 1 the two-row type, bit 2 a
// post-processing setup. Nothing may crash, over-read or allocate beyond
// what the data can hold.
#include "ProgramComponents.h"

#include "bscan/BScanFile.h"
#include "bscan/KrtShotBuffers.h"
#include "platform/BinaryReader.h"
#include "platform/RegistryStore.h"
#include "setup/CInstrumentSetup.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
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
    if (size < 1 || size > (1 << 20))
        return 0;
    const uint8_t mode = data[0];
    const int type = (mode & 2) ? CInstrumentSetup::TypeKrtLinear : CInstrumentSetup::TypeKrt;
    CInstrumentSetup setup(type, CInstrumentSetup::SubmodeLiveKrt, (mode & 4) ? 1 : 0, false);
    bscan::KrtShotBuffers shots;
    bscan::BScanViewState view;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    if (mode & 1) {
        platform::BinaryReader r(bytes);
        bscan::ReadViewState(r, setup, shots, view);
    } else {
        // The first bytes are judged alone, as the read judges them.
        const qsizetype head = std::min<qsizetype>(bytes.size(), bscan::BScanFile::HeadBytes);
        (void)bscan::BScanFile::CheckHead(QByteArrayView(bytes).first(head), bytes.size(),
                                          bscan::BScanFile::KindOf(setup));
        bscan::BScanFile file(setup, shots, view);
        if (file.LoadBytes(bytes) == bscan::BScanFile::Loaded)
            (void)file.Serialize(0.0f, nullptr);
    }
    return 0;
}
