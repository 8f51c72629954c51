#include "support/TestSupport.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"

#include <QApplication>
#include <QCoreApplication>
#include <QTest>
#include <QWidget>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QThread>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

ScopedFileSizeLimit::ScopedFileSizeLimit(long long bytes)
{
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    m_oldSoft = old.rlim_cur;
    m_oldHard = old.rlim_max;
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_FSIZE, &limit);
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    rlimit old {};
    old.rlim_cur = static_cast<rlim_t>(m_oldSoft);
    old.rlim_max = static_cast<rlim_t>(m_oldHard);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, m_oldHandler);
}

namespace {

bool g_ownNetwork = false;

// waitFor: how long a wait looks as often as it can, and how often it looks
// after that.
constexpr qint64 QuickWaitMs = 50;
constexpr unsigned long SlowWaitPollMs = 20;

bool writeProcFile(const char* path, const char* text)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const auto n = static_cast<ssize_t>(std::strlen(text));
    const bool ok = ::write(fd, text, static_cast<size_t>(n)) == n;
    ::close(fd);
    return ok;
}

} // namespace

bool IsolateNetwork()
{
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // Run as root, a network namespace alone keeps every user id as it is,
    // so a print scheduler the test starts can still run its filters as
    // their own user. Otherwise a user namespace comes with it, mapping only
    // the test's own ids.
    const bool netOnly = ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0;
    if (!netOnly && ::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "test: no network namespace of its own (%s); using the machine's loopback\n",
                     std::strerror(errno));
        return false;
    }
    if (!netOnly) {
        // The same user and group inside, so that files and the X server's
        // sockets keep their owners.
        char map[64];
        writeProcFile("/proc/self/setgroups", "deny");
        std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(uid), unsigned(uid));
        writeProcFile("/proc/self/uid_map", map);
        std::snprintf(map, sizeof map, "%u %u 1\n", unsigned(gid), unsigned(gid));
        writeProcFile("/proc/self/gid_map", map);
    }

    // A new network namespace starts with its loopback down.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    bool up = false;
    if (fd >= 0) {
        ifreq ifr{};
        std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
        if (::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0) {
            ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP | IFF_RUNNING);
            up = ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
        }
        ::close(fd);
    }
    if (!up)
        std::fprintf(stderr, "test: the loopback of the own network namespace stays down (%s)\n", std::strerror(errno));
    g_ownNetwork = up;
    return up;
}

bool HasOwnNetwork()
{
    return g_ownNetwork;
}

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        limit *= 2;
    QDeadlineTimer deadline(limit);
    // A wait that ends at once (a worker's result, the next event) looks
    // often; one that goes on (the program under test drawing its next page)
    // looks a few dozen times a second, so that looking (a screen grabbed and
    // read, as a rule) does not take from the program the processor it needs
    // to get there, on a machine of two cores least of all.
    QElapsedTimer waited;
    waited.start();
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(waited.elapsed() < QuickWaitMs ? 1 : SlowWaitPollMs);
    }
    return true;
}

void pump(std::chrono::milliseconds duration)
{
    QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
}

void chooseInFileDialog(QFileDialog& dialog, const QString& path)
{
    const QFileInfo file(path);
    dialog.setDirectory(file.absolutePath());
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        name->setText(file.fileName());
    else
        dialog.selectFile(path);
    QMetaObject::invokeMethod(&dialog, "accept");
}

bool pressWhenFocused(QWidget* widget, Qt::Key key)
{
    if (!waitFor([&] { return QApplication::focusWidget() == widget; }))
        return false;
    QTest::keyPress(widget, key);
    QTest::keyRelease(widget, key);
    return true;
}

bool LoadEnglish()
{
    QStringList errors;
    app::LanguageSource en;
    if (!app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"), en,
                                 errors))
        return false;
    return g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)) != 0;
}

QString ConvertWithLibreOffice(const QString& document, const QString& format, const QString& outDir,
                               const QString& profile, QString* said)
{
    QProcess soffice;
    soffice.setProcessChannelMode(QProcess::MergedChannels);
    soffice.start(QStringLiteral("soffice"),
                  {QStringLiteral("-env:UserInstallation=file://") + profile, QStringLiteral("--headless"),
                   QStringLiteral("--norestore"), QStringLiteral("--convert-to"), format, QStringLiteral("--outdir"),
                   outDir, document});
    const bool finished = waitFor([&] { return soffice.state() == QProcess::NotRunning; }, std::chrono::minutes(4));
    if (!finished) {
        soffice.kill();
        soffice.waitForFinished(10000);
    }
    const QString output = QString::fromLocal8Bit(soffice.readAll());
    if (said)
        *said = finished ? output : QStringLiteral("LibreOffice did not finish: ") + output;
    const QString converted =
        QDir(outDir).filePath(QFileInfo(document).completeBaseName() + QLatin1Char('.') + format);
    if (!finished || soffice.exitStatus() != QProcess::NormalExit || soffice.exitCode() != 0
        || !QFileInfo::exists(converted))
        return QString();
    return converted;
}

} // namespace testsupport
