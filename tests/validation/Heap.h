// What the validation program knows of the heap: a count of the allocation
// and free calls made by one thread while it asks for counting (through an
// interposer over the C allocator, which operator new and delete reach too),
// and the bytes currently allocated. The interposer is left out of
// sanitizer builds, which bring allocators of their own.
#pragma once

#include <cstddef>

namespace kavo::validation {

// False in sanitizer builds: heapCalls() then stays 0 and means nothing.
bool heapCallsCounted();
// Counting on or off for the calling thread.
void countHeapCalls(bool on);
// Calls counted since the last reset, from every thread that counted.
long heapCalls();
void resetHeapCalls();

// Blocks allocated and not yet freed, counted by the interposer; -1 in
// sanitizer builds. Exact where the allocator's byte statistics are not.
long liveHeapBlocks();

// Bytes allocated and not yet freed, by the allocator in use.
std::size_t liveHeapBytes();
// Resident set size of the process.
std::size_t residentBytes();

// Counts the heap calls of the calling thread for its lifetime.
class HeapCallScope {
public:
    HeapCallScope() { countHeapCalls(true); }
    ~HeapCallScope() { countHeapCalls(false); }
    HeapCallScope(const HeapCallScope&) = delete;
    HeapCallScope& operator=(const HeapCallScope&) = delete;
};

}  // namespace kavo::validation
