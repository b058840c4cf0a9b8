// The hook through which the window back ends report their problems.
#include "gui/PlatformWindow.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace kavo {

namespace {
std::atomic<WindowDiagnostics> diagnostics{nullptr};
}

void setWindowDiagnostics(WindowDiagnostics hook) {
    diagnostics.store(hook);
}

void reportWindowProblem(const char* format, ...) {
    WindowDiagnostics hook = diagnostics.load();
    if (hook == nullptr) return;
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    hook(line);
}

}  // namespace kavo
