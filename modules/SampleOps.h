// Small pieces of per-sample code that several modules share: a branch hint
// for the rare path, and the minimum and maximum of two doubles as the one
// instruction the processor has for each.
#pragma once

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

}  // namespace kavo
