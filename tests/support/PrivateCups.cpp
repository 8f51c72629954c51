/*
 * Runs a private cupsd inside a temporary folder and drives it with the CUPS command-line tools.
 * start() has to succeed first: it writes the configuration, picks a port and waits until a
 * connection is accepted. Queues are then added through lpadmin, and the waiting functions poll
 * lpstat together with the output files until the jobs are done. The tools run through client(),
 * which points them at the port start() chose. Failures to start or to add a queue come back as
 * text in *why, which must not be null.
 */
#include "support/PrivateCups.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

namespace {

// A printer that takes PDF as it comes: gziptoany only passes the bytes on.
const char* const PassThroughPpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "KELMTEST.PPD"
*Manufacturer: "Kelmora tests"
*Product: "(PDF file)"
*ModelName: "PDF file"
*ShortNickName: "PDF file"
*NickName: "PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/pdf application/vnd.cups-pdf 0 gziptoany"
*OpenUI *PageSize/Page Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *PageRegion: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: "<</PageSize[595 842]/ImagingBBox null>>setpagedevice"
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
)PPD";

// What cups-pdf is and where it looks for its settings.
const char* const PdfBackend = "/usr/lib/cups/backend/cups-pdf";
const char* const PdfSystemSettings = "/etc/cups/cups-pdf.conf";
const char* const PdfPpd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Looks in the PATH first and then in the sbin folders, which an ordinary user's PATH often leaves
// out. Empty when the tool is in neither.
QString findTool(const QString& name)
{
    QString path = QStandardPaths::findExecutable(name);
    if (path.isEmpty())
        path = QStandardPaths::findExecutable(name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return path;
}

} // namespace

PrivateCups::PrivateCups()
    : m_dir(QDir::tempPath() + QStringLiteral("/kelmora-cups-XXXXXX"))
{
}

// Ends the scheduler while its folder still exists, since m_dir removes the folder only after this
// body has run. It is asked to end first, given 5 s, and then killed.
PrivateCups::~PrivateCups()
{
    if (m_cupsd.state() != QProcess::NotRunning) {
        m_cupsd.terminate();
        if (!m_cupsd.waitForFinished(5000)) {
            m_cupsd.kill();
            m_cupsd.waitForFinished(2000);
        }
    }
}

QString PrivateCups::server() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString PrivateCups::outputFile(const QString& name) const
{
    return m_dir.filePath(QStringLiteral("out/") + name + QStringLiteral(".pdf"));
}

