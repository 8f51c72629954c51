#include "common/FileBytes.h"

#include "platform/RegularFile.h"
#include "platform/Shortage.h"

#include <QFile>

#include <algorithm>

namespace {

// Read in pieces, so that a read left behind ends soon after.
constexpr qint64 PieceBytes = qint64(4) << 20;

std::int16_t readInto(QFile& file, const FileBytesRule& rule, const std::atomic<bool>* left, QByteArray& data)
{
    const qint64 size = file.size();
    QByteArray head;
    if (rule.head) {
        head.resize(std::min<qint64>(std::max(rule.headBytes, 0), size));
        if (file.read(head.data(), head.size()) != head.size())
            return LoadUnreadable;
        if (const std::int16_t code = rule.head(head, size); code != LoadAccepted)
            return code;
    }
    const qint64 memory = rule.memory >= 0 ? rule.memory : platform::MemoryTheProgramCanHave();
    if (size > memory / std::max(rule.memoryPerByte, 1))
        return LoadTooLargeForMemory;
    data.resize(size);
    std::copy(head.cbegin(), head.cend(), data.begin());
    for (qint64 at = head.size(); at < size;) {
        if (left && left->load())
            return LoadUnreadable;
        const qint64 got = file.read(data.data() + at, std::min(PieceBytes, size - at));
        if (got < 0)
            return LoadUnreadable;
        if (got == 0)
            return LoadDamaged;   // cut short since it was opened
        at += got;
    }
    return LoadAccepted;
}

} // namespace

FileBytes ReadFileBytes(const QString& path, const FileBytesRule& rule, const std::atomic<bool>* left)
{
    FileBytes bytes;
    const platform::Shortage shortage = platform::RunShortOf([&] {
        QFile file(path);
        bytes.code = FileOpenRefusal(platform::OpenRegularFile(file, rule.largest));
        if (bytes.code == LoadAccepted)
            bytes.code = readInto(file, rule, left, bytes.data);
    });
    if (shortage != platform::Shortage::None)
        bytes.code = shortage == platform::Shortage::Memory ? LoadNoMemory : LoadUnreadable;
    if (bytes.code != LoadAccepted)
        bytes.data = QByteArray();
    return bytes;
}
