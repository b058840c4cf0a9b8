// The lookup over the packed pictures of the larger zooms, built into the
// library as byte arrays at build time (EmbedBitmap.cmake).
#include <cstddef>

#include "resources/BitmapResources.h"

// This list feeds the declarations and both tables, so an ID added here reaches all three. Keep
// the IDs ascending and without gaps, because the lookup takes a picture's position from its ID.
#define KAVO_ZOOMED_BITMAPS(X, zoom) \
    X(2200, zoom)                    \
    X(2201, zoom)                    \
    X(2202, zoom)                    \
    X(2203, zoom)                    \
    X(2204, zoom)                    \
    X(2205, zoom)                    \
    X(2206, zoom)                    \
    X(2207, zoom)                    \
    X(2208, zoom)                    \
    X(2209, zoom)                    \
    X(2210, zoom)                    \
    X(2211, zoom)                    \
    X(2212, zoom)                    \
    X(2213, zoom)                    \
    X(2214, zoom)                    \
    X(2215, zoom)                    \
    X(2216, zoom)                    \
    X(2217, zoom)                    \
    X(2218, zoom)                    \
    X(2219, zoom)

namespace kavo {
namespace embedded {

// With id 2200 and zoom 150 this declares bitmap2200_150 and bitmap2200_150Size; the build must
// generate exactly these names, or linking fails.
#define KAVO_DECLARE_ZOOMED(id, zoom)                 \
    extern const unsigned char bitmap##id##_##zoom[]; \
    extern const std::size_t bitmap##id##_##zoom##Size;
KAVO_ZOOMED_BITMAPS(KAVO_DECLARE_ZOOMED, 150)
KAVO_ZOOMED_BITMAPS(KAVO_DECLARE_ZOOMED, 200)
#undef KAVO_DECLARE_ZOOMED

}  // namespace embedded

namespace {

#define KAVO_ZOOMED_ENTRY(id, zoom) {id, embedded::bitmap##id##_##zoom, embedded::bitmap##id##_##zoom##Size},
const BitmapResource kZoom150[] = {KAVO_ZOOMED_BITMAPS(KAVO_ZOOMED_ENTRY, 150)};
const BitmapResource kZoom200[] = {KAVO_ZOOMED_BITMAPS(KAVO_ZOOMED_ENTRY, 200)};
#undef KAVO_ZOOMED_ENTRY

// Counting one table is enough, as both expand the same list. The count does not prove the order.
static_assert(sizeof(kZoom150) / sizeof(kZoom150[0]) == kLastBitmapId - kFirstBitmapId + 1,
              "one picture for every ID");

}  // namespace

// A zoom other than 150 or 200 gives null even for a good ID. The result points into a static
// table, so the caller must not free it.
const BitmapResource* findZoomedBitmapResource(int id, int zoom) {
    // In ID order without gaps, so the ID is the index.
    if (id < kFirstBitmapId || id > kLastBitmapId) return nullptr;
    if (zoom == 150) return &kZoom150[id - kFirstBitmapId];
    if (zoom == 200) return &kZoom200[id - kFirstBitmapId];
    return nullptr;
}

}  // namespace kavo
