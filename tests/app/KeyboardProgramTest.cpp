// The front-panel keys on the post-processing page as an operator presses
// them, on a screen with no window manager (an instrument's): real keys
// through XTEST that go wherever the X server's keyboard focus is, with the
// pointer away from every window of the program, so that no key finds a
// window by the pointer.

#include "PostProcProgram.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using testsupport::waitFor;

namespace {

using programtest::KeepShot;
using programtest::PageGeometry;
using programtest::ScanReflector;
using programtest::TouchMenu;

// The post-processing suite's scan (one reflector half-way along it).
const ScanReflector Reflector{43.61, 33.0, 50.0};

class KeyboardProgram : public programtest::PostProcProgramTest
{
protected:
    static void SetUpTestSuite() { s_scan = programtest::RecordedScan(QStringLiteral("recorded-scan"), {Reflector}); }

    void OpenPage()
    {
        ASSERT_NO_FATAL_FAILURE(Start());
        page = OpenFromFilePage("SXY00001.sxy", 0);
        ASSERT_NE(page, 0u) << qPrintable(program->errors());
        g = PageGeometry(xtest::windowRect(screen.x(), page));
        ASSERT_TRUE(WaitForDrawnPage(g)) << qPrintable(program->errors());
        ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 10s));
        xtest::movePointer(screen.x(), 1279, 1023);
    }
    // A window of the program other than the page has the keyboard.
    unsigned long WaitForDialog(std::chrono::milliseconds limit = 20s)
    {
        unsigned long w = 0;
        waitFor([&] {
            w = xtest::focusWindow(screen.x());
            return w != 0 && w != page && w != window;
        }, limit);
        return w != page && w != window ? w : 0;
    }

    unsigned long page = 0;
    PageGeometry g;
};

} // namespace

TEST_F(KeyboardProgram, SaveByKeysTypedAheadWritesTheScan)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // SAVE (F12), the C-scan (F1), the proposed name (F12), pressed as an
    // operator does, 100 ms apart, whether or not the next dialog is up.
    const QString saved = scans + QStringLiteral("/PP-SXY0001.sxy");
    xtest::fakeKey(screen.x(), "F12");
    testsupport::pump(100ms);
    xtest::fakeKey(screen.x(), "F1");
    testsupport::pump(100ms);
    xtest::fakeKey(screen.x(), "F12");
    const bool written = waitFor([&] {
        return QFileInfo(saved).isFile() && xtest::focusWindow(screen.x()) == page;
    }, 60s);
    if (!written) {
        KeepShot(xtest::grabScreen(screen.x()), "keys-typed-ahead");
        for (const QString& f : QDir(scans).entryList(QDir::Files))
            ADD_FAILURE() << "in the folder: " << qPrintable(f);
    }
    ASSERT_TRUE(written) << qPrintable(program->errors());
    // The page has the keys again: Esc closes it.
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0; }, 20s));
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

TEST_F(KeyboardProgram, AKeyUnderAMessageBoxStaysWithTheBox)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // Edit -> ROI with no cursor on the scan: a message box over the page.
    TouchMenu menu(screen.x(), g.window);
    const QRect edit = menu.OpenBarItem(2);
    ASSERT_FALSE(edit.isEmpty()) << "no Edit menu";
    menu.TouchItem(edit, 5);
    const unsigned long box = WaitForDialog();
    ASSERT_NE(box, 0u) << "no message; " << qPrintable(program->errors());
    ASSERT_LT(xtest::windowRect(screen.x(), box).width(), 700);
    xtest::movePointer(screen.x(), 1279, 1023);
    // F12 is the page's SAVE: under the box it must not reach the page.
    xtest::fakeKey(screen.x(), "F12");
    testsupport::pump(100ms);
    xtest::fakeKey(screen.x(), "Return");
    const bool back = waitFor([&] {
        return xtest::focusWindow(screen.x()) == page && xtest::windowRect(screen.x(), box).isEmpty();
    }, 20s);
    if (!back)
        KeepShot(xtest::grabScreen(screen.x()), "keys-under-box");
    ASSERT_TRUE(back) << "the box's key went on to the page";
    // Nothing of SAVE follows: F12 now opens its dialog, once.
    xtest::fakeKey(screen.x(), "F12");
    const unsigned long saveType = WaitForDialog();
    ASSERT_NE(saveType, 0u) << "the page has not the keys";
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}
