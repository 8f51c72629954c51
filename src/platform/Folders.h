#pragma once

#include <QString>
#include <QStringView>

namespace platform {

// The program's fixed folders and the path helpers for paths stored by the
// program, which may use "\" as well as "/".
//
// All results use "/" and never end with a separator (except "/" itself).
// Nothing here creates a folder unless its name says so.
class Folders
{
public:
    // The data folder ("C:\TARVEN Kelmora" on the instrument):
    // $HOME/TARVEN Kelmora.
    static QString dataFolder();
    // The system's common application-data folder (the root the program
    // appends "TARVENKelmora" or "TARVENBrevant" to): $XDG_DATA_HOME, or
    // ~/.local/share when unset.
    static QString commonAppDataRoot();
    // The program's own common application-data folder:
    // commonAppDataRoot()/TARVENKelmora.
    static QString commonAppDataFolder();
    // The folder of the running executable (the language file lives there).
    static QString programFolder();
    // The system's temporary folder.
    static QString tempFolder();

    // Creates the folder with its parents; true when it exists afterwards.
    static bool ensureFolder(QStringView path);

    // A stored path in local form: "\" becomes "/", repeated separators are
    // collapsed, a trailing separator is dropped, and the instrument's data
    // folder prefix "C:\TARVEN Kelmora" (any case) becomes dataFolder().
    static QString toLocal(QStringView path);
    // folder + "/" + name with exactly one separator between them; either may
    // use "\". An empty folder gives the name, an empty name the folder.
    static QString join(QStringView folder, QStringView name);
    // The part before the last separator ("" when there is none; "/" for a
    // file in the root).
    static QString folderOf(QStringView path);
    // The part after the last separator.
    static QString fileNameOf(QStringView path);
    // The file name without its last extension ("a.b.cscan" -> "a.b").
    static QString baseNameOf(QStringView path);
    // The last extension without its dot ("" when none).
    static QString extensionOf(QStringView path);
    // True when the path ends with "\" or "/".
    static bool endsWithSeparator(QStringView path);
};

} // namespace platform
