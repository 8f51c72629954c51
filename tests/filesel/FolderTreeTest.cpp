// The folder tree over the local file system in the test's own HOME:
// finding stored folder paths, refusing a folder that cannot be listed,
// collapsing and listing afresh, and the folders it never shows.

#include "filesel/CFSTree.h"
#include "filesel/FolderProvider.h"

#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QScrollBar>

#include <gtest/gtest.h>

namespace {

QStringList ChildLabels(const QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

class FolderTreeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base = testsupport::homeDir() + QStringLiteral("/tree");
        QDir().mkpath(base + QStringLiteral("/Data/Sub"));
        QDir().mkpath(base + QStringLiteral("/Data/Gone"));
        QDir().mkpath(base + QStringLiteral("/Database/Inner"));
        QDir().mkpath(base + QStringLiteral("/.hidden"));
        tree.Init();
        tree.onSelChanged = [this] { ++changes; };
    }
    void TearDown() override { QDir(base).removeRecursively(); }

    QString base;
    CFSTree tree;
    int changes = 0;
};

TEST_F(FolderTreeTest, FindsStoredFolderPathsByWholeNames)
{
    struct Case
    {
        const char* path;      // below the test folder; null: the empty path
        const char* expected;  // the found folder below the test folder; null: none
    };
    const Case cases[] = {
        {"/Data", "/Data"},
        {"/Data/", "/Data"},
        {"/Data/Sub", "/Data/Sub"},
        {"/Database", "/Database"},          // never through Data
        {"/Database/Inner", "/Database/Inner"},
        {"/Dat", nullptr},
        {"/Vanished", nullptr},
        {"/Data/Vanished/Deeper", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path ? c.path : "(empty)");
        const QString path = c.path ? base + QString::fromLatin1(c.path) : QString();
        QTreeWidgetItem* found = tree.FindPath(path, true);
        if (!c.expected) {
            EXPECT_EQ(found, nullptr);
            continue;
        }
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(CFSTree::PathOf(found), base + QString::fromLatin1(c.expected));
    }
    // "/" itself is one of the places.
    QTreeWidgetItem* root = tree.FindPath(QStringLiteral("/"), false);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(CFSTree::PathOf(root), QStringLiteral("/"));
    // Searching changes nothing about the selection: the root stays.
    EXPECT_EQ(tree.SelectedItem(), tree.RootItem());
    EXPECT_TRUE(tree.SelectedPath().isEmpty());
}

TEST_F(FolderTreeTest, WithoutPopulateOnlyListedFoldersAreFound)
{
    EXPECT_EQ(tree.FindPath(base + QStringLiteral("/Data"), false), nullptr);
    ASSERT_NE(tree.FindPath(base + QStringLiteral("/Data"), true), nullptr);
    EXPECT_NE(tree.FindPath(base + QStringLiteral("/Data"), false), nullptr);
}

TEST_F(FolderTreeTest, FolderThatCannotBeListedIsRefusedAndTheSelectionStays)
{
    QTreeWidgetItem* data = tree.FindPath(base + QStringLiteral("/Data"), true);
    ASSERT_NE(data, nullptr);
    tree.setCurrentItem(data);
    ASSERT_EQ(tree.SelectedItem(), data);
    EXPECT_EQ(changes, 1);
    QTreeWidgetItem* gone = tree.FindPath(base + QStringLiteral("/Data/Gone"), false);
    ASSERT_NE(gone, nullptr);

    // The folder disappears after its parent was listed (a medium taken out).
    ASSERT_TRUE(QDir(base + QStringLiteral("/Data/Gone")).removeRecursively());
    tree.setCurrentItem(gone);
    EXPECT_TRUE(tree.Failed());
    EXPECT_EQ(tree.SelectedItem(), data);
    EXPECT_EQ(tree.SelectedPath(), base + QStringLiteral("/Data"));
    EXPECT_EQ(changes, 1);

    // Once it can be listed again it can be chosen.
    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Data/Gone")));
    tree.setCurrentItem(gone);
    EXPECT_EQ(tree.SelectedItem(), gone);
    EXPECT_EQ(changes, 2);
}

TEST_F(FolderTreeTest, CollapseMovesTheSelectionUpAndExpandListsAfresh)
{
    QTreeWidgetItem* data = tree.FindPath(base + QStringLiteral("/Data"), true);
    QTreeWidgetItem* sub = tree.FindPath(base + QStringLiteral("/Data/Sub"), true);
    ASSERT_TRUE(data && sub);
    data->setExpanded(true);
    tree.setCurrentItem(sub);
    ASSERT_EQ(tree.SelectedItem(), sub);

    data->setExpanded(false);
    EXPECT_EQ(tree.SelectedItem(), data);
    ASSERT_EQ(data->childCount(), 1);
    EXPECT_TRUE(CFSTree::IsPlaceholder(data->child(0)));

    ASSERT_TRUE(QDir().mkpath(base + QStringLiteral("/Data/Added")));
    data->setExpanded(true);
    EXPECT_EQ(ChildLabels(data), (QStringList{QStringLiteral("Added"), QStringLiteral("Gone"), QStringLiteral("Sub")}));
}

TEST_F(FolderTreeTest, PseudoFileSystemsAndDotFoldersNeverAppear)
{
    QTreeWidgetItem* slash = tree.FindPath(QStringLiteral("/"), false);
    ASSERT_NE(slash, nullptr);
    tree.Populate(slash);
    const QStringList top = ChildLabels(slash);
    EXPECT_TRUE(top.contains(QStringLiteral("tmp")) || top.contains(QStringLiteral("usr")));
    for (const char* hidden : {"proc", "sys", "dev", "run"})
        EXPECT_FALSE(top.contains(QString::fromLatin1(hidden))) << hidden;
    QTreeWidgetItem* folder = tree.FindPath(base, true);
    ASSERT_NE(folder, nullptr);
    tree.Populate(folder);
    EXPECT_EQ(ChildLabels(folder), (QStringList{QStringLiteral("Data"), QStringLiteral("Database")}));
    EXPECT_EQ(tree.FindPath(base + QStringLiteral("/.hidden"), true), nullptr);
    for (const filesel::FolderEntry& place : filesel::FileSystemFolders().Roots())
        EXPECT_FALSE(place.path.startsWith(QStringLiteral("/proc")) || place.path.startsWith(QStringLiteral("/sys")))
            << qPrintable(place.path);
}

TEST_F(FolderTreeTest, ANameWiderThanTheTreeIsShownWholeAndScrolledTo)
{
    // The file page's tree at 800 x 600 is under 200 pixels wide.
    const QString name = QStringLiteral("TARVEN 4100-4200 PA KRTScan with a longer name");
    QDir().mkpath(base + QStringLiteral("/") + name);
    tree.resize(197, 300);
    tree.show();
    QTreeWidgetItem* folder = tree.FindPath(base + QStringLiteral("/") + name, true);
    ASSERT_NE(folder, nullptr);
    tree.setCurrentItem(folder);
    tree.scrollToItem(folder);
    QCoreApplication::processEvents();

    // The column holds the whole name (the item's indentation and icon
    // before it), and the tree scrolls sideways to its end.
    const int textWidth = tree.fontMetrics().horizontalAdvance(name);
    const QRect item = tree.visualItemRect(folder);
    EXPECT_GE(item.width(), textWidth) << "the name is cut";
    ASSERT_GT(tree.horizontalScrollBar()->maximum(), 0) << "no way to the name's end";
    tree.horizontalScrollBar()->setValue(tree.horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_LE(tree.visualItemRect(folder).right(), tree.viewport()->width() + 1);
}

} // namespace
