/*
 * Keeps the encoder list as a doubly linked chain of heap entries and moves it to and from a
 * versioned binary file. Loading hands the file's bytes to ParseEncoderList, which checks length,
 * block, count and increments and gives a whole list or none. Saving builds the image in memory
 * and goes to the target only once that succeeded. Append and Remove return the head because it
 * may change, so callers must keep the returned pointer.
 */
#include "link/EncoderListEntry.h"

#include "common/FileHelpers.h"
#include "common/VersionHeader.h"
#include "platform/BinaryReader.h"
#include "platform/AtomicFile.h"
#include "platform/BinaryWriter.h"
#include "platform/Folders.h"

#include <QFile>

#include <cmath>

namespace {

constexpr int EncoderListVersion = 2;
constexpr char EncoderListBlock[] = "ENCLST";
// The calibration divides the 300 mm move (12 in, 304.8 mm) by the count.
constexpr double LargestIncrement = 304.8;
// A 32-bit count has a magnitude of at most 2147483648, so no calibration gives less than about
// 0.00000014 mm per count.
constexpr double SmallestIncrement = 300.0 / 2147483648.0;

} // namespace

namespace lnk {

QString EncoderListPath()
{
    // In the data tree's root: g_folders.dataFolder is the folder the last
    // save or export chose, and the list would follow it from folder to
    // folder, the one saved before left behind.
    return platform::Folders::join(platform::Folders::dataFolder(), u"encList.dat");
}

bool IsValidIncrement(float increment)
{
    // Both end values pass as floats: 300/2147483648 is exact, and 304.8f is about 304.79999. NaN
    // and infinity fail isfinite.
    const double magnitude = std::fabs(double(increment));
    return increment == 0.0f
        || (std::isfinite(magnitude) && magnitude >= SmallestIncrement && magnitude <= LargestIncrement);
}

EncoderListEntry* LoadEncoderListFrom(const QString& path, EncoderListStatus* status)
{
    QFile file(path);
    if (!file.exists()) {
        if (status)
            *status = EncoderListStatus::Missing;
        return nullptr;
    }
    // Stays null when the file exists but cannot be opened, so that case reports Unreadable like a
    // damaged file, not Missing.
    EncoderListEntry* first = nullptr;
    if (file.open(QIODevice::ReadOnly))
        first = ParseEncoderList(file.readAll());
    if (status)
        *status = first ? EncoderListStatus::Ok : EncoderListStatus::Unreadable;
    return first;
}

EncoderListEntry* ParseEncoderList(const QByteArray& data)
{
    platform::BinaryReader in(data);

    // The stored length counts its own four bytes, so a 60-byte file must begin with 60; a file
    // cut short fails here.
    const uint32_t storedLength = in.u32();
    if (!in.ok() || qint64(storedLength) != data.size())
        return nullptr;

    int found = 0;
    int version = EncoderListVersion;
    const QString block = ReadVersionHeader(in, found, version, EncoderListBlock);
    if (!in.ok() || version < 0 || block != QLatin1String(EncoderListBlock))
        return nullptr;

    // The minimum of 10 below is 2 + 4 + 4 bytes, the version 1 entry. Version 2 entries need four
    // more, so a shortage there shows up as in.ok() failing in the loop.
    const int16_t count = in.i16();
    // Each entry holds at least a name count and two increments.
    if (!in.ok() || count <= 0 || !in.checkCount(count, 10, 32767))
        return nullptr;

    EncoderListEntry* first = nullptr;
    EncoderListEntry* last = nullptr;
    bool valid = true;
    for (int i = 0; i < count && valid; ++i) {
        auto* entry = new EncoderListEntry;
        entry->name = ReadCString(in);
        entry->increment[0] = in.f32();
        entry->increment[1] = in.f32();
        // Version 1 has no third increment; the 0 put in its place means not calibrated and passes
        // the check below.
        entry->increment[2] = version >= 2 ? in.f32() : 0.0f;
        // The entry is linked before it is checked, so a bad one is already in the chain and
        // FreeEncoderList releases it with the rest.
        entry->prev = last;
        (last ? last->next : first) = entry;
        last = entry;
        valid = in.ok() && IsValidIncrement(entry->increment[0]) && IsValidIncrement(entry->increment[1])
             && IsValidIncrement(entry->increment[2]);
    }
    // The stored length matched the file, so bytes left over mean a count
    // or a name length that does not fit the entries.
    if (!valid || !in.atEnd()) {
        FreeEncoderList(first);
        return nullptr;
    }
    return first;
}

int SaveEncoderListTo(const EncoderListEntry* first, const QString& path, QString* error)
{
    if (!first) {
        if (error)
            *error = QStringLiteral("The encoder list is empty.");
        return 0;
    }
    const int count = EncoderListCount(first);
    // The count is stored as an i16: 32768 would wrap to -32768, which ParseEncoderList refuses.
    if (count > 32767) {
        if (error)
            *error = QStringLiteral("The encoder list holds too many entries.");
        return 0;
    }

    platform::BinaryWriter out;
    out.u32(0);   // the real length is written over this at the end
    WriteVersionHeader(EncoderListVersion, out, EncoderListBlock);
    out.i16(static_cast<int16_t>(count));
    for (const EncoderListEntry* e = first; e; e = e->next) {
        WriteCString(e->name, out);
        out.f32(e->increment[0]);
        out.f32(e->increment[1]);
        out.f32(e->increment[2]);
    }
    // Taken before seeking back, so it covers the placeholder as well and equals the file size the
    // parser compares with.
    const qint64 length = out.size();
    out.seek(0);
    out.u32(static_cast<uint32_t>(length));
    if (!out.ok()) {
        if (error)
            *error = QStringLiteral("An encoder name is too long to be stored.");
        return 0;
    }

    platform::Folders::ensureFolder(platform::Folders::folderOf(path));
    return platform::WriteFileAtomically(path, out.data(), error) ? 1 : 0;
}

bool KeepUnreadableEncoderList(const QString& path, QString* asidePath, QString* error)
{
    // The original file is only read and stays in place; asidePath is set only after the copy was
    // written.
    const QString aside = path + QStringLiteral(".damaged");
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = in.errorString();
        return false;
    }
    if (!platform::WriteFileAtomically(aside, in.readAll(), error))
        return false;
    if (asidePath)
        *asidePath = aside;
    return true;
}

