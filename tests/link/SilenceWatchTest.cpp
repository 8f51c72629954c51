/*
 * Checks the watch that decides when an instrument has gone quiet. Time is passed in as plain
 * milliseconds, so the tests run through a minute without waiting. Calls such as FrameRequested,
 * Heard and AwaitAnswer tell the watch what is due, and Tick compares that with the time given and
 * returns the silence found. By the expected times, a frame is overdue after 5 s and an answer
 * after 10 s. The watch reports only between Start and Stop, and it stops itself once it has
 * reported.
 */
#include "link/SilenceWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using lnk::SilenceWatch;
using Silence = SilenceWatch::Silence;

// Ticks the watch every TickMs from `from` to `to` (inclusive) and returns
// the time of the first silence found (-1: none) and which.
struct Found
{
    std::int64_t at = -1;
    Silence what = Silence::None;
};

// Returns at the first silence, so any later ticks are left to the caller. `from` should follow
// closely on the watch's last tick, because a long gap counts as time the program was held up and
// moves the limit.
Found TickUntil(SilenceWatch& w, std::int64_t from, std::int64_t to, bool stream = false)
{
    for (std::int64_t t = from; t <= to; t += SilenceWatch::TickMs) {
        const Silence s = w.Tick(t, stream);
        if (s != Silence::None)
            return {t, s};
    }
    return {};
}

