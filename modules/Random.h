// The instrument's pseudo-random generator, used by the noise source and the
// noise table: the classic linear-congruential recurrence. Every generator
// starts from seed 1 and belongs to its owner, so two instruments given the
// same input draw the same noise whatever else runs in the process.
#pragma once

#include <cstdint>

namespace kavo {

class RandomGenerator {
public:
    // x = x * 214013 + 2531011 (mod 2^32); answers (x >> 16) & 32767.
    int draw() {
        // Unsigned arithmetic wraps modulo 2^32 by definition.
        state = state * 214013u + 2531011u;
        return static_cast<int>((state >> 16) & 32767u);
    }
    // One draw mapped to [-1, 1]: draw * (2 / 32767) - 1.
    double value() { return draw() * (2.0 / 32767.0) - 1.0; }

private:
    std::uint32_t state = 1;
};

}  // namespace kavo
