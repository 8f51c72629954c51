#pragma once

// Memory and threads an operation can run out of. An operation that cannot
// have them fails with its message; the program and what it holds stay.

#include <QString>

#include <functional>
#include <future>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

// Starts `work` on a thread of its own; throws std::system_error when no
// thread can be made (std::bad_alloc when not even its state can be had).
// An operation that starts threads takes one, so that a test can run it out
// of threads part-way.
template <typename R = void>
using ThreadStart = std::function<std::future<R>(std::function<R()>)>;

// The program's own: a std::async task.
template <typename R = void>
std::future<R> StartThread(std::function<R()> work)
{
    return std::async(std::launch::async, std::move(work));
}

// The same for a thread its owner may have to leave behind (detach) when it
// does not end in time: a std::thread.
using ThreadLaunch = std::function<std::thread(std::function<void()>)>;

inline std::thread LaunchThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

enum class Shortage { None, Memory, Thread };

// Runs `work`; what ran out when it ended for want of memory (std::bad_alloc)
// or of a thread (std::system_error), None when it ran through.
template <typename F>
Shortage RunShortOf(F&& work)
{
    try {
        std::forward<F>(work)();
    } catch (const std::bad_alloc&) {
        return Shortage::Memory;
    } catch (const std::system_error&) {
        return Shortage::Thread;
    }
    return Shortage::None;
}

// The most memory this program can have for data: the least of the
// machine's memory and the limits the system sets on the process (its
// address space and data limits, its control group's memory limit). A
// reader refuses a file whose content could not fit before it takes a byte
// of memory for it.
qint64 MemoryTheProgramCanHave();

// The system's own words for it ("Cannot allocate memory", "Resource
// temporarily unavailable"), shown under an operation's failure text as a
// failed write shows its reason. Empty for None.
QString ShortageText(Shortage shortage);

} // namespace platform
