#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace testsupport {

// A wait a worker is held in until the test lets it go (Release), or,
// should nobody, until `limit` has passed, so that no test hangs. Marks are
// the holding helper's flags (a `waiting` among them, set as a wait
// begins), kept and read under the gate's lock. Helpers share the gate
// with what they hand the worker, so that it lives as long as the wait.
template <class Marks>
class HeldGate
{
public:
    explicit HeldGate(std::chrono::milliseconds limit) : m_limit(limit) {}
    HeldGate(const HeldGate&) = delete;
    HeldGate& operator=(const HeldGate&) = delete;

    // On the worker: waits; `ended(marks, released)` runs under the lock as
    // the wait ends. Returns whether the test let it go.
    template <class Ended>
    bool Hold(Ended&& ended)
    {
        std::unique_lock lock(m_mutex);
        m_marks.waiting = true;
        const bool released = m_change.wait_for(lock, m_limit, [&] { return m_released; });
        ended(m_marks, released);
        return released;
    }
    void Release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_change.notify_all();
    }
    void Set(bool Marks::*mark)
    {
        const std::lock_guard lock(m_mutex);
        m_marks.*mark = true;
    }
    bool Read(bool Marks::*mark) const
    {
        const std::lock_guard lock(m_mutex);
        return m_marks.*mark;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_change;
    const std::chrono::milliseconds m_limit;
    bool m_released = false;
    Marks m_marks;
};

} // namespace testsupport
