#include "support/TestSupport.h"

#include "common/CLDBReader.h"
#include "common/LanguageFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <csignal>

#include <sys/resource.h>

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

bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds limit)
{
    if (qEnvironmentVariable("CI") == QLatin1String("true"))
        limit *= 2;
    QDeadlineTimer deadline(limit);
    while (!pred()) {
        if (deadline.hasExpired())
            return pred();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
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

bool LoadEnglish()
{
    QStringList errors;
    app::LanguageSource en;
    if (!app::readLanguageFolder(qEnvironmentVariable("KELMORA_SOURCE_DIR") + QStringLiteral("/resources/lang/en"), en,
                                 errors))
        return false;
    return g_langDb.LoadLanguageData(app::buildLanguageFile({en}, &errors)) != 0;
}

} // namespace testsupport
