// The whole program on its own 800 x 600 virtual screen: the main menu's
// buttons where the layout puts them, F-keys and touches moving through
// the menus and a placeholder page and back, the Esc and F4 rules, and the
// end by the main menu's fourth choice.

#include "ProgramUnderTest.h"

#include "support/TestSupport.h"


#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr QRgb ButtonFrame = 0x37395C;
constexpr QRgb PageColour = 0xE4F0FF;

// The program on its own 800 x 600 screen.
class Screen : public programtest::VirtualScreen
{
public:
    Screen() : VirtualScreen(QSize(800, 600)) {}
};

class Program : public programtest::Program
{
public:
    Program(const Screen& screen, const QString& model) : programtest::Program(screen, programtest::BuiltProgram(), model) {}
};

// The screen shows a column of buttons 400 wide at x = 200 with these tops.
bool showsButtonsAt(xtest::Connection* x, std::initializer_list<int> tops, std::initializer_list<int> emptyTops = {})
{
    const QImage screen = xtest::grabScreen(x);
    if (screen.isNull())
        return false;
    auto at = [&](int px, int py) { return screen.pixel(px, py) & 0xFFFFFF; };
    for (int top : tops) {
        if (at(200, top) != ButtonFrame || at(599, top) != ButtonFrame || at(199, top) != PageColour)
            return false;
    }
    for (int top : emptyTops) {
        if (at(200, top) != PageColour)
            return false;
    }
    return true;
}

// Tops of four and of three buttons, and rows that lie between buttons in
// that layout but inside a button of the other one.
const std::initializer_list<int> FourButtons{70, 185, 300, 415};
const std::initializer_list<int> BetweenFour{170, 290};
const std::initializer_list<int> ThreeButtons{140, 255, 370};
const std::initializer_list<int> BetweenThree{70, 240};

} // namespace

