// The editor in a real X window, as a host on Linux shows it: the plug-in
// loaded through its entry point, its editor opened inside a parent window
// this test makes, the pointer driven through XTest while the test idles
// the editor, and what the window shows read back with XGetImage and
// compared with the pictures the controls are drawn from.
//
// The display is the one DISPLAY names; without one the test starts Xvfb,
// which picks a free display number, and stops it at the end. Only when no X server
// can be had at all does it skip. The screens of other depths (16 and 30
// bits) are always Xvfb servers of their own.
//
// Each test gives the plug-in a configuration folder of its own, so the zoom
// the editor remembers is the test's and the user's is never touched.
#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/FakePointer.h"
#include "support/PackedPicture.h"
#include "support/PluginHost.h"
#include "support/VirtualDisplay.h"

namespace kavo::test {
namespace {

// --- the X server

// One display a depth for the whole program, wide enough for the panel at
// 200 %: depth 24 may be the DISPLAY the test runs under; the screens of
// other depths are always Xvfb servers of their own.
VirtualDisplay& displayOfDepth(int depth) {
    static VirtualDisplay display24(VirtualDisplay::Source::displayFirst, "2048x1536x24");
    static VirtualDisplay display16(VirtualDisplay::Source::ownXvfb, "2048x1536x16");
    static VirtualDisplay display30(VirtualDisplay::Source::ownXvfb, "2048x1536x30");
    return depth == 16 ? display16 : depth == 30 ? display30 : display24;
}

// --- the pictures the window should show

struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, top row first
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// The committed 24-bit BMP of a picture (bottom-up rows, padded to 4 bytes).
Picture loadBmp(const std::string& file) {
    std::ifstream in(std::string(KAVO_BITMAP_DIR) + "/" + file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Picture p;
    if (b.size() < 54) return p;
    const uint32_t offset = littleEndian32(b, 10);
    p.width = static_cast<int>(littleEndian32(b, 18));
    p.height = static_cast<int>(littleEndian32(b, 22));
    const size_t stride = (static_cast<size_t>(p.width) * 3 + 3) & ~size_t(3);
    if (b.size() < offset + stride * p.height) return Picture{};
    p.pixels.resize(static_cast<size_t>(p.width) * p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const unsigned char* s = &b[offset + stride * (p.height - 1 - y) + 3 * x];
            p.pixels[static_cast<size_t>(y) * p.width + x] = (uint32_t(s[2]) << 16) | (s[1] << 8) | s[0];
        }
    return p;
}

// A picture drawn for a larger zoom, packed.
Picture loadPacked(int zoom, const std::string& file) {
    std::ifstream in(std::string(KAVO_ZOOM_DIR) + std::to_string(zoom) + "/" + file, std::ios::binary);
    const std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
    Picture p;
    unpackPicture(b, p.width, p.height, p.pixels);
    return p;
}

constexpr uint32_t kWhite = 0xFFFFFF;
constexpr int kVcfFrq = 26;

// --- the test

class XvfbEditor : public ::testing::Test {
protected:
    // The depth of the screen the test runs on.
    virtual int depth() const { return 24; }

    void SetUp() override {
        VirtualDisplay& server = displayOfDepth(depth());
        if (server.name().empty()) GTEST_SKIP() << server.failure();
        server.makeDefault();  // the plug-in's window opens on it too
        std::string folder = (std::filesystem::temp_directory_path() / "kavo60-xvfb-config.XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        configFolder = folder;
        setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        display = XOpenDisplay(server.name().c_str());
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        // Room for the panel at 200 %.
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1880, 448, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        ASSERT_TRUE(host.open()) << host.error();
        host.start(44100.0f, 512);
    }
    void TearDown() override {
        if (host.effect() != nullptr) host.dispatch(vst::effEditClose);
        host.close();
        if (display != nullptr) {
            if (parent != 0) XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
        if (!configFolder.empty()) {
            std::remove(settingsFile().c_str());
            rmdir((configFolder + "/Kavo60").c_str());
            rmdir(configFolder.c_str());
        }
    }

    std::string settingsFile() const { return configFolder + "/Kavo60/editor.conf"; }
    void writeSettings(const std::string& text) {
        mkdir((configFolder + "/Kavo60").c_str(), 0755);
        std::ofstream(settingsFile()) << text;
    }
    std::string readSettings() const {
        std::ifstream in(settingsFile());
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // A new instance, which reads the remembered zoom.
    void reopenPlugin() {
        host.close();
        ASSERT_TRUE(host.open()) << host.error();
        host.start(44100.0f, 512);
    }
    // The editor's window size as the host asks it before opening.
    std::pair<int, int> editorRect() {
        vst::ERect* rect = nullptr;
        if (host.dispatch(vst::effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr) return {0, 0};
        return {rect->right - rect->left, rect->bottom - rect->top};
    }
    std::pair<int, int> childSize() {
        const std::vector<Window> open = children();
        XWindowAttributes attributes;
        if (open.size() != 1 || !XGetWindowAttributes(display, open[0], &attributes)) return {0, 0};
        return {attributes.width, attributes.height};
    }
    // The gestures and values the host heard for index, in order.
    std::vector<std::string> editsOf(int index) {
        std::vector<std::string> out;
        for (const HostCall& call : host.hostCalls()) {
            if (call.index != index) continue;
            if (call.opcode == vst::audioMasterBeginEdit) out.push_back("begin");
            if (call.opcode == vst::audioMasterEndEdit) out.push_back("end");
            if (call.opcode == vst::audioMasterAutomate) out.push_back("value");
        }
        return out;
    }
    void shift(bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Shift_L), down ? True : False, 0);
        XSync(display, False);
    }
    // One wheel notch: button 4 up, 5 down, pressed and released.
    void wheel(int notches) {
        for (int i = 0; i < std::abs(notches); ++i) {
            XTestFakeButtonEvent(display, notches > 0 ? 4 : 5, True, 0);
            XTestFakeButtonEvent(display, notches > 0 ? 4 : 5, False, 0);
        }
        XSync(display, False);
    }
    void settle() {
        idleUntil([] { return false; });
    }

    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }
    // The editor open with VCF FREQ at the bottom of its travel, where the
    // drags start, and the host's records cleared.
    void openWithVcfFrqAtTheBottom() {
        host.setParameter(kVcfFrq, 0.0f);
        ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
        settle();
        host.clearRecords();
    }
    std::vector<Window> children() {
        Window root, up, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &up, &list, &count)) result.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return result;
    }
    // The pointer to (x, y) of the parent window, and the left button.
    void pointerTo(int x, int y) { movePointer(display, parent, x, y); }
    void button(bool down) { pressLeftButton(display, down); }
    // Idles the editor until done() holds or a second has passed.
    bool idleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            host.dispatch(vst::effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // What the window shows, as 0x00RRGGBB on a 24-bit screen; on others
    // the screen's own pixel values.
    Picture screenshot(int width = 940, int height = 224) {
        Picture shot;
        XImage* image = XGetImage(display, parent, 0, 0, width, height, AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot.width = width;
        shot.height = height;
        const unsigned long mask = depth() == 24 ? 0xFFFFFFul : ~0ul;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                shot.pixels.push_back(static_cast<uint32_t>(XGetPixel(image, x, y) & mask));
        XDestroyImage(image);
        return shot;
    }
    // How many pixels of frame frameIndex (height h) of picture, placed at
    // (left, top), the screenshot shows differently, over rows [from, to)
    // and ignoring the picture's white (transparent) pixels.
    static int differences(const Picture& shot, const Picture& picture, int left, int top, int h,
                           int frameIndex, int from, int to) {
        int count = 0;
        for (int y = from; y < to; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const uint32_t p = picture.at(x, frameIndex * h + y);
                if (p != kWhite && shot.at(left + x, top + y) != p) ++count;
            }
        return count;
    }
    float peak() {
        float m = 0.0f;
        for (int block = 0; block < 8; ++block) {
            host.render(512);
            for (float s : host.left) m = std::max(m, std::fabs(s));
        }
        return m;
    }
    bool automated(int index, float low, float high) {
        for (const Automation& a : host.automations())
            if (a.index == index && a.value >= low && a.value <= high) return true;
        return false;
    }

    Display* display = nullptr;
    Window parent = 0;
    PluginHost host;
    std::string configFolder;
};

TEST_F(XvfbEditor, RefusesParentsThatAreNotWindowsAndClosesCleanly) {
    vst::ERect* rect = nullptr;
    ASSERT_EQ(host.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 940);
    EXPECT_EQ(rect->bottom - rect->top, 224);
    // A window id the server has never given out, and one already destroyed.
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{0x7ffffff0})), 0);
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(gone))),
              0);
    EXPECT_EQ(host.dispatch(vst::effEditOpen, 0, 0, nullptr), 0);
    host.dispatch(vst::effEditIdle);
    host.dispatch(vst::effEditClose);
    // Opened twice, closed twice: one child while open, none after.
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    EXPECT_EQ(children().size(), 1u);
    host.dispatch(vst::effEditClose);
    host.dispatch(vst::effEditClose);
    host.dispatch(vst::effEditIdle);
    EXPECT_TRUE(children().empty());
}

