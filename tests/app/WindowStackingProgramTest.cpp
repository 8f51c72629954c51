// The whole program under a window manager (openbox), which stacks the
// windows and hands out the focus as a user's desktop does: a window the
// program shows over another must be owned by it (transient for it), or
// the manager may leave it under that window. At the instrument the main
// window is the whole screen and stays on top, so a page or dialog left
// without its owner stays hidden behind it. Against the simulated
// instrument with its encoder port, in a network of its own; each step
// waits for what the screen shows.

#include "LargeScan.h"
#include "PostProcProgram.h"
#include "ProgramUnderTest.h"
#include "ScanRecording.h"

#include "support/TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

using namespace std::chrono_literals;

extern "C" bool kelmora_test_own_network()
{
    return true;
}

namespace {

using programtest::ScanRecording;

// Frames enough for a load to take a second or so: inflating them is most of
// it, as fast in a sanitizer build as in a release build.
constexpr qint64 SlowLoadBytes = 150'000'000;

// The progress box in `box` of the screen is drawn, not a blank window: its
// text's dark ink over the box's colour.
bool ProgressDrawn(const QImage& shot, const QRect& box)
{
    const QRect text = QRect(box.x() + 20, box.y() + 10, 280, 40) & shot.rect();
    int ink = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x)
            ink += qGray(shot.pixel(x, y)) < 96;
    return ink >= 50 && programtest::DistinctColours(shot, box) >= 3;
}

class WindowStacking : public ::testing::Test
{
protected:
    programtest::VirtualScreen screen{QSize(800, 600), testsupport::WindowManager::Openbox};
    ScanRecording scan{screen};

    // The C-scan page in `main` takes keys: it has the keyboard, it is
    // drawn enabled and the program has freed its keys after the dialogs.
    bool PageTakesKeys(unsigned long main)
    {
        return testsupport::waitFor([&] {
            return xtest::focusWindow(screen.x()) == main && scan.PageShown()
                   && scan.Enabled(scan.Button(ScanRecording::CloseButton)) && programtest::KeysFree(scan.Prog().errors());
        }, 30s);
    }

    // A new user's data folder with only one scan among the top view's
    // scans (SXY00001.sxy, written by `write` at the path it is given), the
    // program at the instrument with the keyboard, and POST-PROCESSING (F3)
    // on its main menu: the file page with the keys. `main` is the main
    // window.
    void StartOnTheFilePage(const std::function<void(const QString& target)>& write, unsigned long& main)
    {
        const QString data = testsupport::homeDir() + QStringLiteral("/TARVEN Kelmora");
        QDir(data).removeRecursively();
        QDir(testsupport::homeDir() + QStringLiteral("/.config/TARVEN")).removeRecursively();
        const QString scans = data + QStringLiteral("/TARVEN 4100-4200 PA KRTScan/KRT Scan Top View");
        ASSERT_TRUE(QDir().mkpath(scans));
        ASSERT_NO_FATAL_FAILURE(write(scans + QStringLiteral("/SXY00001.sxy")));

        QProcessEnvironment instrument;
        instrument.insert(QStringLiteral("KELMORA_INSTRUMENT_MODEL"), QStringLiteral("4100"));
        program = std::make_unique<programtest::Program>(screen, programtest::BuiltProgram(), QStringList(), instrument);
        ASSERT_TRUE(testsupport::waitFor([&] {
            main = xtest::findWindow(screen.x(), "TARVEN Kelmora");
            return main != 0 && xtest::focusWindow(screen.x()) == main;
        }, 30s)) << qPrintable(program->errors());
        xtest::fakeKey(screen.x(), "F3");
        ASSERT_TRUE(FilePageTakesKeys(main)) << "no file page";
    }

    // The file page in `main` takes keys: its BACK button drawn enabled at
    // the bottom, the main window with the keyboard.
    bool FilePageTakesKeys(unsigned long main)
    {
        const QPoint back((800 - 140) / 2 - 35, 600 - 30);
        return testsupport::waitFor([&] {
            return xtest::focusWindow(screen.x()) == main && programtest::ButtonDrawnEnabled(scan.Grab(), back);
        }, 30s);
    }

    // The window on top at the screen's middle, one other than `under`,
    // once it has the keyboard (0 when none came).
    unsigned long OnTopWithKeys(std::initializer_list<unsigned long> under)
    {
        const std::vector<unsigned long> others(under);
        unsigned long w = 0;
        const bool came = testsupport::waitFor([&] {
            w = xtest::focusWindow(screen.x());
            return w != 0 && std::find(others.begin(), others.end(), w) == others.end()
                   && xtest::windowAt(screen.x(), 400, 300) == w;
        }, 20s);
        return came ? w : 0;
    }

    std::unique_ptr<programtest::Program> program;
};

