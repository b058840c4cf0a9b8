// The panel and control pictures, built into the plug-in library: at 100 %
// each is the bytes of a 24-bit BMP file, found by its resource ID (2200 to
// 2219); at 150 % and 200 % the same IDs find the pictures drawn for that
// zoom, packed (the format is CBitmap::fromPackedBytes's).
#pragma once

#include <cstddef>

namespace kavo {

struct BitmapResource {
    int id;
    const unsigned char* data;  // a whole .bmp file, or a packed picture
    std::size_t size;
};

// Null for an ID that has no picture.
const BitmapResource* findBitmapResource(int id);
// The packed picture of id at zoom (150 or 200 percent); null for any other
// ID or zoom.
const BitmapResource* findZoomedBitmapResource(int id, int zoom);

constexpr int kFirstBitmapId = 2200;
constexpr int kLastBitmapId = 2219;

}  // namespace kavo
