/*
 * Forks a child that begins an atomic save and then blocks, so that the parent can list the
 * target's folder while the save is unfinished and only afterwards kill the child. A pipe keeps
 * the order: the child sends one byte after its write, and the parent lists the folder once its
 * read returns.
 */
#include "support/KilledSave.h"

#include <QDir>
#include <QFileInfo>

#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

QStringList FolderNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

std::optional<QStringList> KillSaveMidWrite(const QString& target, int written,
                                            platform::AtomicFile::TemporaryFile kind)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(ready[0]);
        ::close(ready[1]);
        return std::nullopt;
    }
    if (child == 0) {
        // Writes, tells the parent, and waits for its end.
        ::close(ready[0]);
        platform::AtomicFile file(target);
        file.setTemporaryFile(kind);
        if (file.open() && file.write(QByteArray(written, 'n')) == written) {
            const char done = 1;
            (void)::write(ready[1], &done, 1);
            for (;;)
                ::pause();
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char done = 0;
    // The parent's write end is closed by now, so a child that fails and exits makes this read
    // return 0 instead of blocking.
    const bool reached = ::read(ready[0], &done, 1) == 1;
    ::close(ready[0]);
    const QStringList during = FolderNames(QFileInfo(target).absolutePath());
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!reached)
        return std::nullopt;
    return during;
}

} // namespace testsupport
