#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

// Builds language files ("qBrevant.qlg") from our text tables. Used by the
// build-time compiler tools/langc and by tests; the program only reads.
//
// Text table sources, one folder per language (resources/lang/<language>/):
// - language.txt: the language's own settings, lines "<name>\t<value>":
//     key    the key name (text 0, stored in "LangName"), required
//     font1  UI font family; font2, font3: the two report font families
//     icon   an .ico file beside language.txt (optional)
// - every other *.txt: texts, lines "<number>\t<text>", one file per
//   subsystem so that each can add its texts without touching the others'.
//   Numbers are 1..65535; text 0 comes from "key". Escapes: \n, \t, \\.
//   Everything after the tab is the text, spaces included.
//   Empty lines and lines starting with '#' are skipped.
// A number given twice in one language is an error naming both places.
namespace app {

struct LanguageSource
{
    QString key;                  // text 0
    QString fontNames[3];
    QByteArray icon;              // .ico bytes, may be empty
    std::map<int, QString> texts; // numbers 1..65535
};

// Parses one text table file's contents into texts; file names the source
// in error messages. Returns false (with errors) on a malformed line, a
// number out of range or a number already present in texts.
bool parseTextTable(const QString& content, const QString& file, std::map<int, QString>& texts,
                    std::map<int, QString>& origins, QStringList& errors);

// Reads a language folder as described above.
bool readLanguageFolder(const QString& folder, LanguageSource& out, QStringList& errors);

// The file image of the given languages, in that order (the first is the
// fallback language). T is the highest text number of all languages; a
// language lacking a number gets an empty text there. Empty on error (no
// language, a text longer than 32767 units).
QByteArray buildLanguageFile(const std::vector<LanguageSource>& languages, QStringList* errors = nullptr);

} // namespace app
