/*
 * Writes and reads the version stamps of files and blocks, and reports versions above what the
 * caller supports. Both readers answer a refused version with -1 and pass it to
 * NoteVersionRefusal, which counts it in the thread's innermost scope or else calls the hook. The
 * hook is shared by all threads under a mutex, while the scope chain belongs to one thread.
 */
#include "common/VersionHeader.h"

#include "common/CLDBReader.h"
#include "platform/Ansi.h"

#include <cstring>
#include <mutex>

namespace {

std::mutex g_hookMutex;
VersionRefusalHook g_refusalHook;

constexpr int TextNewerVersion = 673;

thread_local VersionRefusalScope* t_scope = nullptr;

} // namespace

void NoteVersionRefusal(VersionRefusal kind)
{
    if (t_scope) {
        ++t_scope->m_refused;
        return;
    }
    // Copied under the lock and called after it is released: a hook that waits on a message holds
    // up no other thread, and it may install another hook without deadlock.
    VersionRefusalHook hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_refusalHook;
    }
    if (hook)
        hook(kind, VersionRefusalMessage(kind));
}

VersionRefusalScope::VersionRefusalScope() : m_outer(t_scope)
{
    t_scope = this;
}

// Scopes must end in reverse order on the thread that made them, as locals do; the count is not
// passed to the outer one.
VersionRefusalScope::~VersionRefusalScope()
{
    t_scope = m_outer;
}

void SetVersionRefusalHook(VersionRefusalHook hook)
{
    std::lock_guard lock(g_hookMutex);
    g_refusalHook = std::move(hook);
}

QString VersionRefusalMessage(VersionRefusal kind)
{
    const QString text = g_langDb.GetText(TextNewerVersion, TRUE);
    const QString address = QString::fromLatin1(SupportPageAddress);
    return kind == VersionRefusal::Header ? text + u'\n' + address : text + address;
}

void WriteVersionHeader(int version, platform::BinaryWriter& file, QByteArrayView name)
{
    // The zeroed block pads short names: "QCLR2" gets one NUL, "DELKRT" fills all six bytes and
    // has none.
    char block[6] = {};
    std::memcpy(block, name.data(), size_t(qMin<qsizetype>(name.size(), 6)));
    file.raw("XVER", 4);
    file.raw(block, 6);
    file.i16(static_cast<int16_t>(version));
}

void WriteVersionHeaderW(QStringView name, platform::BinaryWriter& file, int version)
{
    WriteVersionHeader(version, file, platform::toAnsi(name));
}

QString ReadVersionHeader(platform::BinaryReader& file, int& found, int& version, QByteArrayView kind)
{
    // The limit must be saved before version is reused for the result.
    const int highest = version;
    found = 0;
    version = 0;
    if (!file.ok()) {
        version = -1;
        return {};
    }
    // Fewer than four bytes cannot hold a header: the oldest layout, read
    // from where we are.
    if (file.bytesLeft() < 4)
        return {};
    const qint64 start = file.pos();
    char tag[4];
    file.readRaw(tag, 4);
    if (std::memcmp(tag, "XVER", 4) != 0) {
        file.seek(start);
        return {};
    }
    found = 1;
    char name[6];
    file.readRaw(name, 6);
    const int read = file.i16();
    if (!file.ok()) {
        version = -1;
        return {};
    }
    // A six-byte name has no NUL, so the search is bounded.
    const QByteArrayView block(name, qsizetype(strnlen(name, 6)));
    // The kind first: another kind of file is refused as such, whichever
    // version wrote it.
    version = -1;
    if (!kind.empty() && block != kind.first(qMin<qsizetype>(kind.size(), 6)))
        return platform::fromAnsi(block);
    if (read > highest || read < 0) {
        NoteVersionRefusal(VersionRefusal::Header);
        return platform::fromAnsi(block);
    }
    version = read;
    return platform::fromAnsi(block);
}

int ReadVersion(platform::BinaryReader& file, int highest)
{
    const int read = file.i16();
    // A version cut short gives -1 too, but is not noted as a refusal.
    if (!file.ok())
        return -1;
    if (read > highest || read < 0) {
        NoteVersionRefusal(VersionRefusal::BareVersion);
        return -1;
    }
    return read;
}
