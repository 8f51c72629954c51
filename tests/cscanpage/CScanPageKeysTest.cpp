/*
 * Checks, without opening a page or a dialog, how the C-scan page turns a key into an action and a
 * setup type into file extensions, prefixes and a file dialog filter.
 */
#include "cscanpage/CDLGT_CScan.h"

#include "platform/Messages.h"

#include <gtest/gtest.h>

namespace {

using cscanpage::KeyAction;

TEST(CScanPageKeys, EachKeyReachesItsActionOnlyOnItsPlatform)
{
    // The model decides what the shared keys mean: F8 starts a scan with 0 but gives None with -1,
    // while Shift+Enter does the reverse.
    constexpr int Pc = -1;
    constexpr int Instrument = 0;
    struct Case
    {
        const char* what;
        // Function keys are written as an offset from KEYPAD_F1, one less than their number: F8 is
        // + 7, F12 is + 11. This relies on their codes being consecutive.
        int key;
        int model;
        bool shift;
        KeyAction action;
    };
    const Case cases[] = {
        {"F1 selects the scan length", KEYPAD_F1, Pc, false, KeyAction::SelectLength},
        {"F2 selects the scan width", KEYPAD_F1 + 1, Instrument, false, KeyAction::SelectWidth},
        {"left decreases", KEYPAD_LEFT, Pc, false, KeyAction::Decrease},
        {"down decreases", KEYPAD_DOWN, Pc, false, KeyAction::Decrease},
        {"up increases", KEYPAD_UP, Pc, false, KeyAction::Increase},
        {"right increases", KEYPAD_RIGHT, Instrument, false, KeyAction::Increase},
        {"F8 on an instrument is START", KEYPAD_F1 + 7, Instrument, false, KeyAction::Start},
        {"F8 on a PC does nothing", KEYPAD_F1 + 7, Pc, false, KeyAction::None},
        {"Shift+Enter on a PC is START", KEYPAD_ENTER, Pc, true, KeyAction::Start},
        {"Enter alone on a PC does nothing", KEYPAD_ENTER, Pc, false, KeyAction::None},
        {"Shift+Enter on an instrument does nothing", KEYPAD_ENTER, Instrument, true, KeyAction::None},
        {"F11 is OPEN", KEYPAD_F1 + 10, Pc, false, KeyAction::Open},
        {"F12 is SAVE", KEYPAD_F1 + 11, Instrument, false, KeyAction::Save},
        {"Esc is CLOSE", KEYPAD_ESC, Pc, false, KeyAction::Close},
        {"Tab does nothing", KEYPAD_TAB, Pc, false, KeyAction::None},
        {"F3 does nothing", KEYPAD_F1 + 2, Pc, false, KeyAction::None},
    };
    for (const Case& c : cases) {
        // EXPECT_EQ lets the loop run on after a mismatch, so the trace is what tells which row
        // failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cscanpage::KeyActionFor(c.key, c.model, c.shift), c.action);
    }
}

TEST(CScanPageKeys, FileKindsAndFilterFollowTheSetupType)
{
    const cscanpage::ScanFileKinds krt = cscanpage::FileKindsFor(6);
    EXPECT_EQ(krt.cscanExtension, QStringLiteral("sxy"));
    EXPECT_EQ(krt.cscanPrefix, QStringLiteral("SXY"));
    EXPECT_EQ(krt.bscanExtension, QStringLiteral("sab"));
    EXPECT_EQ(krt.cscanTypeText, 948);
    // Type 60 must differ from type 6 in extension and type text (949, not 948), which keeps the
    // two kinds of scan file apart.
    const cscanpage::ScanFileKinds linear = cscanpage::FileKindsFor(60);
    EXPECT_EQ(linear.cscanExtension, QStringLiteral("lxy"));
    EXPECT_EQ(linear.bscanPrefix, QStringLiteral("SAD"));
    EXPECT_EQ(linear.cscanTypeText, 949);
    // The pattern appears twice: in brackets as part of the visible text, then after the bar as
    // the one that selects files. The double bar ends the list, as MFC file dialogs expect.
    EXPECT_EQ(cscanpage::FileFilterFor(QStringLiteral("C-scan, KRT"), QStringLiteral("sxy")),
              QStringLiteral("C-scan, KRT (*.sxy)|*.sxy||"));
}

} // namespace
