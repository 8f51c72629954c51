#pragma once

#include <QString>

#include <vector>

namespace filesel {

// One folder as the folder tree shows it.
struct FolderEntry
{
    QString label;       // what the tree shows
    QString parseName;   // the name the tree compares paths with
    QString path;        // the folder's file-system path; empty for none
};

// Where the folder tree gets its folders from: a virtual root holding the
// places an operator starts from, and the sub-folders of a folder. No
// widgets here, so the tree's rules can be tested on any folder layout.
class FolderProvider
{
public:
    virtual ~FolderProvider() = default;

    // The root's children, in the order shown.
    virtual std::vector<FolderEntry> Roots() const = 0;
    // The sub-folders of a folder, sorted for display; false when the
    // folder cannot be listed (gone, no permission, no medium).
    virtual bool ListFolders(const QString& path, std::vector<FolderEntry>& out) const = 0;
    // Folders that never appear in the tree.
    virtual bool IsHidden(const QString& parseName) const = 0;
};

// The local file system: Home, the data folder, "/" and the mounted
// volumes; folders whose names start with "." are left out, as are the
// kernel's pseudo file systems (/proc, /sys, /dev, /run and any volume of a
// pseudo file-system type).
class FileSystemFolders : public FolderProvider
{
public:
    FileSystemFolders();

    std::vector<FolderEntry> Roots() const override;
    bool ListFolders(const QString& path, std::vector<FolderEntry>& out) const override;
    bool IsHidden(const QString& parseName) const override;

    // Sorts entries by label the way the tree shows them (locale order,
    // numbers by value).
    static void SortEntries(std::vector<FolderEntry>& entries);

private:
    std::vector<QString> m_hidden;
};

} // namespace filesel
