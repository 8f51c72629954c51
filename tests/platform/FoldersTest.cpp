/*
 * Checks how folder names are derived from the home directory and the environment, and how stored
 * Windows-style paths are turned into local ones and taken apart. The first test changes
 * XDG_DATA_HOME for the whole process and creates a folder under the home directory.
 */
#include "platform/Folders.h"

#include "support/TestSupport.h"

#include <QFileInfo>

#include <gtest/gtest.h>

using platform::Folders;

TEST(Folders, FixedFoldersFollowHomeAndXdg)
{
    const QString home = testsupport::homeDir();
    EXPECT_EQ(Folders::dataFolder(), home + "/TARVEN Kelmora");
    EXPECT_EQ(Folders::commonAppDataRoot(), home + "/.local/share");
    EXPECT_EQ(Folders::commonAppDataFolder(), home + "/.local/share/TARVENKelmora");

    // Unset, the variable falls back to .local/share under home, the same result as before.
    qunsetenv("XDG_DATA_HOME");
    EXPECT_EQ(Folders::commonAppDataFolder(), home + "/.local/share/TARVENKelmora");
    qputenv("XDG_DATA_HOME", (home + "/other").toLocal8Bit());
    EXPECT_EQ(Folders::commonAppDataFolder(), home + "/other/TARVENKelmora");
    // Put back because the environment outlives this test.
    qputenv("XDG_DATA_HOME", (home + "/.local/share").toLocal8Bit());

    // Must be absent first, or the check after ensureFolder() would prove nothing.
    EXPECT_FALSE(QFileInfo::exists(Folders::dataFolder() + "/Reports"));
    EXPECT_TRUE(Folders::ensureFolder(u"C:\\TARVEN Kelmora\\Reports"));
    EXPECT_TRUE(QFileInfo(Folders::dataFolder() + "/Reports").isDir());
}

TEST(Folders, StoredPathsWithBackslashes)
{
    const QString data = Folders::dataFolder();
    struct Case {
        QString in;
        QString local;
        QString folder;
        QString name;
        QString base;
        QString ext;
    };
    // The stored root matches in any letter case, but only as a whole component: with an X
    // appended it stays a C: path and just gets forward slashes. Repeated and trailing separators
    // collapse, the extension starts after the last dot, and a leading dot belongs to the name.
    const Case cases[] = {
        {"C:\\TARVEN Kelmora\\Reports\\DOC00001.doc", data + "/Reports/DOC00001.doc", data + "/Reports",
         "DOC00001.doc", "DOC00001", "doc"},
        {"c:\\tarven kelmora", data, Folders::folderOf(data), "TARVEN Kelmora", "TARVEN Kelmora", ""},
        {"C:\\TARVEN KelmoraX\\a", "C:/TARVEN KelmoraX/a", "C:/TARVEN KelmoraX", "a", "a", ""},
        {"/scans//run\\\\a.b.cscan", "/scans/run/a.b.cscan", "/scans/run", "a.b.cscan", "a.b", "cscan"},
        {"name.txt", "name.txt", "", "name.txt", "name", "txt"},
        {"/x/", "/x", "/", "x", "x", ""},
        {"/tmp/.hidden", "/tmp/.hidden", "/tmp", ".hidden", ".hidden", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Folders::toLocal(c.in), c.local) << qPrintable(c.in);
        EXPECT_EQ(Folders::folderOf(c.in), c.folder) << qPrintable(c.in);
        EXPECT_EQ(Folders::fileNameOf(c.in), c.name) << qPrintable(c.in);
        EXPECT_EQ(Folders::baseNameOf(c.in), c.base) << qPrintable(c.in);
        EXPECT_EQ(Folders::extensionOf(c.in), c.ext) << qPrintable(c.in);
    }

    EXPECT_EQ(Folders::join(u"/a\\b\\", u"\\c.txt"), "/a/b/c.txt");
    EXPECT_EQ(Folders::join(u"/a", u"b\\c"), "/a/b/c");
    // An empty folder adds no separator, which would otherwise make the relative name absolute.
    EXPECT_EQ(Folders::join(u"", u"c"), "c");
    EXPECT_EQ(Folders::join(u"/", u"c"), "/c");
    EXPECT_TRUE(Folders::endsWithSeparator(u"C:\\x\\"));
    EXPECT_FALSE(Folders::endsWithSeparator(u"C:\\x"));
}
