#include "engine/Log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kavo {

const int logMask = ~0;

void logMessage(int level, const char* format, ...) {
    const int savedErrno = errno;
    if ((level & logMask) != 0 && format != nullptr) {
        char buffer[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof buffer, format, args);
        va_end(args);
        if (level == kLogPerror)
            std::fprintf(stderr, "%s: %s\n", buffer, std::strerror(savedErrno));
        else
            std::fprintf(stderr, "%s\n", buffer);
        std::fflush(stderr);
    }
    errno = savedErrno;
}

}  // namespace kavo
