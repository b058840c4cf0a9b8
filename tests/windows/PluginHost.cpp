#include "PluginHost.h"

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace kavo::wintest {

HostLog& hostLog() {
    static HostLog log;
    return log;
}

intptr_t KAVO_VSTCALL hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt) {
    (void)effect, (void)value, (void)ptr;
    switch (opcode) {
        case vst::audioMasterVersion:
            return 2400;
        case vst::audioMasterAutomate:
            hostLog().automations.push_back({index, opt});
            return 0;
        case vst::audioMasterWantMidi:
            ++hostLog().wantMidiCalls;
            return 1;
        default:
            return 0;
    }
}

bool PluginLibrary::load(const std::string& path, const char* entryName, std::string* error) {
    unload();
#if defined(_WIN32)
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        *error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    handle = module;
    entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(module, entryName)));
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        *error = reason != nullptr ? reason : "dlopen failed";
        return false;
    }
    entry = reinterpret_cast<EntryPoint>(dlsym(handle, entryName));
#endif
    if (entry == nullptr) {
        *error = std::string("no exported function ") + entryName;
        unload();
        return false;
    }
    return true;
}

vst::AEffect* PluginLibrary::create() {
    return entry != nullptr ? entry(hostCallback) : nullptr;
}

void PluginLibrary::unload() {
    if (handle == nullptr) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    dlclose(handle);
#endif
    handle = nullptr;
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
