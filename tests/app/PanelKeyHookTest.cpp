/*
 * Drives the keyboard hook that turns front-panel keys into key codes for a target page, first by
 * direct calls of PanelKeyHookProc and then through Qt key events with the hook installed. The
 * direct tests walk through key presses and releases, and compare the hook's answer with the codes
 * that an apptest::KeyTarget received. The event tests show real windows, wait for the page to
 * become active and only then store its handle, because installing the hook clears it. The routing
 * flags are globals shared by the tests, so the fixture puts them back before and after each one.
 */
#include "AppTestSupport.h"

#include "app/PanelKeyHook.h"
#include "common/Globals.h"
#include "ui/CMyMenuBar.h"
#include "ui/CSubMenu.h"

#include "support/TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <vector>

namespace {

using R = KeyHookResult;

// One call of PanelKeyHookProc with the answer it must give. `sent` holds the codes of this step
// alone, because the loop empties the target's list before each call; an empty list therefore
// demands silence. The trailing fields have defaults, so a row is written out only as far as the
// last one it changes: `{}, {}, HC_ACTION, true` means nothing sent, nothing run before, the
// ordinary hook code, an auto-repeat.
struct Step
{
    // A Qt key value, whereas `sent` holds panel codes: Qt::Key_F5 goes in and 5 comes out.
    int key;
    bool up;
    R expected;
    std::vector<int> sent;
    // Runs just before the call, with the state of the earlier steps still in the hook. Rows use
    // it to change a flag between a key's press and its release, as when a box closes on the
    // press.
    std::function<void()> before = {};
    int code = HC_ACTION;
    bool repeat = false;
    bool popup = false;   // a pop-up (list, menu) is open
};

// A named sequence played from the resting flags. Its steps cannot be reordered or checked singly,
// since what a release does depends on how the hook met the press before it.
struct Case
{
    const char* what;
    std::function<void()> flags;
    std::vector<Step> steps;
};

// Puts the routing flags in their resting state: everything 0 except swallowEnterEsc, which rests
// at 1. InstallResetsTheRoutingState expects the same values from the hook's own installation for
// the four fields it checks, so a change of a resting value concerns both places.
void resetFlags()
{
    g_windows.keyTargetWnd = 0;
    g_keyHook.hookPassThrough = 0;
    g_keyHook.swallowKeys = 0;
    g_keyHook.keyHookOff = 0;
    g_keyHook.swallowEnterEsc = 1;
    g_keyHook.messageBoxOpen = 0;
    g_keyHook.keyUpPending = 0;
    g_keyHook.swallowNextKeyUp = 0;
    g_keyHook.keysLocked = 0;
    // Some cases end on a press without a release, such as the last Left of the open-box case. A
    // press remembered from there could let a later case's lone release act, although that case
    // expects silence.
    ForgetPanelKeysDown();
}

// Gives each test resting flags and no installed hook, also after a test that stopped at a failed
// ASSERT, as GoogleTest still runs TearDown then.
class PanelKeyHook : public ::testing::Test
{
protected:
    void SetUp() override { resetFlags(); }
    void TearDown() override
    {
        // Also reached by tests that never installed the hook and by the one that has removed it
        // already, so a call with no hook installed has to be harmless.
        RemovePanelKeyHook();
        resetFlags();
    }
};

} // namespace

// F1 to F12 keep their own numbers, the arrows follow as 13 to 16 in the order left, up, right,
// down, then Esc, Enter and Tab. Both Enter keys share 18. Tab and Backtab share 19, because Qt
// reports Shift+Tab as Key_Backtab. 0 marks a key that is not the panel's; F13 checks the edge
// just above F12.
TEST_F(PanelKeyHook, MapsTheFrontPanelKeys)
{
    const std::pair<int, int> cases[] = {
        {Qt::Key_F1, 1},     {Qt::Key_F7, 7},       {Qt::Key_F12, 12},    {Qt::Key_Left, 13},
        {Qt::Key_Up, 14},    {Qt::Key_Right, 15},   {Qt::Key_Down, 16},   {Qt::Key_Escape, 17},
        {Qt::Key_Return, 18}, {Qt::Key_Enter, 18},  {Qt::Key_Tab, 19},    {Qt::Key_Backtab, 19},
        {Qt::Key_F13, 0},    {Qt::Key_A, 0},        {Qt::Key_Space, 0},   {Qt::Key_Home, 0},
    };
    for (auto [key, code] : cases)
        EXPECT_EQ(MapPanelKey(key), code) << std::hex << key;
}

