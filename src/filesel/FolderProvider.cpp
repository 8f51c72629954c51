/*
 * Supplies the folder tree from the local file system. The constructor collects the paths to hide;
 * Roots and ListFolders then drop any entry whose path is among them, and both order entries
 * through SortEntries, Roots only for its volumes. Directories and mounted volumes are read afresh
 * on each call, but the hidden paths stay as they were at construction.
 */
#include "filesel/FolderProvider.h"

#include "platform/Folders.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace filesel {

namespace {

// Mount points of the kernel's own file systems: nothing an operator keeps
// scans in, and some of them block or list endlessly.
const char* const PseudoMounts[] = {"/proc", "/sys", "/dev", "/run"};
const char* const PseudoTypes[] = {"proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs",
                                   "debugfs", "tracefs", "pstore", "bpf", "mqueue", "hugetlbfs", "configfs",
                                   "fusectl", "autofs", "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs"};

bool IsPseudoType(const QByteArray& type)
{
    // Compares whole type names by content, so "fuse" is not taken for "fusectl".
    return std::any_of(std::begin(PseudoTypes), std::end(PseudoTypes),
                       [&](const char* t) { return type == t; });
}

FolderEntry EntryFor(const QString& label, const QString& path)
{
    return {label, path, path};
}

} // namespace

FileSystemFolders::FileSystemFolders()
{
    for (const char* p : PseudoMounts)
        m_hidden.push_back(QString::fromLatin1(p));
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (IsPseudoType(volume.fileSystemType()))
            m_hidden.push_back(volume.rootPath());
    }
}

std::vector<FolderEntry> FileSystemFolders::Roots() const
{
    std::vector<FolderEntry> roots;
    // The first entry for a path wins: a home folder that is also a mounted volume keeps its place
    // and its plain label, and the later volume entry is dropped.
    auto add = [&](const QString& label, const QString& path) {
        if (path.isEmpty() || IsHidden(path))
            return;
        for (const FolderEntry& e : roots) {
            if (e.path == path)
                return;
        }
        roots.push_back(EntryFor(label, path));
    };
    const QString home = QDir::homePath();
    add(QDir(home).dirName(), home);
    const QString data = platform::Folders::dataFolder();
    if (QFileInfo(data).isDir())
        add(platform::Folders::fileNameOf(data), data);
    add(QStringLiteral("/"), QStringLiteral("/"));
    std::vector<FolderEntry> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // The type is tested again here because a pseudo volume mounted after construction is not
        // in m_hidden.
        if (!volume.isValid() || !volume.isReady() || IsPseudoType(volume.fileSystemType()))
            continue;
        const QString root = volume.rootPath();
        if (root == QLatin1String("/") || IsHidden(root))
            continue;
        const QString name = volume.displayName();
        // A volume named "Scans" at /mnt/scans shows as "Scans (/mnt/scans)"; without a name of
        // its own it shows the mount point alone.
        volumes.push_back(EntryFor(name.isEmpty() || name == root ? root : name + QStringLiteral(" (") + root + QLatin1Char(')'), root));
    }
    // Only the volumes are sorted, before they are added, so home, the data folder and "/" stay
    // ahead of them.
    SortEntries(volumes);
    for (const FolderEntry& v : volumes)
        add(v.label, v.path);
    return roots;
}

bool FileSystemFolders::ListFolders(const QString& path, std::vector<FolderEntry>& out) const
{
    out.clear();
    const QByteArray native = QFile::encodeName(path);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return false;
    // Avoids a doubled slash below "/": the child must read "/proc", not "//proc", or IsHidden
    // would not match it.
    const QString prefix = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.')
            continue;   // ".", ".." and hidden folders
        bool isDir = e->d_type == DT_DIR;
        // Some file systems leave the type unknown, and a link may lead to a folder; stat follows
        // the link and settles both. If it fails, as for a dangling link, the entry is left out.
        if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
            struct stat st;
            const QByteArray full = native + (native.endsWith('/') ? "" : "/") + e->d_name;
            isDir = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isDir)
            continue;
        const QString name = QFile::decodeName(e->d_name);
        const QString child = prefix + name;
        if (IsHidden(child))
            continue;
        out.push_back(EntryFor(name, child));
    }
    ::closedir(dir);
    SortEntries(out);
    return true;
}

// Matches whole paths only, not what lies below them. Folders under /run are out of reach because
// /run itself is not listed, yet a volume mounted at /run/media/usb can still appear among the
// roots.
bool FileSystemFolders::IsHidden(const QString& parseName) const
{
    // Linux paths are case-sensitive: so is the comparison.
    return std::find(m_hidden.begin(), m_hidden.end(), parseName) != m_hidden.end();
}

void FileSystemFolders::SortEntries(std::vector<FolderEntry>& entries)
{
    QCollator collator;
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Case-folded first: the C locale's collation would sort by case.
    std::stable_sort(entries.begin(), entries.end(), [&](const FolderEntry& a, const FolderEntry& b) {
        return collator.compare(a.label.toCaseFolded(), b.label.toCaseFolded()) < 0;
    });
}

} // namespace filesel