TEST(MainProgram, MenusFollowKeysAndTouchesAndChoiceFourEnds)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    Program program(screen, QString());
    unsigned long window = 0;
    ASSERT_TRUE(testsupport::waitFor([&] { return (window = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s))
        << qPrintable(program.errors());
    auto waitShows = [&](std::initializer_list<int> tops, std::initializer_list<int> empty) {
        return testsupport::waitFor([&] { return showsButtonsAt(screen.x(), tops, empty); }, 10s);
    };
    // The main menu: four buttons at the tops 70, 185, 300, 415.
    ASSERT_TRUE(waitShows(FourButtons, BetweenFour)) << qPrintable(program.errors());
    // Menu 3 has as many buttons: the main menu is told by its picture.
    const QImage mainMenu = programtest::SettledScreen(screen.x());
    auto showsMainMenu = [&] { return testsupport::waitFor([&] { return xtest::grabScreen(screen.x()) == mainMenu; }, 20s); };

    // F2 SETTINGS (menu 3), F1 LANGUAGE AND UNITS (menu 4: three buttons).
    xtest::fakeKey(screen.x(), "F2");
    xtest::fakeKey(screen.x(), "F1");
    EXPECT_TRUE(waitShows(ThreeButtons, BetweenThree));
    // F4 is beyond the three buttons: nothing happens. The keys are taken
    // in order: once the Esc after it shows menu 3 (four buttons, not the
    // main menu's picture), F4 was taken and left menu 4 where it was.
    xtest::fakeKey(screen.x(), "F4");
    // Esc twice: menu 3, then the main menu.
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(testsupport::waitFor([&] {
        return showsButtonsAt(screen.x(), FourButtons, BetweenFour) && xtest::grabScreen(screen.x()) != mainMenu;
    }, 10s));
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(showsMainMenu());
    // Esc twice at once, typed ahead of the screen as a panel's keys may
    // be, from the units dialog over menu 4: the first ends the dialog, the
    // second goes up to menu 3, each taken once (a lost one leaves menu 4,
    // one taken twice the main menu). One more Esc then shows the main
    // menu: a PC's program would have ended had the pair gone further.
    xtest::fakeKey(screen.x(), "F2");
    xtest::fakeKey(screen.x(), "F1");
    EXPECT_TRUE(waitShows(ThreeButtons, BetweenThree));
    xtest::fakeKey(screen.x(), "F2");
    ASSERT_NE(programtest::WaitForFocusAwayFrom(screen.x(), {window}, 10s), 0u) << "no units dialog";
    xtest::fakeKey(screen.x(), "Escape");
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(testsupport::waitFor([&] {
        return xtest::focusWindow(screen.x()) == window && showsButtonsAt(screen.x(), FourButtons, BetweenFour)
            && xtest::grabScreen(screen.x()) != mainMenu;
    }, 10s)) << "not menu 3";
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(showsMainMenu());
    ASSERT_TRUE(program.running());

    // Touch: SETTINGS, then LANGUAGE AND UNITS.
    xtest::click(screen.x(), window, 400, 230);
    EXPECT_FALSE(programtest::ChangedScreen(screen.x(), mainMenu).isNull());
    EXPECT_TRUE(waitShows(FourButtons, BetweenFour));
    xtest::click(screen.x(), window, 400, 115);
    EXPECT_TRUE(waitShows(ThreeButtons, BetweenThree));
    // BACK by touch, then Esc to the main menu.
    xtest::click(screen.x(), window, 400, 415);
    EXPECT_TRUE(waitShows(FourButtons, BetweenFour));
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(showsMainMenu());

    // SCAN leads to the connect page (BACK, 300 wide, 170 pixels below the
    // centre); its Esc is BACK to the main menu.
    xtest::fakeKey(screen.x(), "F1");
    EXPECT_TRUE(testsupport::waitFor([&] {
        const QImage shot = xtest::grabScreen(screen.x());
        return !shot.isNull() && (shot.pixel(250, 470) & 0xFFFFFF) == ButtonFrame
            && (shot.pixel(549, 470) & 0xFFFFFF) == ButtonFrame && (shot.pixel(249, 470) & 0xFFFFFF) != ButtonFrame;
    }, 10s));
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitShows(FourButtons, BetweenFour));
    ASSERT_TRUE(program.running());

    // F4 on the main menu: EXIT.
    xtest::fakeKey(screen.x(), "F4");
    EXPECT_TRUE(program.endsCleanly()) << qPrintable(program.errors());
}

TEST(MainProgram, EscEndsTheProgramOnAPcOnly)
{
    Screen screen;
    ASSERT_TRUE(screen.ok());
    for (const QString& model : {QString(), QStringLiteral("4100")}) {
        SCOPED_TRACE(model.isEmpty() ? "PC" : "instrument");
        Program program(screen, model);
        unsigned long window = 0;
        ASSERT_TRUE(testsupport::waitFor([&] { return (window = xtest::findWindow(screen.x(), "TARVEN Kelmora")) != 0; }, 30s));
        ASSERT_TRUE(testsupport::waitFor([&] { return showsButtonsAt(screen.x(), FourButtons, BetweenFour); }, 10s));
        const QImage mainMenu = programtest::SettledScreen(screen.x());
        xtest::fakeKey(screen.x(), "Escape");
        if (model.isEmpty()) {
            EXPECT_TRUE(program.endsCleanly()) << qPrintable(program.errors());
            continue;
        }
        // The keys are taken in order: once SETTINGS (F2) after Esc shows
        // menu 3, Esc was taken and the program goes on.
        xtest::fakeKey(screen.x(), "F2");
        EXPECT_TRUE(testsupport::waitFor([&] {
            return showsButtonsAt(screen.x(), FourButtons, BetweenFour) && xtest::grabScreen(screen.x()) != mainMenu;
        }, 10s));
        EXPECT_TRUE(program.running());
        xtest::fakeKey(screen.x(), "Escape");
        EXPECT_TRUE(testsupport::waitFor([&] { return xtest::grabScreen(screen.x()) == mainMenu; }, 20s));
        xtest::fakeKey(screen.x(), "F4");
        EXPECT_TRUE(program.endsCleanly()) << qPrintable(program.errors());
    }
}