// Only the last 4000 bytes, to keep failure messages readable; empty while there is no log to
// open.
QString PrivateCups::errorLog() const
{
    QFile f(m_dir.filePath(QStringLiteral("log/error_log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll().right(4000)) : QString();
}

// Checks the tools and the folder, prepares the PDF printer if asked, writes the configuration,
// and then launches cupsd and polls its port. *why is written only on failure.
bool PrivateCups::start(QString* why, bool pdfPrinter)
{
    const QString cupsd = findTool(QStringLiteral("cupsd"));
    if (cupsd.isEmpty()) {
        *why = QStringLiteral("no cupsd (scripts/install-deps installs cups)");
        return false;
    }
    if (!m_dir.isValid()) {
        *why = QStringLiteral("no private folder");
        return false;
    }
    const QString root = m_dir.path();
    for (const char* sub : {"state", "cache", "spool", "tmp", "log", "out", "ppd"})
        QDir(root).mkpath(QString::fromLatin1(sub));
    // Run as root, the scheduler starts its filters as the lp user, which must
    // reach the spool and the output folder inside this private one.
    // Filters that write temporary files (pdftops) do so in TempDir as that
    // user too, as into the system's sticky /var/spool/cups/tmp.
    if (geteuid() == 0) {
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(root + QStringLiteral("/out")).constData(), 0777);
        ::chmod(QFile::encodeName(root + QStringLiteral("/tmp")).constData(), 01777);
    }
    // cups-pdf reads its settings from the system's file only: the private
    // ones are laid over it in the scheduler's own mount namespace, never
    // in the test's or the machine's.
    QByteArray pdfSettings;
    if (pdfPrinter) {
        if (geteuid() != 0) {
            *why = QStringLiteral("the cups-pdf backend runs only under a scheduler started as root");
            return false;
        }
        if (!QFileInfo::exists(QString::fromLatin1(PdfBackend)) || !QFileInfo::exists(QString::fromLatin1(PdfSystemSettings))) {
            *why = QStringLiteral("no cups-pdf (scripts/install-deps installs printer-driver-cups-pdf)");
            return false;
        }
        for (const char* sub : {"pdf", "pdf-spool"})
            QDir(root).mkpath(QString::fromLatin1(sub));
        // Each %1 becomes the private root, so output, spool, log and temporary files all stay
        // inside it.
        const QByteArray settings = QStringLiteral(
            "Out %1/pdf\nAnonDirName %1/pdf\nSpool %1/pdf-spool\nLog %1/log\nGSTmp %1/tmp\nGrp root\n")
                                        .arg(root)
                                        .toUtf8();
        pdfSettings = QFile::encodeName(root + QStringLiteral("/cups-pdf.conf"));
        if (!writeFile(QFile::decodeName(pdfSettings), settings)) {
            *why = QStringLiteral("cannot write the PDF printer's settings");
            return false;
        }
        // The modifier is only stored here and runs when m_cupsd.start() forks. It captures the
        // path already encoded, so the child has no string to convert.
        m_cupsd.setChildProcessModifier([pdfSettings] {
            // In the child between fork and exec: only calls that are safe there.
            auto fail = [](const char* what) {
                (void)!::write(2, what, std::strlen(what));
                ::_exit(127);
            };
            // From here on the child's mounts are its own, and cupsd and the backends it starts
            // inherit them.
            if (::unshare(CLONE_NEWNS) != 0)
                fail("no mount namespace for cupsd\n");
            // Nothing mounted here reaches the machine's namespace.
            if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                fail("cannot make cupsd's mounts private\n");
            // The order matters: this mount comes after the tree was made private, or it could
            // spread to the machine's namespace where mounts are shared.
            if (::mount(pdfSettings.constData(), PdfSystemSettings, nullptr, MS_BIND, nullptr) != 0)
                fail("cannot lay the PDF printer's settings over the system's\n");
        });
    }

    QTcpServer probe;
    // Port 0 lets the system choose a free port. The probe is closed again below, because cupsd
    // has to bind that same number.
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0)) {
        *why = QStringLiteral("no free port on 127.0.0.1");
        return false;
    }
    m_port = probe.serverPort();
    probe.close();

    const QByteArray conf = QStringLiteral(
        "Listen 127.0.0.1:%1\n"
        "Browsing Off\n"
        "BrowseLocalProtocols none\n"
        "WebInterface No\n"
        "LogLevel info\n"
        "PreserveJobFiles Yes\n"
        "DefaultAuthType None\n"
        "<Location />\n  Order allow,deny\n  Allow from 127.0.0.1\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n")
                                .arg(m_port)
                                .toUtf8();
    // FileDevice Yes is what lets the plain queues use file: addresses, which cupsd otherwise
    // refuses.
    const QByteArray files = QStringLiteral(
        "ServerRoot %1\nStateDir %1/state\nCacheDir %1/cache\nRequestRoot %1/spool\nTempDir %1/tmp\n"
        "ServerBin /usr/lib/cups\nDataDir /usr/share/cups\n"
        "AccessLog %1/log/access_log\nErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
        "FileDevice Yes\n")
                                 .arg(root)
                                 .toUtf8();
    if (!writeFile(root + QStringLiteral("/cupsd.conf"), conf) ||
        !writeFile(root + QStringLiteral("/cups-files.conf"), files) ||
        !writeFile(root + QStringLiteral("/passthrough.ppd"), PassThroughPpd)) {
        *why = QStringLiteral("cannot write the scheduler's configuration");
        return false;
    }

    m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
    // With -f cupsd stays in the foreground as the direct child of m_cupsd, so state() and
    // terminate() act on the scheduler itself.
    m_cupsd.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"), root + QStringLiteral("/cupsd.conf"),
                          QStringLiteral("-s"), root + QStringLiteral("/cups-files.conf")});
    if (!m_cupsd.waitForStarted(5000)) {
        *why = QStringLiteral("cupsd did not start: ") + m_cupsd.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    // A started process is not yet a listening one, so the port is tried for up to 15 s. A cupsd
    // that has ended, over a bad configuration for instance, is reported at once with its output
    // and log.
    while (clock.elapsed() < 15000) {
        if (m_cupsd.state() == QProcess::NotRunning) {
            *why = QStringLiteral("cupsd ended: ") + QString::fromUtf8(m_cupsd.readAll()) + errorLog();
            return false;
        }
        QTcpSocket socket;
        socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_port);
        if (socket.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    *why = QStringLiteral("cupsd does not answer on ") + server();
    return false;
}

// Runs the tool to its end, for at most 20 s, and returns its output and error text together. *ok
// is true only for a normal exit with code 0; a tool that cannot start, crashes or runs too long
// gives false.
QString PrivateCups::client(const QString& tool, const QStringList& args, bool* ok) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), server());
    // PRINTER and LPDEST name a default destination and would win over the one set on this
    // scheduler.
    env.remove(QStringLiteral("PRINTER"));
    env.remove(QStringLiteral("LPDEST"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString path = findTool(tool);
    p.start(path.isEmpty() ? tool : path, args);
    const bool finished = p.waitForFinished(20000) && p.exitStatus() == QProcess::NormalExit;
    if (ok)
        *ok = finished && p.exitCode() == 0;
    return QString::fromUtf8(p.readAll());
}

bool PrivateCups::addQueue(const QString& name, bool makeDefault, QString* why)
{
    return addQueue(name, QStringLiteral("file://") + outputFile(name), m_dir.filePath(QStringLiteral("passthrough.ppd")),
                    makeDefault, why);
}

bool PrivateCups::addPdfQueue(const QString& name, bool makeDefault, QString* why)
{
    return addQueue(name, QStringLiteral("cups-pdf:/"), QString::fromLatin1(PdfPpd), makeDefault, why);
}

QString PrivateCups::jobDocument(int job) const
{
    // The job number is padded to five digits, so job 7 is spool/d00007-001. The file is still
    // there after printing because the configuration sets PreserveJobFiles.
    return m_dir.filePath(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QLatin1Char('0')));
}

