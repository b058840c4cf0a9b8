// The instrument's pseudo-random generator, shared by the noise source and
// the noise table: the classic linear-congruential recurrence, one state per
// thread, seeded with 1 when the thread first draws.
#pragma once

#include <cstdint>

namespace kavo {

// x = x * 214013 + 2531011 (mod 2^32); answers (x >> 16) & 32767.
int randomDraw();
// One draw mapped to [-1, 1]: draw * (2 / 32767) - 1.
double randomValue();

}  // namespace kavo
