/*
 * Checks a touch number pad on two levels. The NumPadLogic tests feed keys straight into the text
 * rules: a text with its selection goes in, and the text and caret that come out make up the state
 * for the next key. The NumPad tests run the real dialog, where clicks on its buttons have to give
 * the same texts, and look at its layout, hidden keys, colours, result codes and key target. The
 * modal test shares the global g_windows with the pad, so it sets the key target before the run
 * and clears it at the end.
 */
#include "TouchTestSupport.h"
#include "common/Globals.h"
#include "platform/Messages.h"
#include "support/TestSupport.h"
#include "ui/CDLG_NumPad.h"
#include "ui/CSmallButton.h"
#include "ui/NumPadLogic.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTimer>

using namespace touchtest;
using ui::NumPadLogic;
using Key = NumPadLogic::Key;

namespace {

// Applies keys one after the other as the pad does, starting from the shown
// value with the whole text selected. Returns the texts after each key.
std::vector<QString> typeKeys(int decimals, double start, const std::vector<std::pair<Key, int>>& keys,
                              int* caretOut = nullptr)
{
    NumPadLogic logic;
    logic.SetDecimals(decimals);
    NumPadLogic::Edit e{logic.Format(start), 0, 0};
    e.end = int(e.text.size());
    std::vector<QString> shown;
    for (auto [key, digit] : keys) {
        const NumPadLogic::Result r = logic.Apply(e, key, digit);
        shown.push_back(r.text);
        // After a key the selection shrinks to the caret, so the next digit is inserted instead of
        // replacing the text. The caret is held to the text length here, while caretOut reports it
        // as Apply returned it.
        e = {r.text, std::min(r.caret, int(r.text.size())), std::min(r.caret, int(r.text.size()))};
        if (caretOut)
            *caretOut = r.caret;
    }
    return shown;
}

} // namespace

TEST(NumPadLogic, TypingDigitsPointAndAnExtraDecimal)
{
    // The 5 replaces the selected "0.0" and the 3 goes in before the point. The point key leaves
    // the text alone, the 2 lands in the decimal place, and with one decimal allowed the 4 changes
    // nothing.
    const auto shown = typeKeys(1, 0.0, {{Key::Digit, 5}, {Key::Digit, 3}, {Key::Point, 0}, {Key::Digit, 2}, {Key::Digit, 4}});
    EXPECT_EQ(shown, (std::vector<QString>{"5.0", "53.0", "53.0", "53.2", "53.2"}));
}

TEST(NumPadLogic, ClearSignAndDecimalsRules)
{
    int caret = -1;
    EXPECT_EQ(typeKeys(1, 53.2, {{Key::Clear, 0}}, &caret), std::vector<QString>{"0.0"});
    EXPECT_EQ(caret, 1);
    EXPECT_EQ(typeKeys(1, 53.2, {{Key::Sign, 0}, {Key::Sign, 0}}), (std::vector<QString>{"-53.2", "53.2"}));
    // The sign typed first survives the digits that follow.
    EXPECT_EQ(typeKeys(1, 0.0, {{Key::Sign, 0}, {Key::Digit, 5}}), (std::vector<QString>{"-0.0", "-0.5"}));
    // Without decimals the point does nothing and values are whole.
    EXPECT_EQ(typeKeys(0, 7, {{Key::Digit, 1}, {Key::Point, 0}, {Key::Digit, 2}}), (std::vector<QString>{"1", "1", "12"}));

    NumPadLogic logic;
    // The number of decimals is held to the range 0 to 4: 7 becomes 4 and -2 becomes 0.
    const struct { int in; int out; } clamps[] = {{7, 4}, {-2, 0}, {3, 3}};
    for (auto c : clamps) {
        logic.SetDecimals(c.in);
        EXPECT_EQ(logic.Decimals(), c.out) << c.in;
    }
    logic.SetDecimals(4);
    EXPECT_EQ(logic.Format(53.24), "53.2400");
}

TEST(NumPadLogic, ReadValueStopsAtTheFirstCharacterThatDoesNotFit)
{
    const struct { const char* text; double value; } cases[] = {
        {"53..0", 53.0}, {" -12.5 ", -12.5}, {"abc", 0.0}, {"", 0.0}, {"-", 0.0}, {".5", 0.5}, {"1.2.3", 1.2}, {"7x", 7.0},
    };
    for (auto c : cases)
        EXPECT_DOUBLE_EQ(NumPadLogic::ReadValue(QString::fromLatin1(c.text)), c.value) << c.text;
}

TEST(NumPad, LayoutOfTheSmallestPad)
{
    // Rects built from two points have inclusive corners, so the edit is 145 by 30. Keys step by
    // 50 across and 40 down: key 9 starts the fourth row at y 160 (40 + 3 * 40).
    const CDLG_NumPad::Layout l = CDLG_NumPad::ComputeLayout(QSize(155, 285));
    EXPECT_EQ(l.edit, QRect(QPoint(5, 5), QPoint(149, 34)));
    EXPECT_EQ(l.keys[0], QRect(5, 40, 45, 35));
    EXPECT_EQ(l.keys[2], QRect(105, 40, 45, 35));
    EXPECT_EQ(l.keys[3].top(), 80);
    EXPECT_EQ(l.keys[9], QRect(5, 160, 45, 35));
    EXPECT_EQ(l.sign, QRect(QPoint(39, 200), QPoint(115, 234)));
    EXPECT_EQ(l.apply, QRect(QPoint(5, 240), QPoint(74, 279)));
    EXPECT_EQ(l.cancel, QRect(QPoint(80, 240), QPoint(149, 279)));
}

