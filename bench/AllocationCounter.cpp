/*
 * Replaces the global operator new and delete and keeps a running total of the heap bytes they
 * hold, with its high-water mark. The new forms go through take, which adds each block to the
 * total and raises the peak; the delete forms go through give, which subtracts it. Both counters
 * are atomics shared by all threads.
 */
#include "AllocationCounter.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

void account(void* p)
{
    // The block's usable size, which may exceed the n asked for. give can read the same figure
    // from the pointer alone, so the total balances even for an unsized delete.
    const auto size = static_cast<long long>(malloc_usable_size(p));
    const long long now = g_current.fetch_add(size) + size;
    long long peak = g_peak.load();
    // A failed exchange reloads peak: with now 150 against 100, if another thread stores 180
    // first, the loop ends and 180 stays.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

// nullptr when there is no memory: the throwing forms throw for it.
void* take(std::size_t n, std::size_t alignment = 0)
{
    // malloc(0) may return null, which takeOrThrow would report as out of memory.
    n = std::max<std::size_t>(n, 1);
    void* p = nullptr;
    // 0 means no special alignment. posix_memalign rejects alignments below a pointer's size, so 4
    // becomes 8 on a 64-bit system.
    if (alignment == 0)
        p = std::malloc(n);
    else if (posix_memalign(&p, std::max(alignment, sizeof(void*)), n) != 0)
        p = nullptr;
    if (p)
        account(p);
    return p;
}

void* takeOrThrow(std::size_t n, std::size_t alignment = 0)
{
    void* p = take(n, alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}

void give(void* p) noexcept
{
    if (!p)
        return;
    // Must come before free, after which the block's size can't be asked.
    g_current.fetch_sub(static_cast<long long>(malloc_usable_size(p)));
    std::free(p);
}

std::size_t alignOf(std::align_val_t a) { return static_cast<std::size_t>(a); }

} // namespace

namespace bench {

long long allocatedBytes() { return g_current.load(); }

long long startAllocationPeak()
{
    const long long now = g_current.load();
    // Starting from now rather than 0 makes allocationPeak less the returned value the extra held
    // since: 1000 rising to 1600 gives 600.
    g_peak.store(now);
    return now;
}

long long allocationPeak() { return g_peak.load(); }

} // namespace bench

void* operator new(std::size_t n) { return takeOrThrow(n); }
void* operator new[](std::size_t n) { return takeOrThrow(n); }
// The nothrow forms call take directly, since an exception leaving a noexcept function ends the
// program.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new(std::size_t n, std::align_val_t a) { return takeOrThrow(n, alignOf(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return takeOrThrow(n, alignOf(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, alignOf(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, alignOf(a)); }

void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
// Size and alignment arguments are ignored: give needs only the pointer.
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