// Two answers are checked at each step, and they are independent: whether the focus window gets
// the key (Pass or Swallow) and which code goes to the target. An arrow's press passes and sends
// 13 at once, an F5 press passes and sends nothing, and the F5 release is swallowed and sends 5.
TEST_F(PanelKeyHook, RulesForEachFlag)
{
    // The cases on lost releases guard against a stale memory of a key. Return goes down with the
    // hook off and its release never arrives; the hook comes back on and F12 is pressed. F12 must
    // still send 12 on its release, and the next Return its 18. Only a press marked as auto-repeat
    // keeps the old key alive, so that its final release is eaten.
    const Case cases[] = {
        {"an F-key reaches the target once, on release", [] {},
         {{Qt::Key_F5, false, R::Pass, {}}, {Qt::Key_F5, true, R::Swallow, {5}}}},
        {"an arrow is sent at every key-down, auto-repeat included", [] {},
         {{Qt::Key_Left, false, R::Pass, {13}}, {Qt::Key_Left, false, R::Pass, {13}},
          {Qt::Key_Left, false, R::Pass, {13}}, {Qt::Key_Left, true, R::Pass, {}}}},
        {"g_keyHook.swallowKeys keeps F-keys and arrows from the focus window", [] { g_keyHook.swallowKeys = 1; },
         {{Qt::Key_Up, false, R::Swallow, {14}}, {Qt::Key_Up, true, R::Swallow, {}},
          {Qt::Key_F1, false, R::Pass, {}}, {Qt::Key_F1, true, R::Swallow, {1}}}},
        {"Esc, Enter and Tab are sent on release and swallowed", [] {},
         {{Qt::Key_Return, false, R::Swallow, {}}, {Qt::Key_Return, true, R::Swallow, {18}},
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}},
          {Qt::Key_Tab, false, R::Swallow, {}}, {Qt::Key_Tab, true, R::Swallow, {19}}}},
        {"without g_keyHook.swallowEnterEsc they pass as well", [] { g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_Return, false, R::Pass, {}}, {Qt::Key_Return, true, R::Pass, {18}}}},
        {"other keys pass untouched", [] {},
         {{Qt::Key_A, false, R::Pass, {}}, {Qt::Key_A, true, R::Pass, {}}}},
        {"hook off: nothing is translated; the release of a key pressed meanwhile is swallowed",
         [] { g_keyHook.keyHookOff = 1; },
         {{Qt::Key_F5, false, R::Pass, {}}, {Qt::Key_F5, true, R::Pass, {}},
          {Qt::Key_Down, false, R::Pass, {}},
          {Qt::Key_Down, true, R::Swallow, {}, [] { g_keyHook.keyHookOff = 0; }},
          {Qt::Key_F5, false, R::Pass, {}}, {Qt::Key_F5, true, R::Swallow, {5}}}},
        {"a key released while the hook is still off leaves the next key whole", [] { g_keyHook.keyHookOff = 1; },
         {{Qt::Key_F12, false, R::Pass, {}}, {Qt::Key_F12, true, R::Pass, {}},
          {Qt::Key_Escape, false, R::Swallow, {}, [] { g_keyHook.keyHookOff = 0; }},
          {Qt::Key_Escape, true, R::Swallow, {17}}}},
        {"the release of the key that closed a file dialog lost: the next key acts whole",
         [] { g_keyHook.keyHookOff = 1; },
         {{Qt::Key_Return, false, R::Pass, {}},
          {Qt::Key_F12, false, R::Pass, {}, [] { g_keyHook.keyHookOff = 0; }},
          {Qt::Key_F12, true, R::Swallow, {12}},
          // Enter again: the release of its own press acts
          {Qt::Key_Return, false, R::Swallow, {}}, {Qt::Key_Return, true, R::Swallow, {18}}}},
        {"the key pressed while the hook was off held down: its release is still eaten",
         [] { g_keyHook.keyHookOff = 1; },
         {{Qt::Key_Escape, false, R::Pass, {}},
          {Qt::Key_Escape, false, R::Swallow, {}, [] { g_keyHook.keyHookOff = 0; }, HC_ACTION, true},
          {Qt::Key_Escape, true, R::Swallow, {}}}},
        {"locked keys pass untranslated", [] { g_keyHook.keysLocked = 1; },
         {{Qt::Key_Left, false, R::Pass, {}}, {Qt::Key_F5, true, R::Pass, {}}, {Qt::Key_Return, true, R::Pass, {}}}},
        {"pass-through passes everything and notes Esc", [] { g_keyHook.hookPassThrough = 1; },
         {{Qt::Key_F5, true, R::Pass, {}}, {Qt::Key_Escape, false, R::Pass, {}},
          {Qt::Key_Escape, true, R::Swallow, {}, [] { g_keyHook.hookPassThrough = 0; }},
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}}}},
        {"a release whose press the hook did not translate does nothing", [] {},
         {{Qt::Key_Escape, true, R::Swallow, {}}, {Qt::Key_F12, true, R::Swallow, {}},
          {Qt::Key_Return, true, R::Swallow, {}},
          // a press while keys were locked, its release after
          {Qt::Key_F12, false, R::Pass, {}, [] { g_keyHook.keysLocked = 1; }},
          {Qt::Key_F12, true, R::Swallow, {}, [] { g_keyHook.keysLocked = 0; }},
          // a press into a box that closed before its release
          {Qt::Key_Escape, false, R::Pass, {}, [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; }},
          {Qt::Key_Escape, true, R::Swallow, {}, [] { g_keyHook.messageBoxOpen = 0; g_keyHook.swallowEnterEsc = 1; }},
          {Qt::Key_Escape, true, R::Swallow, {}},
          // a held key whose first press went elsewhere
          {Qt::Key_F3, false, R::Pass, {}, {}, HC_ACTION, true}, {Qt::Key_F3, true, R::Swallow, {}},
          // each release needs a press of its own
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}},
          {Qt::Key_Escape, true, R::Swallow, {}}}},
        {"a hook code other than HC_ACTION passes", [] {},
         {{Qt::Key_F5, true, R::Pass, {}, {}, HC_NOREMOVE}}},
        {"the release of the Enter that closed a box is swallowed",
         [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_Return, false, R::Pass, {}},
          {Qt::Key_Return, true, R::Swallow, {}, [] { g_keyHook.messageBoxOpen = 0; g_keyHook.swallowEnterEsc = 1; }},
          {Qt::Key_Return, false, R::Swallow, {}}, {Qt::Key_Return, true, R::Swallow, {18}}}},
        {"the release of the key that closed a box lost: the next key acts whole",
         [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_Return, false, R::Pass, {}, [] {}},
          {Qt::Key_Escape, false, R::Swallow, {}, [] { g_keyHook.messageBoxOpen = 0; g_keyHook.swallowEnterEsc = 1; }},
          {Qt::Key_Escape, true, R::Swallow, {17}}}},
        {"the key that closed a box held down: its release is still eaten",
         [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_Return, false, R::Pass, {}},
          {Qt::Key_Return, false, R::Swallow, {}, [] { g_keyHook.messageBoxOpen = 0; g_keyHook.swallowEnterEsc = 1; },
           HC_ACTION, true},
          {Qt::Key_Return, true, R::Swallow, {}}}},
        {"a release while a box stays open is the box's, not the page's",
         [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_Escape, false, R::Pass, {}}, {Qt::Key_Escape, true, R::Pass, {}}}},
        {"F-keys and arrows stay with an open box; once it is closed they reach the target again",
         [] { g_keyHook.messageBoxOpen = 1; g_keyHook.swallowEnterEsc = 0; },
         {{Qt::Key_F6, false, R::Pass, {}}, {Qt::Key_F6, true, R::Pass, {}},
          {Qt::Key_Left, false, R::Pass, {}}, {Qt::Key_Left, true, R::Pass, {}},
          {Qt::Key_F6, false, R::Pass, {}, [] { g_keyHook.messageBoxOpen = 0; }},
          {Qt::Key_F6, true, R::Swallow, {6}}, {Qt::Key_Left, false, R::Pass, {13}}}},
        {"Esc with a pop-up open is the pop-up's; the next Esc is the page's", [] {},
         {{Qt::Key_Escape, false, R::Pass, {}, {}, HC_ACTION, false, true},
          {Qt::Key_Escape, true, R::Swallow, {}},
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}}}},
        {"Esc held down into a pop-up: its repeats and release ask the page nothing", [] {},
         {{Qt::Key_Escape, false, R::Pass, {}, {}, HC_ACTION, false, true},
          {Qt::Key_Escape, false, R::Swallow, {}, {}, HC_ACTION, true},
          {Qt::Key_Escape, true, R::Swallow, {}}}},
        {"a pop-up still open at the release (a sub-menu closed) takes it", [] {},
         {{Qt::Key_Escape, false, R::Pass, {}, {}, HC_ACTION, false, true},
          {Qt::Key_Escape, true, R::Pass, {}, {}, HC_ACTION, false, true}}},
        {"Esc pressed for the page, a list dropped before its release: the list's", [] {},
         {{Qt::Key_Escape, false, R::Swallow, {}},
          {Qt::Key_Escape, true, R::Pass, {}, {}, HC_ACTION, false, true},
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}}}},
        {"Esc into a pop-up after a box closed: the next Esc still acts", [] {
             // The box is open for the Return press alone; the next step closes it before Esc goes
             // down into a pop-up. The release of that Esc sends nothing, and the Esc after it
             // must send 17, so neither the box nor the pop-up may leave a release still to be
             // swallowed.
             g_keyHook.messageBoxOpen = 1;
             g_keyHook.swallowEnterEsc = 0;
         },
         {{Qt::Key_Return, false, R::Pass, {}},
          {Qt::Key_Escape, false, R::Pass, {}, [] { g_keyHook.messageBoxOpen = 0; g_keyHook.swallowEnterEsc = 1; },
           HC_ACTION, false, true},
          {Qt::Key_Escape, true, R::Swallow, {}},
          {Qt::Key_Escape, false, R::Swallow, {}}, {Qt::Key_Escape, true, R::Swallow, {17}}}},
    };
    for (const Case& c : cases) {
        // Needed for each case, since a case may leave its flags set: the one with locked keys
        // ends with keysLocked still at 1.
        resetFlags();
        // A target of its own for each case. It dies at the end of the pass, and the next
        // resetFlags(), here or in TearDown, drops its handle.
        apptest::KeyTarget target;
        g_windows.keyTargetWnd = target.GetSafeHwnd();
        c.flags();
        // Counts from 0, so "step 2" in a failure message is the third row of the case.
        int n = 0;
        for (const Step& s : c.steps) {
            // Most rows leave `before` empty, and calling an empty std::function throws
            // std::bad_function_call.
            if (s.before)
                s.before();
            target.keys.clear();
            // The fifth argument is the Shift state, false throughout this table;
            // APageHandedAKeyReadsTheShiftItWentDownWith varies it.
            EXPECT_EQ(PanelKeyHookProc(s.code, s.key, s.up, s.repeat, false, s.popup), s.expected)
                << c.what << ", step " << n;
            // Read straight after the call with no event loop in between, so the code must have
            // been delivered before PanelKeyHookProc returned.
            EXPECT_EQ(target.keys, s.sent) << c.what << ", step " << n;
            ++n;
        }
    }
}

