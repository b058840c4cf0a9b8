// The units the engine's signals are written in, and the few numbers every
// layer shares: pi, frequencies as fractions of the Nyquist frequency (the
// value a "frq", "kbd" or "cutoff" input carries: 1.0 is half the sample
// rate), and the two bits of the SSE control register that keep denormal
// numbers out of the audio path.
#pragma once

namespace kavo {

constexpr double kPi = 3.14159265358979323846;

// hz as the fraction of nyquist (Hz) that frequency inputs take.
constexpr double hzToNyquistFraction(double hz, double nyquist) {
    return hz / nyquist;
}

// A fraction of nyquist (Hz) as Hz.
constexpr double nyquistFractionToHz(double fraction, double nyquist) {
    return fraction * nyquist;
}

// MXCSR bits. Flush-to-zero: a result too small for a normal number becomes
// 0. Denormals-are-zero: such an operand is read as 0. Together they keep the
// filters' memories, which decay freely toward zero, from crawling through
// the slow denormal range.
constexpr unsigned int kMxcsrFlushToZero = 0x8000u;
constexpr unsigned int kMxcsrDenormalsAreZero = 0x0040u;

}  // namespace kavo
