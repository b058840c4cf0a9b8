// Geometry and mouse state of the editor toolkit: points and rectangles in
// window pixels (origin at the top-left corner, y growing downwards) and the
// button and modifier bits that travel with every mouse event.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kavo {

struct CPoint {
    int x = 0;
    int y = 0;
};

// Half-open: a rectangle holds the pixels left <= x < right, top <= y < bottom.
struct CRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static CRect fromSize(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool isEmpty() const { return right <= left || bottom <= top; }
    bool contains(CPoint p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool intersects(const CRect& other) const { return !intersection(other).isEmpty(); }
    // Empty (all zero) when the two do not overlap.
    CRect intersection(const CRect& other) const {
        CRect r{std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
        return r.isEmpty() ? CRect{} : r;
    }
    // The smallest rectangle holding both; an empty side is ignored.
    CRect united(const CRect& other) const {
        if (isEmpty()) return other;
        if (other.isEmpty()) return *this;
        return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
                std::max(bottom, other.bottom)};
    }
    bool operator==(const CRect& o) const {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const CRect& o) const { return !(*this == o); }
};

// Bits of the buttons argument of every mouse event: the buttons held down
// at the moment of the event (for a release, the button released) and the
// modifier keys. A left click with kControl, or the second press of a
// double-click (kDoubleClick, set by the window back end), applies a
// control's default value.
enum MouseButtons : int {
    kLButton = 1 << 0,
    kMButton = 1 << 1,
    kRButton = 1 << 2,
    kShift = 1 << 3,
    kControl = 1 << 4,
    kAlt = 1 << 5,
    kDoubleClick = 1 << 6,
};

// Pixels are 32-bit words 0x00RRGGBB: the layout of a 24-bit TrueColor
// XImage and of a 32-bit top-down DIB on little-endian machines alike.
using Pixel = uint32_t;

constexpr Pixel rgb(int r, int g, int b) {
    return (static_cast<Pixel>(r & 0xFF) << 16) | (static_cast<Pixel>(g & 0xFF) << 8) |
           static_cast<Pixel>(b & 0xFF);
}
constexpr int redOf(Pixel p) {
    return static_cast<int>((p >> 16) & 0xFF);
}
constexpr int greenOf(Pixel p) {
    return static_cast<int>((p >> 8) & 0xFF);
}
constexpr int blueOf(Pixel p) {
    return static_cast<int>(p & 0xFF);
}

constexpr Pixel kWhite = rgb(255, 255, 255);
constexpr Pixel kMagenta = rgb(255, 0, 255);
constexpr Pixel kBlack = rgb(0, 0, 0);

}  // namespace kavo