TEST_F(XvfbEditor, KeyAndSliderDrivenByThePointerShowAndSoundAsExpected) {
    const Picture panel = loadBmp("2200_panel.bmp");
    const Picture handle = loadBmp("2202_slider_handle.bmp");
    const Picture keyC = loadBmp("2210_key_c.bmp");
    ASSERT_EQ(panel.width, 940);
    ASSERT_EQ(handle.width, 11);
    ASSERT_EQ(keyC.width, 22);

    const int vcfFrq = 26;
    host.setParameter(vcfFrq, 0.0f);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    const std::vector<Window> open = children();
    ASSERT_EQ(open.size(), 1u);
    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(display, open[0], &attributes));
    EXPECT_EQ(attributes.width, 940);
    EXPECT_EQ(attributes.height, 224);
    idleUntil([] { return false; });  // let the window show itself

    // The panel where no control lies, the VCF FREQ handle at the bottom of
    // its travel (top edge at 33 + 44, one pixel right of the slot at 526),
    // the lowest C released.
    Picture shot = screenshot();
    ASSERT_EQ(shot.width, 940);
    EXPECT_EQ(shot.at(5, 5), panel.at(5, 5));
    EXPECT_EQ(shot.at(930, 10), panel.at(930, 10));
    EXPECT_EQ(differences(shot, handle, 527, 77, 5, 0, 0, 5), 0);
    EXPECT_EQ(differences(shot, keyC, 130, 111, 107, 0, 60, 107), 0);

    // The lowest C pressed: note 36 sounds and the key shows pressed.
    const bool rendersSound = [&] {
        host.sendMidi({{0x90, 60, 100}});
        const bool sounds = peak() > 1e-4f;
        host.sendMidi({{0xB0, 123, 0}});
        for (int i = 0; i < 200; ++i) host.render(512);  // let the release die away
        return sounds;
    }();
    pointerTo(135, 200);
    button(true);
    EXPECT_TRUE(idleUntil([&] { return differences(screenshot(), keyC, 130, 111, 107, 1, 60, 107) == 0; }))
        << "the key does not show pressed";
    if (rendersSound)
        EXPECT_GT(peak(), 1e-4f) << "the key pressed on screen is not heard";
    else
        std::printf(
            "[ NOTE     ] the plug-in renders no sound for a MIDI note either; the sound of the key is not "
            "checked\n");
    button(false);
    EXPECT_TRUE(idleUntil([&] { return differences(screenshot(), keyC, 130, 111, 107, 0, 60, 107) == 0; }))
        << "the key does not show released";
    EXPECT_TRUE(host.automations().empty()) << "keys tell the host nothing";

    // VCF FREQ dragged by its handle 21 pixels up: half way, told to the host.
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 70);
    pointerTo(532, 58);
    button(false);
    EXPECT_TRUE(idleUntil([&] { return automated(vcfFrq, 0.49f, 0.51f); }))
        << "the drag was not reported to the host";
    EXPECT_NEAR(host.getParameter(vcfFrq), 0.5f, 0.01f);
    shot = screenshot();
    EXPECT_EQ(differences(shot, handle, 527, 77 - 21, 5, 0, 0, 5), 0);

    // Host automation moves the handle to the top of its travel.
    host.setParameter(vcfFrq, 1.0f);
    EXPECT_TRUE(idleUntil([&] { return differences(screenshot(), handle, 527, 35, 5, 0, 0, 5) == 0; }));

    host.dispatch(vst::effEditClose);
    EXPECT_TRUE(children().empty());
}

