/*
 * Lists printers through Qt and sets the user's default printer by rewriting the CUPS options file
 * in the home directory. Callers go through the one shared PrinterServices object, whose entries
 * can be replaced. Setting the default reads the whole file, changes the destination lines in
 * memory and writes it back in one go.
 */
#include "app/Printers.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPrinterInfo>

namespace app {

namespace {

bool writableName(const QString& name)
{
    if (name.isEmpty())
        return false;
    // Spaces separate the words of an options line, "/" separates a printer from its instance and
    // "#" starts a comment, so a name with one of them would read back differently.
    for (QChar c : name) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c == QLatin1Char('/') || c == QLatin1Char('#'))
            return false;
    }
    return true;
}

} // namespace

PrinterServices DefaultPrinterServices()
{
    PrinterServices s;
    s.localPrinters = [] { return QPrinterInfo::availablePrinterNames(); };
    s.defaultPrinter = [] { return QPrinterInfo::defaultPrinterName(); };
    s.setDefaultPrinter = [](const QString& name) { return SetDefaultDestination(UserLpOptionsPath(), name); };
    return s;
}

PrinterServices& Printers()
{
    static PrinterServices services = DefaultPrinterServices();
    return services;
}

QString UserLpOptionsPath()
{
    return QDir::homePath() + QStringLiteral("/.cups/lpoptions");
}

bool SetDefaultDestination(const QString& lpOptionsPath, const QString& name)
{
    if (!writableName(name))
        return false;
    QStringList lines;
    QFile in(lpOptionsPath);
    if (in.exists()) {
        // A file that exists but cannot be read ends the call; going on would replace the user's
        // stored options with a single line.
        if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
            return false;
        lines = QString::fromUtf8(in.readAll()).split(QLatin1Char('\n'));
        in.close();
        // The write adds one newline at the end; without this trimming blank lines would pile up
        // with each call.
        while (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
    }
    bool found = false;
    for (QString& line : lines) {
        const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.size() < 2)
            continue;
        const QString keyword = words[0].toLower();
        if (keyword != QLatin1String("default") && keyword != QLatin1String("dest"))
            continue;
        // For name B, "Default A sides=x" becomes "Dest A sides=x" and "Dest B copies=2" becomes
        // "Default B copies=2". The size check above guarantees that rest[0] exists.
        QStringList rest = words.mid(1);
        const bool isNew = rest[0].compare(name, Qt::CaseInsensitive) == 0;
        found = found || isNew;
        rest.prepend(isNew ? QStringLiteral("Default") : QStringLiteral("Dest"));
        line = rest.join(QLatin1Char(' '));
    }
    if (!found)
        lines.append(QStringLiteral("Default ") + name);

    QDir().mkpath(QFileInfo(lpOptionsPath).absolutePath());
    return platform::WriteFileAtomically(lpOptionsPath, (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
}

} // namespace app
