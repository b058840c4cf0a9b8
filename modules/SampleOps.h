// Small pieces of per-sample code that several modules share: a branch hint
// for the rare path, and the minimum, maximum and square root of doubles as
// the one instruction the processor has for each.
#pragma once

#include <cmath>

namespace kavo {

// A condition that almost never holds, or almost always: the common path
// then runs straight on, without a jump back.
inline bool rarely(bool condition) {
#if defined(__GNUC__)
    return __builtin_expect(condition, 0);
#else
    return condition;
#endif
}
inline bool mostly(bool condition) {
#if defined(__GNUC__)
    return __builtin_expect(condition, 1);
#else
    return condition;
#endif
}

// a < b ? a : b and a > b ? a : b (b when either is a NaN): one instruction
// each where the compiler would branch (in the VEX form in code built for
// AVX, which must not mix in the older encoding).
inline double pickLess(double a, double b) {
#if defined(__AVX__) && defined(__GNUC__)
    double r;
    __asm__("vminsd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#elif defined(__SSE2__) && defined(__GNUC__)
    __asm__("minsd %1, %0" : "+x"(a) : "x"(b));
    return a;
#else
    return a < b ? a : b;
#endif
}
inline double pickGreater(double a, double b) {
#if defined(__AVX__) && defined(__GNUC__)
    double r;
    __asm__("vmaxsd %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
#elif defined(__SSE2__) && defined(__GNUC__)
    __asm__("maxsd %1, %0" : "+x"(a) : "x"(b));
    return a;
#else
    return a > b ? a : b;
#endif
}

// The correctly rounded square root of a value that is never negative (a
// mean square), without the library call's error handling for negative
// arguments: the same value as std::sqrt, in one instruction.
inline double squareRoot(double v) {
#if defined(__AVX__) && defined(__GNUC__)
    double root;
    __asm__("vsqrtsd %1, %1, %0" : "=x"(root) : "x"(v));
    return root;
#elif defined(__SSE2__) && defined(__GNUC__)
    double root;
    __asm__("sqrtsd %1, %0" : "=x"(root) : "x"(v));
    return root;
#else
    return std::sqrt(v);
#endif
}

}  // namespace kavo
