#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "views/CDLG_ScanViewProp.h"

#include <QCheckBox>

#include <gtest/gtest.h>

namespace {

// Without a setup the probe line width is 1 mm.
struct Dialog
{
    CDLG_ScanViewProp dlg;

    Dialog(float width, float length, bool proportional)
    {
        dlg.viewedWidth = width;
        dlg.viewedLength = length;
        dlg.aspect = 538.0f / 155.0f;
        dlg.widthMaximum = 500.0f;
        dlg.lengthMaximum = 2000.0f;
        dlg.proportional = proportional ? 1 : 0;
        EXPECT_TRUE(dlg.OnInitDialog());
        dlg.show();
    }
    void key(int k) { platform::SendMessage(dlg.GetSafeHwnd(), WM_KEYPAD_KEY, static_cast<WPARAM>(k), 0); }
};

} // namespace

TEST(ScanViewProp, OpensWithTheLengthOnItsFirstStep)
{
    Dialog d(10.0f, 123.0f, false);
    EXPECT_FLOAT_EQ(d.dlg.ViewedLength().GetValue(), 125.0f);
    EXPECT_TRUE(d.dlg.ViewedLength().IsEnabled());
    EXPECT_EQ(d.dlg.size(), QSize(265, 280));
}

TEST(ScanViewProp, WidthStepsInLineWidthsFromTwo)
{
    Dialog d(0.5f, 100.0f, false);
    EXPECT_FLOAT_EQ(d.dlg.ViewedWidth().GetValue(), 2.0f);   // at least two line widths
    d.key(KEYPAD_DOWN);
    EXPECT_FLOAT_EQ(d.dlg.ViewedWidth().GetValue(), 2.0f);
    d.key(KEYPAD_UP);
    d.key(KEYPAD_RIGHT);
    EXPECT_FLOAT_EQ(d.dlg.ViewedWidth().GetValue(), 4.0f);
}

TEST(ScanViewProp, ProportionalLengthFollowsTheWidthAndCannotBeStepped)
{
    Dialog d(19.2f, 100.0f, true);
    EXPECT_TRUE(d.dlg.ProportionalBox()->isChecked());
    EXPECT_FLOAT_EQ(d.dlg.ViewedLength().GetValue(), 65.0f);   // round(3.471 x 19.2 / 5) x 5
    EXPECT_FALSE(d.dlg.ViewedLength().IsEnabled());
    d.key(KEYPAD_UP);   // 20.2 mm: round(14.02) x 5
    EXPECT_FLOAT_EQ(d.dlg.ViewedLength().GetValue(), 70.0f);
    d.key(KEYPAD_F1 + 1);   // select the length; its keys change nothing
    EXPECT_EQ(d.dlg.Selected(), 1);
    d.key(KEYPAD_UP);
    EXPECT_FLOAT_EQ(d.dlg.ViewedLength().GetValue(), 70.0f);
}

TEST(ScanViewProp, EnterAppliesTheBoxEscKeepsThePagesFlag)
{
    struct Case { int key; int result; BOOL proportional; };
    for (const Case c : {Case{KEYPAD_ENTER, IDOK, 1}, {KEYPAD_F1 + 7, IDOK, 1}, {KEYPAD_ESC, IDCANCEL, 0}}) {
        SCOPED_TRACE(c.key);
        Dialog d(10.0f, 100.0f, false);
        d.dlg.ProportionalBox()->click();
        d.key(c.key);
        EXPECT_FALSE(d.dlg.isVisible());
        EXPECT_EQ(d.dlg.result(), c.result);
        EXPECT_EQ(d.dlg.proportional, c.proportional);
    }
}
