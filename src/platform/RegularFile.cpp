#include "platform/RegularFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Opens the regular file the name leads to; -1 for any other name.
int openRegular(const QFile& file, struct stat& st)
{
    if (file.isOpen() || file.fileName().isEmpty())
        return -1;
    const QByteArray name = QFile::encodeName(file.fileName());
    // The kind first, by the name alone: no device, pipe or socket is
    // opened because its name was given.
    if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return -1;
    // Not blocking: a pipe put in its place meanwhile would wait for a
    // writer. O_NOCTTY: nor does a terminal become the program's.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const int flags = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? ::fcntl(fd, F_GETFL) : -1;
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

RegularFileOpen OpenRegularFile(QFile& file, qint64 largest)
{
    struct stat st {};
    const int fd = openRegular(file, st);
    if (fd < 0)
        return RegularFileOpen::NotAFile;
    // The size of the opened file, not of what the name led to before.
    RegularFileOpen result = RegularFileOpen::Opened;
    if (st.st_size > largest)
        result = RegularFileOpen::TooLarge;
    else if (st.st_size == 0)
        result = RegularFileOpen::Empty;
    else if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        result = RegularFileOpen::NotAFile;
    if (result != RegularFileOpen::Opened)
        ::close(fd);
    return result;
}

} // namespace platform
