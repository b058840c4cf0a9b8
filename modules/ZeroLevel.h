// The test the oscillators make every sample of whether their "amp" is 0:
// an oscillator switched off on the panel publishes silence and stands
// still.
#pragma once

#include <cstdint>
#include <cstring>

namespace kavo {

// *level == 0.0 (of either sign; a NaN is not 0), tested on the stored bits:
// a floating-point compare needs a zero in a register and a second branch
// for the unordered case, and leaves the value in a register where a
// multiplication could have read it from memory.
inline bool isZeroLevel(const double* level) {
    std::uint64_t bits;
    std::memcpy(&bits, level, sizeof bits);
    return (bits << 1) == 0;  // every bit but the sign clear
}

}  // namespace kavo
