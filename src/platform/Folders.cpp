/*
 * Works out the program's folders, partly from the environment, and joins stored paths or takes
 * them apart. join() and the helpers that split a path pass their input through toLocal() first,
 * so they search for "/" alone. toLocal() in turn calls dataFolder() when it replaces the
 * instrument's data folder prefix.
 */
#include "platform/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {

const QString InstrumentDataFolder = QStringLiteral("C:/TARVEN Kelmora");

bool isSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

QString homeFolder()
{
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QDir::homePath() : home;
}

} // namespace

QString Folders::dataFolder()
{
    return toLocal(homeFolder()) + QStringLiteral("/TARVEN Kelmora");
}

QString Folders::commonAppDataRoot()
{
    const QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (!data.isEmpty())
        return toLocal(data);
    return toLocal(homeFolder()) + QStringLiteral("/.local/share");
}

QString Folders::commonAppDataFolder()
{
    return commonAppDataRoot() + QStringLiteral("/TARVENKelmora");
}

QString Folders::programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    return QDir::currentPath();
}

QString Folders::tempFolder()
{
    return toLocal(QDir::tempPath());
}

bool Folders::ensureFolder(QStringView path)
{
    const QString local = toLocal(path);
    return !local.isEmpty() && QDir().mkpath(local) && QFileInfo(local).isDir();
}

QString Folders::toLocal(QStringView path)
{
    QString out;
    out.reserve(path.size());
    for (QChar c : path) {
        if (isSeparator(c)) {
            // Adding "/" only when the output does not end with one collapses runs, even mixed
            // ones: "a\/b" becomes "a/b".
            if (!out.endsWith(u'/'))
                out.append(u'/');
        } else {
            out.append(c);
        }
    }
    // The size test keeps a lone "/", which is the root.
    if (out.size() > 1 && out.endsWith(u'/'))
        out.chop(1);
    // The prefix must be followed by "/" or by the end of the path, so a folder whose name merely
    // starts with the same letters is left alone.
    if (out.startsWith(InstrumentDataFolder, Qt::CaseInsensitive)
        && (out.size() == InstrumentDataFolder.size() || out.at(InstrumentDataFolder.size()) == u'/'))
        out = dataFolder() + out.mid(InstrumentDataFolder.size());
    return out;
}

QString Folders::join(QStringView folder, QStringView name)
{
    const QString f = toLocal(folder);
    QString n = toLocal(name);
    while (n.startsWith(u'/'))
        n.remove(0, 1);
    if (f.isEmpty())
        return n;
    if (n.isEmpty())
        return f;
    return f.endsWith(u'/') ? f + n : f + u'/' + n;
}

QString Folders::folderOf(QStringView path)
{
    const QString p = toLocal(path);
    const qsizetype i = p.lastIndexOf(u'/');
    if (i < 0)
        return {};
    if (i == 0)
        return QStringLiteral("/");
    return p.left(i);
}

QString Folders::fileNameOf(QStringView path)
{
    const QString p = toLocal(path);
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString Folders::baseNameOf(QStringView path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A dot at index 0 belongs to the name: ".profile" stays whole here and has no extension in
    // extensionOf().
    return dot <= 0 ? name : name.left(dot);
}

QString Folders::extensionOf(QStringView path)
{
    const QString name = fileNameOf(path);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot <= 0 ? QString() : name.mid(dot + 1);
}

bool Folders::endsWithSeparator(QStringView path)
{
    return !path.isEmpty() && isSeparator(path.back());
}

} // namespace platform
