/*
 * Works out how much memory the process may take, as the least of several limits, and turns a
 * shortage into the system's text. A limit that is absent or cannot be read counts as the largest
 * qint64, so it never lowers the result.
 */
#include "platform/Shortage.h"

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

namespace platform {

namespace {

// The soft limit of a resource; the largest value when there is none.
qint64 softLimit(int resource)
{
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<qint64>::max();
    // Compared as rlim_t, which is unsigned: a limit beyond qint64 is cut to its maximum instead
    // of turning negative in the cast.
    return qint64(std::min<rlim_t>(limit.rlim_cur, rlim_t(std::numeric_limits<qint64>::max())));
}

// The memory limit of the process's control group (cgroup v2), if any.
qint64 groupLimit()
{
    QFile file(QStringLiteral("/sys/fs/cgroup/memory.max"));
    if (!file.open(QIODevice::ReadOnly))
        return std::numeric_limits<qint64>::max();
    bool ok = false;
    const qint64 limit = file.readLine(64).trimmed().toLongLong(&ok);
    // With no limit set the file holds the word "max", which does not parse: ok is false and the
    // largest value stands.
    return ok && limit > 0 ? limit : std::numeric_limits<qint64>::max();
}

} // namespace

qint64 MemoryTheProgramCanHave()
{
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    qint64 memory = pages > 0 && pageSize > 0 ? qint64(pages) * qint64(pageSize) : std::numeric_limits<qint64>::max();
    memory = std::min({memory, softLimit(RLIMIT_AS), softLimit(RLIMIT_DATA), groupLimit()});
    return memory;
}

QString ShortageText(Shortage shortage)
{
    switch (shortage) {
    case Shortage::Memory:
        return QString::fromStdString(std::generic_category().message(ENOMEM));
    case Shortage::Thread:
        return QString::fromStdString(std::generic_category().message(EAGAIN));
    case Shortage::None:
        break;
    }
    return {};
}

} // namespace platform