// The pixels of shot over the rectangle that differ from the panel picture.
int panelDifferences(const Picture& shot, const Picture& panel, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
            if (shot.at(x, y) != panel.at(x, y)) ++count;
    return count;
}

TEST_F(XvfbEditor, DragTellsTheHostBeginValuesAndEndAndShiftDragGoesATenthAsFar) {
    ASSERT_NO_FATAL_FAILURE(openWithVcfFrqAtTheBottom());
    // The handle of VCF FREQ (slot at 526, 33) sits at the bottom of its
    // travel; 21 pixels up is half of it.
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 70);
    pointerTo(532, 58);
    button(false);
    ASSERT_TRUE(idleUntil([&] { return !editsOf(kVcfFrq).empty() && editsOf(kVcfFrq).back() == "end"; }));
    const std::vector<std::string> edits = editsOf(kVcfFrq);
    ASSERT_GE(edits.size(), 3u);
    EXPECT_EQ(edits.front(), "begin");
    EXPECT_EQ(edits.back(), "end");
    for (size_t i = 1; i + 1 < edits.size(); ++i) EXPECT_EQ(edits[i], "value") << "at " << i;
    for (const HostCall& call : host.hostCalls()) {
        if (call.opcode == vst::audioMasterBeginEdit || call.opcode == vst::audioMasterEndEdit) {
            EXPECT_EQ(call.index, kVcfFrq) << "a gesture on another parameter";
        }
    }
    const float plain = host.getParameter(kVcfFrq);
    EXPECT_NEAR(plain, 0.5f, 0.01f);

    // The same 21 pixels with Shift held, from the bottom again.
    host.setParameter(kVcfFrq, 0.0f);
    settle();
    shift(true);
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 70);
    pointerTo(532, 58);
    button(false);
    shift(false);
    settle();
    EXPECT_NEAR(host.getParameter(kVcfFrq), plain / 10.0f, 0.002f);
}