TEST(SilenceWatch, ReportsWhatIsAwaitedOnceAndOnlyAfterItsLimit)
{
    constexpr std::int64_t T = SilenceWatch::TickMs;
    struct Case
    {
        const char* name;
        std::function<void(SilenceWatch&)> events;   // at time 1000, after Start(0)
        bool stream;
        std::int64_t expectedAt;                      // -1: never (within 30 s)
        Silence expected;
    };
    const std::vector<Case> cases = {
        {"nothing awaited: no silence however long", [](SilenceWatch&) {}, false, -1, Silence::None},
        {"a frame asked for and nothing heard", [](SilenceWatch& w) { w.FrameRequested(1000); }, false, 6000,
         Silence::Frames},
        {"the frame came", [](SilenceWatch& w) {
             w.FrameRequested(1000);
             w.Heard(1200, true);
         }, false, -1, Silence::None},
        {"a reply heard after the request: counted from it",
         [](SilenceWatch& w) {
             // What is heard at 2000 is not a frame, so the request stays open, but the limit now
             // runs from there: 2000 + 5000 = 7000.
             w.FrameRequested(1000);
             w.Heard(2000, false);
         },
         false, 7000, Silence::Frames},
        {"a later request does not restart the count",
         [](SilenceWatch& w) {
             // The first request counts: 1000 + 5000 = 6000, not 8000.
             w.FrameRequested(1000);
             w.FrameRequested(3000);
         },
         false, 6000, Silence::Frames},
        {"the instrument stopped: the request is no longer due",
         [](SilenceWatch& w) {
             w.FrameRequested(1000);
             w.Stopped();
         },
         false, -1, Silence::None},
        {"queued: a stream never started is not awaited", [](SilenceWatch&) {}, true, -1, Silence::None},
        {"queued: the stream stopped", [](SilenceWatch& w) { w.Heard(1000, true); }, true, 6000, Silence::Frames},
        {"queued: stream seen but the acquisition is off", [](SilenceWatch& w) { w.Heard(1000, true); }, false, -1,
         Silence::None},
        {"queued: stopped and restarted, the stream has to come again",
         [](SilenceWatch& w) {
             // Seeing a frame is what makes the stream awaited. Stopped takes that back, so
             // nothing is due even though the stream flag stays true.
             w.Heard(1000, true);
             w.Stopped();
         },
         true, -1, Silence::None},
        {"an answer awaited and not come", [](SilenceWatch& w) { w.AwaitAnswer(1000); }, false, 11000,
         Silence::Answer},
        {"an answer awaited while frames keep coming: still due",
         [](SilenceWatch& w) {
             // The frames are all noted before the ticking starts, the last at 19900, so the
             // answer's limit of 1000 + 10000 = 11000 is reached long before frames could be
             // missed.
             w.AwaitAnswer(1000);
             for (std::int64_t t = 1000; t < 20000; t += 100)
                 w.Heard(t, true);
         },
         true, 11000, Silence::Answer},
        {"the answer came", [](SilenceWatch& w) {
             w.AwaitAnswer(1000);
             w.EndAnswerWait();
         }, false, -1, Silence::None},
        {"the first answer came, the second is awaited from then",
         [](SilenceWatch& w) {
             // Unlike a frame request, a second wait does restart the count: 4000 + 10000 = 14000,
             // not 11000.
             w.AwaitAnswer(1000);
             w.AwaitAnswer(4000);
         },
         false, 14000, Silence::Answer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SilenceWatch w;
        w.Start(0);
        // Shows that Start alone makes nothing due, whether or not a stream is expected.
        ASSERT_EQ(w.Tick(T, c.stream), Silence::None);
        c.events(w);
        // The latest limit in the table is 14000, so 30 s leaves ample room before a silence
        // counts as never found.
        const Found f = TickUntil(w, 1000, 30000, c.stream);
        if (c.expectedAt < 0) {
            EXPECT_EQ(f.what, Silence::None) << "at " << f.at;
            continue;
        }
        EXPECT_EQ(f.what, c.expected);
        // Found at the first tick at or after the limit.
        EXPECT_GE(f.at, c.expectedAt);
        EXPECT_LT(f.at, c.expectedAt + T);
        // Once: the watch has stopped.
        EXPECT_FALSE(w.Running());
        EXPECT_EQ(TickUntil(w, f.at + T, 60000, c.stream).what, Silence::None);
    }
}

TEST(SilenceWatch, TimeTheProgramWasHeldUpIsNotCounted)
{
    constexpr std::int64_t T = SilenceWatch::TickMs;
    SilenceWatch w;
    w.Start(0);
    w.FrameRequested(0);
    EXPECT_EQ(TickUntil(w, T, 3000).what, Silence::None);
    // No tick for 8 s (the program was busy, the frame may be waiting
    // unread): the first tick after it finds no silence, and the count
    // starts there.
    EXPECT_EQ(w.Tick(11000, false), Silence::None);
    const Found f = TickUntil(w, 11000 + T, 30000);
    EXPECT_EQ(f.what, Silence::Frames);
    // 11000 + 5000 = 16000, where the request alone would have been overdue at 5000.
    EXPECT_GE(f.at, 16000);
    EXPECT_LT(f.at, 16000 + T);

    // The same for an awaited answer.
    w.Start(0);
    w.AwaitAnswer(0);
    EXPECT_EQ(TickUntil(w, T, 9000).what, Silence::None);
    // This gap of about 3 s crosses the original limit of 10000, so the wait begins anew: 12000 +
    // 10000 = 22000.
    EXPECT_EQ(w.Tick(12000, false), Silence::None);
    // A silence never found would give -1 and fail this check as well.
    EXPECT_GE(TickUntil(w, 12000 + T, 40000).at, 22000);
}

TEST(SilenceWatch, WatchesNothingWhileTheLinkIsDown)
{
    SilenceWatch w;
    // Both limits, 5000 and 10000, lie inside the ticks below, so only the missing Start keeps the
    // watch quiet.
    w.FrameRequested(0);
    w.AwaitAnswer(0);
    EXPECT_EQ(TickUntil(w, 0, 30000).what, Silence::None);
    // A new link forgets what the old one owed.
    w.Start(40000);
    EXPECT_FALSE(w.FrameAwaited());
    EXPECT_FALSE(w.AnswerAwaited());
    EXPECT_EQ(TickUntil(w, 40000, 70000).what, Silence::None);
    // Without the Stop this request would fall due at 75000, inside the range ticked.
    w.FrameRequested(70000);
    w.Stop();
    EXPECT_EQ(TickUntil(w, 70000, 90000).what, Silence::None);
}

} // namespace