// A handle that is still set but whose window is gone: nothing may be delivered, and the F-key
// release is swallowed all the same. The target object outlives its window, so its list can still
// be read.
TEST_F(PanelKeyHook, NoTargetNoMessage)
{
    apptest::KeyTarget target;
    g_windows.keyTargetWnd = target.GetSafeHwnd();
    target.DestroyWindow();
    EXPECT_EQ(PanelKeyHookProc(HC_ACTION, Qt::Key_F5, true), R::Swallow);
    EXPECT_TRUE(target.keys.empty());
}

TEST_F(PanelKeyHook, APageHandedAKeyReadsTheShiftItWentDownWith)
{
    // Enter acts on its release, F-keys too, arrows on their press; the page
    // reads the Shift of the key's press, however the hands let go: Shift
    // before Enter (quick), after it, or never pressed.
    apptest::KeyTarget target;
    g_windows.keyTargetWnd = target.GetSafeHwnd();
    std::vector<bool>& shifts = target.shifts;
    // `expected` equals shiftDown in each row. In the first, third and fourth rows shiftUp differs
    // from it, and there a page that read Shift at the release would get the wrong answer: Return
    // pressed with Shift and released without it must still read true.
    const struct { int key; bool shiftDown, shiftUp; bool expected; } cases[] = {
        {Qt::Key_Return, true, false, true},    // Shift let go before Enter
        {Qt::Key_Return, true, true, true},
        {Qt::Key_Return, false, true, false},   // Shift came after the press
        {Qt::Key_F8, true, false, true},
        {Qt::Key_Up, true, true, true},
        {Qt::Key_Up, false, false, false},
    };
    for (const auto& c : cases) {
        shifts.clear();
        PanelKeyHookProc(HC_ACTION, c.key, false, false, c.shiftDown);
        PanelKeyHookProc(HC_ACTION, c.key, true, false, c.shiftUp);
        // One press and one release make one delivery, whichever of the two the key acts on. The
        // ASSERT also protects the access to shifts[0] below.
        ASSERT_EQ(shifts.size(), 1u) << c.key;
        EXPECT_EQ(shifts[0], c.expected) << c.key << " " << c.shiftDown << c.shiftUp;
    }
    // Outside a handed key the event's own state counts again.
    EXPECT_FALSE(platform::ShiftWithKeyInHand().has_value());
}

