#pragma once

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace testsupport {

// Holds a read of a file up on its worker, as a file system that stopped
// answering would: Holder() gives the wait the test's read calls first,
// which returns once the test lets it go (Release), or, should nobody,
// after `limit`, so that no test hangs. The state lives as long as the
// read that holds the wait.
class HeldRead
{
public:
    explicit HeldRead(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        m_state->limit = limit;
    }
    ~HeldRead() { Release(); }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    std::function<void()> Holder() const
    {
        return [state = m_state] {
            std::unique_lock lock(state->mutex);
            state->waiting = true;
            state->change.wait_for(lock, state->limit, [&] { return state->released; });
            state->returned = true;
        };
    }
    void Release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->change.notify_all();
    }
    // A read waits in the holder now.
    bool Waiting() const { return flag(&State::waiting); }
    // The holder has returned (on the read's thread).
    bool Returned() const { return flag(&State::returned); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable change;
        std::chrono::milliseconds limit{};
        bool waiting = false;
        bool released = false;
        bool returned = false;
    };
    bool flag(bool State::*f) const
    {
        const std::lock_guard lock(m_state->mutex);
        return (*m_state).*f;
    }
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace testsupport
