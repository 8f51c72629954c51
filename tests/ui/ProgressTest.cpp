// The progress window: the dialog's message handling and a worker thread
// driving it through the progress context while the GUI goes on.

#include "common/CLDBReader.h"
#include "common/Globals.h"
#include "common/LanguageFileWriter.h"
#include "platform/Messages.h"
#include "ui/CProgressDlg.h"
#include "ui/CProgressbarThread.h"

#include "support/TestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Publishes its handle as the main window, by which the progress dialog centres itself. The
// destructor clears the handle so that no later test finds a window that is gone.
class MainWindow : public QWidget, public platform::MessageWindow
{
public:
    MainWindow() { g_windows.mainWnd = GetSafeHwnd(); }
    ~MainWindow() override { g_windows.mainWnd = 0; }
};

class Progress : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The dialog takes its two texts from the language database, so a small one with just
        // these entries is built in memory.
        app::LanguageSource l;
        l.key = QStringLiteral("Test");
        l.texts = {{953, QStringLiteral("Processing")}, {954, QStringLiteral("Saving")}};
        ASSERT_TRUE(g_langDb.LoadLanguageData(app::buildLanguageFile({l})));
    }
    void TearDown() override { g_langDb.Clear(); }
};

LRESULT send(const CProgressDlg& dlg, UINT message, WPARAM w = 0, LPARAM l = 0)
{
    return platform::SendMessage(dlg.GetSafeHwnd(), message, w, l);
}

} // namespace

TEST_F(Progress, RangeStepsAndTexts)
{
    CProgressDlg dlg;
    // Before the box is ready a step does nothing.
    send(dlg, WM_PROGRESS_SET_RANGE, 1, 10);
    send(dlg, WM_PROGRESS_STEP, 3);
    EXPECT_EQ(dlg.Position(), 0);
    ASSERT_TRUE(dlg.OnInitDialog());

    struct Case
    {
        WPARAM choice;
        LPARAM bound;
        std::vector<WPARAM> steps;
        int position;
        const char* text;
    };
    // Choice 2 selects "Saving"; 0, 1 and 7 all give "Processing". Steps add up and stop at the
    // bound: 2, 0 and 3 count as 2 + 1 + 3 = 6, while 4 + 4 stops at 5. 0xFFFFFFFF must fill the
    // bar; read as a signed 32-bit number it would be -1 and move it back.
    const Case cases[] = {
        {1, 5, {0}, 1, "Processing"},          // 0 counts as 1
        {2, 5, {4}, 4, "Saving"},
        {0, 5, {4, 4}, 5, "Processing"},       // past the bound: full
        {7, 10, {2, 0, 3}, 6, "Processing"},
        {2, 3, {WPARAM(0xFFFFFFFF)}, 3, "Saving"},
    };
    for (const Case& c : cases) {
        // Setting a range also returns the position to 0, which lets all cases share one dialog.
        send(dlg, WM_PROGRESS_SET_RANGE, c.choice, c.bound);
        EXPECT_EQ(dlg.Range(), int(c.bound));
        EXPECT_EQ(dlg.Position(), 0);
        for (WPARAM s : c.steps)
            send(dlg, WM_PROGRESS_STEP, s);
        EXPECT_EQ(dlg.Position(), c.position) << c.bound;
        EXPECT_EQ(dlg.Text(), QString::fromLatin1(c.text));
    }
}

TEST_F(Progress, CentredOnTheMainWindowAndShownWhateverShowSays)
{
    MainWindow main;
    main.setGeometry(0, 0, 800, 600);
    // (800 - 300) / 2 is 250 and (600 - 120) / 2 is 240. In the second case the odd pixel is
    // dropped: 10 + 250 and 20 + 240 both give 260.
    EXPECT_EQ(CProgressDlg::PlacementFor(QRect(0, 0, 800, 600)), QRect(250, 240, 300, 120));
    EXPECT_EQ(CProgressDlg::PlacementFor(QRect(10, 20, 801, 601)), QRect(260, 260, 300, 120));

    CProgressDlg dlg;
    ASSERT_TRUE(dlg.OnInitDialog());
    EXPECT_EQ(dlg.size(), QSize(300, 120));
    EXPECT_EQ(dlg.TextLabel()->geometry(), QRect(20, 10, 280, 40));
    EXPECT_EQ(dlg.Bar()->geometry(), QRect(0, 60, 300, 60));
    EXPECT_EQ(dlg.frameGeometry().center(), CProgressDlg::PlacementFor(main.frameGeometry()).center());

    dlg.hide();
    send(dlg, WM_PROGRESS_SHOW, 0);
    EXPECT_TRUE(dlg.isVisible());
    send(dlg, WM_CLOSE_WORKER);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_TRUE(dlg.HasEnded());
}

TEST_F(Progress, AWorkerDrivesTheWindowWhileTheGuiGoesOn)
{
    for (int announced : {3, 12}) {
        QWidget page;
        ui::LoadProgress progress(&page);
        progress.Announce(announced, 1);
        const DWORD id = progress.ThreadId();
        // The thread id doubles as a window handle, through which the thread object and its dialog
        // can be reached.
        ASSERT_TRUE(platform::IsWindow(HWND(id)));
        auto* thread = static_cast<CProgressbarThread*>(platform::FromHandle(HWND(id)));
        ASSERT_NE(thread, nullptr);
        CProgressDlg* dlg = thread->Dialog();

        const int bound = ui::LoadProgress::RangeFor(announced);
        // The GUI's timer ticks on between the worker's steps: after each
        // step the worker waits for the next tick.
        std::atomic<int> ticks{0};
        std::atomic<int> posted{0};
        std::atomic<int> stepsWithATick{0};
        QTimer gui;
        QObject::connect(&gui, &QTimer::timeout, [&] { ++ticks; });
        gui.start(1);
        std::thread worker([&] {
            // Two steps more than the range holds, to show that a full bar stays full.
            for (int i = 0; i < bound + 2; ++i) {
                // Read before the step, so a tick that arrives during Step() counts too.
                const int seen = ticks;
                progress.Step();
                // The limit keeps the worker from waiting forever, and join() with it, should the
                // GUI stop ticking.
                const auto giveUp = std::chrono::steady_clock::now() + 10s;
                while (ticks == seen && std::chrono::steady_clock::now() < giveUp)
                    std::this_thread::sleep_for(1ms);
                stepsWithATick += ticks != seen;
                ++posted;
            }
        });
        // Waiting here keeps the GUI's event loop running, which the ticks depend on. Calling
        // join() first would block this thread and starve the worker of ticks. posted is raised
        // last in each round, so reaching bound + 2 means the worker is practically done.
        const bool filled = testsupport::waitFor([&] { return dlg->Position() == bound && posted == bound + 2; }, 30s);
        worker.join();
        testsupport::pump(20ms);
        EXPECT_TRUE(filled);
        EXPECT_EQ(dlg->Range(), bound);
        EXPECT_EQ(dlg->Position(), bound);
        EXPECT_TRUE(dlg->isVisible());
        EXPECT_EQ(stepsWithATick, bound + 2);

        EXPECT_TRUE(progress.Finish());
        EXPECT_FALSE(platform::IsWindow(HWND(id)));
    }
}
