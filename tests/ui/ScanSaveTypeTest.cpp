#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "ui/CDLG_ScanSaveType.h"

#include <gtest/gtest.h>

TEST(ScanSaveType, PanelKeysChooseOrCancel)
{
    struct Case { int key; int result; int choice; bool closes; };
    for (const Case c : {Case{KEYPAD_F1, IDOK, 1, true}, {KEYPAD_F1 + 1, IDOK, 2, true},
                         {KEYPAD_ESC, IDCANCEL, 0, true}, {KEYPAD_F1 + 2, 0, 0, false}, {KEYPAD_ENTER, 0, 0, false}}) {
        SCOPED_TRACE(c.key);
        CDLG_ScanSaveType dlg;
        ASSERT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(dlg.size(), QSize(310, 160));
        dlg.show();
        platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(c.key), 0);
        EXPECT_EQ(dlg.isVisible(), !c.closes);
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
