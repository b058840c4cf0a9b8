// The DLL's load hook: hands the module handle to the editor's window code
// (for its window class and its pictures' resources) and reports success;
// on unloading it closes editor windows left open. Little else may happen
// here: the loader lock is held. Where the DLL carries the AVX2/FMA build,
// its editor code gets the same, on processors that can run it.
#include <windows.h>

#include "gui/win32/Win32Window.h"
#include "host/Avx2Variant.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        kavo::setEditorModuleHandle(instance);
#if defined(KAVO_AVX2_VARIANT)
        if (kavo::processorRunsAvx2Build()) kavo_avx2::setEditorModuleHandle(instance);
#endif
    }
    // Unloaded by FreeLibrary (not process exit, when reserved is set): an
    // editor window still open must not outlive the code of its procedure.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        kavo::releaseEditorWindowsOnUnload();
#if defined(KAVO_AVX2_VARIANT)
        if (kavo::processorRunsAvx2Build()) kavo_avx2::releaseEditorWindowsOnUnload();
#endif
    }
    return TRUE;
}
