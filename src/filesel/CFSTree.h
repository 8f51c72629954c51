#pragma once

#include "filesel/FolderProvider.h"

#include <QTreeWidget>

#include <functional>
#include <memory>

// The folder tree of the file-selection page: a virtual root (the
// computer) over the provider's places, filled one level at a time when a
// folder is expanded, selected or searched, and emptied again when it is
// collapsed, so that a removable or network folder is not kept open.
//
// A folder that has not been listed yet holds one placeholder child (no
// folder data) so that it shows an expand button. A folder that cannot be
// listed cannot be selected: the selection stays where it was.
class CFSTree : public QTreeWidget
{
public:
    explicit CFSTree(QWidget* parent = nullptr, std::shared_ptr<const filesel::FolderProvider> provider = nullptr);
    ~CFSTree() override;

    // Builds the root with the provider's places, selects and expands it.
    void Init();

    // The item of a folder path, or null. With populate, folders on the way
    // are listed as needed. Paths compare case-sensitively, a trailing "/"
    // or none alike; a folder is never taken for the parent of a sibling
    // whose name merely begins with its name.
    QTreeWidgetItem* FindPath(const QString& path, bool populate);
    QTreeWidgetItem* FindPathFrom(QTreeWidgetItem* item, const QString& path, bool populate);

    // Lists the item's sub-folders unless that was done; sets the failure
    // flag when the folder cannot be listed.
    void Populate(QTreeWidgetItem* item);
    // Whether the item may become the selection (it is listed first).
    bool OnSelChanging(QTreeWidgetItem* item);

    QTreeWidgetItem* RootItem() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
    QTreeWidgetItem* SelectedItem() const { return currentItem(); }
    // The selected folder's file-system path; empty for the root or none.
    QString SelectedPath() const;
    static QString PathOf(const QTreeWidgetItem* item);
    static QString ParseNameOf(const QTreeWidgetItem* item);
    static bool IsPlaceholder(const QTreeWidgetItem* item);
    bool Failed() const { return m_failure; }
    // The width the tree needs to show every shown name whole: its column,
    // its frame and, when the folders run past its height, its scroll bar.
    int WholeNamesWidth() const;

    // Called after the selection has changed to another folder.
    std::function<void()> onSelChanged;

private:
    void AddFolderItem(QTreeWidgetItem* parent, const filesel::FolderEntry& entry);
    void OnItemExpanding(QTreeWidgetItem* item);
    void OnItemCollapsing(QTreeWidgetItem* item);
    void OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    bool HasSelectedDescendant(const QTreeWidgetItem* item) const;
    static void AddPlaceholder(QTreeWidgetItem* item);

    std::shared_ptr<const filesel::FolderProvider> m_provider;
    QIcon m_folderIcon;
    QIcon m_rootIcon;
    bool m_failure = false;
    bool m_restoring = false;
};
