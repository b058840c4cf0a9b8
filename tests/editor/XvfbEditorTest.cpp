// The editor in a real X window, as a host on Linux shows it: the plug-in
// loaded through its entry point, its editor opened inside a parent window
// this test makes, the pointer driven through XTest while the test idles
// the editor, and what the window shows read back with XGetImage and
// compared with the pictures the controls are drawn from.
//
// The display is the one DISPLAY names; without one the test starts Xvfb,
// which picks a free display number, and stops it at the end. Only when no X server
// can be had at all does it skip.
#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/PluginHost.h"

extern char** environ;

namespace kavo::test {
namespace {

// --- the X server

class XServer {
public:
    // A display to use, or empty with the reason in skipReason.
    static XServer& get() {
        static XServer server;
        return server;
    }
    const std::string& displayName() const { return name; }
    const std::string& skipReason() const { return reason; }
    ~XServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

private:
    XServer() {
        if (const char* d = std::getenv("DISPLAY"); d != nullptr && *d != '\0' && reachable(d)) {
            name = d;
            return;
        }
        // Xvfb picks a free display number itself and writes it to the
        // pipe, so that test processes started side by side never share one.
        // -noreset: by default the server resets when its last client
        // leaves, and the probe below is such a client; a connection made
        // during that reset is refused.
        int fds[2];
        if (pipe(fds) != 0) {
            reason = "no pipe to hear Xvfb's display number on";
            return;
        }
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          "1280x1024x24",
                                         "-nolisten", "tcp",        "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (spawned != 0) {
            close(fds[0]);
            pid = 0;
            reason = "no DISPLAY, and Xvfb cannot be started (is the xvfb package installed?)";
            return;
        }
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        const std::string display = ":" + number;
        if (number.empty() || !reachable(display.c_str())) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = 0;
            reason = "no DISPLAY, and the Xvfb started did not come up";
            return;
        }
        name = display;
        setenv("DISPLAY", display.c_str(), 1);  // the plug-in's window opens on it too
    }
    static bool reachable(const char* display) {
        Display* d = XOpenDisplay(display);
        if (d == nullptr) return false;
        XCloseDisplay(d);
        return true;
    }

    std::string name;
    std::string reason;
    pid_t pid = 0;
};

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
    auto u32 = [&](size_t at) {
        return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
    };
    const uint32_t offset = u32(10);
    p.width = static_cast<int>(u32(18));
    p.height = static_cast<int>(u32(22));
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

constexpr uint32_t kWhite = 0xFFFFFF;

// --- the test

class XvfbEditor : public ::testing::Test {
protected:
    void SetUp() override {
        XServer& server = XServer::get();
        if (server.displayName().empty()) GTEST_SKIP() << server.skipReason();
        display = XOpenDisplay(server.displayName().c_str());
        ASSERT_NE(display, nullptr);
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor))
            GTEST_SKIP() << "the X server has no XTEST extension";
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 940, 224, 0, 0, 0);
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
    }

    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }
    std::vector<Window> children() {
        Window root, up, *list = nullptr;
        unsigned int count = 0;
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &up, &list, &count)) result.assign(list, list + count);
        if (list != nullptr) XFree(list);
        return result;
    }
    // The pointer to (x, y) of the parent window, and the left button.
    void pointerTo(int x, int y) {
        int rootX = 0, rootY = 0;
        Window child;
        XTranslateCoordinates(display, parent, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
        XSync(display, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, 0);
        XSync(display, False);
    }
    // Idles the editor until done() holds or a second has passed.
    bool idleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 100; ++i) {
            host.dispatch(vst::effEditIdle);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    Picture screenshot() {
        Picture shot;
        XImage* image = XGetImage(display, parent, 0, 0, 940, 224, AllPlanes, ZPixmap);
        if (image == nullptr) return shot;
        shot.width = 940;
        shot.height = 224;
        for (int y = 0; y < 224; ++y)
            for (int x = 0; x < 940; ++x) shot.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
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
