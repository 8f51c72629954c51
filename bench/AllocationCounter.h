#pragma once

// Counts the bytes held through operator new, for the memory counters of a
// benchmark. A benchmark that links AllocationCounter.cpp has every form of
// the global operator new and delete replaced (plain, array, sized,
// nothrow, aligned and their combinations), all on malloc and free, so that
// whatever one form allocates any form frees: a library that allocates with
// a form the counter left out and frees with one it replaced would mix two
// allocators (the sanitizer's and malloc).

namespace bench {

// Bytes held now by what operator new gave and delete has not taken back.
long long allocatedBytes();

// Starts a new peak at what is held now and returns that.
long long startAllocationPeak();

// The most held since the last startAllocationPeak.
long long allocationPeak();

} // namespace bench
