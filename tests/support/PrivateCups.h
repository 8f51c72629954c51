#pragma once

// A CUPS scheduler of the test's own: cupsd on 127.0.0.1 at a free port,
// with its configuration, spool and logs in a private folder, browsing off,
// never the system's scheduler. Its plain queues write what they receive
// (the PDF that Qt sends) into files through a file: device, so no root is
// needed. Started as root with the PDF printer, it also takes queues of the
// cups-pdf virtual printer, which print as a user's PDF printer does.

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
    // With pdfPrinter (root only), the cups-pdf backend it runs reads
    // settings of the test's own: cups-pdf knows only the system's settings
    // file, so the scheduler gets a mount namespace of its own in which a
    // private file lies over that one (the system's file is left alone).
    bool start(QString* why, bool pdfPrinter = false);
    // "127.0.0.1:<port>", for CUPS_SERVER.
    QString server() const;
    // A queue whose jobs land in outputFile(name); makeDefault makes it the
    // scheduler's default destination.
    bool addQueue(const QString& name, bool makeDefault, QString* why);
    QString outputFile(const QString& name) const;
    // Waits until no job is pending and outputFile(name) exists.
    bool waitForOutput(const QString& name, int timeoutMs = 20000) const;
    // A queue of the cups-pdf printer (a scheduler started with pdfPrinter):
    // the scheduler's filters turn the job into PostScript and the backend
    // has Ghostscript write it as a PDF into pdfFolder().
    bool addPdfQueue(const QString& name, bool makeDefault, QString* why);
    QString pdfFolder() const;
    // Waits until no job is pending and pdfFolder() holds `count` PDFs;
    // their paths, oldest first (fewer when the time ran out).
    QStringList waitForPdfs(int count, int timeoutMs = 60000) const;
    // The document of a job (1-based) as the scheduler received it, kept in
    // its spool. (cups-pdf prints through PostScript, which keeps the pages
    // and their look but not the text of a PDF's embedded fonts: what a job
    // said is read here.)
    QString jobDocument(int job) const;
    // Runs one of the CUPS client tools against this scheduler; its output.
    QString client(const QString& tool, const QStringList& args, bool* ok = nullptr) const;
    // What the scheduler logged, for failure messages.
    QString errorLog() const;

private:
    bool addQueue(const QString& name, const QString& uri, const QString& ppd, bool makeDefault, QString* why);
    bool nothingPending() const;

    QTemporaryDir m_dir;
    QProcess m_cupsd;
    quint16 m_port = 0;
};

} // namespace testsupport
