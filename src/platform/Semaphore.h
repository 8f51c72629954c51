#pragma once

#include "platform/WinTypes.h"

#include <condition_variable>
#include <mutex>

namespace platform {

// A counting semaphore with a maximum count and timed waits.
class Semaphore
{
public:
    Semaphore(long initialCount, long maximumCount);

    // Adds count (not beyond the maximum); false when it would exceed it.
    bool Release(long count = 1);
    // Takes one; false when none came within timeoutMs.
    bool Wait(DWORD timeoutMs = INFINITE);
    long Count() const;

private:
    long m_count;
    const long m_maximum;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

} // namespace platform