// At the instrument (800 x 600, the main window full-screen and on top):
// F11 on the C-scan page, a stored scan's name and Enter bring the
// post-processing page over the main window, owned by it, with the
// keyboard; its save-type dialog (F12) comes over it in turn and Esc gives
// the page the keys back; File -> Exit (Esc) gives the C-scan page back.
// Opened again, the page's menu bar is there to touch: File opens over the
// page and its Exit leads back to the C-scan page. A scan cut short is told
// in a box over the C-scan page.
TEST_F(WindowStacking, AtTheInstrumentThePostProcessingPageComesOverTheCScanPage)
{
    ASSERT_TRUE(screen.ok()) << "no virtual screen under openbox";
    scan.UseInstrumentProfile();
    const std::vector<programtest::ScanReflector> reflectors{{43.61, 33.0, 30.0}};
    QString path;
    ASSERT_NO_FATAL_FAILURE(scan.RecordAndSave(reflectors, &path));
    const QString name = path.section(QLatin1Char('/'), -1);
    const unsigned long main = xtest::windowAt(screen.x(), 5, 5);
    ASSERT_EQ(xtest::windowRect(screen.x(), main), QRect(0, 0, 800, 600)) << "the main window is not the screen";
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page takes no keys";

    unsigned long viewer = 0;
    ASSERT_NO_FATAL_FAILURE(scan.OpenStoredScan(name, &viewer));
    EXPECT_EQ(xtest::transientFor(screen.x(), viewer), main) << "the post-processing page is not the main window's";
    EXPECT_EQ(xtest::windowRect(screen.x(), viewer), QRect(0, 0, 800, 600));

    // F12: the save-type dialog over the page, then Esc back to the page.
    xtest::fakeKey(screen.x(), "F12");
    const unsigned long saveType = OnTopWithKeys({viewer, main});
    if (saveType == 0)
        programtest::KeepShot(scan.Grab(), "stacking-save-type");
    ASSERT_NE(saveType, 0u) << "no save-type dialog over the post-processing page";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] {
        return xtest::focusWindow(screen.x()) == viewer && xtest::windowAt(screen.x(), 400, 300) == viewer;
    }, 20s)) << "the post-processing page did not get the keys back";

    // Esc: File -> Exit; the C-scan page is back with the keys.
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 20s))
        << "Esc did not end the post-processing page";
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page has not the keys back";

    // Again, and out through the page's touch menu: File, then Exit (below
    // Open, Save, Print and Print To Word, and two separators).
    ASSERT_NO_FATAL_FAILURE(scan.OpenStoredScan(name, &viewer));
    programtest::TouchMenu menu(screen.x(), xtest::windowRect(screen.x(), viewer));
    const QRect file = menu.OpenBarItem(0);
    if (file.isEmpty())
        programtest::KeepShot(scan.Grab(), "stacking-file-menu");
    ASSERT_FALSE(file.isEmpty()) << "no File menu over the post-processing page";
    menu.TouchItem(file, 4, 2);
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), viewer).isEmpty(); }, 20s))
        << "File -> Exit did not end the post-processing page";
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page has not the keys back";

    // The scan cut short: the page reads it and never shows, and the box
    // that tells it comes over the C-scan page with the keys; Enter gives
    // the C-scan page back.
    {
        QFile saved(path);
        ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
        const QByteArray whole = saved.readAll();
        QFile bad(scan.ScanFolder() + QStringLiteral("/BAD.sxy"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        ASSERT_EQ(bad.write(whole.left(whole.size() / 2)), whole.size() / 2);
    }
    scan.Key("F11");
    const unsigned long open = OnTopWithKeys({main});
    ASSERT_NE(open, 0u) << "no open dialog";
    xtest::fakeText(screen.x(), QStringLiteral("BAD.sxy"));
    scan.Key("Return");
    const unsigned long box = OnTopWithKeys({main, open});
    if (box == 0)
        programtest::KeepShot(scan.Grab(), "stacking-refusal");
    ASSERT_NE(box, 0u) << "no box over the C-scan page; " << qPrintable(scan.Prog().errors().right(2000));
    scan.Key("Return");
    ASSERT_TRUE(PageTakesKeys(main)) << "the C-scan page has not the keys back";

    const QString errors = scan.Prog().errors();
    EXPECT_TRUE(programtest::NoOwnerlessWindows(errors)) << qPrintable(programtest::OwnerlessWindowLines(errors));
    EXPECT_TRUE(programtest::NoSanitizerReport(errors)) << qPrintable(errors.right(3000));
}

// At the instrument: POST-PROCESSING (F3) on the main menu, the list (Tab)
// and Enter open the stored scan's page over the file page, owned by the
// main window, with the keyboard; Esc gives the file page back.
TEST_F(WindowStacking, AtTheInstrumentThePostProcessingPageComesOverTheFilePage)
{
    ASSERT_TRUE(screen.ok()) << "no virtual screen under openbox";
    const QString recorded = programtest::RecordedDefectScan();
    ASSERT_FALSE(recorded.isEmpty()) << "no scan recorded";
    unsigned long main = 0;
    ASSERT_NO_FATAL_FAILURE(StartOnTheFilePage(
        [&](const QString& target) { ASSERT_TRUE(QFile::copy(recorded, target)); }, main));
    xtest::fakeKey(screen.x(), "Tab");
    xtest::fakeKey(screen.x(), "Return");
    const unsigned long page = programtest::WaitForPostProcessingPage(screen.x(), QStringLiteral("SXY00001.sxy"), 60s);
    if (page == 0)
        programtest::KeepShot(scan.Grab(), "stacking-from-file-page");
    ASSERT_NE(page, 0u) << "no post-processing page on top; " << qPrintable(program->errors().right(2000));
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 30s))
        << "the post-processing page has not the keyboard";
    EXPECT_EQ(xtest::transientFor(screen.x(), page), main) << "the post-processing page is not the main window's";

    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 20s))
        << "Esc did not end the post-processing page";
    ASSERT_TRUE(FilePageTakesKeys(main)) << "the file page has not the keys back";
    const QString errors = program->errors();
    EXPECT_TRUE(programtest::NoOwnerlessWindows(errors)) << qPrintable(programtest::OwnerlessWindowLines(errors));
    EXPECT_TRUE(programtest::NoSanitizerReport(errors)) << qPrintable(errors.right(3000));
}

