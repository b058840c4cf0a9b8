// The toolkit's lettering: a 3 x 5 pixel capital font, the same letter
// shapes as the panel's printed legends, drawn with square dots of any size
// so that it stays sharp at every zoom. Small letters are drawn as capitals;
// characters without a glyph as a blank.
#pragma once

#include <string>

#include "gui/CDrawContext.h"

namespace kavo {

namespace pixelfont {

constexpr int kGlyphHeight = 5;

// Width in dots of text, without a trailing gap (one dot between letters).
int textWidth(const std::string& text);
// Draws text with its top-left corner at (x, y), each dot dot x dot pixels.
void drawText(CDrawContext& context, int x, int y, const std::string& text, Pixel colour, int dot);

}  // namespace pixelfont

}  // namespace kavo
