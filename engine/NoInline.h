// KAVO_NOINLINE keeps a function out of its callers: for the rare paths of
// per-sample code, so that the common path stays small and needs no frame.
#pragma once

#if defined(__GNUC__)
#define KAVO_NOINLINE __attribute__((noinline))
#else
#define KAVO_NOINLINE
#endif

// KAVO_ALWAYS_INLINE puts a function's body into every caller: for a
// module's sample where a caller runs several modules in a row and the
// compiler would otherwise keep a large one out of line.
#if defined(__GNUC__)
#define KAVO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define KAVO_ALWAYS_INLINE inline
#endif
