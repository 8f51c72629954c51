/*
 * Exercises the window message layer from outside: direct sends, queued posts, command tables,
 * deferred deletion, timers, worker threads and nested contexts. The tests build windows whose
 * handlers append to a log or trace, drive them through their handles, and compare what was
 * recorded. A send on the same thread is answered before it returns, while posts and timers need
 * the event loop to turn, so those tests pump it or wait on a condition. Handles are kept as plain
 * values beyond the life of their windows, because much of what is checked is how dead handles
 * answer.
 */
#include "platform/MessageWindow.h"
#include "platform/Messages.h"
#include "platform/UiContext.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {

// Records every message it gets.
class RecordingWindow : public MessageWindow
{
public:
    struct Msg { UINT message; WPARAM w; LPARAM l; };
    using MessageWindow::OnMessage;
    RecordingWindow()
    {
        // The result depends on w, so a sender can tell that this handler answered: w = 2 gives
        // 42, while a dropped send gives 0.
        OnMessage(WM_NAVIGATE, [this](WPARAM w, LPARAM l) { log.push_back({WM_NAVIGATE, w, l}); return LRESULT(40 + w); });
    }
    LRESULT WindowProc(UINT message, WPARAM w, LPARAM l) override
    {
        // The handler registered in the constructor logs WM_NAVIGATE itself when the base class
        // dispatches it. Logging it here too would give two entries for one message and break the
        // size checks.
        if (message != WM_NAVIGATE)
            log.push_back({message, w, l});
        return MessageWindow::WindowProc(message, w, l);
    }
    void OnTimer(UINT_PTR id) override { timerIds.push_back(id); }
    std::vector<Msg> log;
    std::vector<UINT_PTR> timerIds;
};

} // namespace

TEST(MessageKernel, SendReturnsHandlerResultAndDeadOrNullHandlesGiveZero)
{
    // Declared outside the block so that the handle's value is still at hand after its window is
    // gone.
    HWND dead = 0;
    {
        RecordingWindow w;
        dead = w.GetSafeHwnd();
        EXPECT_TRUE(IsWindow(dead));
        EXPECT_EQ(SendMessage(dead, WM_NAVIGATE, 2, 3), 42);
        ASSERT_EQ(w.log.size(), 1u);
        EXPECT_EQ(w.log[0].l, 3);
    }
    EXPECT_FALSE(IsWindow(dead));
    EXPECT_FALSE(IsWindow(0));
    EXPECT_EQ(SendMessage(dead, WM_NAVIGATE, 2, 3), 0);
    EXPECT_EQ(SendMessage(0, WM_NAVIGATE, 2, 3), 0);
    EXPECT_FALSE(PostMessage(0, WM_NAVIGATE));
    EXPECT_TRUE(PostMessage(dead, WM_NAVIGATE));   // queued, then dropped harmlessly
    // Turns the loop so that the message queued for the dead handle is really taken up and dropped
    // within this test.
    testsupport::pump(20ms);
}

TEST(MessageKernel, HandlesAreNeverReused)
{
    std::vector<HWND> seen;
    // Each window dies at the end of its round, before the next is made, so handing out a freed
    // handle again would show up as a duplicate.
    for (int i = 0; i < 100; ++i) {
        RecordingWindow w;
        seen.push_back(w.GetSafeHwnd());
    }
    // Sorting brings equal handles next to each other, the only place where adjacent_find looks.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

TEST(MessageKernel, PostedMessagesKeepTheirOrderPerReceiver)
{
    RecordingWindow a, b;
    // The posts alternate between the two windows: a gets 0 to 49 and b gets 100 to 149. Only the
    // order within each window is checked, not the order between them.
    for (WPARAM i = 0; i < 50; ++i) {
        PostMessage(a.GetSafeHwnd(), WM_FRAME_QUEUED, i, 0);
        PostMessage(b.GetSafeHwnd(), WM_FRAME_QUEUED, 100 + i, 0);
    }
    // Must be an ASSERT, as the loop below indexes 50 entries in both logs.
    ASSERT_TRUE(testsupport::waitFor([&] { return a.log.size() == 50 && b.log.size() == 50; }));
    for (WPARAM i = 0; i < 50; ++i) {
        EXPECT_EQ(a.log[i].w, i);
        EXPECT_EQ(b.log[i].w, 100 + i);
    }
}

TEST(MessageKernel, CommandsGoToTheCommandTableByControlId)
{
    struct W : MessageWindow {
        W() { OnCommand(1234, [this](WORD code) { codes.push_back(code); }); }
        std::vector<WORD> codes;
    } w;
    // The low word of WPARAM selects the entry by control id, and the high word reaches the
    // handler as its code; (1234, 5) therefore records 5.
    SendMessage(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1234, BN_CLICKED), 0);
    SendMessage(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(1234, 5), 0);
    SendMessage(w.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(99, 0), 0);   // no entry: ignored
    EXPECT_EQ(w.codes, (std::vector<WORD>{BN_CLICKED, 5}));
}