// At the instrument: a scan large enough for its load to take a while,
// opened from the file page (Tab, Enter): while it loads, its progress
// window shows over the file page, drawn (its text's ink on the box),
// a window of the main window's, on top of it. The page comes once the
// scan has loaded, and the progress window is gone.
TEST_F(WindowStacking, AtTheInstrumentASlowFirstLoadShowsItsProgressOnTop)
{
    ASSERT_TRUE(screen.ok()) << "no virtual screen under openbox";
    const QString recorded = programtest::RecordedDefectScan();
    ASSERT_FALSE(recorded.isEmpty()) << "no scan recorded";
    unsigned long main = 0;
    ASSERT_NO_FATAL_FAILURE(StartOnTheFilePage(
        [&](const QString& target) { ASSERT_NO_FATAL_FAILURE(programtest::WriteLargeScan(recorded, target, SlowLoadBytes)); },
        main));
    xtest::fakeKey(screen.x(), "Tab");
    xtest::fakeKey(screen.x(), "Return");

    // The box: 300 x 120 at the middle of the main window.
    const QRect box((800 - 300) / 2, (600 - 120) / 2, 300, 120);
    // Looked for until the page has come (the load has ended).
    unsigned long progress = 0;
    QImage shot;
    bool shown = false;
    testsupport::waitFor([&] {
        const unsigned long w = xtest::windowAt(screen.x(), 400, 300);
        if (w != 0 && w != main && xtest::windowRect(screen.x(), w) == box) {
            progress = w;
            shot = scan.Grab();
            shown = ProgressDrawn(shot, box);
        }
        return shown || xtest::findWindow(screen.x(), "TARVEN Kelmora - SXY00001.sxy") != 0;
    }, 120s);
    if (!shown)
        programtest::KeepShot(shot.isNull() ? scan.Grab() : shot, "stacking-progress");
    ASSERT_TRUE(shown) << (progress ? "the progress window is not drawn" : "no progress window on top") << "; "
                       << qPrintable(program->errors().right(2000));
    EXPECT_EQ(xtest::transientFor(screen.x(), progress), main) << "the progress window is not the main window's";

    const unsigned long page = programtest::WaitForPostProcessingPage(screen.x(), QStringLiteral("SXY00001.sxy"), 120s);
    ASSERT_NE(page, 0u) << "no post-processing page on top; " << qPrintable(program->errors().right(2000));
    EXPECT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), progress).isEmpty(); }, 20s))
        << "the progress window stays";
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::focusWindow(screen.x()) == page; }, 60s))
        << "the post-processing page has not the keyboard";
    xtest::fakeKey(screen.x(), "Escape");
    ASSERT_TRUE(testsupport::waitFor([&] { return xtest::windowRect(screen.x(), page).isEmpty(); }, 20s))
        << "Esc did not end the post-processing page";
    ASSERT_TRUE(FilePageTakesKeys(main)) << "the file page has not the keys back";
    const QString errors = program->errors();
    EXPECT_TRUE(programtest::NoOwnerlessWindows(errors)) << qPrintable(programtest::OwnerlessWindowLines(errors));
    EXPECT_TRUE(programtest::NoSanitizerReport(errors)) << qPrintable(errors.right(3000));
}

} // namespace
