// The built-in pictures: every ID is there as a well-formed 24-bit BMP of the
// size the editor lays out, the keys carry their cut-outs and see-through
// parts where the keyboard needs them, and the TUNE knob's pointer turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "resources/BitmapResources.h"

namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
const Rgb kMagenta{255, 0, 255};
const Rgb kClear{255, 255, 255};

std::uint32_t le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
int le16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}

// A strict reader of the one format the pictures use; it checks every
// header field it depends on, and the test fails with the reason.
struct Bmp {
    int width = 0, height = 0;
    const unsigned char* pixels = nullptr;
    std::size_t stride = 0;

    // Row y counted from the top of the picture, as frames are.
    Rgb at(int x, int y) const {
        const unsigned char* p = pixels + stride * (height - 1 - y) + 3 * x;
        return {p[2], p[1], p[0]};
    }
};

::testing::AssertionResult parseBmp(const kavo::BitmapResource& res, Bmp& out) {
    const unsigned char* d = res.data;
    if (res.size < 54) return ::testing::AssertionFailure() << "shorter than the two headers";
    if (d[0] != 'B' || d[1] != 'M') return ::testing::AssertionFailure() << "no BM signature";
    if (le32(d + 2) != res.size) return ::testing::AssertionFailure() << "file size field " << le32(d + 2);
    if (le32(d + 14) != 40) return ::testing::AssertionFailure() << "not a BITMAPINFOHEADER";
    const auto w = static_cast<std::int32_t>(le32(d + 18));
    const auto h = static_cast<std::int32_t>(le32(d + 22));
    if (w <= 0 || h <= 0) return ::testing::AssertionFailure() << "not bottom-up: " << w << " x " << h;
    if (le16(d + 26) != 1 || le16(d + 28) != 24) return ::testing::AssertionFailure() << "not 24 bits";
    if (le32(d + 30) != 0) return ::testing::AssertionFailure() << "compressed";
    const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) & ~std::size_t(3);
    const std::uint32_t offset = le32(d + 10);
    if (offset < 54 || offset + stride * h > res.size)
        return ::testing::AssertionFailure() << "pixel rows run past the end";
    out.width = w;
    out.height = h;
    out.pixels = d + offset;
    out.stride = stride;
    return ::testing::AssertionSuccess();
}

Bmp load(int id) {
    Bmp bmp;
    const kavo::BitmapResource* res = kavo::findBitmapResource(id);
    if (res == nullptr) {
        ADD_FAILURE() << "no picture " << id;
        return bmp;
    }
    EXPECT_TRUE(parseBmp(*res, bmp)) << "picture " << id;
    return bmp;
}

bool framesEqual(const Bmp& bmp, int frameHeight, int a, int b) {
    for (int y = 0; y < frameHeight; ++y)
        for (int x = 0; x < bmp.width; ++x)
            if (!(bmp.at(x, a * frameHeight + y) == bmp.at(x, b * frameHeight + y))) return false;
    return true;
}

struct Picture {
    int id;
    int width;
    int frames;
    int frameHeight;
};

// What the editor cuts each picture into.
const Picture kPictures[] = {
    {2200, 940, 1, 224}, {2201, 13, 1, 49},  {2202, 11, 1, 5},   {2203, 8, 3, 24},   {2204, 8, 2, 16},
    {2205, 17, 2, 28},   {2206, 17, 2, 28},  {2207, 17, 2, 28},  {2208, 41, 2, 19},  {2209, 17, 2, 19},
    {2210, 22, 2, 107},  {2211, 22, 2, 107}, {2212, 22, 2, 107}, {2213, 22, 2, 107}, {2214, 22, 2, 107},
    {2215, 22, 2, 107},  {2216, 22, 2, 107}, {2217, 12, 2, 55},  {2218, 22, 2, 107}, {2219, 14, 100, 14},
};

TEST(BitmapResources, EveryIdIsA24BitBmpOfItsLayoutSize) {
    for (const Picture& p : kPictures) {
        SCOPED_TRACE("picture " + std::to_string(p.id));
        const Bmp bmp = load(p.id);
        EXPECT_EQ(bmp.width, p.width);
        EXPECT_EQ(bmp.height, p.frames * p.frameHeight);
        // A picture whose frames are all alike would not show a state change.
        for (int f = 1; f < p.frames && bmp.pixels; ++f)
            EXPECT_FALSE(framesEqual(bmp, p.frameHeight, f - 1, f)) << "frames " << f - 1 << " and " << f;
    }
}

TEST(BitmapResources, IdsOutsideTheSetFindNothing) {
    for (int id : {0, -1, 1, 2199, 2220, 2300, INT_MIN, INT_MAX})
        EXPECT_EQ(kavo::findBitmapResource(id), nullptr) << id;
}

