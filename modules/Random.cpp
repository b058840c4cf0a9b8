#include "modules/Random.h"

namespace kavo {

namespace {
// One generator per thread: the audio thread's noise never depends on what
// another thread drew.
thread_local std::uint32_t state = 1;
}  // namespace

int randomDraw() {
    // Unsigned arithmetic wraps modulo 2^32 by definition.
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 32767u);
}

double randomValue() {
    return randomDraw() * (2.0 / 32767.0) - 1.0;
}

}  // namespace kavo
