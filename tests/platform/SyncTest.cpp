/*
 * Checks the waiting primitives, mostly with zero or short timeouts so that a wrong state fails a
 * test instead of hanging it.
 */
#include "platform/Event.h"
#include "platform/Semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace platform;

TEST(Event, ManualResetStaysSetAutoResetReleasesOne)
{
    Event manual(true);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(5));

    Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));
}

TEST(Event, WakesAWaiterOnAnotherThread)
{
    Event e(true);
    std::atomic<bool> woke{false};
    std::thread t([&] { woke = e.Wait(INFINITE); });
    // May run before the other thread starts waiting; the event stays set, so the wake-up is not
    // lost.
    e.Set();
    t.join();
    EXPECT_TRUE(woke);
}

TEST(Semaphore, CountsAndRespectsItsMaximum)
{
    Semaphore s(1, 2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(5));
    EXPECT_TRUE(s.Release(2));
    // The count is already 2 of 2; the refused release leaves it unchanged.
    EXPECT_FALSE(s.Release(1));   // beyond the maximum
    EXPECT_EQ(s.Count(), 2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(0));
}

