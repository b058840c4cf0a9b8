// The DLL's load hook: remembers the module handle for resource lookups and
// reports success. Nothing else may happen here (the loader lock is held).
#include <windows.h>

#include "host/PluginModule.h"

namespace {
HINSTANCE loadedModule = nullptr;
}

namespace kavo {

void* pluginModuleHandle() {
    return loadedModule;
}

}  // namespace kavo

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) loadedModule = instance;
    return TRUE;
}
