#pragma once

// An Xvfb of the test's own, on a display number no other test or X server
// on this machine uses, whatever network namespace it runs in.
//
// Tests on a display each get one: X keyboard focus belongs to the whole
// server, so suites sharing one server take the focus from each other's
// windows and a key meant for one dialog lands in another process.

#include <QSize>
#include <QString>

#include <sys/types.h>

namespace testsupport {

class PrivateXServer
{
public:
    explicit PrivateXServer(QSize size);
    ~PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    bool ok() const { return !m_display.isEmpty(); }
    // ":N", or empty when no server could be started.
    const QString& name() const { return m_display; }

private:
    bool start(int number, QSize size);
    void stop();

    QString m_display;
    pid_t m_pid = -1;
    int m_lock = -1;   // the display number's lock file, held while the server runs
};

} // namespace testsupport
