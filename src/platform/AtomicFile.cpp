#include "platform/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// The characters of the six at the end of a temporary name.
constexpr char TempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TempSuffixLength = 6;
// Between the target's name and the suffix: what makes a hidden temporary
// name this program's own and no other's.
constexpr char16_t Marker[] = u".kelmora-save.";
constexpr qsizetype MarkerLength = std::size(Marker) - 1;

// Where a process finds its own open files.
constexpr char SelfFds[] = "/proc/self/fd/";
// A /proc that is not mounted, for tests.
constexpr char MissingSelfFds[] = "/proc-not-mounted/self/fd/";

// The part of a temporary name taken from the target's name: the whole name
// while the temporary name stays within the longest name a folder holds,
// else its start, cut at a character's end.
QByteArray namePart(const QByteArray& fileName)
{
    constexpr qsizetype Room = NAME_MAX - 1 - (MarkerLength + TempSuffixLength);
    QByteArray part = fileName;
    if (part.size() <= Room)
        return part;
    qsizetype end = Room;
    // Not inside a multi-byte character (continuation bytes are 10xxxxxx).
    while (end > 1 && (uchar(part.at(end)) & 0xC0) == 0x80)
        --end;
    part.truncate(end);
    return part;
}

QByteArray hiddenTempStem(const QByteArray& folder, const QByteArray& fileName)
{
    return folder + "/." + namePart(fileName) + QStringView(Marker, MarkerLength).toLatin1();
}

QByteArray hiddenTempName(const QByteArray& folder, const QByteArray& fileName)
{
    QByteArray suffix(TempSuffixLength, 'X');
    for (char& c : suffix)
        c = TempChars[QRandomGenerator::system()->bounded(int(sizeof(TempChars) - 1))];
    return hiddenTempStem(folder, fileName) + suffix;
}

// The file a write to `path` reaches: through symbolic links (a relative
// one from its own folder) to a file that exists or is to be made, as
// open(2) follows them. Sets `err` (ELOOP, or what lstat or readlink said)
// and returns nothing when there is none.
QByteArray resolveLinks(QByteArray path, int& err)
{
    err = 0;
    for (int hops = 0; hops <= 40; ++hops) {
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) {
            if (errno == ENOENT)
                return path;   // a new file, or where a dangling link points
            err = errno;
            return {};
        }
        if (!S_ISLNK(st.st_mode))
            return path;
        QByteArray to(PATH_MAX, Qt::Uninitialized);
        const ssize_t n = ::readlink(path.constData(), to.data(), std::size_t(to.size()));
        if (n < 0 || n >= to.size()) {
            err = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        to.truncate(n);
        if (to.startsWith('/')) {
            path = to;
        } else {
            const qsizetype slash = path.lastIndexOf('/');
            path = (slash < 0 ? QByteArray() : path.left(slash + 1)) + to;
        }
    }
    err = ELOOP;
    return {};
}

// What stands at `target` (no links followed) when it is neither a regular
// file nor nothing; empty otherwise.
QString kindRefusal(const QByteArray& target)
{
    struct stat st {};
    if (::lstat(target.constData(), &st) != 0 || S_ISREG(st.st_mode))
        return {};
    const char* kind = S_ISDIR(st.st_mode)    ? "a folder"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISFIFO(st.st_mode) ? "a named pipe"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "something else";
    return QStringLiteral("It is %1, not a file.").arg(QLatin1String(kind));
}

