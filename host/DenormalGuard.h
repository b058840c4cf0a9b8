// Flush-to-zero and denormals-are-zero for the run of one audio block, the
// previous mode restored after: the filters' memories decay freely toward
// zero and would otherwise crawl through the slow denormal range.
#pragma once

#include "engine/Units.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define KAVO_HAVE_MXCSR 1
#endif

#if defined(KAVO_HAVE_MXCSR) && defined(_MM_FLUSH_ZERO_ON)
static_assert(kavo::kMxcsrFlushToZero == _MM_FLUSH_ZERO_ON, "MXCSR flush-to-zero bit");
#endif

namespace kavo {

class DenormalGuard {
public:
#if defined(KAVO_HAVE_MXCSR)
    DenormalGuard() : saved(_mm_getcsr()) {
        _mm_setcsr(saved | kMxcsrFlushToZero | kMxcsrDenormalsAreZero);
    }
    ~DenormalGuard() {
        _mm_setcsr(saved);
    }

private:
    unsigned int saved;
#else
    DenormalGuard() = default;
#endif
public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};

}  // namespace kavo
