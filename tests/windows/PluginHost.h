// A minimal VST 2 host for checking a built plug-in library from outside:
// it loads the library by path, finds its entry point by name and talks to
// the returned record only through the dispatcher and the record's function
// pointers, exactly as a host does. Builds for Windows (LoadLibrary,
// GetProcAddress) and for Linux (dlopen, dlsym), so that one scenario can be
// run against both builds of the instrument and the results compared.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "vst/AEffect.h"

namespace kavo::wintest {

// What the plug-in told the host through its callback.
struct HostLog {
    struct Automation {
        int32_t index;
        float value;
    };
    std::vector<Automation> automations;
    int wantMidiCalls = 0;
};

HostLog& hostLog();

// The host callback handed to the entry point: version 2400, records
// automation and MIDI requests, answers 0 to everything else.
intptr_t KAVO_VSTCALL hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                   void* ptr, float opt);

class PluginLibrary {
public:
    PluginLibrary() = default;
    ~PluginLibrary() { unload(); }
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    // Loads the library and looks up the entry point by its exported name
    // ("main" or "VSTPluginMain"). False with a reason in error otherwise.
    bool load(const std::string& path, const char* entryName, std::string* error);
    // Calls the entry point with hostCallback; null when it refuses.
    vst::AEffect* create();
    // Frees the library without closing anything first.
    void unload();
    void* nativeHandle() const { return handle; }

private:
    using EntryPoint = vst::AEffect*(KAVO_VSTCALL*)(vst::HostCallback);
    void* handle = nullptr;
    EntryPoint entry = nullptr;
};

inline intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// Pass/fail bookkeeping: one line per check, a summary at the end.
class Checks {
public:
    // Prints "ok" or "FAIL" with the formatted description; returns passed.
    bool check(bool passed, const char* format, ...) __attribute__((format(printf, 3, 4)));
    void note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int passed() const { return passCount; }
    int failed() const { return failCount; }

private:
    int passCount = 0;
    int failCount = 0;
};

}  // namespace kavo::wintest
