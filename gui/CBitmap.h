// A picture of the editor: RGB pixels decoded from a 24-bit BMP (one of the
// plug-in's built-in pictures, found by resource ID) or made in memory. A
// picture may hold several equal frames stacked vertically; the controls
// pick the frame to show. Shared between the controls that use it.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "gui/GuiTypes.h"

namespace kavo {

class CBitmap {
public:
    // A picture of width × height pixels filled with one colour; sizes
    // outside 0..kMaxSide count as 0.
    CBitmap(int width, int height, Pixel fill = kBlack);

    // The built-in picture with this resource ID (2200..2219) drawn for zoom
    // (100, 150 or 200 percent), decoded; null when there is none or its
    // bytes are not a picture we can read.
    static std::shared_ptr<CBitmap> fromResource(int id, int zoom = 100);
    // Decodes the bytes of a whole .bmp file: uncompressed 24 bits a pixel,
    // bottom-up or top-down rows. Null, with the reason in *error when
    // given, for anything else: short or damaged files, other depths,
    // compression, sizes above kMaxSide or offsets outside the bytes.
    static std::shared_ptr<CBitmap> fromBmpBytes(const unsigned char* data, std::size_t size,
                                                 std::string* error = nullptr);

    // Decodes a packed picture: "KRLE", width and height as little-endian
    // 32-bit numbers, then the pixels row by row from the top as packets: a
    // byte n below 128 followed by n + 1 pixels as red, green, blue; a byte
    // n of 128 or more followed by one pixel repeated n - 126 times. Null,
    // with the reason in *error, unless the packets give exactly width x
    // height pixels and end with the bytes.
    static std::shared_ptr<CBitmap> fromPackedBytes(const unsigned char* data, std::size_t size,
                                                    std::string* error = nullptr);

    static constexpr int kMaxSide = 16384;

    int width() const { return pictureWidth; }
    int height() const { return pictureHeight; }
    // Black outside the picture; writes outside it are ignored.
    Pixel pixel(int x, int y) const;
    void setPixel(int x, int y, Pixel colour);
    const Pixel* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * pictureWidth; }

    // Pixels of this colour are left out when the picture is drawn
    // transparently (white for the keys, whose gaps show the panel).
    void setTransparentColor(Pixel colour) { transparent = colour; }
    Pixel transparentColor() const { return transparent; }

private:
    int pictureWidth;
    int pictureHeight;
    std::vector<Pixel> pixels;
    Pixel transparent = kWhite;
};

}  // namespace kavo
