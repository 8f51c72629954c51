#include "platform/LargeBlock.h"

#include <sys/mman.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <cstdint>
#include <mutex>
#include <new>

namespace platform {

namespace {

// The first large-page boundary at or after `at`.
std::uintptr_t largePageUp(std::uintptr_t at)
{
    return (at + LargePageBytes - 1) & ~std::uintptr_t(LargePageBytes - 1);
}

struct Mapping
{
    void* base = nullptr;
    std::size_t mapped = 0;
    char* block = nullptr;
    std::size_t bytes = 0;   // usable from `block` on
};

std::mutex keptLock;
Mapping kept;   // the last block let go, if any

void unmap(const Mapping& m)
{
    if (m.base)
        munmap(m.base, m.mapped);
}

bool map(Mapping& m, std::size_t bytes)
{
    // One large page more, so that the block can start on a large-page
    // boundary: only whole aligned pages can be large pages.
    const std::size_t mapped = bytes + LargePageBytes;
    void* base = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return false;
    const std::uintptr_t start = largePageUp(reinterpret_cast<std::uintptr_t>(base));
    m = {base, mapped, reinterpret_cast<char*>(start), mapped - (start - reinterpret_cast<std::uintptr_t>(base))};
    adviseLargePages(m.block, m.bytes);
    return true;
}

void letGo(const Mapping& m)
{
    // The pages stay mapped but the system may take them back at any
    // time; written again before it does, they cost no fault.
    if (madvise(m.base, m.mapped, MADV_FREE) != 0) {
        unmap(m);
        return;
    }
    Mapping older;
    {
        const std::lock_guard<std::mutex> lock(keptLock);
        older = kept;
        kept = m;
    }
    unmap(older);
}

} // namespace

void keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Blocks under 32 MB come from the heap, whose free top goes back to
    // the system only beyond 128 MB; larger blocks (a loaded scan's frames
    // have their own keeping) are mapped and unmapped as before.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 128 * 1024 * 1024);
#endif
}

void adviseLargePages(void* p, std::size_t bytes)
{
    const auto begin = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = largePageUp(begin);
    const std::uintptr_t end = (begin + bytes) & ~std::uintptr_t(LargePageBytes - 1);
    if (p && bytes >= LargePageBytes && first < end)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

std::shared_ptr<char> allocateLargeBlock(std::size_t bytes)
{
    if (bytes == 0 || bytes > SIZE_MAX - LargePageBytes)
        return nullptr;
    Mapping m;
    Mapping unsuitable;
    {
        const std::lock_guard<std::mutex> lock(keptLock);
        // Not much more than asked for: a kept block of a large scan would
        // otherwise stay tied up in a small one.
        if (kept.base && kept.bytes >= bytes && kept.bytes / 2 <= bytes)
            m = kept;
        else
            unsuitable = kept;
        kept = {};
    }
    unmap(unsuitable);
    if (!m.base && !map(m, bytes))
        return nullptr;
    try {
        return std::shared_ptr<char>(m.block, [m](char*) { letGo(m); });
    } catch (const std::bad_alloc&) {
        unmap(m);
        return nullptr;
    }
}

} // namespace platform
