// The plug-in library's own module handle on Windows, recorded by the load
// hook when the host loads the DLL. The editor's pictures are resources of
// that module, found by ID through it.
#pragma once

namespace kavo {

// Windows only: the HINSTANCE of the loaded plug-in DLL, or null before the
// load hook ran (a program that links the instrument library directly).
void* pluginModuleHandle();

}  // namespace kavo