TEST_F(XvfbEditor, WheelNotchesStepTheSliderAndADoubleClickRestoresItsDefault) {
    host.setParameter(kVcfFrq, 0.25f);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    settle();
    host.clearRecords();
    pointerTo(532, 40);  // over the slot, above the handle
    wheel(3);
    settle();
    EXPECT_NEAR(host.getParameter(kVcfFrq), 0.25f + 3.0f / 127.0f, 1e-5f);
    EXPECT_EQ(editsOf(kVcfFrq), (std::vector<std::string>{"begin", "value", "end", "begin", "value", "end",
                                                          "begin", "value", "end"}));
    wheel(-1);
    settle();
    EXPECT_NEAR(host.getParameter(kVcfFrq), 0.25f + 2.0f / 127.0f, 1e-5f);

    // Two quick clicks on the slot: the first does nothing there, the second
    // makes a double-click, which gives the default, 0.5.
    host.setParameter(kVcfFrq, 0.9f);
    settle();
    pointerTo(532, 75);
    button(true);
    button(false);
    button(true);
    button(false);
    EXPECT_TRUE(idleUntil([&] { return std::fabs(host.getParameter(kVcfFrq) - 0.5f) < 1e-6f; }))
        << "after a double-click the value is " << host.getParameter(kVcfFrq);
}

TEST_F(XvfbEditor, ReadoutShowsWhileDraggingAndGoesASecondAfterThePointerLeaves) {
    const Picture panel = loadBmp("2200_panel.bmp");
    ASSERT_EQ(panel.width, 940);
    host.setParameter(kVcfFrq, 0.0f);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    pointerTo(5, 215);  // bare panel
    settle();
    // The readout's place: under VCF FREQ, where only legends are printed.
    auto readoutShown = [&] { return panelDifferences(screenshot(), panel, 490, 84, 580, 104) > 100; };
    EXPECT_FALSE(readoutShown());
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 60);
    EXPECT_TRUE(idleUntil(readoutShown)) << "no readout while dragging";
    button(false);
    pointerTo(5, 215);
    settle();  // a second of idling
    EXPECT_TRUE(idleUntil([&] { return !readoutShown(); }));
    EXPECT_EQ(panelDifferences(screenshot(), panel, 490, 84, 580, 104), 0) << "the panel is whole again";
    // Keys show nothing.
    const Picture before = screenshot();
    pointerTo(141, 200);
    settle();
    EXPECT_EQ(panelDifferences(screenshot(), before, 0, 0, 940, 224), 0);
}

