// The editor window as a Windows host sees it: opened inside a window of the
// host's, painted with the panel, answering the mouse, and gone again after
// closing or after the library is unloaded with the window still open.
#pragma once

#include <string>

#include "PluginHost.h"

namespace kavo::wintest {

// Creates fresh plug-ins from the loaded library and runs the editor checks;
// with expectSound an on-screen key that renders silence fails. Leaves the
// library loaded (it is unloaded and loaded again on the way).
void checkEditor(PluginLibrary& library, const std::string& path, bool expectSound, Checks& checks);

// With no zoom remembered (an empty application-data folder), the editor's
// first size is the panel at the zoom the screen's DPI asks for.
void checkDefaultZoom(PluginLibrary& library, int expectedZoom, Checks& checks);

}  // namespace kavo::wintest
