#include "support/PrivateXServer.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

namespace {

// Display numbers handed out here, away from the usual displays and the
// ones xvfb-run picks from 99 up.
constexpr int FirstDisplay = 200;
constexpr int DisplayCount = 800;

bool exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Whether something else on this machine uses the display number: an X
// server's lock file or socket.
bool displayInUse(int number)
{
    return exists("/tmp/.X" + std::to_string(number) + "-lock")
        || exists("/tmp/.X11-unix/X" + std::to_string(number));
}

} // namespace

PrivateXServer::PrivateXServer(QSize size, WindowManager manager)
{
    // The number is claimed here, not left to Xvfb: a suite in a network
    // namespace of its own sees none of the other servers' sockets, so every
    // such Xvfb would pick the same lowest number, and servers of the same
    // number compile their keymaps into the same file
    // (/var/lib/xkb/server-N.xkm) and fail to start when they do it at the
    // same moment. A lock file held while the server runs keeps the number
    // to this process in every namespace.
    const int first = int(::getpid() % DisplayCount);
    int failedStarts = 0;
    for (int i = 0; i < DisplayCount && m_display.isEmpty() && failedStarts < 3; ++i) {
        const int number = FirstDisplay + (first + i) % DisplayCount;
        const std::string lockPath = "/tmp/.kelmora-test-display-" + std::to_string(number) + ".lock";
        const int lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (lock < 0)
            continue;
        if (::flock(lock, LOCK_EX | LOCK_NB) != 0 || displayInUse(number)) {
            ::close(lock);
            continue;
        }
        m_lock = lock;
        if (!start(number, size)) {
            ::close(m_lock);
            m_lock = -1;
            ++failedStarts;
        }
    }
    if (!m_display.isEmpty() && manager != WindowManager::None && !startManager(manager)) {
        stop();
        ::close(m_lock);
        m_lock = -1;
    }
}

PrivateXServer::~PrivateXServer()
{
    stop();
    if (m_lock >= 0)
        ::close(m_lock);
}

bool PrivateXServer::start(int number, QSize size)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes its display number to fd 1 once it accepts clients.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    // Its chatter stays out of the test's output, and it holds none of the
    // test runner's pipes open should the test be killed.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string display = ":" + std::to_string(number);
    const std::string screen = std::to_string(size.width()) + "x" + std::to_string(size.height()) + "x24";
    // -terminate: the server ends with its last client, so a test that is
    // killed leaves no server behind.
    const char* argv[] = {"Xvfb", display.c_str(), "-displayfd", "1", "-screen", "0", screen.c_str(),
                          "-nolisten", "tcp", "-terminate", nullptr};
    const int spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        m_pid = -1;
        std::fprintf(stderr, "test: Xvfb could not be started: %s\n", std::strerror(spawned));
        return false;
    }

    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[32];
        const ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        line.append(buf, size_t(n));
    }
    ::close(fds[0]);
    if (line.substr(0, line.find('\n')) == std::to_string(number)) {
        m_display = QString::fromStdString(display);
        return true;
    }
    std::fprintf(stderr, "test: Xvfb on %s did not start\n", display.c_str());
    stop();
    return false;
}

bool PrivateXServer::startManager(WindowManager manager)
{
    (void)manager;   // openbox, the one there is
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The environment with this server as its display.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "DISPLAY=", 8) != 0)
            env.emplace_back(*e);
    }
    env.push_back("DISPLAY=" + m_display.toStdString());
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    // No session manager: the manager ends when it is told to.
    const char* argv[] = {"openbox", "--sm-disable", nullptr};
    const int spawned = ::posix_spawnp(&m_manager, "openbox", &actions, nullptr, const_cast<char**>(argv), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        m_manager = -1;
        std::fprintf(stderr, "test: openbox could not be started (scripts/install-deps installs it): %s\n",
                     std::strerror(spawned));
        return false;
    }
    return true;
}

bool PrivateXServer::managerRunning() const
{
    if (m_manager <= 0)
        return false;
    // Looked at, not reaped: stop() still ends it by its id.
    siginfo_t info{};
    return ::waitid(P_PID, id_t(m_manager), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

namespace {

// Ends a child: asked first, killed when it has not ended within 5 s.
void endChild(pid_t pid)
{
    ::kill(pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 500; ++i) {   // up to 5 s
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR))
            return;
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace

void PrivateXServer::stop()
{
    // The window manager before its server: it is one of the server's
    // clients, and a server started with -terminate ends with its last.
    if (m_manager > 0)
        endChild(m_manager);
    m_manager = -1;
    if (m_pid <= 0)
        return;
    endChild(m_pid);
    m_pid = -1;
    m_display.clear();
}

} // namespace testsupport
