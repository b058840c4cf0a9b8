// What the editor remembers between instances: the zoom the user last chose,
// in a small text file "Kavo60/editor.conf" in the user's configuration
// folder ($XDG_CONFIG_HOME, else ~/.config, on Linux; the roaming
// application-data folder %APPDATA% on Windows). The file holds one line,
// "zoom=150". Nothing else of the instrument is kept outside the host.
//
// Reading never fails: a missing, unreadable or garbled file, or a zoom
// that is not one of the three, gives the fallback. Writing may fail (no
// such folder, no permission); the editor then simply goes on.
#pragma once

#include <string>

namespace kavo {

// Whether percent is one of the editor's zooms: 100, 150 or 200.
bool isEditorZoom(int percent);

// The settings file's path, or empty when no configuration folder is known.
std::string editorSettingsPath();

// The remembered zoom, or fallback.
int loadEditorZoom(int fallback);
// Remembers percent (one of the three); false when it could not be written.
bool saveEditorZoom(int percent);

// The zoom written in a settings file's text, or fallback: the first line
// "zoom=N" with N exactly 100, 150 or 200 counts.
int parseEditorZoom(const std::string& text, int fallback);

}  // namespace kavo