namespace {

// Destroys itself from inside its own handler and records when it is freed.
class SelfDestroyingWindow : public MessageWindow
{
public:
    // The trace is held by reference and written to even by the destructor, so it must outlive the
    // window.
    explicit SelfDestroyingWindow(std::vector<std::string>& trace) : m_trace(trace)
    {
        OnMessage(WM_CLOSE_DEFERRED, [this](WPARAM, LPARAM) {
            m_trace.push_back("handler-start");
            // OnDestroy runs inside this call, but the deletion in PostNcDestroy is held back
            // until the handler has returned. Without that delay, m_trace and m_self below would
            // be read from a freed object.
            DestroyWindow();
            m_trace.push_back(IsWindow(m_self) ? "still-window" : "handle-dead");
            // A nested send to ourselves after destruction is dropped.
            SendMessage(m_self, WM_CLOSE_DEFERRED);
            m_trace.push_back("handler-end");
            return LRESULT(7);
        });
        // Saved while the window lives, so the handler can still name the old handle after
        // DestroyWindow.
        m_self = GetSafeHwnd();
    }
    ~SelfDestroyingWindow() override { m_trace.push_back("deleted"); }

protected:
    void OnDestroy() override { m_trace.push_back("on-destroy"); }
    // The object frees itself, so it has to be created with new and nobody else may delete it.
    void PostNcDestroy() override { delete this; }

private:
    std::vector<std::string>& m_trace;
    HWND m_self;
};

} // namespace

TEST(MessageKernel, WindowDestroyedInItsOwnHandlerIsDeletedAfterTheHandlerReturns)
{
    std::vector<std::string> trace;
    auto* w = new SelfDestroyingWindow(trace);
    // Copied now because w dangles once the send below has returned.
    const HWND h = w->GetSafeHwnd();
    EXPECT_EQ(SendMessage(h, WM_CLOSE_DEFERRED), 7);
    // A second "handler-start" would mean the nested send had been delivered. "deleted" stands
    // last because the object goes only after its handler is done.
    EXPECT_EQ(trace, (std::vector<std::string>{"handler-start", "on-destroy", "handle-dead", "handler-end", "deleted"}));
    EXPECT_FALSE(IsWindow(h));
}

TEST(MessageKernel, DestroyOutsideAHandlerDeletesAtOnceAndOnlyOnce)
{
    std::vector<std::string> trace;
    auto* w = new SelfDestroyingWindow(trace);
    // No handler is on the stack, so the object is already freed when this returns and w must not
    // be used again.
    w->DestroyWindow();
    EXPECT_EQ(trace, (std::vector<std::string>{"on-destroy", "deleted"}));
}

