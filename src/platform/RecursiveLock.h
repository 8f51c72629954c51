#pragma once

#include <mutex>

namespace platform {

// A lock the same thread may take again (the critical sections whose
// sections re-enter); use std::mutex everywhere else.
class RecursiveLock
{
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }
    bool TryLock() { return m_mutex.try_lock(); }

    // std::lock_guard compatibility.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace platform
