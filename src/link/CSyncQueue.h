#pragma once

#include "platform/Semaphore.h"

#include <deque>
#include <mutex>
#include <optional>

// A queue shared by one producer and one consumer thread: Push appends under
// the lock and counts the item on the semaphore; Pop waits for an item.
template <typename T, typename Container = std::deque<T>>
class CSyncQueue
{
public:
    CSyncQueue() : m_items(0, 0x7FFFFFFF) {}
    virtual ~CSyncQueue() = default;
    CSyncQueue(const CSyncQueue&) = delete;
    CSyncQueue& operator=(const CSyncQueue&) = delete;

    virtual void Push(T item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_container.push_back(std::move(item));
        }
        m_items.Release(1);
    }

    // Waits (without limit) for an item and removes the front one.
    virtual T Pop()
    {
        m_items.Wait(INFINITE);
        std::lock_guard lock(m_mutex);
        T item = std::move(m_container.front());
        m_container.pop_front();
        return item;
    }

    // The front item when one comes within timeoutMs (0: at once).
    std::optional<T> TryPop(DWORD timeoutMs = 0)
    {
        if (!m_items.Wait(timeoutMs))
            return std::nullopt;
        std::lock_guard lock(m_mutex);
        T item = std::move(m_container.front());
        m_container.pop_front();
        return item;
    }

    std::size_t Size() const
    {
        std::lock_guard lock(m_mutex);
        return m_container.size();
    }

private:
    Container m_container;
    platform::Semaphore m_items;
    mutable std::mutex m_mutex;
};
