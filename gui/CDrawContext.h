// The editor's picture: an RGB pixel buffer the size of the window, into
// which the frame draws its background and controls and from which the
// platform window copies what it shows. Written and read on the window
// thread only.
#pragma once

#include <vector>

#include "gui/GuiTypes.h"

namespace kavo {

class CBitmap;

class CDrawContext {
public:
    // Negative sizes count as 0. Starts black, clipped to the whole buffer.
    CDrawContext(int width, int height);

    int width() const { return bufferWidth; }
    int height() const { return bufferHeight; }
    CRect bounds() const { return {0, 0, bufferWidth, bufferHeight}; }

    // Row-major, the top row first, width() pixels a row with no padding.
    const Pixel* pixels() const { return buffer.data(); }
    Pixel* pixels() { return buffer.data(); }
    // Black (0) outside the buffer.
    Pixel pixel(int x, int y) const;

    // Every drawing operation below touches only pixels inside the clip,
    // which is always inside the buffer.
    void setClip(const CRect& area) { clipArea = area.intersection(bounds()); }
    void resetClip() { clipArea = bounds(); }
    CRect clip() const { return clipArea; }

    void fillRect(const CRect& area, Pixel colour);
    // Copies the bitmap's pixels from source (its top-left corner inside the
    // bitmap) into destination, as far as both reach. With transparent set,
    // pixels of the bitmap's transparent colour are skipped.
    void drawBitmap(const CBitmap& bitmap, const CRect& destination, CPoint source, bool transparent);

private:
    int bufferWidth;
    int bufferHeight;
    std::vector<Pixel> buffer;
    CRect clipArea;
};

}  // namespace kavo
