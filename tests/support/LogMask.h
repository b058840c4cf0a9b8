// The trace log is quiet unless asked; tests of what it says ask for every
// level while they run, and leave it quiet again.
#pragma once

#include "engine/Log.h"

namespace kavo::test {

class ScopedLogMask {
public:
    explicit ScopedLogMask(int mask = ~0) : previous(logMask()) { setLogMask(mask); }
    ~ScopedLogMask() { setLogMask(previous); }
    ScopedLogMask(const ScopedLogMask&) = delete;
    ScopedLogMask& operator=(const ScopedLogMask&) = delete;

private:
    int previous;
};

}  // namespace kavo::test