namespace {

// A focus widget that notes which key events reach it and ignores them, so
// that they travel on to its parent.
class KeyWatcher : public QWidget
{
public:
    explicit KeyWatcher(QWidget* parent)
        : QWidget(parent)
    {
        // A plain QWidget starts with Qt::NoFocus; this one takes the focus as an input widget
        // would.
        setFocusPolicy(Qt::StrongFocus);
    }
    std::vector<std::pair<int, bool>> seen;   // key, released

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        seen.push_back({e->key(), false});
        e->ignore();
    }
    void keyReleaseEvent(QKeyEvent* e) override
    {
        seen.push_back({e->key(), true});
        e->ignore();
    }
};

// Sends one press or release with a chosen auto-repeat flag, which QTest::keyClick does not offer.
// The event goes to the window and not to a widget, as real input does; Qt then passes it on to
// the focus widget, so one key can be met at several objects on its way. The call returns after
// delivery, and results can be checked at once.
void sendRaw(QWindow* window, QEvent::Type type, int key, bool autoRepeat)
{
    QKeyEvent e(type, key, Qt::NoModifier, QString(), autoRepeat);
    QCoreApplication::sendEvent(window, &e);
}

} // namespace

// Checks the installed hook with real event delivery: a single F-key, a held F-key, a held arrow,
// an ordinary key, and last a key after the hook's removal. On its way a key can pass a filter
// more than once, so the exact lists matter: a key counted twice would show as a doubled code.
TEST_F(PanelKeyHook, FilterSeesEachKeyOnceAndKeepsSwallowedKeysFromTheFocusWindow)
{
    InstallPanelKeyHook();
    ASSERT_NE(g_hooks.keyboardHook, nullptr);
    apptest::KeyTarget page;
    // Declared after its parent and so destroyed before it; in the other order the page would try
    // to delete an object on the stack. Events it ignores climb to the page.
    KeyWatcher focus(&page);
    page.resize(200, 100);
    page.show();
    focus.setFocus();
    // Activation comes from the window system some time after show(). Keys sent earlier could miss
    // the focus widget.
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow() && focus.hasFocus(); }));
    // Has to follow InstallPanelKeyHook(), which sets this handle to 0; stored earlier it would be
    // lost and no code would arrive.
    g_windows.keyTargetWnd = page.GetSafeHwnd();
    QWindow* window = page.windowHandle();

    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_EQ(page.keys, std::vector<int>{5});
    // The press passes and the release is swallowed, so the focus widget sees only half of the
    // key.
    EXPECT_EQ(focus.seen, (std::vector<std::pair<int, bool>>{{Qt::Key_F5, false}}));

    // X11 auto-repeat: releases between the repeated presses are ignored.
    page.keys.clear();
    focus.seen.clear();
    sendRaw(window, QEvent::KeyPress, Qt::Key_F6, false);
    // An F-key acts on its release, so if the flagged releases counted, the page would get 6 three
    // times, twice from this loop and once from the real release.
    for (int i = 0; i < 2; ++i) {
        sendRaw(window, QEvent::KeyRelease, Qt::Key_F6, true);
        sendRaw(window, QEvent::KeyPress, Qt::Key_F6, true);
    }
    sendRaw(window, QEvent::KeyRelease, Qt::Key_F6, false);
    EXPECT_EQ(page.keys, std::vector<int>{6});

    page.keys.clear();
    sendRaw(window, QEvent::KeyPress, Qt::Key_Right, false);
    sendRaw(window, QEvent::KeyRelease, Qt::Key_Right, true);
    sendRaw(window, QEvent::KeyPress, Qt::Key_Right, true);
    sendRaw(window, QEvent::KeyRelease, Qt::Key_Right, false);
    // Arrows act on the press: one code for the first press, one for the repeated press, none for
    // the two releases.
    EXPECT_EQ(page.keys, (std::vector<int>{15, 15}));

    // Ordinary keys reach the focus window as they are.
    focus.seen.clear();
    QTest::keyClick(window, Qt::Key_A);
    EXPECT_EQ(focus.seen, (std::vector<std::pair<int, bool>>{{Qt::Key_A, false}, {Qt::Key_A, true}}));

    RemovePanelKeyHook();
    EXPECT_EQ(g_hooks.keyboardHook, nullptr);
    page.keys.clear();
    // The same click gave 5 at the start of the test, so silence now shows that the sending
    // stopped with the hook.
    QTest::keyClick(window, Qt::Key_F5);
    EXPECT_TRUE(page.keys.empty());
}

