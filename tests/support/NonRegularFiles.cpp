/*
 * Creates pipes, folders, device links, sockets, device nodes and sparse files through system
 * calls, and runs a watchdog thread that frees readers stuck on a pipe. The makers report what was
 * really made, through the returned list or a bool. The watchdog and its owner share one State:
 * the thread sleeps on a condition variable until its limit passes or the destructor sets the stop
 * flag, and after the limit it scans the folder again and again with 20 ms pauses.
 */
#include "support/NonRegularFiles.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

std::vector<NonRegularName> MakeNonRegularNames(const QString& folder, const QString& extension)
{
    auto name = [&](const char* base) { return folder + u'/' + QLatin1String(base) + u'.' + extension; };
    std::vector<NonRegularName> out;
    const QString pipe = name("pipe");
    if (::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0)
        out.push_back({"named pipe", pipe});
    const QString sub = name("folder");
    if (QDir().mkpath(sub))
        out.push_back({"folder", sub});
    const QString device = name("null");
    if (QFile::link(QStringLiteral("/dev/null"), device))
        out.push_back({"character device", device});
    // The socket's file stays when its descriptor is closed.
    const QString socketPath = name("socket");
    const QByteArray local = QFile::encodeName(socketPath);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed array, and the strict comparison leaves room for the ending zero, which
    // the zeroed address already holds. With a longer path the list comes back without a socket.
    if (std::size_t(local.size()) < sizeof address.sun_path) {
        std::memcpy(address.sun_path, local.constData(), std::size_t(local.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            out.push_back({"Unix socket", socketPath});
        if (fd >= 0)
            ::close(fd);
    }
    return out;
}

bool MakeNullDevice(const QString& path)
{
    return ::geteuid() == 0 && ::mknod(QFile::encodeName(path).constData(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
}

bool MakeSparseFile(const QString& path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // Growing an empty file this way sets its size without writing data, so even a huge one takes
    // next to no disk space.
    const bool made = ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    return made;
}

struct PipeHangBreaker::State
{
    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::atomic<bool> broke{false};
    std::thread thread;
};

PipeHangBreaker::PipeHangBreaker(const QString& folder, std::chrono::milliseconds limit)
    : m_state(std::make_unique<State>())
{
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        limit *= 2;
    State* state = m_state.get();
    // The thread uses a bare pointer to State. It stays valid because the destructor joins the
    // thread before m_state is freed.
    m_state->thread = std::thread([state, local = QFile::encodeName(folder), limit] {
        std::unique_lock lock(state->mutex);
        // True means the destructor came before the limit, so no pipe is ever touched.
        if (state->stop.wait_for(lock, limit, [state] { return state->stopping; }))
            return;
        while (!state->stopping) {
            if (DIR* dir = ::opendir(local.constData())) {
                const int dirFd = ::dirfd(dir);
                while (const dirent* e = ::readdir(dir)) {
                    struct stat st {};
                    if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISFIFO(st.st_mode))
                        continue;
                    // Opens only while a reader waits on the pipe.
                    const int fd = ::openat(dirFd, e->d_name, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    // The open and close give the waiting reader a writer that leaves at once,
                    // which it sees as the end of the file.
                    if (fd >= 0) {
                        ::close(fd);
                        state->broke = true;
                    }
                }
                ::closedir(dir);
            }
            // Waiting gives up the mutex that is held during a scan, so this is where a destructor
            // gets in to set the flag.
            state->stop.wait_for(lock, std::chrono::milliseconds(20), [state] { return state->stopping; });
        }
    });
}

PipeHangBreaker::~PipeHangBreaker()
{
    {
        const std::lock_guard lock(m_state->mutex);
        m_state->stopping = true;
    }
    m_state->stop.notify_all();
    m_state->thread.join();
}

bool PipeHangBreaker::Broke() const
{
    return m_state->broke;
}

} // namespace testsupport
