#pragma once

// A CUPS scheduler of the test's own: cupsd on 127.0.0.1 at a free port,
// with its configuration, spool and logs in a private folder, browsing off,
// never the system's scheduler. Its queues write what they receive (the PDF
// that Qt sends) into files through a file: device, so no root is needed.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace testsupport {

class PrivateCups
{
public:
    PrivateCups();
    ~PrivateCups();
    PrivateCups(const PrivateCups&) = delete;
    PrivateCups& operator=(const PrivateCups&) = delete;

    // Starts the scheduler and waits until it answers; false with the reason.
    bool start(QString* why);
    // "127.0.0.1:<port>", for CUPS_SERVER.
    QString server() const;
    // A queue whose jobs land in outputFile(name); makeDefault makes it the
    // scheduler's default destination.
    bool addQueue(const QString& name, bool makeDefault, QString* why);
    QString outputFile(const QString& name) const;
    // Waits until no job is pending and outputFile(name) exists.
    bool waitForOutput(const QString& name, int timeoutMs = 20000) const;
    // Runs one of the CUPS client tools against this scheduler; its output.
    QString client(const QString& tool, const QStringList& args, bool* ok = nullptr) const;
    // What the scheduler logged, for failure messages.
    QString errorLog() const;

private:
    QTemporaryDir m_dir;
    QProcess m_cupsd;
    quint16 m_port = 0;
};

} // namespace testsupport
