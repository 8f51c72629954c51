/*
 * These tests build the scan-save dialog through OnInitDialog and show it, then look at its title
 * and drawn caption or send it panel keys and button commands. Messages go straight to the
 * dialog's window handle, so the results can be read right after the call. Visibility, result()
 * and choice together tell how a run ended.
 */
#include "common/CLDBReader.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "support/TestSupport.h"
#include "ui/CDLG_ScanSaveType.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

TEST(ScanSaveType, CaptionShowsItsText)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    CDLG_ScanSaveType dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    EXPECT_FALSE(dlg.windowTitle().isEmpty());
    EXPECT_EQ(dlg.windowTitle(), LangText(682));
    // The caption's letters on its band, in the active (navy) or the
    // inactive (olive) caption colour.
    const QImage shown = dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString keep = qEnvironmentVariable("KELMORA_TEST_GRABS"); !keep.isEmpty())
        shown.save(QDir(keep).filePath(QStringLiteral("save-type.png")));
    // The scan covers rows 8 to 22 and leaves out ten columns at either side, so the window's
    // edges do not count as letters.
    int ink = 0;
    for (int y = 8; y < 23; ++y)
        for (int x = 10; x < shown.width() - 10; ++x) {
            const QRgb c = shown.pixel(x, y);
            const bool navy = qRed(c) < 50 && qGreen(c) < 50 && qBlue(c) > 90;
            const bool olive = qRed(c) > 130 && qGreen(c) > 130 && qBlue(c) < 50;
            ink += navy || olive;
        }
    EXPECT_GT(ink, 20);
}

TEST(ScanSaveType, PanelKeysChooseOrCancel)
{
    struct Case { int key; int result; int choice; bool closes; };
    // The second panel key gives choice 2 with IDOK. The last two rows are keys that must leave
    // the dialog open with choice still 0.
    for (const Case c : {Case{KEYPAD_F1, IDOK, 1, true}, {KEYPAD_F1 + 1, IDOK, 2, true},
                         {KEYPAD_ESC, IDCANCEL, 0, true}, {KEYPAD_F1 + 2, 0, 0, false}, {KEYPAD_ENTER, 0, 0, false}}) {
        SCOPED_TRACE(c.key);
        CDLG_ScanSaveType dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.size(), QSize(310, 160));
        dlg.show();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(c.key), 0);
        EXPECT_EQ(dlg.isVisible(), !c.closes);
        // While the dialog stays open, the result column of the table is not compared.
        if (c.closes) {
            EXPECT_EQ(dlg.result(), c.result);
        }
        EXPECT_EQ(dlg.choice, c.choice);
    }
}

TEST(ScanSaveType, ButtonsEndTheRunWithTheirChoice)
{
    CDLG_ScanSaveType dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    dlg.show();
    platform::SendMessage(dlg.GetSafeHwnd(), WM_COMMAND, CDLG_ScanSaveType::IdBScan, 0);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), IDOK);
    EXPECT_EQ(dlg.choice, 2);
}
