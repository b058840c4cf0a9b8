/*
 * Turns bytes into pictures held as one row-major array, the top row first. Both decoders test
 * sizes and lengths before the reads that depend on them, give the reason for a refusal through
 * fail, and hand out a picture only when it is complete. fromResource finds the built-in bytes and
 * picks the decoder: BMP at 100 percent, packed at other zooms.
 */
#include "gui/CBitmap.h"

#include <cstdint>

#include "resources/BitmapResources.h"

namespace kavo {

CBitmap::CBitmap(int width, int height, Pixel fill) {
    // One bad side empties the whole picture: 10 x 0 becomes 0 x 0. The two limits also bound the
    // array to 16384 x 16384 pixels.
    const bool valid = width > 0 && height > 0 && width <= kMaxSide && height <= kMaxSide;
    pictureWidth = valid ? width : 0;
    pictureHeight = valid ? height : 0;
    pixels.assign(static_cast<std::size_t>(pictureWidth) * pictureHeight, fill);
}

Pixel CBitmap::pixel(int x, int y) const {
    // x and y are tested separately because a bad x can still give an index inside the array: x
    // equal to the width would land on the first pixel of the next row.
    if (x < 0 || y < 0 || x >= pictureWidth || y >= pictureHeight) return kBlack;
    return pixels[static_cast<std::size_t>(y) * pictureWidth + x];
}

void CBitmap::setPixel(int x, int y, Pixel colour) {
    if (x < 0 || y < 0 || x >= pictureWidth || y >= pictureHeight) return;
    pixels[static_cast<std::size_t>(y) * pictureWidth + x] = colour;
}

namespace {

// Built byte by byte, the low byte first, so neither the machine's byte order nor the alignment of
// p matters: bytes 0, 1, 0, 0 give 256. The casts come before the shifts because a byte shifted by
// 24 as an int could reach the sign bit.
uint32_t readU32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t readU16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::shared_ptr<CBitmap> fail(std::string* error, const char* reason) {
    if (error != nullptr) *error = reason;
    return nullptr;
}

}  // namespace

// File header (14 bytes): "BM", file size, two reserved words, offset of the
// pixel rows. Info header (at least 40 bytes): its size, width, height
// (negative for top-down rows), planes, bits a pixel, compression. Rows are
// blue-green-red triples padded to a multiple of four bytes.
std::shared_ptr<CBitmap> CBitmap::fromBmpBytes(const unsigned char* data, std::size_t size,
                                               std::string* error) {
    constexpr std::size_t kFileHeader = 14;
    constexpr std::size_t kInfoHeader = 40;
    if (data == nullptr || size < kFileHeader + kInfoHeader) return fail(error, "too short for a BMP header");
    if (data[0] != 'B' || data[1] != 'M') return fail(error, "not a BMP file");
    const uint32_t pixelOffset = readU32(data + 10);
    const uint32_t infoSize = readU32(data + 14);
    // size is at least 54 here, so the subtraction cannot wrap, and the upper bound keeps
    // kFileHeader + infoSize from overflowing further down.
    if (infoSize < kInfoHeader || infoSize > size - kFileHeader) return fail(error, "bad info header size");
    const int32_t width = static_cast<int32_t>(readU32(data + 18));
    const int32_t rawHeight = static_cast<int32_t>(readU32(data + 22));
    const uint16_t planes = readU16(data + 26);
    const uint16_t bitsPerPixel = readU16(data + 28);
    const uint32_t compression = readU32(data + 30);
    if (planes != 1) return fail(error, "bad plane count");
    if (bitsPerPixel != 24) return fail(error, "not 24 bits a pixel");
    if (compression != 0) return fail(error, "compressed");
    const bool topDown = rawHeight < 0;
    // -INT32_MIN does not exist; such a height is far beyond kMaxSide anyway.
    if (rawHeight == INT32_MIN) return fail(error, "bad size");
    const int32_t height = topDown ? -rawHeight : rawHeight;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return fail(error, "bad size");
    // Rounds the bytes of a row up to a multiple of four: 5 pixels take 15 bytes, 15 + 3 is 18,
    // and clearing the low two bits leaves 16. For 4 pixels the 12 bytes stay 12.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::size_t needed = stride * static_cast<std::size_t>(height);
    // The order of the tests matters: size - pixelOffset is unsigned and would wrap to a huge
    // number if pixelOffset > size had not been ruled out first.
    if (pixelOffset < kFileHeader + infoSize || pixelOffset > size || size - pixelOffset < needed)
        return fail(error, "pixel rows outside the file");

    auto bitmap = std::make_shared<CBitmap>(width, height);
    for (int32_t y = 0; y < height; ++y) {
        // Each row starts from its own stride, which skips the padding. In a bottom-up file of 3
        // rows, y = 0 reads file row 2 and y = 2 reads file row 0.
        const unsigned char* source =
            data + pixelOffset + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
        for (int32_t x = 0; x < width; ++x, source += 3)
            bitmap->setPixel(x, y, rgb(source[2], source[1], source[0]));
    }
    return bitmap;
}

std::shared_ptr<CBitmap> CBitmap::fromPackedBytes(const unsigned char* data, std::size_t size,
                                                  std::string* error) {
    constexpr std::size_t kHeader = 12;
    if (data == nullptr || size < kHeader) return fail(error, "too short for a packed picture");
    if (data[0] != 'K' || data[1] != 'R' || data[2] != 'L' || data[3] != 'E')
        return fail(error, "not a packed picture");
    const uint32_t width = readU32(data + 4);
    const uint32_t height = readU32(data + 8);
    // The sides are unsigned here, so a number with its top bit set fails as too large, and the
    // casts to int below lose nothing.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) return fail(error, "bad size");
    auto bitmap = std::make_shared<CBitmap>(static_cast<int>(width), static_cast<int>(height));
    // Filled front to back without regard to rows, so a packet may run on from one row into the
    // next.
    Pixel* out = bitmap->pixels.data();
    const std::size_t total = static_cast<std::size_t>(width) * height;
    std::size_t written = 0;
    std::size_t at = kHeader;
    while (at < size) {
        const unsigned n = data[at++];
        const bool repeat = n >= 128;
        // n = 2 announces 3 separate pixels in 9 bytes and n = 127 announces 128 of them. n = 128
        // announces one pixel written twice and n = 255 one written 129 times, each from 3 bytes.
        const std::size_t count = repeat ? n - 126 : n + 1;
        const std::size_t bytes = repeat ? 3 : 3 * count;
        // Both tests compare with what is left before anything is copied, so neither the reads nor
        // the writes pass their end. As count is at least 1, a packet after the last pixel is
        // refused too.
        if (size - at < bytes) return fail(error, "packet runs past the end");
        if (total - written < count) return fail(error, "more pixels than the picture holds");
        for (std::size_t i = 0; i < count; ++i) {
            const unsigned char* p = data + at + (repeat ? 0 : 3 * i);
            out[written++] = rgb(p[0], p[1], p[2]);
        }
        at += bytes;
    }
    if (written != total) return fail(error, "fewer pixels than the picture holds");
    return bitmap;
}

std::shared_ptr<CBitmap> CBitmap::fromResource(int id, int zoom) {
    if (zoom != 100) {
        const BitmapResource* packed = findZoomedBitmapResource(id, zoom);
        return packed != nullptr ? fromPackedBytes(packed->data, packed->size) : nullptr;
    }
    const BitmapResource* resource = findBitmapResource(id);
    if (resource == nullptr) return nullptr;
    return fromBmpBytes(resource->data, resource->size);
}

}  // namespace kavo
