/*
 * Tests the regulator that matches the frame rate to what the page can process. Decide() holds the
 * arithmetic and is checked with a table, without any thread. The other tests run the worker,
 * which calls back after each period with a rate worked out from the counted frames. The callback
 * comes from that worker, so what it shares with the test is guarded by a mutex or atomic.
 */
#include "link/CRateRegulator.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <new>
#include <system_error>
#include <vector>

namespace {

// The pages' settings.
constexpr float Target = 0.25f, Raise = 0.2f, Lower = 0.3f;

} // namespace

TEST(CRateRegulator, DecisionsStayWithinTwoToOneHundredTwenty)
{
    // In the first period the rate is (1 + target) x frames per second. Later it is rate + (target
    // - share) x rate, where share is dropped / processed, and it changes only if the share is
    // below the raise or above the lower threshold. The result is kept between 2 and 120.
    struct Case
    {
        const char* what;
        bool first;
        std::uint64_t processed, dropped;
        float rate;
        bool suggest;
        float expected;
    };
    const std::vector<Case> cases = {
        {"first period: (1 + target) x fps", true, 100, 0, 2.0f, true, 25.0f},
        {"first period without frames", true, 0, 0, 2.0f, true, 2.0f},
        {"first period above the limit", true, 1000, 0, 2.0f, true, 120.0f},
        {"no drops: rise by target x rate", false, 100, 0, 20.0f, true, 25.0f},
        {"rise capped", false, 100, 0, 100.0f, true, 120.0f},
        {"at the limit nothing rises", false, 100, 0, 120.0f, false, 120.0f},
        {"share 0.4: fall by (share - target) x rate", false, 100, 40, 20.0f, true, 17.0f},
        {"share between the thresholds: no change", false, 100, 25, 20.0f, false, 20.0f},
        {"large share: floor", false, 10, 50, 10.0f, true, 2.0f},
        {"at the floor nothing falls", false, 100, 40, 2.0f, false, 2.0f},
        {"drops without frames: floor", false, 0, 5, 50.0f, true, 2.0f},
        {"neither frames nor drops: nothing", false, 0, 0, 50.0f, false, 50.0f},
        {"counts past 16 bits", false, 70000, 7000, 40.0f, true, 46.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The period is 5000 ms, so 100 frames are 20 per second and the first row gives 1.25 x 20
        // = 25. In the last row the share is 7000 / 70000 = 0.1, and 40 + 0.15 x 40 = 46; cut to
        // 16 bits, 70000 would be 4464 and the rate would fall.
        const auto d = CRateRegulator::Decide(c.first, 5000.0, c.processed, c.dropped, c.rate, Target, Raise, Lower);
        EXPECT_EQ(d.suggest, c.suggest);
        // Without a suggestion the rate is not looked at.
        if (d.suggest) {
            EXPECT_NEAR(d.rate, c.expected, 1e-3);
        }
    }
}

TEST(CRateRegulator, CallsBackOncePerPeriodFromTheCountsSinceStart)
{
    CRateRegulator r;
    std::mutex m;
    std::vector<float> rates;
    {
        // The settings belong to the regulator and are written under its own lock; the mutex of
        // the test guards only the list of rates.
        std::lock_guard g(r.lock);
        r.period = 200;
        r.targetShare = Target;
        r.raiseThreshold = Raise;
        r.lowerThreshold = Lower;
        r.userValue = &rates;
        r.callback = [&m](void* user, float rate) {
            std::lock_guard g(m);
            static_cast<std::vector<float>*>(user)->push_back(rate);
        };
    }
    // Takes the mutex itself, so it must not be called while the test holds it: a std::mutex
    // cannot be locked twice by one thread.
    auto count = [&] {
        std::lock_guard g(m);
        return rates.size();
    };
    r.Start();
    r.CountProcessed(4);   // about 20 frames per second
    ASSERT_TRUE(testsupport::waitFor([&] { return count() >= 1; }));
    // 10 dropped against 4 processed is a share of 2.5, so the rate would turn negative, 1.25 -
    // 2.5 times itself, and ends at the floor of 2.
    r.CountDropped(10);
    ASSERT_TRUE(testsupport::waitFor([&] { return count() >= 2; }));
    r.Stop();
    const std::size_t seen = count();
    // Longer than the period of 200 ms, so a worker still running would call back again.
    testsupport::pump(std::chrono::milliseconds(300));
    EXPECT_EQ(count(), seen);
    {
        std::lock_guard g(m);
        EXPECT_GT(rates[0], 2.0f);
        // 4 frames in 200 ms are 20 per second, which gives 25. A worker that wakes late measures
        // a longer period and a lower rate, so 25 is the upper bound.
        EXPECT_LE(rates[0], 25.0f);
        EXPECT_EQ(rates[1], 2.0f);
        rates.clear();
    }

    // Starting again clears the counts: nothing processed gives the floor.
    {
        std::lock_guard g(r.lock);
        // The other settings and the callback still hold from the first run.
        r.period = 20;
    }
    r.Start();
    // The result is kept until after Stop(), because the assertion may leave the test, and the
    // mutex and the list are destroyed before the regulator.
    const bool first = testsupport::waitFor([&] { return count() >= 1; });
    r.Stop();
    ASSERT_TRUE(first);
    std::lock_guard g(m);
    EXPECT_EQ(rates[0], 2.0f);
}

TEST(CRateRegulator, AWorkerThatCannotBeHadLeavesItStoppedWithItsMessageAndAStartLaterRuns)
{
    // The messages are compared with their English text below.
    ASSERT_TRUE(testsupport::LoadEnglish());
    CRateRegulator r;
    std::atomic<int> calls{0};
    {
        std::lock_guard g(r.lock);
        r.period = 20;
        r.callback = [&calls](void*, float) { ++calls; };
    }
    // Both ways a thread start can fail, with the shortage each must be reported as.
    const struct { platform::Shortage shortage; std::function<void()> fail; } cases[] = {
        {platform::Shortage::Thread,
         [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); }},
        {platform::Shortage::Memory, [] { throw std::bad_alloc(); }},
    };
    for (const auto& c : cases) {
        // The exception from fail() leaves this function, so the return just satisfies the
        // signature.
        const platform::ThreadStart<void> noThread = [&c](std::function<void()>) -> std::future<void> {
            c.fail();
            return {};
        };
        EXPECT_EQ(r.Start(noThread), c.shortage);
        EXPECT_FALSE(r.IsRunning());
        const QString text = CRateRegulator::ShortageMessage(c.shortage);
        EXPECT_TRUE(text.contains(platform::ShortageText(c.shortage))) << qPrintable(text);
        EXPECT_TRUE(text.startsWith(QStringLiteral("The frame rate cannot be matched"))) << qPrintable(text);
        r.Stop();   // nothing to wait for
    }
    // Three periods of 20 ms: a worker started in spite of the failure would have called back by
    // now.
    testsupport::pump(std::chrono::milliseconds(60));
    EXPECT_EQ(calls.load(), 0);
    EXPECT_TRUE(CRateRegulator::ShortageMessage(platform::Shortage::None).isEmpty());

    // The failed starts must not leave anything behind that keeps a normal one from running.
    EXPECT_EQ(r.Start(), platform::Shortage::None);
    EXPECT_TRUE(r.IsRunning());
    EXPECT_TRUE(testsupport::waitFor([&] { return calls.load() >= 1; }));
    r.Stop();
    EXPECT_FALSE(r.IsRunning());
}
