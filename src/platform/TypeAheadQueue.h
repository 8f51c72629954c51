#pragma once

// The order of keys typed ahead. A key goes on at once only while nothing
// is kept back or on its way and a window takes it now; otherwise it is
// kept. Kept keys are handed out one at a time, each to the window that has
// the keyboard once the one before has reached the program (and has done
// what it does: closed its dialog, opened the next one), as Windows gives
// each key to whatever has the keyboard when the key is read.
//
// No window system here: the caller says whether a window takes keys now,
// sends the keys this queue hands out and tells it when they have arrived.

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform {

class TypeAheadQueue
{
public:
    // A key event as the window system delivered it.
    using RawKey = std::array<std::uint8_t, 32>;
    struct Key
    {
        RawKey raw{};
        bool up = false;          // released
        std::uint8_t code = 0;    // the key
        std::uint32_t time = 0;   // the window system's time of the event
        bool pointer = false;     // a touch: goes to its own window
    };

    // Keys kept back beyond this many are dropped, oldest first.
    static constexpr std::size_t MaxKept = 256;

    // A key typed by the operator. taker: a window takes it now. Returns
    // true when the key is kept (the caller eats it); otherwise it goes on
    // and is on its way until Delivered().
    bool OnTypedKey(const Key& key, bool taker);
    // A touch that came while keys are kept or on their way: it waits its
    // turn behind them.
    void KeepTouch(const Key& touch);
    // The keys on their way have reached the program.
    void Delivered();
    // The keys to hand to the window that has the keyboard now: the first
    // kept key, with the press that repeats it when it is the release of
    // an auto-repeat (same key, same time), so that the repeat is seen as
    // one. On their way from then on. Empty while keys are on their way.
    std::vector<Key> TakeNext();

    // Forgets the keys kept (not the touches, which go to their own
    // windows): they were typed for a window that did not come.
    void DropKeys();

    // The key that goes next (null when none is kept).
    const Key* Next() const { return m_kept.empty() ? nullptr : &m_kept.front(); }
    bool Holding() const { return !m_kept.empty(); }
    bool OnTheirWay() const { return m_onTheirWay; }

private:
    std::deque<Key> m_kept;
    bool m_onTheirWay = false;
};

} // namespace platform