TEST(NumPad, KeysEditTheShownValue)
{
    CDLG_NumPad pad;
    pad.value = 0.0;
    pad.SetTitle(QStringLiteral("Gain"));
    pad.SetDecimals(1);
    ASSERT_TRUE(pad.Create());
    EXPECT_EQ(pad.Client()->size(), QSize(155, 285));
    EXPECT_EQ(pad.GetWindowText(), "Gain");
    QLineEdit* edit = pad.ValueEdit();
    EXPECT_EQ(edit->text(), "0.0");
    EXPECT_EQ(edit->selectedText(), "0.0");
    EXPECT_TRUE(pad.GetDlgItem(CDLG_NumPad::IDC_POINT)->isEnabled());

    const std::pair<int, const char*> steps[] = {
        {CDLG_NumPad::IDC_KEY_4 + 1, "5.0"}, {CDLG_NumPad::IDC_KEY_1 + 2, "53.0"}, {CDLG_NumPad::IDC_POINT, "53.0"},
        {CDLG_NumPad::IDC_KEY_1 + 1, "53.2"}, {CDLG_NumPad::IDC_KEY_4, "53.2"}, {CDLG_NumPad::IDC_SIGN, "-53.2"},
    };
    for (auto [id, text] : steps) {
        click(pad.GetDlgItem(id));
        EXPECT_EQ(edit->text(), text) << id;
    }
    // The value already follows the text here, though nothing has been applied.
    EXPECT_DOUBLE_EQ(pad.value, -53.2);
    click(pad.GetDlgItem(CDLG_NumPad::IDC_CLEAR));
    EXPECT_EQ(edit->text(), "0.0");
    EXPECT_EQ(edit->cursorPosition(), 1);
    pad.DestroyWindow();
}

TEST(NumPad, DecimalsAndIntegerOnlyShapeTheKeys)
{
    CDLG_NumPad pad;
    pad.value = 12.0;
    pad.SetDecimals(-2);
    pad.integerOnly = TRUE;
    ASSERT_TRUE(pad.Create());
    EXPECT_EQ(pad.ValueEdit()->text(), "12");
    EXPECT_FALSE(pad.GetDlgItem(CDLG_NumPad::IDC_POINT)->isEnabled());
    EXPECT_FALSE(pad.GetDlgItem(CDLG_NumPad::IDC_POINT)->isVisible());
    EXPECT_FALSE(pad.GetDlgItem(CDLG_NumPad::IDC_SIGN)->isVisible());
    pad.DestroyWindow();
}

TEST(NumPad, KeypadEnterAppliesAndEscCancelsAndTheKeyTargetComesBack)
{
    const struct { int key; int result; } cases[] = {{KEYPAD_ENTER, IDOK}, {KEYPAD_ESC, IDCANCEL}};
    for (auto c : cases) {
        g_windows.keyTargetWnd = 77;
        auto* pad = new CDLG_NumPad;
        pad->value = 4.0;
        pad->SetDecimals(2);
        // DoModal blocks, so the key presses are queued first and run inside its loop.
        QTimer::singleShot(0, [&] {
            EXPECT_EQ(g_windows.keyTargetWnd, pad->GetSafeHwnd());
            click(pad->GetDlgItem(CDLG_NumPad::IDC_KEY_1 + 1));
            platform::SendMessage(g_windows.keyTargetWnd, WM_KEYPAD_KEY, WPARAM(c.key), 0);
        });
        EXPECT_EQ(pad->DoModal(), c.result);
        // The 2 replaces the selected 4.00, and value stays 2.0 even after ESC, so a caller has to
        // go by the result code.
        EXPECT_DOUBLE_EQ(pad->value, 2.0);
        EXPECT_EQ(g_windows.keyTargetWnd, 77u);
        delete pad;
    }
    g_windows.keyTargetWnd = 0;
}

TEST(NumPad, BackgroundIsThePageColour)
{
    CDLG_NumPad pad;
    ASSERT_TRUE(pad.Create());
    // The edit ends at y 34 and the keys start at 40; the first key column ends at x 49 and the
    // second starts at 55.
    const QImage img = pad.Client()->grab().toImage();
    // Between the edit and the first key row, and between the key columns.
    EXPECT_EQ(rgb(img, 2, 37), 0xE4F0FFu);
    EXPECT_EQ(rgb(img, 52, 60), 0xE4F0FFu);
    // A digit key's frame at its corner.
    EXPECT_EQ(rgb(img, 5, 40), 0x37395Cu);
    pad.DestroyWindow();
}
