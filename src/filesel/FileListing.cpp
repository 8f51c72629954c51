/*
 * Turns a folder into the rows of the file list. ListFiles reads the directory, keeps regular
 * files with a wanted suffix, fills in each row's type number and date, and sorts by name at the
 * end. The suffix test ignores case while TypeTextOf does not, so "A.SAB" can be listed and still
 * get type 0.
 */
#include "filesel/FileListing.h"

#include <QCollator>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <strings.h>

#include <dirent.h>
#include <sys/stat.h>

namespace filesel {

namespace {

bool HasExtension(const char* name, std::size_t length, const std::vector<QByteArray>& suffixes)
{
    for (const QByteArray& s : suffixes) {
        const auto n = static_cast<std::size_t>(s.size());
        // The suffix carries its dot and the name must be longer than it: with ".sab", "x.sab"
        // matches but a file called just ".sab" does not.
        if (length > n && ::strncasecmp(name + length - n, s.constData(), n) == 0)
            return true;
    }
    return false;
}

} // namespace

int TypeTextOf(const QString& name)
{
    const QString last = name.right(3);
    if (last == QLatin1String("sab"))
        return 944;
    if (last == QLatin1String("sad"))
        return 945;
    if (last == QLatin1String("sxy"))
        return 948;
    if (last == QLatin1String("lxy"))
        return 949;
    return 0;
}

QString FormatFileDate(std::time_t time)
{
    std::tm local{};
    if (!::localtime_r(&time, &local))
        return {};
    char text[40];
    // tm_mon counts from 0 and tm_year from 1900: 2 and 124 print as 03 and 2024.
    std::snprintf(text, sizeof text, "%02d/%02d/%d  %02d:%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min);
    return QString::fromLatin1(text);
}

std::vector<FileRow> ListFiles(const QString& folder, const QStringList& extensions)
{
    std::vector<FileRow> rows;
    std::vector<QByteArray> suffixes;
    for (const QString& e : extensions)
        suffixes.push_back("." + QFile::encodeName(e));
    const QByteArray native = QFile::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return rows;
    const int fd = ::dirfd(dir);
    while (const dirent* e = ::readdir(dir)) {
        const std::size_t length = std::strlen(e->d_name);
        if (!HasExtension(e->d_name, length, suffixes))
            continue;
        struct stat st;
        // Looked up relative to the open directory. Flags of 0 follow symbolic links, so a link to
        // a regular file is listed with its target's date and a dangling one is skipped.
        if (::fstatat(fd, e->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode))
            continue;
        FileRow row;
        row.name = QFile::decodeName(e->d_name);
        row.typeText = TypeTextOf(row.name);
        row.date = FormatFileDate(st.st_mtime);
        rows.push_back(std::move(row));
    }
    ::closedir(dir);

    // Sorted once with keys made once (a folder may hold many thousand
    // scans), without regard to case whatever the locale's collation.
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::vector<std::pair<QCollatorSortKey, std::size_t>> keys;
    keys.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(collator.sortKey(rows[i].name.toCaseFolded()), i);
    std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first.compare(b.first) < 0; });
    std::vector<FileRow> sorted;
    sorted.reserve(rows.size());
    // Each index occurs once in keys, so no row is moved from twice.
    for (const auto& k : keys)
        sorted.push_back(std::move(rows[k.second]));
    return sorted;
}

} // namespace filesel
