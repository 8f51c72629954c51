#pragma once

// The local printers as the settings pages see them: the list of local
// printers, the user's default printer and setting it. The real entries go
// to CUPS; tests replace them.

#include <QString>
#include <QStringList>

#include <functional>

namespace app {

struct PrinterServices
{
    // Names of the local printers.
    std::function<QStringList()> localPrinters;
    // The default printer's name, empty when there is none.
    std::function<QString()> defaultPrinter;
    // Makes the printer the current user's default; false when that failed.
    std::function<bool(const QString& name)> setDefaultPrinter;
};

// The services in use (tests assign entries and restore them afterwards).
PrinterServices& Printers();
// The real ones: Qt's printer list over CUPS, and the user's CUPS options
// file for the default.
PrinterServices DefaultPrinterServices();

// The user's CUPS options file, "~/.cups/lpoptions".
QString UserLpOptionsPath();

// Makes name the default destination in a CUPS options file (what
// "lpoptions -d" does for one user): the line of the old default becomes a
// plain destination line, the new one's line becomes the default line
// (keeping its options) or is added. Names with white space or control
// characters are refused, since they cannot be written into the file. The
// file is replaced atomically; false when it could not be written.
bool SetDefaultDestination(const QString& lpOptionsPath, const QString& name);

} // namespace app
