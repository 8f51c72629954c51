#pragma once

#include "platform/WinTypes.h"

#include <chrono>

namespace platform {

// Milliseconds of a monotonic clock, wrapping like the tick count.
inline DWORD TickCount()
{
    using namespace std::chrono;
    return static_cast<DWORD>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// High-resolution counter in microseconds (the performance counter).
inline long long MicroTicks()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace platform
