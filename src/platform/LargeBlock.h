#pragma once

#include <cstddef>
#include <memory>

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

} // namespace platform