TEST_F(XvfbEditor, At200PercentTheWindowShowsTheLargeArtworkAndKeysPlayWhereTheyAreDrawn) {
    const Picture panel = loadPacked(200, "2200_panel.krle");
    const Picture keyC = loadPacked(200, "2210_key_c.krle");
    const Picture handle = loadPacked(200, "2202_slider_handle.krle");
    ASSERT_EQ(panel.width, 1880);
    ASSERT_EQ(keyC.width, 44);
    writeSettings("zoom=200\n");
    reopenPlugin();
    EXPECT_EQ(editorRect(), std::make_pair(1880, 448));
    host.setParameter(kVcfFrq, 0.0f);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    EXPECT_EQ(childSize(), std::make_pair(1880, 448));
    settle();
    const Picture shot = screenshot(1880, 448);
    // Above every control the panel is the picture itself.
    EXPECT_EQ(panelDifferences(shot, panel, 0, 0, 1880, 66), 0);
    // The VCF FREQ handle at the bottom of its travel, at twice the place;
    // the lowest C released, below the black keys.
    EXPECT_EQ(differences(shot, handle, 2 * 526 + 2, 2 * 33 + 88, 10, 0, 0, 10), 0);
    EXPECT_EQ(differences(shot, keyC, 2 * 130, 2 * 111, 214, 0, 120, 214), 0);

    // The lowest C, clicked where it is drawn, sounds and shows pressed.
    pointerTo(2 * 130 + 22, 2 * 111 + 200);
    button(true);
    EXPECT_TRUE(idleUntil([&] {
        return differences(screenshot(1880, 448), keyC, 260, 222, 214, 1, 120, 214) == 0;
    })) << "the key does not show pressed";
    EXPECT_GT(peak(), 1e-4f) << "the key pressed on screen is not heard";
    button(false);
    settle();
}

TEST_F(XvfbEditor, RightClickMenuZoomsTheWindowWhenTheHostAgreesAndRemembersIt) {
    struct Case {
        const char* what;
        intptr_t hostAnswer;
        std::pair<int, int> size;
        const char* remembered;
    } cases[] = {{"a host that cannot resize", 0, {940, 224}, ""},
                 {"a host that resizes", 1, {1880, 448}, "zoom=200\n"}};
    for (const Case& c : cases) {
        std::remove(settingsFile().c_str());
        reopenPlugin();
        host.setSizeWindowAnswer(c.hostAnswer);
        ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1) << c.what;
        settle();
        host.clearRecords();
        // A right click on bare panel at the bottom left; the menu's three
        // lines of 14 pixels (its dots are 2 pixels at 100 %) stand above
        // the panel's lower edge: 100 % from y 180, 150 % from 194, 200 %
        // from 208.
        pointerTo(5, 215);
        XTestFakeButtonEvent(display, 3, True, 0);
        XTestFakeButtonEvent(display, 3, False, 0);
        XSync(display, False);
        settle();
        pointerTo(20, 214);
        button(true);
        button(false);
        settle();
        bool asked = false;
        for (const HostCall& call : host.hostCalls())
            asked = asked ||
                    (call.opcode == vst::audioMasterSizeWindow && call.index == 1880 && call.value == 448);
        EXPECT_TRUE(asked) << c.what << ": the host was not asked for 1880 x 448";
        EXPECT_EQ(childSize(), c.size) << c.what;
        EXPECT_EQ(editorRect(), c.size) << c.what;
        EXPECT_EQ(readSettings(), c.remembered) << c.what;
        host.dispatch(vst::effEditClose);
    }
    host.setSizeWindowAnswer(1);
    reopenPlugin();
    EXPECT_EQ(editorRect(), std::make_pair(1880, 448)) << "a new instance opens at the remembered zoom";
}

// A host that closes the editor in the middle of a drag: the gesture ends
// for the host, and the pointer's later moves, wheel steps and release
// change nothing.
TEST_F(XvfbEditor, DragAndWheelWhileTheHostClosesTheEditorChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(openWithVcfFrqAtTheBottom());
    pointerTo(532, 79);
    button(true);
    pointerTo(532, 70);
    idleUntil([&] { return host.getParameter(kVcfFrq) > 0.1f; });
    pointerTo(532, 60);  // not yet taken from the queue when the host closes
    host.dispatch(vst::effEditClose);
    const float atClose = host.getParameter(kVcfFrq);
    const size_t callsAtClose = host.hostCalls().size();
    pointerTo(532, 40);
    wheel(3);
    button(false);
    for (int i = 0; i < 10; ++i) host.dispatch(vst::effEditIdle);
    EXPECT_EQ(host.getParameter(kVcfFrq), atClose);
    EXPECT_EQ(host.hostCalls().size(), callsAtClose);
    const std::vector<std::string> edits = editsOf(kVcfFrq);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.front(), "begin");
    EXPECT_EQ(edits.back(), "end") << "the gesture the close cut short still ends";
}

