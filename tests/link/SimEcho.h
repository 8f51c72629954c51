#pragma once

// The echo in a window of a trace from the simulator's image model: its
// peak, where it lies and how wide it is.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace linktest {

struct Echo
{
    int peakIndex = 0;
    int peak = 0;
    int width = 0;   // samples at or above half the peak
};

// The echo among samples [from, to).
inline Echo EchoIn(const std::vector<std::int16_t>& s, int from, int to)
{
    Echo e;
    for (int i = from; i < to; ++i) {
        if (s[static_cast<std::size_t>(i)] > e.peak) {
            e.peak = s[static_cast<std::size_t>(i)];
            e.peakIndex = i;
        }
    }
    for (int i = from; i < to; ++i)
        e.width += s[static_cast<std::size_t>(i)] * 2 >= e.peak ? 1 : 0;
    return e;
}

} // namespace linktest
