/*
 * Ties a loaded plug-in library to one process-wide host core and prints check results line by
 * line. A successful load sets the entry point that create passes to the core and unload clears
 * it, so load must succeed before create.
 */
#include "PluginHost.h"

#include <cstdio>

namespace kavo::wintest {

hostkit::HostCore& hostCore() {
    static hostkit::HostCore core;
    core.keepRecords(true);
    return core;
}

bool PluginLibrary::load(const std::string& path, const char* entryName, std::string* error) {
    // Dropping the earlier library first means a failed open leaves entry null, not pointing into
    // the old one.
    unload();
    if (!open(path, *error)) return false;
    entry = reinterpret_cast<hostkit::EntryPoint>(symbol(entryName));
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
    close();
    entry = nullptr;
}

namespace {

void printLine(const char* prefix, const char* format, va_list args) {
    std::printf("%s", prefix);
    std::vprintf(format, args);
    std::printf("\n");
    // Flushing each line keeps the results so far if a later check crashes the process.
    std::fflush(stdout);
}

}  // namespace

bool Checks::check(bool passed, const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine(passed ? "ok   " : "FAIL ", format, args);
    va_end(args);
    (passed ? passCount : failCount) += 1;
    return passed;
}

void Checks::note(const char* format, ...) {
    va_list args;
    va_start(args, format);
    printLine("     ", format, args);
    va_end(args);
}

}  // namespace kavo::wintest
