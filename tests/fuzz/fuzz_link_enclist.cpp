// The encoder list file "encList.dat": a list read from any bytes is either
// refused or holds properly linked entries with increments a calibration can
// give, which write back and read again to the same list.
#include "link/EncoderListEntry.h"

#include "platform/BinaryWriter.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    EncoderListEntry* list = lnk::ParseEncoderList(bytes);
    if (!list)
        return 0;
    const EncoderListEntry* prev = nullptr;
    for (const EncoderListEntry* e = list; e; e = e->next) {
        if (e->prev != prev)
            std::abort();
        for (float increment : e->increment)
            if (!lnk::IsValidIncrement(increment))
                std::abort();
        prev = e;
    }
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/encList.dat");
    if (lnk::SaveEncoderListTo(list, path) == 1) {
        EncoderListEntry* back = lnk::LoadEncoderListFrom(path);
        if (!back)
            std::abort();
        const EncoderListEntry* a = list;
        const EncoderListEntry* b = back;
        for (; a && b; a = a->next, b = b->next) {
            if (a->name != b->name || std::memcmp(a->increment, b->increment, sizeof a->increment) != 0)
                std::abort();
        }
        if (a || b)
            std::abort();
        lnk::FreeEncoderList(back);
    }
    lnk::FreeEncoderList(list);
    return 0;
}
