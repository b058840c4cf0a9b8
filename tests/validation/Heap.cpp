/*
 * Answers heap questions from one of two sources picked at compile time: the call interposer in
 * ordinary builds, or the sanitizer runtime's own statistics. The functions exist in both builds,
 * so callers need no conditionals, but should ask heapCallsCounted() before relying on a count of
 * calls.
 */
#include "validation/Heap.h"

#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVO_SANITIZER_HEAP 1
// The sanitizer runtimes' allocator statistics (not in GCC's headers).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

#if !defined(KAVO_SANITIZER_HEAP)
extern "C" {
// HeapInterposer.c
void kavo_heap_count(int on);
long kavo_heap_calls(void);
void kavo_heap_reset(void);
long kavo_heap_live_blocks(void);
}
#endif

namespace kavo::validation {

bool heapCallsCounted() {
#if defined(KAVO_SANITIZER_HEAP)
    return false;
#else
    return true;
#endif
}

#if defined(KAVO_SANITIZER_HEAP)
long liveHeapBlocks() {
    return -1;
}
void countHeapCalls(bool) {}
long heapCalls() {
    return 0;
}
void resetHeapCalls() {}
#else
long liveHeapBlocks() {
    return kavo_heap_live_blocks();
}
void countHeapCalls(bool on) {
    kavo_heap_count(on ? 1 : 0);
}
long heapCalls() {
    return kavo_heap_calls();
}
void resetHeapCalls() {
    kavo_heap_reset();
}
#endif

std::size_t liveHeapBytes() {
#if defined(KAVO_SANITIZER_HEAP)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    // Blocks that malloc maps directly are kept out of uordblks, so hblkhd is added to include
    // large allocations.
    return info.uordblks + info.hblkhd;
#endif
}

std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long size = 0, resident = 0;
    // Both fields are in pages: 1000 resident pages of 4096 bytes give 4,096,000. A failed open or
    // a short read gives 0.
    const int read = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return read == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

}  // namespace kavo::validation
