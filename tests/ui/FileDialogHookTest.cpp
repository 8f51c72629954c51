/*
 * Checks how the file dialog is prepared and what it hands back: its texts and its place on the
 * screen, the widths of its columns, the translation of filter strings, and names typed with
 * quotes. The dialog tests build a dialog, run the hook on it and then read the outcome from the
 * dialog and from g_windows. Column widths and filters come from plain functions, tested from
 * tables without a dialog. The language database is shared by the process, so the test that loads
 * it clears it again.
 */
#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "ui/FileDialogHook.h"
#include "ui/CGlueWnd.h"
#include "support/BoxCatcher.h"

#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

TEST(FileDialogHook, LanguageLabelsCentredAndGlued)
{
    ASSERT_TRUE(g_langDb.LoadLanguageFile(qEnvironmentVariable("KELMORA_BINARY_DIR") + "/qBrevant.qlg"));
    QFileDialog dialog;
    dialog.resize(500, 300);
    EXPECT_TRUE(OpenFileDialogHookProc(&dialog));
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(dialog.labelText(QFileDialog::Accept), LangText(3));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileType), QStringLiteral("Files of type:"));
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), QStringLiteral("File name:"));

    const QSize screen = QGuiApplication::primaryScreen()->size();
    const QSize size = g_windows.fileDialogRect.size();
    EXPECT_EQ(g_windows.fileDialogRect.topLeft(),
              QPoint((screen.width() - size.width()) / 2, (screen.height() - size.height()) / 2));
    EXPECT_EQ(dialog.pos(), g_windows.fileDialogRect.topLeft());
    EXPECT_EQ(CGlueWnd::Instance().Attached(), &dialog);
    g_langDb.Clear();
}

TEST(FileDialogHook, ColumnWidthsGiveTheNamesTheirRoomFirst)
{
    struct Case
    {
        const char* what;
        int available;
        std::vector<int> wanted;
        std::vector<int> least;
        std::vector<int> widths;
    };
    // The first column holds the names. With 290 pixels and 120 for the names, 170 remain for
    // others that want 270: 70 * 170 / 270 gives 44, then 37 and 88, and the pixel lost in
    // rounding down goes to the names, hence 121.
    const Case cases[] = {
        {"all fit: the names take the rest", 400, {100, 50, 50, 100}, {0, 30, 30, 60}, {200, 50, 50, 100}},
        {"the others shrink in proportion for the names", 290, {120, 70, 60, 140}, {0, 42, 36, 84},
         {121, 44, 37, 88}},
        {"none below its least; the names keep theirs and the list scrolls", 290, {250, 70, 60, 140},
         {0, 42, 40, 84}, {250, 43, 40, 86}},
        {"names only", 100, {30}, {0}, {100}},
        {"no columns", 100, {}, {}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileColumnWidths(c.available, c.wanted, c.least), c.widths) << c.what;
}

// Descriptions and patterns alternate between the bars. The patterns are appended in brackets
// unless the description already shows them, semicolons turn into spaces, and the closing double
// bar may be missing.
TEST(FileDialogHook, FiltersBecomeNameFilters)
{
    const std::pair<const char*, QStringList> cases[] = {
        {"Scan files (*.bsc)|*.bsc||", {"Scan files (*.bsc)"}},
        {"Pictures|*.bmp;*.png|All files (*.*)|*.*||", {"Pictures (*.bmp *.png)", "All files (*.*)"}},
        {"Palette|*.pal", {"Palette (*.pal)"}},
        {"", {}},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ConvertFileFilter(QString::fromLatin1(in)), out) << in;
}

// A name typed with double quotes is one name: the open dialog gives the
// file of that name, or tells that there is none, never the file that a
// quoted part of the name happens to name.
TEST(FileDialogHook, ANameTypedWithQuotesOpensThatFileOrNone)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // zz and plain complete to zz.sab and plain.sab, which both exist, so a dialog that took the
    // quoted parts as names would find files to open and fail the last two cases.
    for (const char* name : {"zz.sab", "report \"zz\" final.sab", "plain.sab"}) {
        QFile f(dir.filePath(QString::fromUtf8(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const struct
    {
        const char* typed;
        const char* opened;   // empty: none, with the operator told
    } cases[] = {
        {"plain.sab", "plain.sab"},
        {"report \"zz\" final.sab", "report \"zz\" final.sab"},
        {"\"zz\"", ""},
        {"\"zz\" \"plain\"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        TypedNameFileDialog dialog(nullptr);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(QStringLiteral("sab"));
        dialog.setDirectory(dir.path());
        OpenFileDialogHookProc(&dialog);
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        edit->setText(QString::fromUtf8(c.typed));
        // Must exist before accept(), so that it is in place when the dialog reports a missing
        // file.
        testsupport::BoxCatcher box;
        dialog.accept();
        const QString want = *c.opened ? dir.filePath(QString::fromUtf8(c.opened)) : QString();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, !want.isEmpty());
        if (!want.isEmpty())
            EXPECT_EQ(dialog.ChosenPath().toStdString(), want.toStdString());
        EXPECT_EQ(box.seen, want.isEmpty()) << "told when nothing opens, only then";
    }
}
