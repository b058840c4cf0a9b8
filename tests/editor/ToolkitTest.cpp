// The editor toolkit without a display: pictures decoded from BMP bytes,
// the frame's drawing order and hit test, and each stock control driven by
// synthetic mouse events, on pictures whose frames are solid colours so the
// frame shown can be read back from the frame's picture.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/CBitmap.h"
#include "gui/CFrame.h"
#include "gui/Controls.h"
#include "gui/PlatformWindow.h"
#include "gui/TextViews.h"
#include "resources/BitmapResources.h"

namespace kavo {
namespace {

// --- BMP bytes

// A 24-bit BMP file of width x height whose pixel (x, y) is colour(x, y).
template <typename Colour>
std::vector<unsigned char> makeBmp(int width, int height, Colour colour, bool topDown = false) {
    // BMP rows are padded to a multiple of four bytes. Width 5 needs 15 bytes, and (15 + 3) & ~3
    // gives 16; width 4 needs 12 and stays at 12.
    const int stride = (width * 3 + 3) & ~3;
    // 54 is the 14-byte file header plus the 40-byte info header. The zero fill supplies the row
    // padding and the fields not set below, among them the compression field at byte 30, where 0
    // means uncompressed.
    std::vector<unsigned char> bytes(54 + static_cast<size_t>(stride) * height, 0);
    // Writes the value low byte first, as BMP stores it, one byte at a time, so the host's byte
    // order and the odd alignment of offsets such as 2 and 18 do not matter.
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    bytes[0] = 'B';
    bytes[1] = 'M';
    put32(2, static_cast<uint32_t>(bytes.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    // A negative height is how a BMP says its first stored row is the top one. The cast keeps the
    // two's complement bits, so -3 is stored as 0xFFFFFFFD.
    put32(22, static_cast<uint32_t>(topDown ? -height : height));
    bytes[26] = 1;
    bytes[28] = 24;
    for (int y = 0; y < height; ++y) {
        // Without topDown the last picture row comes first in the file: with height 3, y 0 goes to
        // file row 2 and y 2 to file row 0.
        const int fileRow = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const Pixel p = colour(x, y);
            unsigned char* at = &bytes[54 + static_cast<size_t>(fileRow) * stride + 3 * x];
            // BMP stores a pixel as blue, green, red. Writing them in the order red, green, blue
            // would swap the outer channels of each test pixel.
            at[0] = static_cast<unsigned char>(blueOf(p));
            at[1] = static_cast<unsigned char>(greenOf(p));
            at[2] = static_cast<unsigned char>(redOf(p));
        }
    }
    return bytes;
}

// Red depends on x alone and green on y alone, so every pixel of a small picture has its own
// colour, and a swapped row, column or channel shows up as a mismatch. At 5 x 3 the largest
// channel value is 40, well inside a byte.
Pixel pattern(int x, int y) {
    return rgb(10 * x, 20 * y, 7 * x + y);
}

TEST(BmpDecoding, ReadsBottomUpAndTopDownRowsWithPadding) {
    // Width 5: 15 bytes a row padded to 16, so a misread stride shears it.
    for (bool topDown : {false, true}) {
        // The same picture is stored in both row orders and must decode to the same pixels, which
        // shows that the decoder honours the sign of the height.
        const auto bytes = makeBmp(5, 3, pattern, topDown);
        std::string error;
        auto bitmap = CBitmap::fromBmpBytes(bytes.data(), bytes.size(), &error);
        ASSERT_TRUE(bitmap) << error;
        ASSERT_EQ(bitmap->width(), 5);
        ASSERT_EQ(bitmap->height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(bitmap->pixel(x, y), pattern(x, y)) << x << "," << y << " topDown " << topDown;
    }
}

// Each case starts from one valid 4 x 4 file of 102 bytes (54 of headers, 4 rows of 12) and either
// changes one byte or shortens the length, so a refusal can be traced to that one field.
TEST(BmpDecoding, RefusesDamagedOrUnsupportedFiles) {
    const auto good = makeBmp(4, 4, pattern);
    struct Case {
        const char* what;
        // Offsets 13, 17 and 21 are the top bytes of little-endian 32-bit fields, so a single byte
        // makes the field huge: 0x7F at 21 turns width 4 into 0x7F000004.
        size_t at;  // byte to change, or SIZE_MAX for none
        unsigned char to;
        size_t length;  // bytes handed over
    } cases[] = {
        {"empty", SIZE_MAX, 0, 0},
        {"header only", SIZE_MAX, 0, 20},
        {"rows cut short", SIZE_MAX, 0, good.size() - 1},
        {"wrong magic", 0, 'X', good.size()},
        {"32 bits a pixel", 28, 32, good.size()},
        {"8 bits a pixel", 28, 8, good.size()},
        {"compressed", 30, 1, good.size()},
        {"two planes", 26, 2, good.size()},
        {"zero width", 18, 0, good.size()},
        {"width beyond the limit", 21, 0x7F, good.size()},
        {"pixel offset past the end", 13, 0x7F, good.size()},
        {"pixel offset inside the header", 10, 10, good.size()},
        {"info header larger than the file", 17, 0x10, good.size()},
    };
    for (const Case& c : cases) {
        auto bytes = good;
        // The SIZE_MAX cases only change the length. Without this test they would index far
        // outside the vector.
        if (c.at != SIZE_MAX) bytes[c.at] = c.to;
        std::string error;
        // The length comes from the case, not from the vector, so a shortened file is a full
        // buffer with a smaller count. The decoder has to go by the count it is given.
        EXPECT_EQ(CBitmap::fromBmpBytes(bytes.data(), c.length, &error), nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    // A null pointer is refused even with a length of 100, and the error argument may be left out.
    // The next check asks for a resource id that does not exist, which also gives null.
    EXPECT_EQ(CBitmap::fromBmpBytes(nullptr, 100), nullptr);
    EXPECT_EQ(CBitmap::fromResource(1234), nullptr);
}

// The built-in pictures, when they are there, decode at their stated sizes.
TEST(BmpDecoding, BuiltInPicturesHaveTheirSizes) {
    // The expected size of each picture, by resource id. A picture replaced by one of another size
    // has to be changed here too.
    struct Size {
        int id, width, height;
    } sizes[] = {{2200, 940, 224}, {2201, 13, 49},  {2202, 11, 5},   {2203, 8, 72},   {2204, 8, 32},
                 {2205, 17, 56},   {2206, 17, 56},  {2207, 17, 56},  {2208, 41, 38},  {2209, 17, 38},
                 {2210, 22, 214},  {2211, 22, 214}, {2212, 22, 214}, {2213, 22, 214}, {2214, 22, 214},
                 {2215, 22, 214},  {2216, 22, 214}, {2217, 12, 110}, {2218, 22, 214}, {2219, 14, 1400}};
    // Picture 2200 is the probe for the whole set: when it is absent the test is skipped, and when
    // it is present every id in the table must decode.
    if (findBitmapResource(2200) == nullptr) GTEST_SKIP() << "this build has no built-in pictures";
    for (const Size& s : sizes) {
        auto bitmap = CBitmap::fromResource(s.id);
        ASSERT_TRUE(bitmap) << s.id;
        EXPECT_EQ(bitmap->width(), s.width) << s.id;
        EXPECT_EQ(bitmap->height(), s.height) << s.id;
    }
}

// --- drawing

TEST(Drawing, BitmapsAreClippedToTheBufferAndTheClip) {
    // A new context is black all over, which the checks for kBlack below rely on.
    CDrawContext context(10, 10);
    CBitmap red(4, 4, rgb(255, 0, 0));
    // Half outside the buffer on the top-left: only the inside quarter lands.
    context.drawBitmap(red, CRect::fromSize(-2, -2, 4, 4), {0, 0}, false);
    // The 4 x 4 bitmap placed at -2 covers -2 to 1 on both axes, so (1, 1) is the last red pixel
    // and (2, 2) the first untouched one.
    EXPECT_EQ(context.pixel(0, 0), rgb(255, 0, 0));
    EXPECT_EQ(context.pixel(1, 1), rgb(255, 0, 0));
    EXPECT_EQ(context.pixel(2, 2), kBlack);
    // A clip keeps everything else untouched.
    context.setClip(CRect::fromSize(5, 5, 2, 2));
    // The bitmap covers 4 to 7 and the clip 5 to 6, so only 5 and 6 turn red. The checks at 4 and
    // 7 sit one pixel outside the clip on either side.
    context.drawBitmap(red, CRect::fromSize(4, 4, 4, 4), {0, 0}, false);
    context.resetClip();
    EXPECT_EQ(context.pixel(4, 4), kBlack);
    EXPECT_EQ(context.pixel(5, 5), rgb(255, 0, 0));
    EXPECT_EQ(context.pixel(6, 6), rgb(255, 0, 0));
    EXPECT_EQ(context.pixel(7, 7), kBlack);
    // A source offset past the bitmap draws nothing.
    context.drawBitmap(red, CRect::fromSize(0, 5, 4, 4), {0, 10}, false);
    // The target rectangle covers (0, 6), but the source would start at row 10 of a bitmap with 4
    // rows, so there is no pixel to copy and the background stays.
    EXPECT_EQ(context.pixel(0, 6), kBlack);
}

TEST(Drawing, TransparentColourLetsTheBackgroundThrough) {
    CDrawContext context(3, 1);
    context.fillRect(context.bounds(), rgb(0, 0, 200));
    CBitmap picture(3, 1, kWhite);
    picture.setPixel(1, 0, kMagenta);
    // The transparent colour belongs to the bitmap, but it has an effect only when drawBitmap is
    // asked for transparency. The last draw passes false, and the same white pixel is painted as
    // white.
    picture.setTransparentColor(kWhite);
    context.drawBitmap(picture, CRect::fromSize(0, 0, 3, 1), {0, 0}, true);
    EXPECT_EQ(context.pixel(0, 0), rgb(0, 0, 200));
    EXPECT_EQ(context.pixel(1, 0), kMagenta);
    context.drawBitmap(picture, CRect::fromSize(0, 0, 3, 1), {0, 0}, false);
    EXPECT_EQ(context.pixel(0, 0), kWhite);
}

// --- the frame and the controls

// A picture of frames frame heights, frame i filled with frameColour(i).
Pixel frameColour(int i) {
    // Each frame gets a colour of its own, so a pixel read back tells which frame was drawn. Frame
    // 0 is (40, 100, 200) and frame 99 is (139, 100, 101); the channels stay within a byte up to
    // frame 200.
    return rgb(40 + i, 100, 200 - i);
}
// The frames are stacked from top to bottom: with frameHeight 20, frame 1 fills rows 20 to 39.
std::shared_ptr<CBitmap> framedPicture(int width, int frameHeight, int frames) {
    auto bitmap = std::make_shared<CBitmap>(width, frameHeight * frames);
    for (int i = 0; i < frames; ++i)
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < width; ++x) bitmap->setPixel(x, i * frameHeight + y, frameColour(i));
    return bitmap;
}

// One notification: which control sent it, and the value it had at that moment.
struct Change {
    int tag;
    float value;
};

// Keeps what the controls report in two forms: changes, with tags, for tests about values, and
// events, as text, for tests about how values lie between the begin and end of a gesture.
struct Recorder : CControlListener {
    std::vector<Change> changes;
    // Gestures and values in order: "begin", "0.5", "end".
    std::vector<std::string> events;
    void valueChanged(CDrawContext*, CControl* control) override {
        changes.push_back({control->getTag(), control->getValue()});
        char text[32];
        // %g drops trailing zeros, so 1.0 is recorded as "1" and 1/127 as "0.00787402". Expected
        // event lists must use this spelling.
        std::snprintf(text, sizeof text, "%g", control->getValue());
        events.push_back(text);
    }
    void controlBeginEdit(CControl*) override { events.push_back("begin"); }
    void controlEndEdit(CControl*) override { events.push_back("end"); }
    // Drops the tags so that a test can compare the whole sequence with a plain list, which
    // catches a missing, extra or reordered notification at once.
    std::vector<float> values() const {
        std::vector<float> v;
        for (const Change& c : changes) v.push_back(c.value);
        return v;
    }
};

// A headless frame 200 x 100 on a grey background.
struct Panel {
    // Declared before the frame and so destroyed after it. A frame destroyed during a press still
    // notifies the listener, so this order must be kept.
    Recorder listener;
    CFrame frame{CRect::fromSize(0, 0, 200, 100), nullptr};
    Panel() {
        frame.setBackground(std::make_shared<CBitmap>(200, 100, rgb(90, 90, 90)));
        // Opened with neither a parent nor a window factory, the frame only draws into its own
        // picture, which is what at() reads.
        frame.open(nullptr, nullptr);
    }
    template <typename T>
    T* add(T* view) {
        // The view is made with new by the caller and handed to the frame. Tests keep the returned
        // pointer for access and do not delete it.
        frame.addView(view);
        // The view is added after the frame was opened, so the picture has to be redrawn before a
        // test can read the view's pixels.
        frame.redrawAll();
        return view;
    }
    // The modifiers and the double-click bit go with the press only; the release is reported as a
    // plain left button whatever the press carried.
    void click(int x, int y, int buttons = kLButton) {
        frame.mouseDown({x, y}, buttons);
        frame.mouseUp({x, y}, kLButton);
    }
    Pixel at(int x, int y) const { return frame.picture().pixel(x, y); }
};

TEST(Frame, DrawsInOrderAddedAndGivesClicksToTheLastAddedView) {
    Panel panel;
    auto* lower = panel.add(
        new CKickButton(CRect::fromSize(10, 10, 30, 20), &panel.listener, 1, framedPicture(30, 20, 2)));
    auto* upper = panel.add(
        new CKickButton(CRect::fromSize(30, 10, 20, 20), &panel.listener, 2, framedPicture(20, 20, 2)));
    (void)lower;
    (void)upper;
    // Both show frame 0; the overlap (30..39) belongs to the later view.
    EXPECT_EQ(panel.at(15, 15), frameColour(0));
    // The lower view covers x 10 to 39 and the upper one 30 to 49, so x 35 lies in both and x 15
    // only in the lower. A point outside both gives null.
    EXPECT_EQ(panel.frame.findViewAt({35, 15}), upper);
    EXPECT_EQ(panel.frame.findViewAt({15, 15}), lower);
    EXPECT_EQ(panel.frame.findViewAt({5, 5}), nullptr);
    panel.frame.mouseDown({35, 15}, kLButton);
    // The press alone already notifies, once, with tag 2. The lower view under the same point
    // hears nothing.
    ASSERT_EQ(panel.listener.changes.size(), 1u);
    EXPECT_EQ(panel.listener.changes[0].tag, 2);
    // A redraw of the lower view's area keeps the upper one on top.
    panel.frame.redrawView(*lower);
    // No idle() is called here: redrawView paints the area with the current values. The upper
    // button is pressed and shows frame 1, while the lower one still shows frame 0.
    EXPECT_EQ(panel.at(35, 15), frameColour(1));
    EXPECT_EQ(panel.at(25, 15), frameColour(0));
    panel.frame.mouseUp({35, 15}, kLButton);
    // Outside every view: the background, and a click goes nowhere.
    EXPECT_EQ(panel.at(5, 5), rgb(90, 90, 90));
    panel.click(5, 5);
    // The two entries are the upper button's press and its release. The click on the background
    // adds none.
    EXPECT_EQ(panel.listener.changes.size(), 2u);
}

TEST(Frame, OnlyTheLeftButtonTracksAndAPressInProgressEndsWithTheFrame) {
    // Lives outside the inner block because the frame's destructor still calls it.
    Recorder listener;
    {
        CFrame frame(CRect::fromSize(0, 0, 50, 50), nullptr);
        frame.open(nullptr, nullptr);
        frame.addView(new CKickButton(CRect::fromSize(0, 0, 20, 20), &listener, 7, framedPicture(20, 20, 2)));
        // A right press over the button must not start tracking; otherwise the left press that
        // follows would count as a second press and be ignored.
        frame.mouseDown({5, 5}, kRButton);
        EXPECT_TRUE(listener.changes.empty());
        frame.mouseDown({5, 5}, kLButton);
        // A second press while tracking changes nothing.
        frame.mouseDown({5, 5}, kLButton);
        // Two left presses give a single 1. A second 1 here would mean that the press was started
        // anew.
        EXPECT_EQ(listener.values(), (std::vector<float>{1.0f}));
    }
    // Deleting the frame released the button: a held key sends its note-off.
    EXPECT_EQ(listener.values(), (std::vector<float>{1.0f, 0.0f}));
}

// A switch splits its height evenly among its positions and takes position / (positions - 1) as
// its value. At 24 pixels and three positions each gets 8: offset 7 gives 0, 8 to 15 give 0.5 and
// 16 gives 1. The cases sit on both sides of each border.
TEST(Controls, ThreePositionSwitchTakesThirdsAndTwoPositionHalves) {
    struct Case {
        int positions;
        int height;
        int y;  // offset inside the switch
        float value;
    } cases[] = {
        {3, 24, 0, 0.0f},  {3, 24, 7, 0.0f}, {3, 24, 8, 0.5f}, {3, 24, 15, 0.5f}, {3, 24, 16, 1.0f},
        {3, 24, 23, 1.0f}, {2, 16, 0, 0.0f}, {2, 16, 7, 0.0f}, {2, 16, 8, 1.0f},  {2, 16, 15, 1.0f},
    };
    for (const Case& c : cases) {
        Panel panel;
        auto* lever = panel.add(new CVerticalSwitch(CRect::fromSize(50, 20, 8, c.height), &panel.listener, 3,
                                                    c.positions, c.height, c.positions,
                                                    framedPicture(8, c.height, c.positions)));
        lever->setValue(c.value == 0.0f ? 1.0f : 0.0f);  // start elsewhere so the click changes it
        // The switch starts at y 20 in the frame, so the offset of the case is added to it.
        panel.click(53, 20 + c.y);
        EXPECT_EQ(lever->getValue(), c.value) << c.positions << " positions, y " << c.y;
        // A changed value reaches the picture at the next idle(), so this has to come before the
        // pixel is read.
        panel.frame.idle();
        // Turns the value back into a frame number; the 0.5 rounds before the cast cuts off. With
        // three positions, 0.5 * 2 + 0.5 = 1.5 gives frame 1.
        const int frame = static_cast<int>(c.value * (c.positions - 1) + 0.5f);
        EXPECT_EQ(panel.at(53, 21), frameColour(frame)) << c.positions << " positions, y " << c.y;
    }
}

TEST(Controls, SwitchFollowsADragAndControlClickGivesItsDefault) {
    Panel panel;
    auto* lever = panel.add(new CVerticalSwitch(CRect::fromSize(50, 20, 8, 24), &panel.listener, 3, 3, 24, 3,
                                                framedPicture(8, 24, 3)));
    lever->setDefaultValue(0.0f);
    panel.frame.mouseDown({53, 21}, kLButton);
    panel.frame.mouseMoved({53, 30}, kLButton);
    panel.frame.mouseMoved({53, 90}, kLButton);  // far below: the bottom position
    panel.frame.mouseUp({53, 90}, kLButton);
    // The press at offset 1 picks the top position, 0, and leaves no entry. Offset 10 gives 0.5,
    // and the point far below is held at 1; the release adds nothing.
    EXPECT_EQ(panel.listener.values(), (std::vector<float>{0.5f, 1.0f}));
    // Offset 20 lies in the bottom third, which a plain click would turn into 1. With Control the
    // default wins over the position.
    panel.click(53, 40, kLButton | kControl);
    EXPECT_EQ(lever->getValue(), 0.0f);
}

struct SliderPanel : Panel {
    // The instrument's geometry: a 13 x 49 slot, an 11 x 5 handle whose top
    // rides from y + 2 to y + 44, one pixel to the right, 0 at the bottom.
    static constexpr int kX = 20, kY = 30;
    CVerticalSlider* slider;
    SliderPanel() {
        auto handle = std::make_shared<CBitmap>(11, 5, rgb(250, 250, 0));
        // The two limits of the handle's top are given in frame coordinates, 32 and 74, not
        // relative to the slot. That leaves 42 pixels of travel, the number the drag tests count
        // with.
        slider = add(new CVerticalSlider(CRect::fromSize(kX, kY, 13, 49), &listener, 9, kY + 2, kY + 44,
                                         handle, framedPicture(13, 49, 1), {0, 0}, CVerticalSlider::kBottom));
        slider->setOffsetHandle({1, 0});
        // With free clicks off, a press on the slot away from the handle does not move it. The
        // drag tests depend on this.
        slider->setFreeClick(false);
    }
};

TEST(Controls, SliderShowsZeroAtTheBottomAndOneAtTheTop) {
    SliderPanel panel;
    panel.slider->setValue(0.0f);
    panel.frame.idle();
    // At value 0 the handle's top is at the lower limit, y 74, so the handle covers y 74 to 78.
    // The two pixels read next are one on the handle and one near the top, where only the slot's
    // background shows.
    EXPECT_EQ(panel.slider->handleRect(), CRect::fromSize(SliderPanel::kX + 1, SliderPanel::kY + 44, 11, 5));
    EXPECT_EQ(panel.at(SliderPanel::kX + 5, SliderPanel::kY + 46), rgb(250, 250, 0));
    EXPECT_EQ(panel.at(SliderPanel::kX + 5, SliderPanel::kY + 3), frameColour(0));
    panel.slider->setValue(1.0f);
    panel.frame.idle();
    EXPECT_EQ(panel.slider->handleRect().top, SliderPanel::kY + 2);
    EXPECT_EQ(panel.at(SliderPanel::kX + 5, SliderPanel::kY + 3), rgb(250, 250, 0));
    EXPECT_EQ(panel.at(SliderPanel::kX + 5, SliderPanel::kY + 46), frameColour(0));
    // Values beyond the range are kept but drawn at the end.
    panel.slider->setValue(1.7f);
    // The control stores the value as given; only the handle's position is limited. Code that
    // reads the value back has to expect 1.7.
    EXPECT_EQ(panel.slider->getValue(), 1.7f);
    EXPECT_EQ(panel.slider->handleRect().top, SliderPanel::kY + 2);
}

TEST(Controls, SliderMovesOnlyWhenDraggedByItsHandle) {
    SliderPanel panel;
    panel.slider->setValue(0.0f);
    // A press on the slot above the handle, then a drag: nothing moves.
    panel.frame.mouseDown({SliderPanel::kX + 5, SliderPanel::kY + 10}, kLButton);
    panel.frame.mouseMoved({SliderPanel::kX + 5, SliderPanel::kY + 5}, kLButton);
    panel.frame.mouseUp({SliderPanel::kX + 5, SliderPanel::kY + 5}, kLButton);
    // The handle sits at kY + 44 to kY + 48, so the press at kY + 10 misses it. The drag that
    // follows must not pick the handle up later either.
    EXPECT_EQ(panel.slider->getValue(), 0.0f);
    EXPECT_TRUE(panel.listener.changes.empty());
    // Grabbed by the handle and dragged up by half its 42-pixel travel.
    const CRect handle = panel.slider->handleRect();
    // Three pixels in and two down from the handle's corner is inside its 11 x 5 area.
    panel.frame.mouseDown({handle.left + 3, handle.top + 2}, kLButton);
    EXPECT_TRUE(panel.listener.changes.empty()) << "grabbing does not move it";
    panel.frame.mouseMoved({handle.left + 3, handle.top + 2 - 21}, kLButton);
    // 21 pixels of the 42-pixel travel are half the range. The motion counts from the point of the
    // grab, so the handle does not jump to the pointer.
    EXPECT_FLOAT_EQ(panel.slider->getValue(), 0.5f);
    // Dragged far past the top: held at 1.
    panel.frame.mouseMoved({handle.left + 3, -100}, kLButton);
    panel.frame.mouseUp({handle.left + 3, -100}, kLButton);
    EXPECT_EQ(panel.slider->getValue(), 1.0f);
    // One change for 0.5 and one for 1. Neither the grab nor the release at an unchanged position
    // adds another.
    ASSERT_EQ(panel.listener.changes.size(), 2u);
    EXPECT_EQ(panel.listener.changes[1].tag, 9);
    // Control-click anywhere on it: the default, 0.5.
    panel.click(SliderPanel::kX + 5, SliderPanel::kY + 40, kLButton | kControl);
    // No default was set in this test, so 0.5 is what the slider has by itself. The press is on
    // the slot, far from the handle at the top, so Control works there although free clicks are
    // off.
    EXPECT_EQ(panel.slider->getValue(), 0.5f);
}

TEST(Controls, KnobShowsFramesInProportionToItsValue) {
    Panel panel;
    auto* knob = panel.add(new CAnimKnob(CRect::fromSize(100, 10, 14, 14), &panel.listener, 4, 100, 14,
                                         framedPicture(14, 14, 100)));
    struct Case {
        float value;
        int frame;
    } cases[] = {{0.0f, 0}, {0.5f, 50}, {1.0f, 99}, {0.25f, 25}, {-3.0f, 0}, {5.0f, 99}};
    // The value 1 has to land on frame 99, the last of 100, not on a frame 100 that does not
    // exist. Values outside the range show the nearest end: -3 gives frame 0 and 5 gives frame 99.
    for (const Case& c : cases) {
        knob->setValue(c.value);
        panel.frame.idle();
        EXPECT_EQ(knob->frameForValue(), c.frame) << c.value;
        EXPECT_EQ(panel.at(107, 17), frameColour(c.frame)) << c.value;
    }
    // Dragging up turns it up; Control-click gives the default 0.5.
    knob->setValue(0.0f);
    panel.frame.mouseDown({107, 17}, kLButton);
    // A quarter of kPixelsPerTurn upwards adds a quarter of the range. The pointer may leave the
    // knob, and even the frame, without ending the drag.
    panel.frame.mouseMoved({107, 17 - CAnimKnob::kPixelsPerTurn / 4}, kLButton);
    panel.frame.mouseUp({107, 17 - CAnimKnob::kPixelsPerTurn / 4}, kLButton);
    EXPECT_FLOAT_EQ(knob->getValue(), 0.25f);
    panel.click(107, 17, kLButton | kControl);
    EXPECT_EQ(knob->getValue(), 0.5f);
}

TEST(Controls, KickButtonIsOneOnlyWhilePressedOverIt) {
    Panel panel;
    auto* kick = panel.add(
        new CKickButton(CRect::fromSize(60, 40, 41, 19), &panel.listener, 5, framedPicture(41, 19, 2)));
    panel.frame.mouseDown({70, 45}, kLButton);
    EXPECT_EQ(kick->getValue(), 1.0f);
    panel.frame.idle();
    EXPECT_EQ(panel.at(70, 45), frameColour(1));
    panel.frame.mouseMoved({75, 50}, kLButton);   // still over it: no change
    panel.frame.mouseMoved({150, 50}, kLButton);  // off
    panel.frame.mouseMoved({70, 45}, kLButton);   // back on
    panel.frame.mouseUp({70, 45}, kLButton);
    // The button covers x 60 to 100 and y 40 to 58. The press gives 1, the move inside it nothing,
    // leaving 0, coming back 1 and the release 0.
    EXPECT_EQ(panel.listener.values(), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
    // Released while off it: the 0 is not sent twice.
    panel.listener.changes.clear();
    panel.frame.mouseDown({70, 45}, kLButton);
    panel.frame.mouseMoved({150, 50}, kLButton);
    panel.frame.mouseUp({150, 50}, kLButton);
    EXPECT_EQ(panel.listener.values(), (std::vector<float>{1.0f, 0.0f}));
    panel.frame.idle();
    EXPECT_EQ(panel.at(70, 45), frameColour(0));
}

TEST(Controls, OnOffButtonTogglesAndShowsTheLampForAnyValueButZero) {
    Panel panel;
    auto* button = panel.add(
        new COnOffButton(CRect::fromSize(10, 50, 17, 28), &panel.listener, 6, framedPicture(17, 28, 2)));
    panel.click(15, 60);
    panel.click(15, 60);
    panel.click(15, 60, kRButton);  // other buttons do nothing
    // Each left click flips the value, first to 1 and then back to 0. The right click leaves no
    // entry.
    EXPECT_EQ(panel.listener.values(), (std::vector<float>{1.0f, 0.0f}));
    // 0.3 would round to 0, yet the lamp must be lit: the picture goes by zero or not zero, not by
    // the nearest frame.
    button->setValue(0.3f);
    panel.frame.idle();
    EXPECT_EQ(panel.at(15, 60), frameColour(1));
    EXPECT_EQ(panel.listener.changes.size(), 2u) << "setValue does not notify";
}

// A window that only records what the frame shows, and whether the frame
// takes its input.
struct RecordingWindow : PlatformWindow {
    // Static because the frame makes the window through make() and the test does not hold it. The
    // records are shared by all such windows and outlive them, so a test clears them first.
    static inline std::vector<CRect> presented;
    static inline int eventPumps = 0;
    void present(const CRect& area) override { presented.push_back(area); }
    void processEvents() override { ++eventPumps; }
    void* nativeHandle() const override { return nullptr; }
    static std::unique_ptr<PlatformWindow> make(void* parent, const CDrawContext&, PlatformWindowListener&) {
        // Refusing a null parent gives the test a way to make the opening of a frame fail.
        if (parent == nullptr) return nullptr;
        return std::make_unique<RecordingWindow>();
    }
};

TEST(Frame, IdleRedrawsAndShowsOnlyTheControlsWhoseValueChanged) {
    RecordingWindow::presented.clear();
    RecordingWindow::eventPumps = 0;
    CFrame frame(CRect::fromSize(0, 0, 100, 40), nullptr);
    auto* a = new COnOffButton(CRect::fromSize(0, 0, 10, 10), nullptr, 1, framedPicture(10, 10, 2));
    auto* b = new COnOffButton(CRect::fromSize(50, 0, 10, 10), nullptr, 2, framedPicture(10, 10, 2));
    frame.addView(a);
    frame.addView(b);
    // make() only compares the parent with null, so the address of any local variable will do.
    int parent = 0;
    ASSERT_TRUE(frame.open(&parent, &RecordingWindow::make));
    // Opening draws and shows the whole frame in one piece, including the views added before it.
    ASSERT_EQ(RecordingWindow::presented.size(), 1u);
    EXPECT_EQ(RecordingWindow::presented[0], frame.getViewSize());
    frame.idle();  // the first drawing was whole: nothing is left dirty
    EXPECT_EQ(RecordingWindow::presented.size(), 1u);
    // Setting the same value twice before an idle() must still give just one redraw.
    b->setValue(1.0f);
    b->setValue(1.0f);
    frame.idle();
    ASSERT_EQ(RecordingWindow::presented.size(), 2u);
    // Only the area of b is shown, not the whole frame. The pixel of a is read below to confirm
    // that it still shows frame 0.
    EXPECT_EQ(RecordingWindow::presented[1], b->getViewSize());
    EXPECT_EQ(frame.picture().pixel(55, 5), frameColour(1));
    EXPECT_EQ(frame.picture().pixel(5, 5), frameColour(0));
    // Both calls of idle() let the window handle its events, including the first one, which had
    // nothing to redraw.
    EXPECT_EQ(RecordingWindow::eventPumps, 2);
    CFrame failing(CRect::fromSize(0, 0, 10, 10), nullptr);
    // When the factory returns null, open() reports failure and the frame is left without a
    // window.
    EXPECT_FALSE(failing.open(nullptr, &RecordingWindow::make));
    EXPECT_FALSE(failing.hasWindow());
}

// Values set from other threads while the window thread draws: every value
// written last is the one drawn in the end; clean in a ThreadSanitizer
// build as well, though the test runner puts only the stress test through one.
TEST(Frame, ValuesSetFromAnotherThreadReachTheNextIdle) {
    CFrame frame(CRect::fromSize(0, 0, 100, 20), nullptr);
    std::vector<COnOffButton*> buttons;
    for (int i = 0; i < 8; ++i) {
        buttons.push_back(
            new COnOffButton(CRect::fromSize(10 * i, 0, 10, 10), nullptr, i, framedPicture(10, 10, 2)));
        frame.addView(buttons.back());
    }
    frame.open(nullptr, nullptr);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        // The tag in the sum makes neighbouring buttons alternate in opposite phase, so each
        // button gets a new value in every round while the other thread is drawing.
        for (int round = 0; round < 2000; ++round)
            for (auto* b : buttons) b->setValue(static_cast<float>((round + b->getTag()) % 2));
        // The last round, 1999, leaves even tags at 1 and odd tags at 0. This pass reverses each
        // of them, so a button whose final change was missed shows the wrong frame.
        for (auto* b : buttons) b->setValue(b->getTag() % 2 ? 1.0f : 0.0f);
        // Set after the final values, so once the drawing loop sees it, all of them have been
        // written.
        done = true;
    });
    while (!done) frame.idle();
    // Joined before the test ends, as the thread uses the buttons and the flag by reference.
    writer.join();
    // The last values may have been written after the loop's final idle() had passed their
    // buttons, so one more is needed with no writer running.
    frame.idle();
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame.picture().pixel(10 * i + 5, 5), frameColour(i % 2)) << i;
}

}  // namespace
}  // namespace kavo

namespace kavo {
namespace {

// --- gestures, precise control, the wheel, double-clicks

using Events = std::vector<std::string>;

// Every stock control on one panel, with the instrument's geometry.
struct GesturePanel : SliderPanel {
    // The controls are placed side by side without overlap, so that each point used in the tests
    // below belongs to one control at most.
    CAnimKnob* knob;
    CVerticalSwitch* lever;
    COnOffButton* button;
    CKickButton* kick;
    GesturePanel() {
        knob = add(new CAnimKnob(CRect::fromSize(100, 10, 14, 14), &listener, 4, 100, 14,
                                 framedPicture(14, 14, 100)));
        lever = add(new CVerticalSwitch(CRect::fromSize(140, 20, 8, 24), &listener, 3, 3, 24, 3,
                                        framedPicture(8, 24, 3)));
        button =
            add(new COnOffButton(CRect::fromSize(160, 20, 17, 28), &listener, 5, framedPicture(17, 28, 2)));
        kick = add(new CKickButton(CRect::fromSize(180, 20, 17, 19), &listener, 6, framedPicture(17, 19, 2)));
    }
    // A point inside the handle as it stands now. It moves with the value, so a test takes it once
    // before a drag and again after the value is set anew.
    CPoint handleGrip() const {
        const CRect h = slider->handleRect();
        return {h.left + 3, h.top + 2};
    }
};

TEST(Gestures, EveryChangeOfTheUserLiesBetweenABeginAndAnEnd) {
    struct Case {
        const char* what;
        // A plain function pointer: the actions capture nothing and reach the controls only
        // through the panel they are given.
        void (*act)(GesturePanel&);
        Events expected;
    };
    const Case cases[] = {
        {"slider dragged by its handle",
         [](GesturePanel& p) {
             const CPoint g = p.handleGrip();
             p.frame.mouseDown(g, kLButton);
             // Half of the 42-pixel travel gives 0.5, and the move to 42 pixels gives 1. Both
             // points are measured from the grip taken before the press, as the handle itself
             // moves during the drag.
             p.frame.mouseMoved({g.x, g.y - 21}, kLButton);
             p.frame.mouseMoved({g.x, g.y - 42}, kLButton);
             p.frame.mouseUp({g.x, g.y - 42}, kLButton);
         },
         {"begin", "0.5", "1", "end"}},
        {"slider grabbed and let go without moving",
         [](GesturePanel& p) { p.click(p.handleGrip().x, p.handleGrip().y); },
         {"begin", "end"}},
        {"slot pressed away from the handle",
         [](GesturePanel& p) { p.click(SliderPanel::kX + 5, SliderPanel::kY + 5); },
         {}},
        {"knob turned",
         [](GesturePanel& p) {
             p.frame.mouseDown({105, 15}, kLButton);
             // 10 pixels up give 0.05, since the knob takes 200 pixels for its full range.
             p.frame.mouseMoved({105, 5}, kLButton);
             p.frame.mouseUp({105, 5}, kLButton);
         },
         {"begin", "0.05", "end"}},
        {"lever dragged from the top to the bottom",
         [](GesturePanel& p) {
             p.frame.mouseDown({143, 21}, kLButton);
             // Offsets 1, 10 and 20 in the 24-pixel lever fall in its three thirds. The first is
             // the value it already has, so only 0.5 and 1 appear between begin and end.
             p.frame.mouseMoved({143, 30}, kLButton);
             p.frame.mouseMoved({143, 40}, kLButton);
             p.frame.mouseUp({143, 40}, kLButton);
         },
         {"begin", "0.5", "1", "end"}},
        {"on/off button clicked", [](GesturePanel& p) { p.click(165, 30); }, {"begin", "1", "end"}},
        {"kick button held and let go",
         [](GesturePanel& p) { p.click(185, 25); },
         {"begin", "1", "0", "end"}},
        {"Control-click on the knob",
         [](GesturePanel& p) { p.click(105, 15, kLButton | kControl); },
         {"begin", "0.5", "end"}},
        {"wheel on the slider",
         [](GesturePanel& p) {
             // The pointer is over the slot, away from the handle: the wheel needs no grip. One
             // notch is 1/127, and it is a complete gesture of its own with begin and end.
             p.frame.mouseWheel({SliderPanel::kX + 5, SliderPanel::kY + 5}, 1, 0);
         },
         {"begin", "0.00787402", "end"}},
        {"wheel over no control",
         [](GesturePanel& p) {
             // Near the lower left corner of the panel, below the slider and clear of every other
             // control.
             p.frame.mouseWheel({5, 95}, 1, 0);
         },
         {}},
    };
    for (const Case& c : cases) {
        GesturePanel panel;
        // The expected lists assume that slider, knob and lever start at 0. setValue does not
        // notify, so these lines leave no events behind.
        panel.slider->setValue(0.0f);
        panel.knob->setValue(0.0f);
        panel.lever->setValue(0.0f);
        c.act(panel);
        EXPECT_EQ(panel.listener.events, c.expected) << c.what;
    }
}

TEST(Gestures, ShiftDragMovesAFaderOrTheKnobATenthAsFar) {
    GesturePanel panel;
    struct Case {
        const char* what;
        int modifiers;
        // 21 pixels are 21/42 = 0.5 of the slider and 21/200 = 0.105 of the knob. With Shift both
        // become a tenth of that.
        float slider, knob;  // after 21 pixels up
    } cases[] = {{"plain", 0, 0.5f, 0.105f}, {"with Shift", kShift, 0.05f, 0.0105f}};
    for (const Case& c : cases) {
        panel.slider->setValue(0.0f);
        panel.knob->setValue(0.0f);
        // Taken after the slider is set back to 0; the grip of the previous round would miss the
        // handle.
        const CPoint g = panel.handleGrip();
        panel.frame.mouseDown(g, kLButton | c.modifiers);
        panel.frame.mouseMoved({g.x, g.y - 21}, kLButton | c.modifiers);
        panel.frame.mouseUp({g.x, g.y - 21}, kLButton);
        EXPECT_NEAR(panel.slider->getValue(), c.slider, 1e-5f) << c.what;
        panel.frame.mouseDown({105, 15}, kLButton | c.modifiers);
        // The target is at y -6, above the frame, and the drag still counts its full 21 pixels.
        panel.frame.mouseMoved({105, 15 - 21}, kLButton | c.modifiers);
        panel.frame.mouseUp({105, 15 - 21}, kLButton);
        EXPECT_NEAR(panel.knob->getValue(), c.knob, 1e-5f) << c.what;
    }
    // Shift pressed in the middle of a drag slows it from there on, without
    // a jump, and let go speeds it up again from there.
    panel.slider->setValue(0.0f);
    const CPoint g = panel.handleGrip();
    panel.frame.mouseDown(g, kLButton);
    panel.frame.mouseMoved({g.x, g.y - 21}, kLButton);
    // Shift goes down with the pointer at rest, so the value must stay at 0.5. If the whole way
    // from the press were rescaled, the 21 pixels would suddenly count as 0.05.
    panel.frame.mouseMoved({g.x, g.y - 21}, kLButton | kShift);
    EXPECT_NEAR(panel.slider->getValue(), 0.5f, 1e-5f);
    panel.frame.mouseMoved({g.x, g.y - 42}, kLButton | kShift);
    // The second 21 pixels count a tenth: 0.5 + 21/420 = 0.55.
    EXPECT_NEAR(panel.slider->getValue(), 0.55f, 1e-5f);
    panel.frame.mouseMoved({g.x, g.y - 42}, kLButton);
    // The tolerance is one pixel of the slider's travel, 1/42 or about 0.024. Recounting the whole
    // 42 pixels at full speed would give 1 and fail.
    EXPECT_NEAR(panel.slider->getValue(), 0.55f, 1.0f / 42.0f) << "no jump when Shift is let go";
    panel.frame.mouseUp({g.x, g.y - 42}, kLButton);
}

TEST(Gestures, WheelMovesAStepANotchAndALeverOnePosition) {
    GesturePanel panel;
    struct Case {
        const char* what;
        CControl* control;
        CPoint over;
        float start;
        // Positive is up. For the slider and the knob that raises the value, but the lever has 0
        // at its top, so a notch up lowers it: 1 becomes 0.5.
        int notches;
        float expected;
    } cases[] = {
        {"slider up three",
         panel.slider,
         {SliderPanel::kX + 5, SliderPanel::kY + 5},
         0.5f,
         3,
         0.5f + 3.0f / 127.0f},
        {"slider down one",
         panel.slider,
         {SliderPanel::kX + 5, SliderPanel::kY + 5},
         0.5f,
         -1,
         0.5f - 1.0f / 127.0f},
        {"slider held at the top", panel.slider, {SliderPanel::kX + 5, SliderPanel::kY + 5}, 1.0f, 2, 1.0f},
        {"knob up three", panel.knob, {105, 15}, 0.0f, 3, 3.0f / 127.0f},
        {"knob held at the bottom", panel.knob, {105, 15}, 0.0f, -4, 0.0f},
        {"lever up a position", panel.lever, {143, 30}, 1.0f, 1, 0.5f},
        {"lever down a position", panel.lever, {143, 30}, 0.0f, -1, 0.5f},
        {"lever up past the top", panel.lever, {143, 30}, 0.5f, 5, 0.0f},
        {"on/off button ignores it", panel.button, {165, 30}, 0.0f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        // All cases share one panel, so each one sets its own start and does not depend on what
        // the case before it left.
        c.control->setValue(c.start);
        // The notches are sent as separate events, so limits are met step by step: the lever at
        // 0.5 reaches 0 with the first of five and stays there for the other four.
        for (int i = 0; i < std::abs(c.notches); ++i)
            panel.frame.mouseWheel(c.over, c.notches > 0 ? 1 : -1, 0);
        EXPECT_NEAR(c.control->getValue(), c.expected, 1e-6f) << c.what;
    }
    // Not while a drag is under way.
    panel.slider->setValue(0.0f);
    panel.frame.mouseDown(panel.handleGrip(), kLButton);
    // During a drag the wheel is ignored, even over the control being dragged. The pointer does
    // not move, so any change would have to come from the wheel.
    panel.frame.mouseWheel({SliderPanel::kX + 5, SliderPanel::kY + 5}, 1, 0);
    panel.frame.mouseUp(panel.handleGrip(), kLButton);
    EXPECT_EQ(panel.slider->getValue(), 0.0f);
}

TEST(Gestures, DoubleClickGivesTheDefaultLikeAControlClick) {
    GesturePanel panel;
    // None of the three starts at its default, so the checks at the end show that the double-click
    // changed each of them.
    panel.slider->setValue(0.9f);
    panel.knob->setValue(0.1f);
    panel.lever->setValue(1.0f);
    // The second press of a double-click carries the bit; the first is an
    // ordinary press (on the slider's slot it does nothing).
    for (const CPoint at :
         {CPoint{SliderPanel::kX + 5, SliderPanel::kY + 40}, CPoint{105, 15}, CPoint{143, 40}}) {
        // This press must change nothing by itself: it misses the slider's handle, does not turn
        // the knob, and hits the lever's bottom third, where it already stands.
        panel.click(at.x, at.y);
        panel.click(at.x, at.y, kLButton | kDoubleClick);
    }
    EXPECT_EQ(panel.slider->getValue(), 0.5f);
    EXPECT_EQ(panel.knob->getValue(), 0.5f);
    // The lever's own default is 0, the slider's and the knob's 0.5; none of them was set in this
    // test.
    EXPECT_EQ(panel.lever->getValue(), 0.0f);
}

// --- packed pictures

std::vector<unsigned char> packedHeader(uint32_t width, uint32_t height) {
    // The 12-byte header: the four letters KRLE, then width and height as 32-bit numbers, low byte
    // first.
    std::vector<unsigned char> b = {'K', 'R', 'L', 'E'};
    for (uint32_t v : {width, height})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    return b;
}

TEST(PackedPictures, RunsAndLiteralsGiveThePixelsRowByRow) {
    // 3 x 2: a run of four reds, then a literal green and blue.
    std::vector<unsigned char> b = packedHeader(3, 2);
    // A count byte of 128 or more starts a run of count - 126 copies of the pixel after it, so 130
    // means four. A smaller one starts count + 1 separate pixels, so 1 means two. The channels
    // come as red, green, blue.
    for (unsigned char v : {130, 255, 0, 0, 1, 0, 255, 0, 0, 0, 255}) b.push_back(v);
    std::string error;
    auto picture = CBitmap::fromPackedBytes(b.data(), b.size(), &error);
    ASSERT_TRUE(picture) << error;
    EXPECT_EQ(picture->width(), 3);
    EXPECT_EQ(picture->height(), 2);
    // The row is 3 wide, so the fourth red is the first pixel of the second row: a run may go on
    // across the end of a row.
    const Pixel expected[6] = {rgb(255, 0, 0), rgb(255, 0, 0), rgb(255, 0, 0),
                               rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(picture->pixel(i % 3, i / 3), expected[i]) << i;
}

TEST(PackedPictures, RefusesDamagedBytes) {
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // Appends the bytes after the header. The int values are narrowed here, so the tables can use
    // plain numbers.
    auto with = [](std::vector<unsigned char> head, std::initializer_list<int> tail) {
        for (int v : tail) head.push_back(static_cast<unsigned char>(v));
        return head;
    };
    // Each entry breaks one rule. For example, 129 gives three pixels where 2 x 2 needs four, 130
    // gives four where 2 x 1 has room for two, and a literal of two pixels needs six bytes but has
    // four.
    const Case cases[] = {
        {"empty", {}},
        {"short header", {'K', 'R', 'L', 'E', 1, 0}},
        {"wrong magic", with({'B', 'M', 'P', '!', 1, 0, 0, 0, 1, 0, 0, 0}, {0, 1, 2, 3})},
        {"zero width", with(packedHeader(0, 1), {0, 1, 2, 3})},
        {"too large", with(packedHeader(100000, 1), {0, 1, 2, 3})},
        {"too few pixels", with(packedHeader(2, 2), {129, 1, 2, 3})},
        {"a run past the picture", with(packedHeader(2, 1), {130, 1, 2, 3})},
        {"literal cut short", with(packedHeader(2, 1), {1, 1, 2, 3, 4})},
        {"run without its pixel", with(packedHeader(2, 1), {128, 1})},
        {"bytes after the picture", with(packedHeader(1, 1), {0, 1, 2, 3, 0, 1, 2, 3})},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CBitmap::fromPackedBytes(c.bytes.data(), c.bytes.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
}

TEST(PackedPictures, EveryZoomHasEveryPictureAtItsScaledSize) {
    if (findBitmapResource(2200) == nullptr) GTEST_SKIP() << "this build has no built-in pictures";
    // The scaled pictures exist as separate sets for these two zooms, and each id from first to
    // last must be in both.
    for (int zoom : {150, 200}) {
        for (int id = kFirstBitmapId; id <= kLastBitmapId; ++id) {
            auto small = CBitmap::fromResource(id);
            auto large = CBitmap::fromResource(id, zoom);
            ASSERT_TRUE(small && large) << id << " at " << zoom;
            // The added 50 rounds to the nearest pixel, halves upwards: a width of 13 at 150 gives
            // (1950 + 50) / 100 = 20. The same rule gives 336 and 448 for the height of picture
            // 2200.
            EXPECT_EQ(large->width(), (small->width() * zoom + 50) / 100) << id << " at " << zoom;
        }
        EXPECT_EQ(CBitmap::fromResource(2200, zoom)->height(), (224 * zoom + 50) / 100);
    }
    EXPECT_FALSE(CBitmap::fromResource(2200, 125)) << "no pictures for other zooms";
}

// --- the popup menu and the overlay

TEST(Frame, PopupMenuTakesOnePressAndEndsItself) {
    Panel panel;
    auto* button = panel.add(
        new COnOffButton(CRect::fromSize(20, 20, 17, 28), &panel.listener, 5, framedPicture(17, 28, 2)));
    for (int pressAt : {1, -1}) {  // on the second choice, then outside the menu
        // -2 is no index of a choice, so finding it unchanged later proves that the callback was
        // not called at all.
        int chosen = -2;
        // The callback refers to chosen, a local of this round, so the menu has to be finished
        // before the round ends. A new menu is made for each round.
        auto* menu = new CPopupMenu({10, 10}, {"100 %", "150 %", "200 %"}, 0, 2, [&](int i) { chosen = i; });
        panel.frame.showModal(menu);
        // Read before the press, because the menu ends itself and its pointer is not used after
        // that.
        const CRect item = menu->itemRect(1);
        EXPECT_NE(panel.at(item.left + 1, item.top + 1), rgb(90, 90, 90)) << "the menu is drawn";
        const CPoint where = pressAt >= 0 ? CPoint{item.left + 2, item.top + 2} : CPoint{190, 90};
        panel.frame.mouseDown(where, kLButton);
        // The menu is already gone when the button comes up. This release must not reach the panel
        // as part of a click.
        panel.frame.mouseUp(where, kLButton);
        // A press outside closes the menu without a call, so chosen keeps its -2; a press on the
        // second choice gives index 1.
        EXPECT_EQ(chosen, pressAt >= 0 ? 1 : -2);
        EXPECT_EQ(panel.frame.getModal(), nullptr);
        EXPECT_EQ(panel.at(12, 12), rgb(90, 90, 90)) << "the panel is back where the menu was";
    }
    EXPECT_TRUE(panel.listener.changes.empty()) << "nothing under the menu was pressed";
    EXPECT_EQ(button->getValue(), 0.0f);
}

TEST(Frame, OverlayIsDrawnOverTheViewsAndNeverTakesAPress) {
    Panel panel;
    auto* button = panel.add(
        new COnOffButton(CRect::fromSize(20, 20, 17, 28), &panel.listener, 5, framedPicture(17, 28, 2)));
    auto* label = new CTextLabel(2);
    label->setText("TUNE 0.5");
    label->moveTo({15, 25});
    panel.frame.setOverlay(label);
    // No redraw is asked for after setOverlay, so that call has to draw the label itself. (21, 27)
    // lies inside both the label, which starts at (15, 25), and the button.
    EXPECT_NE(panel.at(21, 27), frameColour(0)) << "the label covers the button";
    panel.click(21, 27);
    EXPECT_EQ(button->getValue(), 1.0f) << "the press went to the button beneath";
    label->setVisible(false);
    // The area under the hidden label is redrawn by hand. The label keeps its rectangle while
    // hidden, so its size can still be used to name that area.
    panel.frame.redrawArea(label->getViewSize());
    // Frame 1, not 0: the click above switched the button on while the label covered it.
    EXPECT_EQ(panel.at(21, 27), frameColour(1));
}

}  // namespace
}  // namespace kavo

namespace kavo {
namespace {

// --- the window system's reports

#if !defined(_WIN32) && __has_include(<X11/Xlib.h>)
// A window id no X server hands out (the top of the 29-bit id space): with
// a display the parent does not exist, without one there is no display.
void* const kMissingParent = reinterpret_cast<void*>(uintptr_t{0x1FFFFFFE});

// The hook is a plain function with no argument to carry a recorder, so the lines are kept where
// it can reach them. They last for the whole process, and a test clears them before counting.
std::vector<std::string>& reportedLines() {
    static std::vector<std::string> lines;
    return lines;
}
void recordLine(const char* line) {
    // Stored as a std::string, a copy, so the text passed in need not outlive the call.
    reportedLines().push_back(line);
}

// createPlatformWindow takes its listener by reference, so one has to exist even where no input is
// expected.
struct NoInput : PlatformWindowListener {
    void platformMouseDown(CPoint, int) override {}
    void platformMouseMoved(CPoint, int) override {}
    void platformMouseUp(CPoint, int) override {}
    void platformWheel(CPoint, int, int) override {}
    void platformMouseExited() override {}
};

TEST(WindowSystem, AWindowThatCannotBeMadeSaysWhyThroughTheHookOnly) {
    CDrawContext pixels(16, 8);
    NoInput listener;
    reportedLines().clear();
    setWindowDiagnostics(&recordLine);
    EXPECT_EQ(createPlatformWindow(kMissingParent, pixels, listener), nullptr);
    // Exactly one line for one failure. The assertion also stops the test before the next line
    // would index an empty vector.
    ASSERT_EQ(reportedLines().size(), 1u);
    // rfind with position 0 looks only at the very start, so a result of 0 means that the line
    // begins with the prefix.
    EXPECT_EQ(reportedLines()[0].rfind("editor: ", 0), 0u) << reportedLines()[0];
    // Without a hook the failure is as clean, and said nowhere.
    setWindowDiagnostics(nullptr);
    EXPECT_EQ(createPlatformWindow(kMissingParent, pixels, listener), nullptr);
    EXPECT_EQ(reportedLines().size(), 1u);
}
#endif

TEST(Zoom, TheScreensDotsPerInchGiveTheNearestZoom) {
    struct Case {
        int dpi, zoom;
    } cases[] = {{72, 100},  {96, 100},  {119, 100}, {120, 150}, {144, 150},
                 {167, 150}, {168, 200}, {192, 200}, {288, 200}, {0, 100}};
    // Taking 96 dots per inch as 100 %, the zooms 100, 150 and 200 stand for 96, 144 and 192. The
    // borders lie halfway, at 120 and 168, and belong to the larger zoom: 119 gives 100 and 120
    // gives 150. Densities beyond the range take the nearest end, and 0 gives 100.
    for (const Case& c : cases) EXPECT_EQ(zoomForDotsPerInch(c.dpi), c.zoom) << c.dpi << " dpi";
}

}  // namespace
}  // namespace kavo
