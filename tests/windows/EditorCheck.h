// The editor window as a Windows host sees it: opened inside a window of the
// host's, painted with the panel, answering the mouse, and gone again after
// closing or after the library is unloaded with the window still open.
#pragma once

#include <string>

#include "PluginHost.h"

namespace kavo::wintest {

// Creates a fresh plug-in from the loaded library and runs the editor
// checks; on other platforms it only notes that they were not run.
void checkEditor(PluginLibrary& library, const std::string& path, Checks& checks);

}  // namespace kavo::wintest
