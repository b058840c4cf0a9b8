// The engine's diagnostic log: one line per message on standard error, for
// developers tracing how the graph was built or catching misuse.
#pragma once

namespace kavo {

// Levels in use.
enum LogLevel : int {
    kLogPerror = 1,   // text, ": ", strerror(errno), like perror
    kLogTrace = 2,    // construction and wiring trace
    kLogWarning = 16  // misuse: unknown port, module on the wrong list
};

// Bit mask of the levels that are written; all bits set.
extern const int logMask;

// printf-style; formats into a 1024-byte buffer (longer messages are cut at
// 1023 characters), writes one line to standard error and flushes it.
// Callable from any thread; errno is the same after the call as before.
void logMessage(int level, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

}  // namespace kavo
