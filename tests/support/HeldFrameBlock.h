#pragma once

#include "scanfile/ScanFile.h"

#include <QtGlobal>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

// Holds a C-scan load up on its worker, as a file system that stopped
// answering would: the load's frames' block is given only once the test
// lets it go (Release). Should nobody let it go within `limit`, the block
// is refused (the load ends short of memory) and GaveUp() says so: a test
// that waited for something else meanwhile has found a wait for the load.
// The block tells when it is freed. The state lives as long as the load
// that holds the allocator.
class HeldFrameBlock
{
public:
    explicit HeldFrameBlock(std::chrono::milliseconds limit = std::chrono::seconds(20))
        : m_state(std::make_shared<State>())
    {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            limit *= 2;
        m_state->limit = limit;
    }
    ~HeldFrameBlock() { Release(); }
    HeldFrameBlock(const HeldFrameBlock&) = delete;
    HeldFrameBlock& operator=(const HeldFrameBlock&) = delete;

    cscan::FrameBlockAllocator Allocator() const
    {
        return [state = m_state](std::size_t bytes) -> std::shared_ptr<char> {
            std::unique_lock lock(state->mutex);
            state->waiting = true;
            const bool released = state->change.wait_for(lock, state->limit, [&] { return state->released; });
            state->waiting = false;
            if (!released) {
                state->gaveUp = true;
                return {};
            }
            return std::shared_ptr<char>(new char[bytes], [state](char* p) {
                delete[] p;
                const std::lock_guard freeing(state->mutex);
                state->freed = true;
            });
        };
    }
    // A load waits for the block now.
    bool Waiting() const { return read(&State::waiting); }
    void Release()
    {
        {
            const std::lock_guard lock(m_state->mutex);
            m_state->released = true;
        }
        m_state->change.notify_all();
    }
    // The block given has been freed.
    bool Freed() const { return read(&State::freed); }
    bool GaveUp() const { return read(&State::gaveUp); }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable change;
        std::chrono::milliseconds limit{};
        bool waiting = false;
        bool released = false;
        bool freed = false;
        bool gaveUp = false;
    };
    bool read(bool State::*flag) const
    {
        const std::lock_guard lock(m_state->mutex);
        return (*m_state).*flag;
    }
    std::shared_ptr<State> m_state;
};

} // namespace testsupport
