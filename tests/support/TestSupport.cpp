#include "support/TestSupport.h"

#include "app/CLDBReader.h"
#include "app/LanguageFileWriter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace testsupport {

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
