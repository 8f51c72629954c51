#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace platform {

// A block of `bytes` bytes for data of hundreds of megabytes (a loaded
// scan's frames), taken from the system in large pages where it offers
// them: touching such a block the first time costs a fraction of the page
// faults of ordinary memory. The last block let go is kept, its pages left
// for the system to take back when it needs them, and handed out again to
// the next request of about its size, so that loading one scan after
// another does not fault the same memory in again. The contents are
// undefined. None when the system has no room for it.
std::shared_ptr<char> allocateLargeBlock(std::size_t bytes);

// Lets memory the program frees, up to a few tens of megabytes a piece, stay
// with it for its next use instead of going back to the system at once. The
// B-scan's zoom tables (tens of megabytes, made anew at every zoom and
// resize) are then not faulted in again page by page each time, which on
// some machines costs more than working them out. The program calls it
// once at start.
void keepFreedMemoryForReuse();

// Size of one large page.
constexpr std::size_t LargePageBytes = 2 * 1024 * 1024;

// Asks the system to back the whole large pages inside [p, p + bytes) with
// large pages when they are first touched. Only a hint; memory already
// touched, or a system without large pages, is left as it is.
void adviseLargePages(void* p, std::size_t bytes);

// Makes an empty vector room for n elements of a picture-sized array (a few
// megabytes, written right after): from about a large page on it takes
// one large page more than asked for and advises its pages, so that its
// last partial page can be a large page as well, and filling it costs a
// few page faults instead of one per 4 KB.
template <typename T>
void reserveInLargePages(std::vector<T>& v, std::size_t n)
{
    if (n * sizeof(T) < LargePageBytes) {
        v.reserve(n);
        return;
    }
    v.reserve(n + (LargePageBytes + sizeof(T) - 1) / sizeof(T));
    adviseLargePages(v.data(), v.capacity() * sizeof(T));
}

} // namespace platform
