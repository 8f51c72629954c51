#include "platform/TypeAheadQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TypeAheadQueue;
using Clock = TypeAheadQueue::Clock;

TypeAheadQueue::RawKey key(char name)
{
    TypeAheadQueue::RawKey k{};
    k[1] = static_cast<std::uint8_t>(name);
    return k;
}

std::string names(const std::vector<TypeAheadQueue::RawKey>& keys)
{
    std::string s;
    for (const auto& k : keys)
        s += char(k[1]);
    return s;
}

// One step: a key typed ('t') or come back ('r') with whether its window
// takes it, or the window that took the keyboard asking for the keys ('s').
struct Step
{
    char what;
    char name;
    bool takes;
    bool kept;           // t, r: kept back
    const char* sent;    // s: the keys handed out, in order
};

} // namespace

TEST(TypeAheadQueue, KeysWithNoTakerWaitAndGoFirstInTheOrderTyped)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"keys to a window that takes them pass", {{'t', 'a', true, false, ""}, {'t', 'b', true, false, ""},
                                                    {'s', 0, false, false, ""}}},
        {"keys with no taker wait and go together",
         {{'t', 'a', false, true, ""}, {'t', 'b', false, true, ""}, {'s', 0, false, false, "ab"}}},
        {"a key to a taker behind kept ones waits its turn",
         {{'t', 'a', false, true, ""}, {'t', 'b', true, true, ""}, {'s', 0, false, false, "ab"}}},
        {"keys typed while others are in flight wait for them",
         {{'t', 'a', false, true, ""}, {'s', 0, false, false, "a"}, {'t', 'b', true, true, ""},
          {'s', 0, false, false, ""}, {'r', 'a', true, false, ""}, {'s', 0, false, false, "b"},
          {'r', 'b', true, false, ""}, {'t', 'c', true, false, ""}}},
        {"a key back where nobody takes it is kept again, ahead of later ones",
         {{'t', 'a', false, true, ""}, {'t', 'b', false, true, ""}, {'s', 0, false, false, "ab"},
          {'t', 'c', false, true, ""}, {'r', 'a', false, true, ""}, {'r', 'b', true, true, ""},
          {'s', 0, false, false, "abc"}}},
    };
    const Clock::time_point now = Clock::now();
    for (const Case& c : cases) {
        TypeAheadQueue q;
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(n++));
            if (s.what == 't')
                EXPECT_EQ(q.OnTypedKey(key(s.name), s.takes, now), s.kept);
            else if (s.what == 'r')
                EXPECT_EQ(q.OnReturnedKey(key(s.name), s.takes, now), s.kept);
            else
                EXPECT_EQ(names(q.TakeForSending(now)), s.sent);
        }
    }
}

TEST(TypeAheadQueue, KeysLostInFlightBlockNothingForLongAndTheKeptAreBounded)
{
    TypeAheadQueue q;
    const Clock::time_point t0 = Clock::now();
    ASSERT_TRUE(q.OnTypedKey(key('a'), false, t0));
    ASSERT_EQ(names(q.TakeForSending(t0)), "a");
    // 'a' never comes back (its window went): after the limit the next key
    // to a taker passes.
    EXPECT_TRUE(q.OnTypedKey(key('b'), true, t0 + std::chrono::milliseconds(100)));
    EXPECT_EQ(names(q.TakeForSending(t0 + TypeAheadQueue::FlightLimit + std::chrono::milliseconds(1))), "b");
    const Clock::time_point t1 = t0 + 2 * TypeAheadQueue::FlightLimit + std::chrono::milliseconds(2);
    EXPECT_FALSE(q.OnTypedKey(key('c'), true, t1));

    TypeAheadQueue bounded;
    for (std::size_t i = 0; i < TypeAheadQueue::MaxKept + 10; ++i)
        bounded.OnTypedKey(key(char('A' + i % 26)), false, t0);
    const auto kept = bounded.TakeForSending(t0);
    ASSERT_EQ(kept.size(), TypeAheadQueue::MaxKept);
    EXPECT_EQ(char(kept.front()[1]), char('A' + 10 % 26));   // the oldest went
}
