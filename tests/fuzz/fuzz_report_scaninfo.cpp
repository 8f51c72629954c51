// Reads a scan-information record from arbitrary bytes, with and without
// pictures: it may fail, never over-read or allocate without bound.
#include "platform/BinaryReader.h"
#include "report/CScanInfo.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        return true;
    }();
    (void)quiet;
    for (bool withPictures : {false, true}) {
        platform::BinaryReader reader(data, qint64(size));
        CScanInfo info;
        info.Read(reader, withPictures);
    }
    return 0;
}
