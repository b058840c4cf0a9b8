// Writes the editor's picture to a PNG file (8-bit RGB), for the pictures
// in the documentation and for tests that keep what they saw.
#pragma once

#include <string>

#include "gui/CDrawContext.h"

namespace kavo {

// False, with the reason in *error when given, when the file cannot be
// written or the picture is empty.
bool savePng(const CDrawContext& picture, const char* path, std::string* error = nullptr);

}  // namespace kavo
