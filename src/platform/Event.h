#pragma once

#include "platform/WinTypes.h"

#include <condition_variable>
#include <mutex>

namespace platform {

// A manual- or auto-reset event with timed waits. A manual-reset event stays
// set until Reset(); an auto-reset event releases one waiter and clears.
class Event
{
public:
    explicit Event(bool manualReset, bool initialState = false);

    void Set();
    void Reset();
    // Waits up to timeoutMs (INFINITE for ever); true when the event was set.
    bool Wait(DWORD timeoutMs = INFINITE);
    bool IsSet() const;

private:
    const bool m_manualReset;
    bool m_set;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
};

} // namespace platform
