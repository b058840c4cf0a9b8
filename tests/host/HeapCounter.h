// Counts the calls into the heap made by everything in this process, the
// dlopen'd plug-in included: the test executable defines malloc, free and
// their relatives and every operator new and delete, and the dynamic linker
// lets those definitions take precedence over the C and C++ libraries'. The
// counting ones forward to the C library's own allocator.
//
// Sanitizer builds keep their own allocator: there the counter is left out
// and available() is false.
#pragma once

namespace kavo::test {

struct HeapCounter {
    // False when this build cannot count (sanitizers replace the allocator).
    static bool available();
    // Counting runs between start() and stop(), on every thread.
    static void start();
    // The calls counted since start(): allocations, reallocations and frees.
    static long stop();
};

}  // namespace kavo::test
