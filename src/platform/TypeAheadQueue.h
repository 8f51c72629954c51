#pragma once

// The order of keys typed ahead. A key that arrives while no window can take
// it (its window is hidden, or blocked under a modal dialog that has not got
// the keyboard yet) is kept back; once a window takes the keyboard, every
// key kept back goes to it, in the order typed, and only then the keys that
// come after. Keys sent on are "in flight" until they come back through the
// window system; keys typed meanwhile wait behind them.
//
// No window system here: the caller says whether a key's window can take it
// and sends the keys this queue hands out.

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform {

class TypeAheadQueue
{
public:
    using Clock = std::chrono::steady_clock;
    // A key event as the window system delivered it.
    using RawKey = std::array<std::uint8_t, 32>;

    // Keys kept back beyond this many are dropped, oldest first.
    static constexpr std::size_t MaxKept = 256;
    // Keys sent on that have not come back after this long are taken as
    // lost (their window went before they arrived).
    static constexpr std::chrono::milliseconds FlightLimit{2000};

    // A key typed by the operator. deliverable: its window takes keys now.
    // Returns true when the key is kept back (the caller eats it).
    bool OnTypedKey(const RawKey& key, bool deliverable, Clock::time_point now);
    // A key this queue sent on has come back. Returns true when it is kept
    // back again (its window cannot take it after all).
    bool OnReturnedKey(const RawKey& key, bool deliverable, Clock::time_point now);

    // The keys to send now to the window that has taken the keyboard, in
    // order; they are in flight from then on. Empty while earlier keys are
    // still in flight.
    std::vector<RawKey> TakeForSending(Clock::time_point now);

    bool Holding() const { return !m_kept.empty() || !m_returnedKept.empty(); }
    int InFlight() const { return m_inFlight; }

private:
    void expireFlight(Clock::time_point now);
    void keep(std::deque<RawKey>& into, const RawKey& key);

    std::deque<RawKey> m_kept;           // typed while nothing could take them
    std::deque<RawKey> m_returnedKept;   // sent, back, and kept again: they go first
    int m_inFlight = 0;
    Clock::time_point m_sentAt{};
};

} // namespace platform