// A window destroyed from a nested loop of its own handler (a file dialog's
// loop that hears the link go): what is to follow its handlers (its
// deletion) waits for the outermost one, not for the loop or the inner
// handler; with no handler on the stack it runs at once.
TEST(MessageKernel, WorkForAfterTheHandlersWaitsForTheOutermostOne)
{
    std::vector<std::string> trace;
    RecordingWindow w;
    const HWND h = w.GetSafeHwnd();
    w.OnMessage(WM_CLOSE_DEFERRED, [&](WPARAM, LPARAM) {
        QEventLoop loop;
        // A zero timer can fire only once loop.exec() runs, so its callback executes two handlers
        // deep: WM_NAVIGATE, then WM_CLOSE_DEFERRED, then the nested loop.
        QTimer::singleShot(0, [&] {
            w.DestroyWindow();
            // Asked for by handle after the window is destroyed: handlers still on the stack for a
            // dead handle must go on counting.
            WhenHandlersReturned(h, [&] { trace.push_back("after-handlers"); });
            loop.quit();
        });
        loop.exec();
        trace.push_back("loop-ended");
        return LRESULT(0);
    });
    // Takes the place of the WM_NAVIGATE handler from the constructor, so this message now adds to
    // the trace and not to the log.
    w.OnMessage(WM_NAVIGATE, [&](WPARAM, LPARAM) {
        SendMessage(h, WM_CLOSE_DEFERRED);
        trace.push_back("inner-returned");
        return LRESULT(0);
    });
    SendMessage(h, WM_NAVIGATE);
    EXPECT_EQ(trace, (std::vector<std::string>{"loop-ended", "inner-returned", "after-handlers"}));
    EXPECT_FALSE(IsWindow(h));

    RecordingWindow idle;
    bool ran = false;
    WhenHandlersReturned(idle.GetSafeHwnd(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

// Work for the loop a window lives in: not from a dialog's loop opened above
// it, nor from inside a handler of that loop, but from the loop itself once
// the loops above have ended; at once when no loop runs at all.
TEST(MessageKernel, WorkForALoopWaitsForTheLoopsAboveItAndRunsBetweenEvents)
{
    std::vector<std::string> trace;
    QEventLoop outer;
    QTimer::singleShot(0, [&] {
        const int home = LoopLevel();
        trace.push_back("home " + std::to_string(home));
        QEventLoop dialog;
        QTimer::singleShot(0, [&] {
            // Called at level 2 for level 1, so the work has to wait even though the dialog's loop
            // keeps handling events.
            WhenLoopsEnded(home, [&] { trace.push_back("ran at " + std::to_string(LoopLevel())); });
            // A few turns of the dialog's loop go by first.
            QTimer::singleShot(20, &dialog, [&] {
                trace.push_back("dialog ends");
                dialog.quit();
            });
        });
        dialog.exec();
        trace.push_back("dialog returned");
        // The home loop is the innermost again, but this is still inside one of its handlers. The
        // work therefore waits, queued behind the first.
        WhenLoopsEnded(home, [&] { trace.push_back("second"); });
        trace.push_back("handler returns");
        // Quits from a later event and not from here, which gives the outer loop a turn in which
        // to run both waiting pieces of work.
        QTimer::singleShot(0, &outer, &QEventLoop::quit);
    });
    outer.exec();
    EXPECT_EQ(trace, (std::vector<std::string>{"home 1", "dialog ends", "dialog returned", "handler returns",
                                               "ran at 1", "second"}));

    bool ran = false;
    WhenLoopsEnded(1, [&] { ran = true; });
    EXPECT_TRUE(ran) << "no loop runs: at once";
}

TEST(MessageKernel, TimersFireRestartAndDie)
{
    auto w = std::make_unique<RecordingWindow>();
    const HWND h = w->GetSafeHwnd();
    EXPECT_EQ(SetTimer(h, 1, 10), 1u);
    // Two firings show that a timer repeats until it is killed.
    ASSERT_TRUE(testsupport::waitFor([&] { return w->timerIds.size() >= 2; }));
    EXPECT_EQ(w->timerIds[0], 1u);

    EXPECT_TRUE(KillTimer(h, 1));
    EXPECT_FALSE(KillTimer(h, 1));    // idempotent
    EXPECT_FALSE(KillTimer(h, 77));   // never set
    w->timerIds.clear();
    // Four periods of the killed 10 ms timer, time enough for a survivor to show itself.
    testsupport::pump(40ms);
    EXPECT_TRUE(w->timerIds.empty());

    // Setting an id again restarts it: a 300 ms timer re-set every 20 ms never fires.
    SetTimer(h, 2, 300);
    for (int i = 0; i < 6; ++i) {
        testsupport::pump(20ms);
        SetTimer(h, 2, 300);
    }
    EXPECT_TRUE(w->timerIds.empty());
    ASSERT_TRUE(testsupport::waitFor([&] { return !w->timerIds.empty(); }));
    EXPECT_EQ(w->timerIds[0], 2u);

    // Timers die with their window.
    SetTimer(h, 3, 5);
    // The 5 ms timer is still pending when the window goes; the pump afterwards gives it time to
    // fire into a freed object if it were left running.
    w.reset();
    testsupport::pump(30ms);
    // Zero means that no timer was set, as the handle is dead; a successful call returns the id.
    EXPECT_EQ(SetTimer(h, 4, 5), 0u);
}

TEST(MessageKernel, PostingFromWorkersWhileWindowsComeAndGo)
{
    constexpr int Threads = 8;
    constexpr int PerThread = 400;

    // Long-lived receivers: every message addressed to them must arrive, in
    // order per sender.
    struct Counter : MessageWindow {
        Counter()
        {
            OnMessage(WM_PROGRESS_STEP, [this](WPARAM w, LPARAM l) {
                // l is the number of the sending thread and w its running number, so order is
                // judged per sender and not across threads.
                auto& last = lastSeq[static_cast<int>(l)];
                if (static_cast<long>(w) != last + 1)
                    outOfOrder = true;
                last = static_cast<long>(w);
                ++received;
                return LRESULT(0);
            });
        }
        std::array<long, Threads> lastSeq{};
        bool outOfOrder = false;
        int received = 0;
    };
    std::array<Counter, 2> stable;
    // Numbering starts at 0 and each value must be the last plus one. Left at the zero of the
    // initializer, the first message would already count as out of order.
    for (auto& c : stable)
        c.lastSeq.fill(-1);

    // Short-lived windows that workers also hit: created and destroyed on the
    // GUI thread while the workers post.
    std::mutex handlesMutex;
    std::vector<HWND> transient;

    std::atomic<bool> go{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t) {
        workers.emplace_back([&, t] {
            // Holds the workers until all are started, so that their posts overlap with each other
            // and with the windows coming and going.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < PerThread; ++i) {
                // Even i goes to the first receiver and odd i to the second, with i / 2 as number:
                // i = 0, 1, 2, 3 sends 0, 0, 1, 1, so each receiver sees 0 to 199 from each
                // thread.
                PostMessage(stable[i % 2].GetSafeHwnd(), WM_PROGRESS_STEP, i / 2, t);
                HWND victim = 0;
                {
                    // The lock covers only the choice of a handle. The window may die between the
                    // choice and the post, which is a case this test wants to hit.
                    std::lock_guard lock(handlesMutex);
                    if (!transient.empty())
                        victim = transient[i % transient.size()];
                }
                PostMessage(victim, WM_FRAME_QUEUED, i, t);
                IsWindow(victim);
            }
        });
    }
    // Each worker posts to stable[0] the values 0,1,2.. and to stable[1] the same.
    go = true;
    for (int round = 0; round < 200; ++round) {
        auto w = std::make_unique<RecordingWindow>();
        {
            std::lock_guard lock(handlesMutex);
            // Handles stay in the list after their windows are gone, so the workers also post to
            // dead ones.
            transient.push_back(w->GetSafeHwnd());
        }
        QCoreApplication::processEvents();
        w.reset();   // later posts to it must be dropped without touching it
    }
    for (auto& th : workers)
        th.join();
    ASSERT_TRUE(testsupport::waitFor([&] {
        return stable[0].received + stable[1].received == Threads * PerThread;
    }));
    // 8 threads with 400 posts each make 3200 messages, 1600 for each receiver.
    EXPECT_EQ(stable[0].received, Threads * PerThread / 2);
    EXPECT_FALSE(stable[0].outOfOrder);
    EXPECT_FALSE(stable[1].outOfOrder);
    testsupport::pump(20ms);
}

TEST(MessageKernel, SendFromAWorkerRunsOnTheGuiThread)
{
    struct W : MessageWindow {
        W() { OnMessage(WM_INSTRUMENT_EVENT, [this](WPARAM w, LPARAM) { thread = std::this_thread::get_id(); return LRESULT(w * 2); }); }
        std::thread::id thread;
    } w;
    std::atomic<LRESULT> result{0};
    std::atomic<bool> done{false};
    std::thread worker([&] { result = SendMessage(w.GetSafeHwnd(), WM_INSTRUMENT_EVENT, 21, 0); done = true; });
    // The worker is held in SendMessage until this thread turns its loop and runs the handler.
    // Joining before this wait would block both threads for good.
    ASSERT_TRUE(testsupport::waitFor([&] { return done.load(); }));
    worker.join();
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(w.thread, std::this_thread::get_id());
}

TEST(UiContext, ThreadMessagesWaitForTheContextAndScopesNest)
{
    struct Ctx : UiContext {
        Ctx() : UiContext(QStringLiteral("pp")) {
            OnMessage(WM_CLOSE_WORKER, [this](WPARAM, LPARAM) { ++closes; return LRESULT(0); });
        }
        int closes = 0;
    } ctx;
    EXPECT_EQ(&UiContext::Current(), &UiContext::Main());
    PostThreadMessage(ctx.GetContextId(), WM_CLOSE_WORKER);
    {
        UiContext::Scope scope(ctx);
        EXPECT_EQ(&UiContext::Current(), &ctx);
        {
            // Each scope puts back the context that was current before it, so leaving this one
            // returns to ctx and not to the main context.
            UiContext::Scope inner(UiContext::Main());
            EXPECT_EQ(&UiContext::Current(), &UiContext::Main());
        }
        EXPECT_EQ(&UiContext::Current(), &ctx);
    }
    EXPECT_EQ(&UiContext::Current(), &UiContext::Main());
    // ctx is no longer current here; its thread message is still delivered to it once the loop
    // turns.
    ASSERT_TRUE(testsupport::waitFor([&] { return ctx.closes == 1; }));
}
