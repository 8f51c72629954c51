// The front-panel keys on the post-processing page as an operator presses
// them, on a screen with no window manager (an instrument's): real keys
// through XTEST that go wherever the X server's keyboard focus is, with the
// pointer away from every window of the program, so that no key finds a
// window by the pointer.

#include "PostProcProgram.h"

#include "postproc/PPRules.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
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
    // The touch menu's `bar` item, then its `item`: the window that comes
    // with the keyboard (0: none).
    unsigned long MenuCommand(int bar, int item)
    {
        TouchMenu menu(screen.x(), g.window);
        const QRect items = menu.OpenBarItem(bar);
        EXPECT_FALSE(items.isEmpty()) << "no menu under bar item " << bar;
        if (items.isEmpty())
            return 0;
        menu.TouchItem(items, item);
        return WaitForDialog();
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

    void TouchClient(unsigned long dialog, QPoint inClient) { programtest::TouchClient(screen.x(), dialog, inClient); }
    // From a dialog that has the keyboard: a touch on the button at
    // `inClient` that opens the save dialog, CANCEL touched there, and once
    // it is gone the pointer away from every window: the dialog under it is
    // left to take the keys with no touch of its own.
    void SaveDialogCancelledByTouch(unsigned long dialog, QPoint inClient)
    {
        TouchClient(dialog, inClient);
        unsigned long save = 0;
        ASSERT_TRUE(waitFor([&] {
            save = xtest::focusWindow(screen.x());
            return save != 0 && xtest::windowRect(screen.x(), save).size() == QSize(631, 581);
        }, 20s)) << "no save dialog; " << qPrintable(program->errors());
        // Its CANCEL, along its bottom.
        const QPoint cancel = xtest::windowRect(screen.x(), save).topLeft() + QPoint(459 + 75, 498 + 20);

        xtest::clickScreen(screen.x(), cancel.x(), cancel.y());
        ASSERT_TRUE(waitFor([&] { return xtest::windowRect(screen.x(), save).isEmpty(); }, 20s)) << "the save dialog stays";
        xtest::movePointer(screen.x(), 1279, 1023);
    }
    // The page has the keyboard again once `dialog` is gone.
    bool BackOnThePage(unsigned long dialog)
    {
        return waitFor([&] {
            return xtest::windowRect(screen.x(), dialog).isEmpty() && xtest::focusWindow(screen.x()) == page;
        }, 20s);
    }

    unsigned long page = 0;
    PageGeometry g;
};

} // namespace

TEST_F(KeyboardProgram, SaveByKeysTypedAheadWritesTheScan)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // SAVE (F12), the C-scan (F1), the proposed name (F12), pressed as an
    // operator does, 100 ms apart (the hand's pace), whether or not the
    // next dialog is up.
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
    const unsigned long box = MenuCommand(2, 5);
    ASSERT_NE(box, 0u) << "no message; " << qPrintable(program->errors());
    ASSERT_LT(xtest::windowRect(screen.x(), box).width(), 700);
    xtest::movePointer(screen.x(), 1279, 1023);
    // F12 is the page's SAVE: under the box it must not reach the page.
    xtest::fakeKey(screen.x(), "F12");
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

TEST_F(KeyboardProgram, PaletteEditorTakesTheKeysAfterItsSaveDialogWasCancelled)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // Esc cancels the editor, Enter applies it.
    for (const char* key : {"Escape", "Return"}) {
        SCOPED_TRACE(key);
        // COLORING's last entry, custom: the palette editor.
        ASSERT_TRUE(programtest::ChooseCustomColouring(screen.x(), g.window)) << "COLORING does not open";
        const unsigned long editor = WaitForDialog();
        ASSERT_NE(editor, 0u) << "no palette editor; " << qPrintable(program->errors());
        ASSERT_EQ(xtest::windowRect(screen.x(), editor).size(), QSize(580, 405)) << "not the palette editor";
        // SAVE, its save dialog cancelled by touch.
        ASSERT_NO_FATAL_FAILURE(SaveDialogCancelledByTouch(editor, QPoint(360, 350)));
        // The key reaches the editor with nothing touched since.
        xtest::fakeKey(screen.x(), key);
        const bool closed = BackOnThePage(editor);
        if (!closed)
            KeepShot(xtest::grabScreen(screen.x()), "editor-keys");
        ASSERT_TRUE(closed) << "the key did not reach the palette editor";
    }
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

