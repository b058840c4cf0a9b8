// A plug-in library opened by path, the same way on every platform: dlopen
// and dlsym on Linux, LoadLibrary and GetProcAddress on Windows. This is the
// only place in the hosts that knows which of the two it runs on.
#pragma once

#include <initializer_list>
#include <string>

#include "vst/AEffect.h"

namespace kavo::hostkit {

// The signature of a VST 2 entry point ("VSTPluginMain" or "main").
using EntryPoint = vst::AEffect*(KAVO_VSTCALL*)(vst::HostCallback);

class Library {
public:
    Library() = default;
    ~Library() { close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Opens the library at `path` (a bare name is searched for as the
    // platform's loader does). False with the loader's reason in `error`
    // (dlerror's text, or "LoadLibrary failed with error N").
    bool open(const std::string& path, std::string& error);
    // Unloads the library; whatever came out of it must be gone by then.
    void close();
    bool isOpen() const { return handle != nullptr; }
    // dlopen's handle or the HMODULE.
    void* nativeHandle() const { return handle; }

    // The address of an exported symbol, null when there is none. On Linux
    // the lookup also reaches the libraries this one depends on.
    void* symbol(const char* name) const;
    // The first of `names` that this library itself defines: a symbol found
    // only in a library it depends on (the C runtime's own "main", say)
    // does not count. Null when none is.
    EntryPoint entryPoint(std::initializer_list<const char*> names) const;

private:
    void* handle = nullptr;
};

}  // namespace kavo::hostkit