// Screens of other depths: the window opens and shows the panel's colours
// as near as the screen's pixels hold them.
class XvfbOtherDepth : public XvfbEditor, public ::testing::WithParamInterface<int> {
protected:
    int depth() const override { return GetParam(); }
};

TEST_P(XvfbOtherDepth, EditorOpensAndItsImageMatchesTheArtworkAfterConversion) {
    const Picture panel = loadBmp("2200_panel.bmp");
    const Picture knob = loadBmp("2219_tune_knob.bmp");
    ASSERT_EQ(panel.width, 940);
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1)
        << "refused a " << depth() << "-bit screen";
    EXPECT_EQ(childSize(), std::make_pair(940, 224));
    settle();
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    ASSERT_EQ(visual->c_class, TrueColor);
    // Each channel of the screen's pixel back to its top eight bits, and the
    // artwork's channel cut to the screen's width.
    struct Channel {
        unsigned long mask;
        int shift = 0, bits = 0;
    } channels[3] = {{visual->red_mask}, {visual->green_mask}, {visual->blue_mask}};
    for (Channel& c : channels) {
        unsigned long m = c.mask;
        while (m != 0 && (m & 1) == 0) m >>= 1, ++c.shift;
        while (m & 1) m >>= 1, ++c.bits;
    }
    auto agree = [&](uint32_t screen, uint32_t art) {
        for (int i = 0; i < 3; ++i) {
            const Channel& c = channels[i];
            const unsigned shown = static_cast<unsigned>((screen & c.mask) >> c.shift);
            const unsigned top8 = c.bits >= 8 ? shown >> (c.bits - 8) : shown << (8 - c.bits);
            const unsigned wanted = (art >> (16 - 8 * i)) & 0xFF;
            const unsigned cut = c.bits >= 8 ? wanted : (wanted >> (8 - c.bits)) << (8 - c.bits);
            if (top8 != cut) return false;
        }
        return true;
    };
    const Picture shot = screenshot();
    int wrong = 0;
    for (int y = 0; y < 33; ++y)
        for (int x = 0; x < 940; ++x) wrong += agree(shot.at(x, y), panel.at(x, y)) ? 0 : 1;
    EXPECT_EQ(wrong, 0) << "panel pixels above the controls that do not match";
    // The TUNE knob at the middle of its travel: frame 50 of the strip.
    host.setParameter(7, 0.5f);
    settle();
    const Picture again = screenshot();
    int knobWrong = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 14; ++x)
            knobWrong += agree(again.at(80 + x, 52 + y), knob.at(x, 50 * 14 + y)) ? 0 : 1;
    EXPECT_EQ(knobWrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Screens, XvfbOtherDepth, ::testing::Values(16, 30),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::to_string(info.param) + "bit";
                         });

// A host that destroys its own window before closing the editor: drawing,
// idling and closing then meet a window that is gone, which must not reach
// Xlib's default error handler (it would end the host).
TEST_F(XvfbEditor, ParentDestroyedBeforeTheEditorClosesIsSurvived) {
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = 0;
    host.setParameter(26, 0.9f);  // something to draw
    for (int i = 0; i < 5; ++i) host.dispatch(vst::effEditIdle);
    host.dispatch(vst::effEditClose);
    EXPECT_FLOAT_EQ(host.getParameter(26), 0.9f);
}

// A host that closes the plug-in with its window open and never idles it.
TEST_F(XvfbEditor, PluginClosedWithItsWindowOpenTakesTheWindowAlong) {
    ASSERT_EQ(host.dispatch(vst::effEditOpen, 0, 0, parentHandle()), 1);
    EXPECT_EQ(children().size(), 1u);
    host.close();
    EXPECT_TRUE(children().empty());
}

}  // namespace
}  // namespace kavo::test
