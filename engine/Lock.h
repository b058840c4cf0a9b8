// A re-entrant lock that needs no runtime library beside the plug-in on any
// platform: a critical section on Windows, a recursive mutex elsewhere.
#pragma once

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <mutex>
#endif

namespace kavo {

class RecursiveLock {
public:
#if defined(_WIN32)
    RecursiveLock() {
        InitializeCriticalSection(&section);
    }
    ~RecursiveLock() {
        DeleteCriticalSection(&section);
    }
    void lock() {
        EnterCriticalSection(&section);
    }
    void unlock() {
        LeaveCriticalSection(&section);
    }
#else
    void lock() {
        mutex.lock();
    }
    void unlock() {
        mutex.unlock();
    }
#endif
    RecursiveLock(const RecursiveLock&) = delete;
    RecursiveLock& operator=(const RecursiveLock&) = delete;
#if !defined(_WIN32)
    RecursiveLock() = default;
#endif

private:
#if defined(_WIN32)
    CRITICAL_SECTION section;
#else
    std::recursive_mutex mutex;
#endif
};

// Holds a lock for the lifetime of the guard.
class LockGuard {
public:
    explicit LockGuard(RecursiveLock& l) : held(l) { held.lock(); }
    ~LockGuard() { held.unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    RecursiveLock& held;
};

}  // namespace kavo
