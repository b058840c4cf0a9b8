// The bitmap lookup over the pictures built into the library: each BMP under
// resources/bmp/ becomes a byte array at build time (EmbedBitmap.cmake).
#include <cstddef>

#include "resources/BitmapResources.h"

#define KAVO_EMBEDDED_BITMAPS(X) \
    X(2200)                      \
    X(2201)                      \
    X(2202)                      \
    X(2203)                      \
    X(2204)                      \
    X(2205)                      \
    X(2206)                      \
    X(2207)                      \
    X(2208)                      \
    X(2209)                      \
    X(2210)                      \
    X(2211)                      \
    X(2212)                      \
    X(2213)                      \
    X(2214)                      \
    X(2215)                      \
    X(2216)                      \
    X(2217)                      \
    X(2218)                      \
    X(2219)

namespace kavo {
namespace embedded {

#define KAVO_DECLARE_BITMAP(id)              \
    extern const unsigned char bitmap##id[]; \
    extern const std::size_t bitmap##id##Size;
KAVO_EMBEDDED_BITMAPS(KAVO_DECLARE_BITMAP)
#undef KAVO_DECLARE_BITMAP

}  // namespace embedded

namespace {

#define KAVO_BITMAP_ENTRY(id) {id, embedded::bitmap##id, embedded::bitmap##id##Size},
const BitmapResource kBitmaps[] = {KAVO_EMBEDDED_BITMAPS(KAVO_BITMAP_ENTRY)};
#undef KAVO_BITMAP_ENTRY

constexpr int kBitmapCount = static_cast<int>(sizeof(kBitmaps) / sizeof(kBitmaps[0]));
static_assert(kBitmapCount == kLastBitmapId - kFirstBitmapId + 1, "one picture for every ID");

}  // namespace

const BitmapResource* findBitmapResource(int id) {
    // The table runs in ID order without gaps, so the ID is its index; any
    // other number (a host or file can hand us anything) finds nothing.
    if (id < kFirstBitmapId || id > kLastBitmapId) return nullptr;
    return &kBitmaps[id - kFirstBitmapId];
}

}  // namespace kavo
