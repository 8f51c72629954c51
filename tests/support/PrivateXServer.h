#pragma once

// An Xvfb of the test's own, on a display number no other test or X server
// on this machine uses, whatever network namespace it runs in.
//
// Tests on a display each get one: X keyboard focus belongs to the whole
// server, so suites sharing one server take the focus from each other's
// windows and a key meant for one dialog lands in another process.
//
// With a window manager (openbox) the server is as a user's desktop is:
// the manager stacks the windows, frames them and hands out the focus, so
// a window the program leaves without an owner may stay under another.

#include <QSize>
#include <QString>

#include <sys/types.h>

namespace testsupport {

enum class WindowManager { None, Openbox };

class PrivateXServer
{
public:
    explicit PrivateXServer(QSize size, WindowManager manager = WindowManager::None);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return !m_display.isEmpty(); }
    // ":N", or empty when no server could be started.
    const QString& name() const { return m_display; }
    // The window manager asked for runs on the server (started, not yet
    // ended). Whether it manages the screen yet the X server tells: its
    // check window on the root window.
    bool managerRunning() const;

private:
    bool start(int number, QSize size);
    bool startManager(WindowManager manager);
    void stop();

    QString m_display;
    pid_t m_pid = -1;
    pid_t m_manager = -1;
    int m_lock = -1;   // the display number's lock file, held while the server runs
};

} // namespace testsupport