// Writes all `len` bytes; 0 or the error.
int writeAll(int fd, const char* data, std::size_t len)
{
    std::size_t done = 0;
    while (done < len) {
        const ssize_t n = ::write(fd, data + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return ENOSPC;
        done += std::size_t(n);
    }
    return 0;
}

// Copies the first `size` bytes of `in` to `out`; 0 or the error.
int copyAll(int in, int out, off_t size)
{
    off_t from = 0;
    bool inKernel = true;
    std::vector<char> buffer;
    while (from < size) {
        const std::size_t want = std::size_t(std::min<off_t>(size - from, off_t(1) << 30));
        ssize_t n = 0;
        if (inKernel) {
            n = ::copy_file_range(in, &from, out, nullptr, want, 0);
            if (n < 0 && from == 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                inKernel = false;   // not between these files: through a buffer
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            n = ::pread(in, buffer.data(), std::min(want, buffer.size()), from);
            if (n > 0) {
                if (const int err = writeAll(out, buffer.data(), std::size_t(n)))
                    return err;
                from += n;
            }
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;   // shorter than it was a moment ago
    }
    return 0;
}

// Held until the file is closed: a running save is no leftover.
void lock(int fd)
{
    ::flock(fd, LOCK_EX | LOCK_NB);
}

} // namespace

AtomicFile::AtomicFile(const QString& path) : m_path(path) {}

AtomicFile::~AtomicFile()
{
    discard();
}

void AtomicFile::fail(const QString& what, int err)
{
    m_failed = true;
    setErrorString(QStringLiteral("%1 \"%2\": %3").arg(what, QDir::toNativeSeparators(m_path), ErrnoText(err)));
}

bool AtomicFile::open(OpenMode mode)
{
    if (isOpen() || m_fd >= 0) {
        setErrorString(QStringLiteral("The file is already open."));
        return false;
    }
    if (!(mode & QIODevice::WriteOnly) || (mode & QIODevice::ReadOnly) || (mode & QIODevice::Append)) {
        setErrorString(QStringLiteral("Only writing a whole file is supported."));
        return false;
    }
    if (m_path.isEmpty()) {
        setErrorString(QStringLiteral("No file name."));
        return false;
    }
    // A link is written through: the save goes to the file it points to, in
    // that file's folder, and the link stays.
    int err = 0;
    m_target = resolveLinks(QFile::encodeName(m_path), err);
    if (m_target.isEmpty()) {
        fail(QStringLiteral("Cannot write"), err);
        return false;
    }
    // Only a regular file is replaced: a device, a pipe or a folder the
    // name leads to stays as it is.
    if (const QString refusal = kindRefusal(m_target); !refusal.isEmpty()) {
        m_failed = true;
        setErrorString(QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(m_path), refusal));
        return false;
    }
    const QFileInfo target(QFile::decodeName(m_target));
    m_failed = false;
    m_size = 0;
    m_folder = QFile::encodeName(target.absolutePath());
    m_unnamed = false;
    // A file this user may not write is refused as a plain write refuses
    // it, though the folder would let a rename replace it. An existing file
    // keeps its permissions; a new one gets what the process's umask leaves
    // of 0666, applied by the kernel as the file is made.
    struct stat st {};
    const bool exists = ::stat(m_target.constData(), &st) == 0;
    if (exists && ::faccessat(AT_FDCWD, m_target.constData(), W_OK, AT_EACCESS) != 0) {
        fail(QStringLiteral("Cannot write"), errno);
        return false;
    }
    const std::optional<mode_t> keep = exists ? std::optional<mode_t>(st.st_mode & 07777) : std::nullopt;
    if (m_kind != TemporaryFile::Named) {
        // Readable too: its bytes are copied to a named file if it cannot be linked.
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, keep.value_or(0666));
        // An unnamed file that could not be given a name at commit is of
        // no use: without /proc, the named one from the start.
        if (m_fd >= 0 && !unnamedLinkable()) {
            ::close(m_fd);
            m_fd = -1;
        }
        m_unnamed = m_fd >= 0;
    }
    // No unnamed files here (an older kernel or another file system): a
    // hidden named one, which RemoveSaveLeftovers finds if the save dies.
    if (m_unnamed) {
        lock(m_fd);
        if (keep)
            ::fchmod(m_fd, *keep);
    } else if (!openNamed(keep.value_or(0666), keep.has_value())) {
        return false;
    }
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

// Creates the hidden temporary file with `perms`, less what the umask takes
// unless `exact`.
bool AtomicFile::openNamed(mode_t perms, bool exact)
{
    const QByteArray fileName = m_target.mid(m_target.lastIndexOf('/') + 1);
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        m_tempPath = hiddenTempName(m_folder, fileName);
        m_fd = ::open(m_tempPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, perms);
        err = m_fd < 0 ? errno : 0;
    }
    if (m_fd < 0) {
        m_tempPath.clear();
        fail(QStringLiteral("Cannot create a file beside"), err);
        return false;
    }
    lock(m_fd);
    if (exact)
        ::fchmod(m_fd, perms);
    return true;
}

QByteArray AtomicFile::selfPath() const
{
    const char* fds = m_kind == TemporaryFile::UnnamedWithoutProc ? MissingSelfFds : SelfFds;
    return fds + QByteArray::number(m_fd);
}

// Whether the unnamed file can be found through /proc, which its link at
// commit takes.
bool AtomicFile::unnamedLinkable() const
{
    struct stat own {}, seen {};
    return ::fstat(m_fd, &own) == 0 && ::stat(selfPath().constData(), &seen) == 0 && own.st_dev == seen.st_dev
        && own.st_ino == seen.st_ino;
}