QString PrivateCups::pdfFolder() const
{
    return m_dir.filePath(QStringLiteral("pdf"));
}

// Both public ways to add a queue end here; they differ only in the device address and the PPD.
bool PrivateCups::addQueue(const QString& name, const QString& uri, const QString& ppd, bool makeDefault, QString* why)
{
    bool ok = false;
    // The -E after -p enables the queue and makes it accept jobs; placed before -p, it would ask
    // for encryption instead.
    const QString out = client(QStringLiteral("lpadmin"),
                               {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"), uri,
                                QStringLiteral("-P"), ppd},
                               &ok);
    // The default is set by a second call that reuses ok, so a failure there fails the whole
    // addition although the queue already exists.
    if (ok && makeDefault)
        client(QStringLiteral("lpadmin"), {QStringLiteral("-d"), name}, &ok);
    if (!ok)
        *why = QStringLiteral("lpadmin failed: ") + out + errorLog();
    return ok;
}

// An lpstat that fails counts as jobs still pending, so the callers go on polling rather than take
// silence for success.
bool PrivateCups::nothingPending() const
{
    bool ok = false;
    const QString pending = client(QStringLiteral("lpstat"), {QStringLiteral("-o")}, &ok);
    return ok && pending.trimmed().isEmpty();
}

bool PrivateCups::waitForOutput(const QString& name, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    // On CI the time is doubled: the default 20000 ms becomes 40000 ms.
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        timeoutMs *= 2;
    while (clock.elapsed() < timeoutMs) {
        // Both conditions are needed. An idle scheduler may not have had the job yet, and a file
        // with bytes in it may still be growing. A missing file has size 0.
        if (nothingPending() && QFileInfo(outputFile(name)).size() > 0)
            return true;
        QThread::msleep(100);
    }
    return false;
}

QStringList PrivateCups::waitForPdfs(int count, int timeoutMs) const
{
    QElapsedTimer clock;
    clock.start();
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        timeoutMs *= 2;
    QStringList found;
    while (clock.elapsed() < timeoutMs) {
        // Each round lists the folder afresh, so that a file counted earlier is not counted twice.
        found.clear();
        const QFileInfoList files =
            QDir(pdfFolder()).entryInfoList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Time | QDir::Reversed);
        for (const QFileInfo& f : files)
            if (f.size() > 0)
                found << f.filePath();
        // Ghostscript's file is whole once the backend has finished its job.
        if (found.size() >= count && nothingPending())
            return found;
        QThread::msleep(100);
    }
    // When the time has run out the caller gets the last listing, so it can report what did
    // arrive.
    return found;
}

} // namespace testsupport
