/*
 * Loads a plug-in library with the platform's loader and finds the entry point a host calls. One
 * of two sets of functions is compiled, for Windows or for systems with dlopen, and both keep
 * their state in the single handle. Opening sets the handle, symbol lookups read it, and closing
 * clears it. The entry point search at the end is shared and relies on each platform's own test of
 * where a symbol lives.
 */
#include "hostkit/Library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstring>

namespace kavo::hostkit {

#if defined(_WIN32)

bool Library::open(const std::string& path, std::string& error) {
    // The old library goes first, so a failed open leaves the object closed, not holding the
    // earlier one.
    close();
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        error = "LoadLibrary failed with error " + std::to_string(GetLastError());
        return false;
    }
    handle = module;
    return true;
}

void Library::close() {
    if (handle != nullptr) FreeLibrary(static_cast<HMODULE>(handle));
    handle = nullptr;
}

void* Library::symbol(const char* name) const {
    if (handle == nullptr) return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

namespace {
// GetProcAddress looks in the module's own export table only.
bool definedIn(void*, void*) {
    return true;
}
}  // namespace

#else

bool Library::open(const std::string& path, std::string& error) {
    close();
    ::dlerror();
    // RTLD_NOW makes an unresolved symbol fail here and not at a later call.
    handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        error = why != nullptr ? why : "dlopen failed";
        return false;
    }
    return true;
}

void Library::close() {
    if (handle != nullptr) ::dlclose(handle);
    handle = nullptr;
}

void* Library::symbol(const char* name) const {
    return handle != nullptr ? ::dlsym(handle, name) : nullptr;
}

namespace {
// True when `address` lies in the library behind `handle`, not in one that
// the search reached through it.
bool definedIn(void* handle, void* address) {
    struct link_map* map = nullptr;
    Dl_info info;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr || map->l_name == nullptr) return false;
    return std::strcmp(info.dli_fname, map->l_name) == 0;
}
}  // namespace

#endif

EntryPoint Library::entryPoint(std::initializer_list<const char*> names) const {
    for (const char* name : names) {
        void* address = symbol(name);
        // A name found only in a dependency is passed over and the next is tried.
        if (address != nullptr && definedIn(handle, address)) return reinterpret_cast<EntryPoint>(address);
    }
    return nullptr;
}

}  // namespace kavo::hostkit