TEST_F(PanelKeyHook, EscWithAMenuOpenClosesTheMenuAndNotThePage)
{
    InstallPanelKeyHook();
    // One bar item, Edit, with ROI first and the Filtering sub-menu second; the nested round
    // reaches the latter as children->next. The bar gets the address of this object, which is
    // declared before the page and so outlives it.
    const ui::MenuResource menu = {ui::MenuEntry::Popup(
        "Edit", {ui::MenuEntry::Command(101, "ROI"), ui::MenuEntry::Popup("Filtering", {ui::MenuEntry::Command(111, "Off")})})};
    apptest::KeyTarget page;
    auto* bar = new CMyMenuBar(&page, 1040);
    page.setGeometry(50, 50, 400, 300);
    bar->setGeometry(10, 10, 300, 10);
    bar->PreSubclassWindow(&menu);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    g_windows.keyTargetWnd = page.GetSafeHwnd();
    QWindow* window = page.windowHandle();

    // Sends a press without a release, which is enough for these menus to open. The event carries
    // the local and the screen position, and mapToGlobal keeps the two in agreement.
    auto touch = [](QWidget* w, QPoint pos) {
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(pos), w->mapToGlobal(QPointF(pos)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    // The menu alone and with a nested pop-up: Esc closes it all, the page
    // hears nothing; the next Esc is the page's.
    for (bool nested : {false, true}) {
        touch(bar, bar->FirstItem()->rect.center() + QPoint(2, 2));
        // QPointer turns null when the pop-up is deleted, which lets the test wait for that below
        // without touching a dead object.
        QPointer<CSubMenu> popup = bar->OpenPopup();
        ASSERT_FALSE(popup.isNull());
        if (nested) {
            touch(popup, bar->FirstItem()->children->next->rect.center());
            ASSERT_NE(popup->ChildPopup(), nullptr);
        }
        page.keys.clear();
        // Aimed at the page's window although the menu is open, since that window has the
        // keyboard.
        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_EQ(bar->OpenPopup(), nullptr) << nested;
        EXPECT_FALSE(bar->IsMenuOpen()) << nested;
        EXPECT_TRUE(page.keys.empty()) << nested;
        // The pop-up object may live a little longer than the open menu. Waiting for its end keeps
        // the old one out of the next round.
        ASSERT_TRUE(testsupport::waitFor([&] { return popup.isNull(); }));

        QTest::keyClick(window, Qt::Key_Escape);
        EXPECT_EQ(page.keys, std::vector<int>{17}) << nested;
    }
}

TEST_F(PanelKeyHook, EscWithAQtPopupOpenClosesThePopupAndNotThePage)
{
    // A touch dialog's drop-down list, a context menu and a completer's
    // list: Esc, which the operator presses at the key that has the
    // keyboard, closes the pop-up alone; the next Esc is the page's.
    InstallPanelKeyHook();
    apptest::KeyTarget page;
    page.setGeometry(50, 50, 400, 300);
    auto* combo = new QComboBox(&page);
    combo->addItems({QStringLiteral("GRAY"), QStringLiteral("RAINBOW"), QStringLiteral("CUSTOM")});
    combo->setGeometry(10, 10, 120, 22);
    auto* edit = new QLineEdit(&page);
    edit->setGeometry(10, 50, 120, 22);
    // Both entries begin with SXY, the prefix set further down, so the list has something to show.
    auto* completer = new QCompleter(QStringList{QStringLiteral("SXY00001"), QStringLiteral("SXY00002")}, edit);
    edit->setCompleter(completer);
    // On the stack with the page as parent, and declared after it so that it goes first.
    QMenu menu(&page);
    menu.addAction(QStringLiteral("ROI"));
    // Esc pressed at the page's own widgets (a list that closed gives its
    // box the focus back): a page with Esc of its own would end on it.
    struct EscWatch : QObject
    {
        int presses = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            // Adds 1 or 0. The type is tested before the cast, because the filter also sees events
            // that are not key events.
            presses += e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape;
            // Lets the event travel on: the filter counts and must not change what the widgets do.
            return false;
        }
    } escAtPage;
    for (QWidget* w : std::initializer_list<QWidget*>{&page, combo, edit})
        w->installEventFilter(&escAtPage);
    page.show();
    page.activateWindow();
    ASSERT_TRUE(testsupport::waitFor([&] { return page.isActiveWindow(); }));
    g_windows.keyTargetWnd = page.GetSafeHwnd();

    // `popup` looks the widget up when asked, after `open` has run. The combo box shows its list
    // inside a container window of Qt's, so view()->window() is the widget that
    // activePopupWidget() reports, not the view itself.
    const struct
    {
        const char* what;
        std::function<void()> open;
        std::function<QWidget*()> popup;
    } popups[] = {
        {"drop-down list", [&] { combo->showPopup(); }, [&]() -> QWidget* { return combo->view()->window(); }},
        {"menu", [&] { menu.popup(page.mapToGlobal(QPoint(200, 100))); }, [&]() -> QWidget* { return &menu; }},
        {"completer", [&] {
             // Nothing is typed here, so the prefix is set by hand before complete() shows the
             // matching entries.
             edit->setFocus();
             completer->setCompletionPrefix(QStringLiteral("SXY"));
             completer->complete();
         },
         [&]() -> QWidget* { return completer->popup(); }},
    };
    for (const auto& p : popups) {
        SCOPED_TRACE(p.what);
        p.open();
        ASSERT_TRUE(testsupport::waitFor([&] { return p.popup()->isVisible(); }));
        // Makes sure that the key will meet this pop-up and that the one of the round before is
        // gone.
        ASSERT_EQ(QApplication::activePopupWidget(), p.popup());
        page.keys.clear();
        escAtPage.presses = 0;
        // The key as X hands it in: at the window with the keyboard focus,
        // whose key Qt passes on to the open pop-up.
        QTest::keyClick(page.windowHandle(), Qt::Key_Escape);
        EXPECT_TRUE(testsupport::waitFor([&] { return !p.popup()->isVisible(); })) << "the pop-up stays";
        EXPECT_TRUE(page.keys.empty());
        // A second way for Esc to reach the page: even with no code sent by the hook, the raw key
        // press could still arrive at one of the page's widgets.
        EXPECT_EQ(escAtPage.presses, 0);

        QTest::keyClick(page.windowHandle(), Qt::Key_Escape);
        EXPECT_EQ(page.keys, std::vector<int>{17});
    }
}

// Each field starts at something other than its resting value, 77 being any handle that is not 0,
// so that a field left alone by the installation shows. Code that uses the hook therefore sets its
// target and flags after installing.
TEST_F(PanelKeyHook, InstallResetsTheRoutingState)
{
    g_windows.keyTargetWnd = 77;
    g_keyHook.keyHookOff = 1;
    g_keyHook.swallowKeys = 1;
    g_keyHook.swallowEnterEsc = 0;
    InstallPanelKeyHook();
    EXPECT_EQ(g_windows.keyTargetWnd, 0u);
    EXPECT_EQ(g_keyHook.keyHookOff, 0);
    EXPECT_EQ(g_keyHook.swallowKeys, 0);
    EXPECT_EQ(g_keyHook.swallowEnterEsc, 1);
}
