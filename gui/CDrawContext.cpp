/*
 * Fills rectangles and copies pictures into a pixel buffer held in memory. Each drawing call first
 * cuts its area down to the clip and then writes row by row without testing coordinates again. The
 * clip must therefore stay inside the buffer, which the constructor and the clip setters see to.
 */
#include "gui/CDrawContext.h"

#include <algorithm>

#include "gui/CBitmap.h"

namespace kavo {

// The buffer and the clip are computed from the two sides, so the sides must stay declared ahead
// of them in the class.
CDrawContext::CDrawContext(int width, int height)
    : bufferWidth(std::max(width, 0)),
      bufferHeight(std::max(height, 0)),
      buffer(static_cast<std::size_t>(bufferWidth) * bufferHeight, kBlack),
      clipArea(bounds()) {}

Pixel CDrawContext::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= bufferWidth || y >= bufferHeight) return kBlack;
    return buffer[static_cast<std::size_t>(y) * bufferWidth + x];
}

void CDrawContext::fillRect(const CRect& area, Pixel colour) {
    const CRect r = area.intersection(clipArea);
    for (int y = r.top; y < r.bottom; ++y)
        std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(y) * bufferWidth + r.left, r.width(),
                    colour);
}

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& destination, CPoint source,
                              bool transparent) {
    // The part of the bitmap that destination maps onto, then the clip.
    const CRect sourceInBitmap{source.x, source.y, source.x + destination.width(),
                               source.y + destination.height()};
    // Cuts off what the bitmap does not have, then maps the rest back to the window. With
    // destination rows 10 to 30, source.y = 40 and a bitmap 50 high, rows 40 to 60 shrink to 40 to
    // 50, and only window rows 10 to 20 are drawn.
    const CRect available = sourceInBitmap.intersection({0, 0, bitmap.width(), bitmap.height()});
    const CRect mapped{
        destination.left + available.left - source.x, destination.top + available.top - source.y,
        destination.left + available.right - source.x, destination.top + available.bottom - source.y};
    const CRect r = mapped.intersection(destination).intersection(clipArea);
    const Pixel key = bitmap.transparentColor();
    for (int y = r.top; y < r.bottom; ++y) {
        const Pixel* from =
            bitmap.row(y - destination.top + source.y) + (r.left - destination.left + source.x);
        Pixel* to = buffer.data() + static_cast<std::ptrdiff_t>(y) * bufferWidth + r.left;
        if (!transparent) {
            std::copy_n(from, r.width(), to);
            continue;
        }
        for (int x = 0; x < r.width(); ++x)
            if (from[x] != key) to[x] = from[x];
    }
}

}  // namespace kavo
