#pragma once

// The whole program under test: an Xvfb of its own and the program started
// on it with leak checking on.

#include "XWindows.h"
#include "support/PrivateXServer.h"

#include <QProcess>
#include <QSize>
#include <QString>

#include <chrono>

namespace programtest {

// An Xvfb of the given size of the test's own, with a connection for
// looking at it and sending input.
class VirtualScreen
{
public:
    explicit VirtualScreen(QSize size);
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;

    bool ok() const { return m_x != nullptr; }
    const QString& name() const { return m_server.name(); }
    xtest::Connection* x() const { return m_x; }

private:
    testsupport::PrivateXServer m_server;
    xtest::Connection* m_x = nullptr;
};

// The built program (or a copy of it) on a virtual screen. An empty model
// runs it as on a PC.
class Program
{
public:
    Program(const VirtualScreen& screen, const QString& executable, const QString& model = QString());
    // Another command that starts the program (a script, say), with these
    // arguments and the environment the program gets, plus `extra`.
    Program(const VirtualScreen& screen, const QString& command, const QStringList& arguments,
            const QProcessEnvironment& extra);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Everything the program wrote to stderr so far.
    QString errors();
    bool running() const { return m_process.state() != QProcess::NotRunning; }
    bool finished(std::chrono::milliseconds limit);
    int exitCode() const { return m_process.exitCode(); }
    qint64 pid() const { return m_process.processId(); }
    QProcess::ExitStatus exitStatus() const { return m_process.exitStatus(); }
    // Ends within 30 s with exit code 0 and no sanitizer report.
    bool endsCleanly();

private:
    static QProcessEnvironment environment(const VirtualScreen& screen, const QString& model);

    QProcess m_process;
    QString m_errors;
};

// The path of the built program.
QString BuiltProgram();
bool NoSanitizerReport(const QString& errors);

} // namespace programtest