TEST(BitmapResources, EmbeddedBytesAreTheCommittedFiles) {
    const char* names[] = {"2200_panel", "2210_key_c", "2219_tune_knob"};
    for (const char* name : names) {
        const std::string path = std::string(KAVO_BITMAP_DIR) + "/" + name + ".bmp";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)), {});
        const kavo::BitmapResource* res = kavo::findBitmapResource(std::stoi(name));
        ASSERT_NE(res, nullptr);
        ASSERT_EQ(res->size, file.size()) << name;
        EXPECT_TRUE(std::equal(file.begin(), file.end(), res->data)) << name;
    }
}

// Keyboard geometry: white keys every 22 pixels, black keys 12 wide and 55
// high at these offsets within a 154-pixel octave.
constexpr int kBlackOffsets[] = {14, 41, 80, 104, 129};
constexpr int kWhiteOffsets[] = {0, 22, 44, 66, 88, 110, 132};  // C D E F G A B: 2210..2216

bool underBlackKey(int whiteOffset, int column) {
    const int x = whiteOffset + column;
    for (int b : kBlackOffsets)
        for (int shift : {-154, 0, 154})
            if (x >= b + shift && x < b + shift + 12) return true;
    return false;
}

TEST(BitmapResources, WhiteKeysAreMagentaExactlyWhereBlackKeysCoverThem) {
    for (int i = 0; i < 8; ++i) {
        const int id = i < 7 ? 2210 + i : 2218;  // the top C has no neighbour above
        SCOPED_TRACE("key picture " + std::to_string(id));
        const Bmp bmp = load(id);
        if (!bmp.pixels) continue;
        for (int frame = 0; frame < 2; ++frame) {
            int magenta = 0, clear = 0, misplaced = 0, uncovered = 0;
            for (int y = 0; y < 107; ++y) {
                for (int x = 0; x < 22; ++x) {
                    const Rgb c = bmp.at(x, frame * 107 + y);
                    const bool covered = i < 7 && y < 55 && underBlackKey(kWhiteOffsets[i], x);
                    if (c == kMagenta) ++magenta;
                    if (c == kClear) ++clear;
                    if (c == kMagenta && !covered) ++misplaced;  // would show on screen
                    if (covered && !(c == kMagenta)) ++uncovered;
                }
            }
            EXPECT_EQ(misplaced, 0) << "frame " << frame;
            EXPECT_EQ(uncovered, 0) << "frame " << frame;
            EXPECT_EQ(magenta > 0, i < 7) << "frame " << frame;
            EXPECT_GT(clear, 0) << "frame " << frame << ": no see-through gap";
            // The face below the black keys is visible, so it is not the
            // transparent white.
            const Rgb face = bmp.at(10, frame * 107 + 80);
            EXPECT_FALSE(face == kClear) << "frame " << frame;
            EXPECT_GT(face.r + face.g + face.b, 3 * 200) << "frame " << frame;
        }
    }
}

TEST(BitmapResources, BlackKeyIsOpaqueOverTheMagenta) {
    const Bmp bmp = load(2217);
    if (!bmp.pixels) return;
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            const Rgb c = bmp.at(x, y);
            ASSERT_FALSE(c == kClear || c == kMagenta) << x << ", " << y;
        }
}

// Direction of the knob's bright pointer in a frame, in degrees clockwise
// from straight up, from the brightness-weighted centre of its pixels.
double pointerAngle(const Bmp& bmp, int frame) {
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x) {
            const Rgb c = bmp.at(x, frame * 14 + y);
            const double weight = (c.r + c.g + c.b) / 3.0 - 160.0;
            if (weight <= 0) continue;
            sx += weight * (x - 6.5);
            sy += weight * (y - 6.5);
            sw += weight;
        }
    if (sw == 0) return NAN;
    return std::atan2(sx, -sy) * 180.0 / 3.14159265358979;
}

TEST(BitmapResources, TuneKnobPointerTurnsFromLeftmostToRightmost) {
    const Bmp bmp = load(2219);
    if (!bmp.pixels) return;
    const double first = pointerAngle(bmp, 0), middle = pointerAngle(bmp, 49), last = pointerAngle(bmp, 99);
    EXPECT_NEAR(first, -135.0, 20.0);
    EXPECT_NEAR(middle, 0.0, 10.0);
    EXPECT_NEAR(last, 135.0, 20.0);
    double previous = first;
    for (int f = 5; f < 100; f += 5) {
        const double angle = pointerAngle(bmp, f);
        EXPECT_GT(angle, previous) << "frame " << f;
        previous = angle;
    }
}

}  // namespace
