/*
 * Shows folders as a lazily filled tree: a folder's subfolders are read from the provider only
 * when it is selected, expanded or searched through. Until then a dummy child stands in for them,
 * and whether the first child is that dummy tells the code if the folder has been listed.
 * Selecting a folder lists it first; if that fails, the previous selection comes back and the
 * owner's callback stays silent. Collapsing throws the children away. Init has to run before a
 * path can be found, since the search starts at the root item it creates.
 */
#include "filesel/CFSTree.h"

#include <QScrollBar>
#include "ui/WaitCursor.h"

#include <QApplication>
#include <QHeaderView>
#include <QStyle>
#include <QSysInfo>

namespace {

constexpr int ParseNameRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;
constexpr int FolderRole = Qt::UserRole + 2;   // set on every real item

// The closing separator makes prefix tests stop at whole folder names: "/data/ab/" does not start
// with "/data/a/", while "/data/ab" does start with "/data/a". The path "/" stays as it is.
QString WithSeparator(const QString& path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

CFSTree::CFSTree(QWidget* parent, std::shared_ptr<const filesel::FolderProvider> provider)
    : QTreeWidget(parent)
    , m_provider(provider ? std::move(provider) : std::make_shared<filesel::FileSystemFolders>())
{
    setColumnCount(1);
    setHeaderHidden(true);
    // Names wider than the tree (the scan folders, mount points) are not
    // cut: the column takes the widest shown name and the tree scrolls
    // sideways to it, as a touch screen has no pointer to hover a tip.
    header()->setStretchLastSection(false);
    header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setTextElideMode(Qt::ElideNone);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);

    m_folderIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirClosedIcon), QIcon::Normal, QIcon::Off);
    // The open-folder picture belongs to the selected state, so it marks the selected row, not an
    // expanded one.
    m_folderIcon.addPixmap(style()->standardPixmap(QStyle::SP_DirOpenIcon), QIcon::Selected, QIcon::Off);
    m_rootIcon = style()->standardIcon(QStyle::SP_ComputerIcon);

    QObject::connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { OnItemExpanding(item); });
    QObject::connect(this, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) { OnItemCollapsing(item); });
    QObject::connect(this, &QTreeWidget::currentItemChanged, this,
                     [this](QTreeWidgetItem* current, QTreeWidgetItem* previous) { OnCurrentChanged(current, previous); });
}

CFSTree::~CFSTree() = default;

int CFSTree::WholeNamesWidth() const
{
    // The size hint is -1 when there is nothing to measure, hence the lower bound of 0. The scroll
    // bar's width is added only while there are rows to scroll to.
    int width = std::max(0, sizeHintForColumn(0)) + 2 * frameWidth();
    if (verticalScrollBar()->maximum() > 0)
        width += style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return width;
}

void CFSTree::Init()
{
    // Set before clear() because clearing and selecting the root both change the current item, and
    // the owner must not be called for that. The root gets no path, so SelectedPath() is empty
    // while it is selected.
    m_restoring = true;
    clear();
    auto* root = new QTreeWidgetItem(this);
    const QString host = QSysInfo::machineHostName();
    root->setText(0, host.isEmpty() ? QStringLiteral("Computer") : host);
    root->setIcon(0, m_rootIcon);
    root->setData(0, FolderRole, true);
    for (const filesel::FolderEntry& e : m_provider->Roots())
        AddFolderItem(root, e);
    setCurrentItem(root);
    root->setExpanded(true);
    m_restoring = false;
}

void CFSTree::AddFolderItem(QTreeWidgetItem* parent, const filesel::FolderEntry& entry)
{
    if (m_provider->IsHidden(entry.parseName))
        return;
    auto* item = new QTreeWidgetItem(parent);
    item->setText(0, entry.label);
    item->setIcon(0, m_folderIcon);
    item->setData(0, ParseNameRole, entry.parseName);
    item->setData(0, PathRole, entry.path);
    item->setData(0, FolderRole, true);
    item->setToolTip(0, entry.path);
    // Gives the row its expand arrow without reading the folder.
    AddPlaceholder(item);
}

void CFSTree::AddPlaceholder(QTreeWidgetItem* item)
{
    auto* placeholder = new QTreeWidgetItem(item);
    placeholder->setText(0, QStringLiteral("aaa"));
}

