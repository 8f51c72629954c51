#pragma once

#include <QString>
#include <QStringList>

#include <ctime>
#include <vector>

namespace filesel {

// One file of the file-selection list.
struct FileRow
{
    QString name;
    int typeText = 0;        // language text of its type; 0 for none
    QString date;            // last write, local time, "dd/mm/yyyy  hh:mm"
};

// The files of a folder whose extension is one of the given ones (compared
// without regard to case; folders are not listed), sorted by name as the
// list shows them. An unreadable folder gives none.
std::vector<FileRow> ListFiles(const QString& folder, const QStringList& extensions);

// The type of a file by the last three characters of its name, compared
// exactly: "sab" 944, "sad" 945, "sxy" 948, "lxy" 949, else 0.
int TypeTextOf(const QString& name);

// "%02d/%02d/%d  %02d:%02d" of day, month, year, hour and minute of the time
// in local time.
QString FormatFileDate(std::time_t time);

} // namespace filesel
