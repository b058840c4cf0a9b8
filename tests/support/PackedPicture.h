// The tests' own reader of the packed pictures drawn for the larger zooms,
// written apart from the editor's so that a fault in either shows against
// the other. Portable C++ only: the Windows checks read the same pictures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavo::test {

// The little-endian 32-bit number at byte `at`; the caller keeps at + 4
// within the bytes.
inline uint32_t littleEndian32(const std::vector<unsigned char>& b, std::size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Decodes a packed picture: "KRLE", width, height, then packets (n < 128:
// n + 1 literal pixels as red, green, blue; else one pixel repeated n - 126
// times). The pixels come out as 0x00RRGGBB, top row first. False, with
// width, height and pixels empty, unless the bytes are such a picture with
// exactly width x height pixels.
inline bool unpackPicture(const std::vector<unsigned char>& b, int& width, int& height,
                          std::vector<uint32_t>& pixels) {
    width = height = 0;
    pixels.clear();
    if (b.size() < 12 || b[0] != 'K' || b[1] != 'R' || b[2] != 'L' || b[3] != 'E') return false;
    const int packedWidth = static_cast<int>(littleEndian32(b, 4));
    const int packedHeight = static_cast<int>(littleEndian32(b, 8));
    for (std::size_t at = 12; at < b.size();) {
        const unsigned n = b[at++];
        const std::size_t count = n < 128 ? n + 1 : n - 126;
        for (std::size_t i = 0; i < count && at + 2 < b.size(); ++i) {
            const std::size_t from = n < 128 ? at + 3 * i : at;
            pixels.push_back((static_cast<uint32_t>(b[from]) << 16) | (b[from + 1] << 8) | b[from + 2]);
        }
        at += n < 128 ? 3 * count : 3;
    }
    if (pixels.size() != static_cast<std::size_t>(packedWidth) * packedHeight) {
        pixels.clear();
        return false;
    }
    width = packedWidth;
    height = packedHeight;
    return true;
}

}  // namespace kavo::test
