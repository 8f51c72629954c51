#include "common/CLDBReader.h"
#include "platform/Messages.h"
#include "platform/MessageWindow.h"
#include "setup/CPulrecParam.h"
#include "support/TestSupport.h"
#include "ui/CParamControl.h"
#include "ui/ParamControlLogic.h"
#include "views/CDLG_ScanViewProp.h"

#include <QCheckBox>
#include <QDir>
#include <QImage>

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

// Pixels of the grab inside r that are the given colour or close to it.
int inkOf(const QImage& grab, const QRect& r, QRgb colour)
{
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = grab.pixel(x, y);
            n += std::abs(qRed(c) - qRed(colour)) + std::abs(qGreen(c) - qGreen(colour))
                         + std::abs(qBlue(c) - qBlue(colour)) < 60;
        }
    return n;
}

} // namespace

TEST(ScanViewProp, CaptionAndBothValueLabelsShowTheirTexts)
{
    ASSERT_TRUE(testsupport::LoadEnglish());
    Dialog d(10.0f, 100.0f, false);
    EXPECT_FALSE(d.dlg.windowTitle().isEmpty());
    EXPECT_EQ(d.dlg.windowTitle(), LangText(957));
    EXPECT_FALSE(d.dlg.ProportionalBox()->text().isEmpty());
    const QString width = d.dlg.ViewedWidth().GetLabel(), length = d.dlg.ViewedLength().GetLabel();
    EXPECT_FALSE(width.isEmpty());
    EXPECT_FALSE(length.isEmpty());
    EXPECT_NE(width, length);

    // On the screen: the caption's letters on its band, each label's
    // letters on its value's box.
    const QImage shown = d.dlg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    if (const QString keep = qEnvironmentVariable("KELMORA_TEST_GRABS"); !keep.isEmpty())
        shown.save(QDir(keep).filePath(QStringLiteral("view-settings.png")));
    // The caption in its active or its inactive colour.
    const QRect caption(10, 8, shown.width() - 20, 15);
    EXPECT_GT(inkOf(shown, caption, 0x000080) + inkOf(shown, caption, 0xA0A000), 20);
    // Yellow on black, or black on yellow for the selected value: both
    // colours in the label's line.
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        const CParamControl* c = d.dlg.Control(slot);
        const QRect top = c->Geometry().topLine.translated(c->mapTo(&d.dlg, QPoint(0, 0)));
        EXPECT_GT(inkOf(shown, top, 0xFFFF00), 20);
        EXPECT_GT(inkOf(shown, top, 0x000000), 20);
    }
}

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
