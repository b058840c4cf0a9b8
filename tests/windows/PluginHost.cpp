#include "PluginHost.h"

#include <cstdio>

namespace kavo::wintest {

hostkit::HostCore& hostCore() {
    static hostkit::HostCore core;
    core.keepRecords(true);
    return core;
}

bool PluginLibrary::load(const std::string& path, const char* entryName, std::string* error) {
    unload();
    if (!library.open(path, *error)) return false;
    entry = reinterpret_cast<hostkit::EntryPoint>(library.symbol(entryName));
    if (entry == nullptr) {
        *error = std::string("no exported function ") + entryName;
        unload();
        return false;
    }
    return true;
}

vst::AEffect* PluginLibrary::create() {
    return hostCore().create(entry);
}

void PluginLibrary::unload() {
    library.close();
    entry = nullptr;
}

bool Checks::check(bool passed, const char* format, ...) {
    std::printf("%s ", passed ? "ok  " : "FAIL");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
    (passed ? passCount : failCount) += 1;
    return passed;
}

void Checks::note(const char* format, ...) {
    std::printf("     ");
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace kavo::wintest
