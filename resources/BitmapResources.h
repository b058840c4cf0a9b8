// The panel and control pictures, built into the plug-in library: each is
// the bytes of a 24-bit BMP file, found by its resource ID (2200 to 2219).
#pragma once

#include <cstddef>

namespace kavo {

struct BitmapResource {
    int id;
    const unsigned char* data;  // a whole .bmp file
    std::size_t size;
};

// Null for an ID that has no picture.
const BitmapResource* findBitmapResource(int id);

constexpr int kFirstBitmapId = 2200;
constexpr int kLastBitmapId = 2219;

}  // namespace kavo