bool CFSTree::IsPlaceholder(const QTreeWidgetItem* item)
{
    return item && !item->data(0, FolderRole).toBool();
}

QString CFSTree::PathOf(const QTreeWidgetItem* item)
{
    return item && !IsPlaceholder(item) ? item->data(0, PathRole).toString() : QString();
}

QString CFSTree::ParseNameOf(const QTreeWidgetItem* item)
{
    return item && !IsPlaceholder(item) ? item->data(0, ParseNameRole).toString() : QString();
}

QString CFSTree::SelectedPath() const
{
    return PathOf(currentItem());
}

void CFSTree::Populate(QTreeWidgetItem* item)
{
    if (!item || IsPlaceholder(item))
        return;
    // A folder without children passes this test, so it is read again at each call; one with real
    // children is not.
    QTreeWidgetItem* first = item->childCount() ? item->child(0) : nullptr;
    if (first && !IsPlaceholder(first))
        return;   // listed already
    if (item == RootItem())
        return;   // the root's places are there from the start
    // Deleting the item also takes it out of its parent, so the real folders start at index 0.
    delete first;
    ui::WaitCursor wait;
    std::vector<filesel::FolderEntry> folders;
    if (!m_provider->ListFolders(PathOf(item), folders)) {
        m_failure = true;
        return;
    }
    // The provider gives them in display order.
    for (const filesel::FolderEntry& e : folders)
        AddFolderItem(item, e);
}

bool CFSTree::OnSelChanging(QTreeWidgetItem* item)
{
    // Populate only ever sets the flag, and an earlier expansion may have left it set.
    m_failure = false;
    Populate(item);
    return !m_failure;
}

void CFSTree::OnItemExpanding(QTreeWidgetItem* item)
{
    Populate(item);
}

bool CFSTree::HasSelectedDescendant(const QTreeWidgetItem* item) const
{
    // Walks up from the current item; the item itself does not count as its own descendant.
    for (const QTreeWidgetItem* at = currentItem(); at; at = at->parent()) {
        if (at->parent() == item)
            return true;
    }
    return false;
}

void CFSTree::OnItemCollapsing(QTreeWidgetItem* item)
{
    if (item == RootItem())
        return;   // the places stay
    // The selection moves up before the children are deleted, so the current item is never one of
    // them. This goes through OnCurrentChanged, which tells the owner of the new folder.
    if (HasSelectedDescendant(item))
        setCurrentItem(item);
    if (item->childCount() == 0)
        return;
    // A collapsed folder is listed afresh when it is opened again.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    qDeleteAll(children);
    AddPlaceholder(item);
}

void CFSTree::OnCurrentChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    if (m_restoring || current == previous)
        return;
    if (current && !OnSelChanging(current)) {
        // Going back raises the same signal again; the flag keeps that nested call from listing
        // the folder or calling the owner.
        m_restoring = true;
        setCurrentItem(previous);
        m_restoring = false;
        return;
    }
    if (onSelChanged)
        onSelChanged();
}

QTreeWidgetItem* CFSTree::FindPath(const QString& path, bool populate)
{
    if (path.isEmpty())
        return nullptr;
    // No drive letters here: a path is absolute or it is not found.
    return FindPathFrom(RootItem(), WithSeparator(path), populate);
}

// Goes down one level per call. For "/data/scans/a/", a child "/data/" is a prefix and is searched
// next, then "/data/scans/", until a name equals the path. The first matching child decides: later
// siblings are not tried if the search below it fails.
QTreeWidgetItem* CFSTree::FindPathFrom(QTreeWidgetItem* item, const QString& path, bool populate)
{
    if (!item || item->childCount() == 0)
        return nullptr;
    if (IsPlaceholder(item->child(0))) {
        if (!populate)
            return nullptr;
        Populate(item);
        // No children now means the folder could not be read, is empty or holds only hidden
        // folders.
        if (item->childCount() == 0 || IsPlaceholder(item->child(0)))
            return nullptr;
    }
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        const QString name = WithSeparator(ParseNameOf(child));
        if (name == path)
            return child;
        if (path.startsWith(name))
            return FindPathFrom(child, path, populate);
    }
    return nullptr;
}
