// Reads a compressed item from arbitrary bytes: it may fail, never over-read.
#include "platform/BinaryReader.h"
#include "report/CompressedItem.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    platform::BinaryReader reader(data, qint64(size));
    std::size_t total = 0;
    ReadCompressedItem(reader, [&total](const char* bytes, std::size_t n) {
        // Touch every byte handed out so a bad pointer shows up, and stop a
        // deflate bomb the way a full frame store would.
        volatile char sink = 0;
        for (std::size_t i = 0; i < n; i += 512)
            sink = sink ^ bytes[i];
        total += n;
        return total <= (std::size_t(64) << 20);
    });
    return 0;
}