EncoderListEntry* AppendEncoderEntry(EncoderListEntry* first, EncoderListEntry* entry)
{
    // Takes a single entry, not a chain: whatever followed it is cut off here without being freed.
    entry->next = nullptr;
    if (!first) {
        entry->prev = nullptr;
        return entry;
    }
    EncoderListEntry* last = first;
    while (last->next)
        last = last->next;
    last->next = entry;
    entry->prev = last;
    return first;
}

EncoderListEntry* RemoveEncoderEntry(EncoderListEntry* first, EncoderListEntry* entry)
{
    // The entry must belong to this list, since only its own links are followed. Removing the head
    // moves first on; removing another entry leaves first as it was.
    if (!entry)
        return first;
    if (entry->prev)
        entry->prev->next = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    if (entry == first)
        first = entry->next;
    delete entry;
    return first;
}

EncoderListEntry* FindEncoderEntry(EncoderListEntry* first, const QString& name)
{
    for (EncoderListEntry* e = first; e; e = e->next)
        if (e->name == name)
            return e;
    return nullptr;
}

int EncoderListCount(const EncoderListEntry* first)
{
    int n = 0;
    for (const EncoderListEntry* e = first; e; e = e->next)
        ++n;
    return n;
}

void FreeEncoderList(EncoderListEntry* first)
{
    while (first) {
        // The link is read before the delete, as the entry cannot be touched afterwards.
        EncoderListEntry* next = first->next;
        delete first;
        first = next;
    }
}

EncoderListEntry* MakeDefaultEncoderEntry()
{
    auto* entry = new EncoderListEntry;
    entry->name = QStringLiteral("Default");
    entry->increment[0] = 0.5f;
    entry->increment[1] = 0.5f;
    entry->increment[2] = 0.5f;
    return entry;
}

} // namespace lnk

EncoderListEntry* LoadEncoderList()
{
    return lnk::LoadEncoderListFrom(lnk::EncoderListPath());
}

int SaveEncoderList(const EncoderListEntry* first, QString* error)
{
    if (!first)
        return 0;
    return lnk::SaveEncoderListTo(first, lnk::EncoderListPath(), error);
}
