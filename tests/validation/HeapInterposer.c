/* Counts the C allocator's calls made by a thread that asks for it, and
   forwards every call to the allocator's own entry points, which glibc
   exports for interposers. Linked into the validation program only, so the
   plug-in it loads allocates through these functions too; operator new and
   delete reach them through malloc and free. Left out of sanitizer builds. */
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

#include <errno.h>
#include <stdatomic.h>
#include <stddef.h>
#include <unistd.h>

void* __libc_malloc(size_t size);
void __libc_free(void* pointer);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* pointer, size_t size);
void* __libc_memalign(size_t alignment, size_t size);

/* The build hides symbols by default; these must be seen by the libraries,
   the plug-in among them, for the interposition to work. */
#pragma GCC visibility push(default)

static atomic_long counted;
/* Every thread's allocations and frees, for the count of live blocks. */
static atomic_long allocations;
static atomic_long frees;
/* Static TLS of the executable: reading it never allocates. */
static _Thread_local int counting;

static inline void noteCall(void) {
    if (counting) atomic_fetch_add_explicit(&counted, 1, memory_order_relaxed);
}

void kavo_heap_count(int on) {
    counting = on;
}

long kavo_heap_live_blocks(void) {
    return atomic_load(&allocations) - atomic_load(&frees);
}

long kavo_heap_calls(void) {
    return atomic_load(&counted);
}

void kavo_heap_reset(void) {
    atomic_store(&counted, 0);
}

static inline void* allocated(void* p) {
    if (p != NULL) atomic_fetch_add_explicit(&allocations, 1, memory_order_relaxed);
    return p;
}

void* malloc(size_t size) {
    noteCall();
    return allocated(__libc_malloc(size));
}

void free(void* pointer) {
    if (pointer == NULL) return;
    noteCall();
    atomic_fetch_add_explicit(&frees, 1, memory_order_relaxed);
    __libc_free(pointer);
}

void* calloc(size_t count, size_t size) {
    noteCall();
    return allocated(__libc_calloc(count, size));
}

void* realloc(void* pointer, size_t size) {
    noteCall();
    void* moved = __libc_realloc(pointer, size);
    /* A new block from nothing, or a block freed by size 0. */
    if (pointer == NULL) allocated(moved);
    if (pointer != NULL && size == 0 && moved == NULL)
        atomic_fetch_add_explicit(&frees, 1, memory_order_relaxed);
    return moved;
}

void* memalign(size_t alignment, size_t size) {
    noteCall();
    return allocated(__libc_memalign(alignment, size));
}

void* aligned_alloc(size_t alignment, size_t size) {
    noteCall();
    return allocated(__libc_memalign(alignment, size));
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    noteCall();
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = allocated(__libc_memalign(alignment, size));
    if (p == NULL) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size) {
    noteCall();
    return allocated(__libc_memalign((size_t)sysconf(_SC_PAGESIZE), size));
}

#pragma GCC visibility pop

#endif