TEST_F(KeyboardProgram, GainCorrectionDisplayTakesTheKeysAfterTheDocumentsSaveDialogWasCancelled)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // View -> Gain: the gain-correction display.
    const unsigned long display = MenuCommand(1, 2);
    ASSERT_NE(display, 0u) << "no gain-correction display; " << qPrintable(program->errors());
    ASSERT_EQ(xtest::windowRect(screen.x(), display).size(), QSize(800, 420)) << "not the gain-correction display";
    // PRINT: where the report goes; DOCUMENT, touched.
    TouchClient(display, QPoint(750, 365));
    unsigned long type = 0;
    ASSERT_TRUE(waitFor([&] {
        type = xtest::focusWindow(screen.x());
        return type != 0 && type != display && type != page && xtest::windowRect(screen.x(), type).size() == QSize(210, 260);
    }, 20s)) << "no print-type dialog; " << qPrintable(program->errors());
    // The document's save dialog, cancelled by touch.
    ASSERT_NO_FATAL_FAILURE(SaveDialogCancelledByTouch(type, QPoint(100, 115)));
    // Esc reaches the display with nothing touched since: it closes.
    xtest::fakeKey(screen.x(), "Escape");
    const bool closed = BackOnThePage(display);
    if (!closed)
        KeepShot(xtest::grabScreen(screen.x()), "gain-display-keys");
    ASSERT_TRUE(closed) << "the key did not reach the gain-correction display";
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

TEST_F(KeyboardProgram, TheFirstKeyAfterTheOpenDialogConfirmedWithEnterIsTaken)
{
    // A second scan, so that the caption tells when the page shows it.
    ASSERT_TRUE(QFile::copy(scans + QStringLiteral("/SXY00001.sxy"), scans + QStringLiteral("/SXY00002.sxy")));
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // OPEN (F11), the name, Enter.
    xtest::fakeKey(screen.x(), "F11");
    const unsigned long open = WaitForDialog();
    ASSERT_NE(open, 0u) << "no open dialog; " << qPrintable(program->errors());
    xtest::fakeText(screen.x(), QStringLiteral("SXY00002.sxy"));
    xtest::fakeKey(screen.x(), "Return");
    ASSERT_TRUE(waitFor([&] {
        return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00002.sxy") == page
               && xtest::focusWindow(screen.x()) == page;
    }, 60s)) << "the scan was not opened; " << qPrintable(program->errors());
    // One F12: SAVE's type dialog.
    xtest::fakeKey(screen.x(), "F12");
    const unsigned long saveType = WaitForDialog();
    if (saveType == 0)
        KeepShot(xtest::grabScreen(screen.x()), "first-key-after-open");
    ASSERT_NE(saveType, 0u) << "the first F12 after the open dialog was not taken";
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 20s));
    EXPECT_TRUE(program->running()) << qPrintable(program->errors());
}

TEST_F(KeyboardProgram, EscWithAListOpenClosesTheListOnlyOnThePageAndInTheDefectList)
{
    ASSERT_NO_FATAL_FAILURE(OpenPage());
    // Esc with a list open closes the list and leaves its window with the
    // keys. Twice: the list dropped again after the first Esc shows the
    // window took the touch after that Esc's release, not only its press.
    const auto escClosesTheListOnly = [&](QPoint combo, unsigned long window) {
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            const unsigned long list = programtest::DropList(screen.x(), combo);
            ASSERT_NE(list, 0u) << "no list dropped; " << qPrintable(program->errors());
            xtest::fakeKey(screen.x(), "Escape");
            ASSERT_TRUE(programtest::ListGone(screen.x(), list, combo)) << "Esc left the list open";
            ASSERT_TRUE(waitFor([&] { return xtest::focusWindow(screen.x()) == window; }, 20s))
                << "the window lost the keys; " << qPrintable(program->errors());
        }
    };
    // The page's COLORING (its rectangle holds the dropped list too).
    const QRect coloring = programtest::PageLayoutOf(g.window.size()).coloringCombo.translated(g.window.topLeft());
    ASSERT_NO_FATAL_FAILURE(escClosesTheListOnly(QPoint(coloring.center().x(), coloring.top() + 10), page));
    EXPECT_EQ(xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy"), page);

    // The defect list, a dialog with lists of its own: its selected pen.
    const programtest::DefectsDialog defects = OpenDefects(g, page, "keys-defects-list");
    ASSERT_NE(defects.window, 0u);
    ASSERT_NO_FATAL_FAILURE(escClosesTheListOnly(defects.Button({95 + 54, 425 + 11}), defects.window));

    // The next Esc is the dialog's own, the one after it the page's.
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(BackOnThePage(defects.window)) << qPrintable(program->errors());
    xtest::fakeKey(screen.x(), "Escape");
    EXPECT_TRUE(waitFor([&] { return xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") == 0; }, 20s))
        << qPrintable(program->errors());
    EXPECT_TRUE(EndsFromFilePage()) << qPrintable(program->errors());
}
