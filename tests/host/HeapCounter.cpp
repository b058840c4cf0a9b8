/*
 * Puts counting versions of the C allocation functions and of operator new and delete in front of
 * the C library's own. A request through operator new goes by way of malloc or memalign here, and
 * a delete by way of free, so each is counted once, in the C function. Those forward to the
 * __libc_ names, since calling malloc from inside malloc would recurse. Two atomics are shared by
 * all threads: a switch that start() and stop() turn, and the tally. With a sanitizer only the
 * switch and tally remain, and nothing adds to them.
 */
#include "host/HeapCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KAVO_HEAP_COUNTER 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// Nested rather than joined to the #elif, because a compiler without __has_feature could not parse
// the call even behind a defined() test.
#define KAVO_HEAP_COUNTER 0
#endif
#endif
#ifndef KAVO_HEAP_COUNTER
#define KAVO_HEAP_COUNTER 1
#endif

namespace {
// Both are constant-initialised, so an allocation made before main, while other static objects are
// still being built, already finds them valid.
std::atomic<bool> counting{false};
std::atomic<long> calls{0};

inline void count() {
    if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

namespace kavo::test {

bool HeapCounter::available() {
    return KAVO_HEAP_COUNTER != 0;
}

void HeapCounter::start() {
    // Cleared before counting is switched on; the other way round, a call from another thread in
    // between would be lost.
    calls.store(0);
    counting.store(true);
}

long HeapCounter::stop() {
    counting.store(false);
    return calls.load();
}

}  // namespace kavo::test

#if KAVO_HEAP_COUNTER

// Exported even though the build hides symbols by default: the plug-in
// must find these, not the libraries', when the dynamic linker binds it.
#define KAVO_EXPORT __attribute__((visibility("default")))

// The C library's allocator under its internal names.
extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* pointer);

KAVO_EXPORT void* malloc(size_t size) noexcept {
    count();
    return __libc_malloc(size);
}

KAVO_EXPORT void* calloc(size_t n, size_t size) noexcept {
    count();
    return __libc_calloc(n, size);
}

KAVO_EXPORT void* realloc(void* pointer, size_t size) noexcept {
    count();
    return __libc_realloc(pointer, size);
}

KAVO_EXPORT void free(void* pointer) noexcept {
    // Freeing null does no heap work, so it is not counted; deleting a null pointer is therefore
    // free of charge too.
    if (pointer != nullptr) count();
    __libc_free(pointer);
}

KAVO_EXPORT void* memalign(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

KAVO_EXPORT void* aligned_alloc(size_t alignment, size_t size) noexcept {
    count();
    return __libc_memalign(alignment, size);
}

KAVO_EXPORT int posix_memalign(void** result, size_t alignment, size_t size) noexcept {
    count();
    void* pointer = __libc_memalign(alignment, size);
    // Reports failure through the return value, as posix_memalign does, and leaves *result as it
    // was.
    if (pointer == nullptr) return ENOMEM;
    *result = pointer;
    return 0;
}
}

// Every form of operator new and delete, on the same counted functions.
namespace {
void* allocate(size_t size) {
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null, which the next line would take for exhaustion.
    void* pointer = malloc(size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
void* allocateAligned(size_t size, std::align_val_t alignment) {
    void* pointer = memalign(static_cast<size_t>(alignment), size == 0 ? 1 : size);
    if (pointer == nullptr) throw std::bad_alloc();
    return pointer;
}
}  // namespace

KAVO_EXPORT void* operator new(size_t size) {
    return allocate(size);
}
KAVO_EXPORT void* operator new[](size_t size) {
    return allocate(size);
}
// The nothrow forms hand malloc's null to the caller instead of throwing.
KAVO_EXPORT void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
KAVO_EXPORT void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return malloc(size == 0 ? 1 : size);
}
KAVO_EXPORT void* operator new(size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
KAVO_EXPORT void* operator new[](size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}
KAVO_EXPORT void operator delete(void* pointer) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete[](void* pointer) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete(void* pointer, size_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete[](void* pointer, size_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete(void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete[](void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    free(pointer);
}
KAVO_EXPORT void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    free(pointer);
}

#endif
