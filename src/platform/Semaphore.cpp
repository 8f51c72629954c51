/*
 * Counts permits under one mutex: Release adds them and wakes the waiters, Wait sleeps until one
 * is there and takes it.
 */
#include "platform/Semaphore.h"

#include <chrono>

namespace platform {

Semaphore::Semaphore(long initialCount, long maximumCount)
    : m_count(initialCount), m_maximum(maximumCount)
{
}

bool Semaphore::Release(long count)
{
    {
        std::lock_guard lock(m_mutex);
        if (count <= 0 || m_count + count > m_maximum)
            return false;
        m_count += count;
    }
    // One release may serve several waiters, so all wake; each checks the count again under the
    // lock and sleeps on at zero.
    m_cv.notify_all();
    return true;
}

bool Semaphore::Wait(DWORD timeoutMs)
{
    std::unique_lock lock(m_mutex);
    auto ready = [this] { return m_count > 0; };
    if (timeoutMs == INFINITE)
        m_cv.wait(lock, ready);
    else if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    --m_count;
    return true;
}

long Semaphore::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

} // namespace platform
