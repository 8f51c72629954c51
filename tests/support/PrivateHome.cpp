/*
 * Makes a temporary folder and points HOME and the XDG config, data and cache variables at it; if
 * the folder cannot be made, the environment stays as it was.
 */
#include "PrivateHome.h"

#include <QDir>

#include <cstdlib>

namespace testsupport {

PrivateHome::PrivateHome(const char* prefix)
    : m_dir(QDir::tempPath() + QLatin1Char('/') + QLatin1String(prefix) + QStringLiteral("-XXXXXX"))
{
    if (!m_dir.isValid())
        return;
    const QByteArray h = m_dir.path().toLocal8Bit();
    setenv("HOME", h.constData(), 1);
    setenv("XDG_CONFIG_HOME", (h + "/.config").constData(), 1);
    setenv("XDG_DATA_HOME", (h + "/.local/share").constData(), 1);
    setenv("XDG_CACHE_HOME", (h + "/.cache").constData(), 1);
}

} // namespace testsupport
