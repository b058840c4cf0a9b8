// KAVO_NOINLINE keeps a function out of its callers: for the rare paths of
// per-sample code, so that the common path stays small and needs no frame.
#pragma once

#if defined(__GNUC__)
#define KAVO_NOINLINE __attribute__((noinline))
#else
#define KAVO_NOINLINE
#endif
