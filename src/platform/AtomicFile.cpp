#include "platform/AtomicFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Permissions for a new file: what open(2) with 0666 and the process's umask
// would give. The umask is read from /proc so no other thread sees it changed.
mode_t NewFileMode()
{
    mode_t mask = 022;
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    mask = static_cast<mode_t>(value);
                break;
            }
        }
    }
    return 0666 & ~mask;
}

QString ErrnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

std::atomic<bool> g_tryUnnamed{true};

// The six characters mkostemp puts at the end of a name.
constexpr char TempChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int TempSuffixLength = 6;

QByteArray hiddenTempName(const QByteArray& folder, const QString& fileName)
{
    QByteArray suffix(TempSuffixLength, 'X');
    for (char& c : suffix)
        c = TempChars[QRandomGenerator::system()->bounded(int(sizeof(TempChars) - 1))];
    return folder + '/' + QFile::encodeName(QLatin1Char('.') + fileName + QLatin1Char('.')) + suffix;
}

} // namespace

void AtomicFile::SetUnnamedTemporaryFiles(bool tried)
{
    g_tryUnnamed = tried;
}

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
    const QFileInfo target(m_path);
    if (target.isDir()) {
        fail(QStringLiteral("Cannot write"), EISDIR);
        return false;
    }
    m_failed = false;
    m_size = 0;
    m_folder = QFile::encodeName(target.absolutePath());
    m_unnamed = false;
    if (g_tryUnnamed) {
        m_fd = ::open(m_folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        m_unnamed = m_fd >= 0;
    }
    // No unnamed files here (an older kernel or another file system): a
    // hidden named one, which RemoveSaveLeftovers finds if the save dies.
    if (!m_unnamed && !openNamed(m_folder, target.fileName()))
        return false;
    // Held until the file is closed: a running save is no leftover.
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    // Keep an existing file's permissions; a new file gets the usual ones.
    struct stat st {};
    const mode_t perms = ::stat(QFile::encodeName(m_path).constData(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    ::fchmod(m_fd, perms);
    return QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool AtomicFile::openNamed(const QByteArray& folder, const QString& fileName)
{
    m_tempPath = folder + '/' + QFile::encodeName(QLatin1Char('.') + fileName + QLatin1Char('.'))
        + QByteArray(TempSuffixLength, 'X');
    m_fd = ::mkostemp(m_tempPath.data(), O_CLOEXEC);
    if (m_fd < 0) {
        const int err = errno;
        m_tempPath.clear();
        fail(QStringLiteral("Cannot create a file beside"), err);
        return false;
    }
    return true;
}

// Gives the unnamed file a hidden name beside the target (a link cannot
// replace a file, the rename that follows does). The lock keeps the name
// from being taken for a leftover meanwhile.
bool AtomicFile::linkUnnamed()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    const QString fileName = QFileInfo(m_path).fileName();
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray name = hiddenTempName(m_folder, fileName);
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            m_tempPath = std::move(name);
            return true;
        }
        if (errno != EEXIST) {
            fail(QStringLiteral("Cannot write"), errno);
            return false;
        }
    }
    fail(QStringLiteral("Cannot write"), EEXIST);
    return false;
}

qint64 AtomicFile::readData(char*, qint64)
{
    return -1;
}

qint64 AtomicFile::writeData(const char* data, qint64 len)
{
    if (m_fd < 0 || m_failed)
        return -1;
    qint64 done = 0;
    while (done < len) {
        const ssize_t n = ::write(m_fd, data + done, static_cast<size_t>(len - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("Cannot write"), errno);
            return -1;
        }
        if (n == 0) {
            fail(QStringLiteral("Cannot write"), ENOSPC);
            return -1;
        }
        done += n;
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
    if (!m_failed && m_unnamed)
        linkUnnamed();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && !m_failed)
        fail(QStringLiteral("Cannot write"), errno);
    if (!m_failed && ::rename(m_tempPath.constData(), QFile::encodeName(m_path).constData()) != 0)
        fail(QStringLiteral("Cannot replace"), errno);
    if (m_failed) {
        if (!m_tempPath.isEmpty())
            ::unlink(m_tempPath.constData());
        m_tempPath.clear();
        QIODevice::close();
        return false;
    }
    m_tempPath.clear();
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

bool IsSaveLeftoverName(QStringView fileName)
{
    // "." + at least one character + "." + the suffix.
    const qsizetype n = fileName.size();
    if (n < 3 + TempSuffixLength || fileName[0] != u'.' || fileName[n - TempSuffixLength - 1] != u'.')
        return false;
    for (QChar c : fileName.last(TempSuffixLength))
        if (c.unicode() == 0 || c.unicode() > 127 || !std::strchr(TempChars, char(c.unicode())))
            return false;
    return true;
}

namespace {

// Removes one leftover unless a running save holds it.
bool removeLeftover(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    bool removed = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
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
