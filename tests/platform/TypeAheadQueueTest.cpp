/*
 * Runs scripted typing against a queue that lets only one delivery be on its way at a time. A
 * typed key either passes straight to its window or is kept back; TakeNext hands out the next kept
 * keys, and nothing more follows until Delivered reports that they arrived. The scripts check each
 * answer in turn, and a last test fills the queue beyond its limit.
 */
#include "platform/TypeAheadQueue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::TypeAheadQueue;

// A key by name: a small letter goes down, a capital goes up; `time` is
// the window system's.
TypeAheadQueue::Key key(char name, std::uint32_t time = 0)
{
    // Press and release of a key share one code, so 'A' becomes code 'a' with up set. The name
    // itself travels in raw[1], from which names() reads it back.
    TypeAheadQueue::Key k;
    k.up = name >= 'A' && name <= 'Z';
    k.code = static_cast<std::uint8_t>(k.up ? name - 'A' + 'a' : name);
    k.time = time;
    k.raw[1] = static_cast<std::uint8_t>(name);
    return k;
}

std::string names(const std::vector<TypeAheadQueue::Key>& keys)
{
    std::string s;
    for (const auto& k : keys)
        s += char(k.raw[1]);
    return s;
}

// One step: a key typed ('t', with whether a window takes it now), the keys
// on their way arrived ('d'), or the window that has the keyboard taking
// the next keys ('s').
struct Step
{
    // Tells which of the other fields count; a step ignores those that belong to another kind.
    char what;
    char name;
    bool taker;
    bool kept;           // t: kept back
    const char* sent;    // s: the keys handed out, in order
    std::uint32_t time = 0;
};

} // namespace

TEST(TypeAheadQueue, KeysGoOneAtATimeInTheOrderTyped)
{
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
    };
    // Times matter only in the last two cases. A release and a press of the same key both at 9 are
    // a repeat and come out together as "Aa"; a release at 9 and a press at 40 come out singly. A
    // release at 12 followed by another key at 12 is no repeat either.
    const Case cases[] = {
        {"keys to a window that takes them pass, each once the one before is in",
         {{'t', 'a', true, false, ""}, {'d', 0, false, false, ""}, {'t', 'A', true, false, ""},
          {'s', 0, false, false, ""}}},
        {"keys read with one on its way wait for it, then go one by one",
         {{'t', 'a', true, false, ""}, {'t', 'A', true, true, ""}, {'t', 'b', true, true, ""},
          {'s', 0, false, false, ""}, {'d', 0, false, false, ""}, {'s', 0, false, false, "A"},
          {'s', 0, false, false, ""}, {'d', 0, false, false, ""}, {'s', 0, false, false, "b"},
          {'d', 0, false, false, ""}, {'s', 0, false, false, ""}}},
        {"keys with no taker wait; a key to a taker behind them waits its turn",
         {{'t', 'a', false, true, ""}, {'t', 'b', true, true, ""}, {'s', 0, false, false, "a"},
          {'d', 0, false, false, ""}, {'t', 'c', true, true, ""}, {'s', 0, false, false, "b"},
          {'d', 0, false, false, ""}, {'s', 0, false, false, "c"}, {'d', 0, false, false, ""},
          {'t', 'C', true, false, ""}}},
        {"an auto-repeat's release goes with the press that repeats it",
         {{'t', 'a', false, true, "", 5}, {'t', 'A', false, true, "", 9}, {'t', 'a', false, true, "", 9},
          {'t', 'A', false, true, "", 12}, {'t', 'b', false, true, "", 12},
          {'s', 0, false, false, "a"}, {'d', 0, false, false, ""}, {'s', 0, false, false, "Aa"},
          {'d', 0, false, false, ""}, {'s', 0, false, false, "A"}, {'d', 0, false, false, ""},
          {'s', 0, false, false, "b"}}},
        {"the same key pressed again later is a key of its own, not a repeat of the release before it",
         {{'t', 'a', false, true, "", 5}, {'t', 'A', false, true, "", 9}, {'t', 'a', false, true, "", 40},
          {'t', 'A', false, true, "", 44}, {'s', 0, false, false, "a"}, {'d', 0, false, false, ""},
          {'s', 0, false, false, "A"}, {'d', 0, false, false, ""}, {'s', 0, false, false, "a"},
          {'d', 0, false, false, ""}, {'s', 0, false, false, "A"}}},
    };
    for (const Case& c : cases) {
        // A new queue for each case, so that no kept key or open delivery carries over.
        TypeAheadQueue q;
        int n = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE(std::string(c.what) + ", step " + std::to_string(n++));
            if (s.what == 't')
                EXPECT_EQ(q.OnTypedKey(key(s.name, s.time), s.taker), s.kept);
            else if (s.what == 'd')
                q.Delivered();
            else
                EXPECT_EQ(names(q.TakeNext()), s.sent);
        }
    }
}

TEST(TypeAheadQueue, TheKeptAreBounded)
{
    TypeAheadQueue q;
    for (std::size_t i = 0; i < TypeAheadQueue::MaxKept + 10; ++i)
        q.OnTypedKey(key(char('a' + i % 26)), false);
    std::size_t kept = 0;
    char first = 0;
    for (auto keys = q.TakeNext(); !keys.empty(); keys = q.TakeNext()) {
        if (kept == 0)
            first = char(keys.front().raw[1]);
        // One call can hand out two keys, a release with its repeated press, so keys are counted
        // and not calls.
        kept += keys.size();
        // Without this report the next TakeNext would return nothing and the loop would end after
        // one round.
        q.Delivered();
    }
    EXPECT_EQ(kept, TypeAheadQueue::MaxKept);
    // Ten keys too many push out the ten oldest, 'a' to 'j', so the first one left is 'k'.
    EXPECT_EQ(first, char('a' + 10 % 26));   // the oldest went
}