// Gives the unnamed file a hidden name beside the target (a link cannot
// replace a file, the rename that follows does). The lock keeps the name
// from being taken for a leftover meanwhile. Returns 0 or the error.
int AtomicFile::linkUnnamed()
{
    if (m_kind == TemporaryFile::UnnamedLinkRefused)
        return EPERM;
    const QByteArray self = selfPath();
    const QByteArray fileName = m_target.mid(m_target.lastIndexOf('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = hiddenTempName(m_folder, fileName);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = std::move(name);
            return 0;
        }
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// The unnamed file could not be linked: its bytes go to a named temporary
// file, which then takes its place.
bool AtomicFile::copyToNamed()
{
    const int unnamed = m_fd;
    m_fd = -1;
    struct stat st {};
    if (::fstat(unnamed, &st) != 0)
        fail(QStringLiteral("Cannot write"), errno);
    else if (openNamed(st.st_mode & 07777, true))
        if (const int err = copyAll(unnamed, m_fd, st.st_size); err != 0 || ::fsync(m_fd) != 0)
            fail(QStringLiteral("Cannot write"), err != 0 ? err : errno);
    ::close(unnamed);
    return !m_failed;
}

qint64 AtomicFile::readData(char*, qint64)
{
    return -1;
}

qint64 AtomicFile::writeData(const char* data, qint64 len)
{
    if (m_fd < 0 || m_failed)
        return -1;
    if (const int err = writeAll(m_fd, data, static_cast<std::size_t>(len))) {
        fail(QStringLiteral("Cannot write"), err);
        return -1;
    }
    const qint64 end = pos() + len;
    if (end > m_size)
        m_size = end;
    return len;
}

qint64 AtomicFile::size() const
{
    return m_size;
}

bool AtomicFile::seek(qint64 pos)
{
    if (m_fd < 0 || m_failed || pos < 0)
        return false;
    if (::lseek(m_fd, static_cast<off_t>(pos), SEEK_SET) < 0) {
        fail(QStringLiteral("Cannot seek in"), errno);
        return false;
    }
    return QIODevice::seek(pos);
}

bool AtomicFile::commit()
{
    if (m_fd < 0) {
        if (errorString().isEmpty() || errorString() == QLatin1String("Unknown error"))
            setErrorString(QStringLiteral("The file is not open."));
        return false;
    }
    if (!m_failed && ::fsync(m_fd) != 0)
        fail(QStringLiteral("Cannot write"), errno);
    if (!m_failed && m_unnamed && linkUnnamed() != 0)
        copyToNamed();
    // Nor is what was put in the target's place since open() replaced.
    if (const QString refusal = m_failed ? QString() : kindRefusal(m_target); !refusal.isEmpty()) {
        m_failed = true;
        setErrorString(QStringLiteral("Cannot replace \"%1\": %2").arg(QDir::toNativeSeparators(m_path), refusal));
    }
    // Renamed while still open and locked, so that no start of another
    // copy of the program takes it for a leftover in between.
    if (!m_failed && ::rename(m_tempPath.constData(), m_target.constData()) != 0)
        fail(QStringLiteral("Cannot replace"), errno);
    if (m_failed) {
        discard();
        return false;
    }
    m_tempPath.clear();
    // Closed only now; its bytes are on disk since the fsync above.
    ::close(m_fd);
    m_fd = -1;
    // Make the rename itself durable; a failure here cannot undo it.
    const int dirFd = ::open(m_folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    QIODevice::close();
    return true;
}

void AtomicFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.isEmpty()) {
        ::unlink(m_tempPath.constData());
        m_tempPath.clear();
    }
    if (isOpen())
        QIODevice::close();
}

bool WriteFileAtomically(const QString& path, const QByteArray& bytes, QString* error)
{
    AtomicFile file(path);
    if (file.open() && file.write(bytes) == bytes.size() && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

QString SaveTargetRefusal(const QString& path)
{
    int err = 0;
    const QByteArray target = resolveLinks(QFile::encodeName(path), err);
    return target.isEmpty() ? QString() : kindRefusal(target);
}

bool IsSaveLeftoverName(QStringView fileName)
{
    // "." + at least one character + the marker + the suffix.
    const qsizetype n = fileName.size();
    const QStringView marker(Marker, MarkerLength);
    if (n < 2 + MarkerLength + TempSuffixLength || fileName[0] != u'.'
        || fileName.sliced(n - TempSuffixLength - MarkerLength, MarkerLength) != marker)
        return false;
    for (QChar c : fileName.last(TempSuffixLength))
        if (c.unicode() == 0 || c.unicode() > 127 || !std::strchr(TempChars, char(c.unicode())))
            return false;
    return true;
}

namespace {

// Removes one leftover unless it is not this user's or a running save
// holds it.
bool removeLeftover(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {}, now {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()
        && ::flock(fd, LOCK_EX | LOCK_NB) == 0
        // Still the file that was checked under that name.
        && ::lstat(local.constData(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
        removed = ::unlink(local.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int RemoveSaveLeftovers(const QString& folder, bool recursive)
{
    if (folder.isEmpty())
        return 0;
    int removed = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext()) {
        const QString path = it.next();
        if (IsSaveLeftoverName(it.fileName()) && removeLeftover(path))
            ++removed;
    }
    return removed;
}

} // namespace platform
