// A minimal VST 2 host for checking a built plug-in library from outside:
// it loads the library by path, finds its entry point by name and talks to
// the returned record only through the dispatcher and the record's function
// pointers, exactly as a host does. Built on the shared host library, it
// runs on Windows (LoadLibrary) and on Linux (dlopen) alike, so that one
// scenario can be run against both builds of the instrument and the results
// compared.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

#include "hostkit/HostCore.h"
#include "hostkit/Library.h"
#include "hostkit/PluginCalls.h"
#include "vst/AEffect.h"

namespace kavo::wintest {

// The host callback of every plug-in record this program creates: version
// 2400, the usual answers of hostkit's core, and records of what the plug-in
// asked (automations, MIDI requests).
hostkit::HostCore& hostCore();

// The plug-in library and its entry point, found by its exported name.
class PluginLibrary : public hostkit::Library {
public:
    // Loads the library and looks up the entry point ("main" or
    // "VSTPluginMain"). False with a reason in error otherwise.
    bool load(const std::string& path, const char* entryName, std::string* error);
    // Calls the entry point with hostCore()'s callback; null when it refuses.
    vst::AEffect* create();
    // Frees the library without closing anything first.
    void unload();

private:
    hostkit::EntryPoint entry = nullptr;
};

using hostkit::dispatch;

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
