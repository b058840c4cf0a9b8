// kavo60 with its window, under Xvfb: the window opens at the panel's size
// with the program's name as its title, a click on a key of the panel is
// heard at the JACK output, Page Up steps to the next program, and closing
// the window ends the program cleanly.
#include <gtest/gtest.h>

// After gtest: Xlib defines None, Bool and Status as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "JackTestSupport.h"
#include "support/FakePointer.h"
#include "support/PluginHost.h"
#include "support/Signal.h"
#include "support/VirtualDisplay.h"

namespace kavo::test {
namespace {

std::string titleOf(Display* display, Window window) {
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name != nullptr) title = name;
    if (name != nullptr) XFree(name);
    return title;
}

// kavo60's top-level window: the root's child of class "kavo60".
Window findKavoWindow(Display* display) {
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && found == 0; ++i) {
            XClassHint hint{};
            if (XGetClassHint(display, children[i], &hint)) {
                if (hint.res_name != nullptr && std::string(hint.res_name) == "kavo60") found = children[i];
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

bool eventually(const std::function<bool()>& done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(long(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(Kavo60Window, OpensAtThePanelsSizePlaysAKeyStepsProgramsAndClosesCleanly) {
    JackServer server;
    if (!server.skipReason().empty()) GTEST_SKIP() << server.skipReason();
    ASSERT_TRUE(server.running()) << server.error();
    if (!onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed (Debian package xvfb)";
    // An Xvfb of the test's own: kavo60 is told its name, not the DISPLAY the test runs under.
    VirtualDisplay x(VirtualDisplay::Source::ownXvfb);
    ASSERT_FALSE(x.name().empty()) << x.failure();
    Display* display = XOpenDisplay(x.name().c_str());
    ASSERT_NE(display, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));

    // What the plug-in itself says: the panel's size and the programs' names.
    std::string firstName, secondName;
    int width = 0, height = 0;
    {
        PluginHost plugin;
        ASSERT_TRUE(plugin.open()) << plugin.error();
        vst::ERect* rect = nullptr;
        ASSERT_EQ(plugin.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        firstName = plugin.text(vst::effGetProgramNameIndexed, 0);
        secondName = plugin.text(vst::effGetProgramNameIndexed, 1);
    }
    ASSERT_NE(firstName, secondName);

    Kavo60 kavo(server.name(), {"--fresh", "--set", "vca_mode=1", "--set", "arpeggio_switch=0"}, "",
                {"DISPLAY=" + x.name()});
    TestClient client(server);
    ASSERT_TRUE(client.ok()) << client.error();
    ASSERT_TRUE(client.connectTo(kavo.clientName())) << client.error() << kavo.errorOutput();
    Window window = 0;
    ASSERT_TRUE(eventually([&] { return (window = findKavoWindow(display)) != 0; }, 20.0))
        << "no kavo60 window on " << x.name() << "\n"
        << kavo.errorOutput();

    XWindowAttributes attributes;
    ASSERT_TRUE(eventually(
        [&] {
            return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
        },
        10.0));
    EXPECT_EQ(attributes.width, width);
    EXPECT_EQ(attributes.height, height);
    EXPECT_EQ(titleOf(display, window), firstName);

    // The lowest key of the panel (C, at 135, 200), pressed for half a
    // second: heard at the output, and silent before.
    const size_t before = client.recorded();
    ASSERT_TRUE(client.waitFor(before + kServerRate / 4));
    EXPECT_EQ(peak(client.channel(0, before, before + kServerRate / 4)), 0.0);
    movePointer(display, window, 135, 200);
    pressLeftButton(display, true);
    const size_t pressed = client.recorded();
    ASSERT_TRUE(client.waitFor(pressed + kServerRate / 2));
    pressLeftButton(display, false);
    EXPECT_GT(peak(client.channel(0, pressed, pressed + kServerRate / 2)), 1e-3) << "the key is not heard";

    // Page Up with the pointer over the window: the next program, in the
    // title; Page Down: back to the first.
    auto press = [&](KeySym key) {
        const KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, 0);
        XTestFakeKeyEvent(display, code, False, 0);
        XSync(display, False);
    };
    press(XK_Page_Up);
    EXPECT_TRUE(eventually([&] { return titleOf(display, window) == secondName; }, 5.0))
        << "title after Page Up: " << titleOf(display, window);
    press(XK_Page_Down);
    EXPECT_TRUE(eventually([&] { return titleOf(display, window) == firstName; }, 5.0))
        << "title after Page Down: " << titleOf(display, window);

    // The window manager's close button: WM_DELETE_WINDOW.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XSync(display, False);
    const ExitResult exit = kavo.waitForExit(5.0);
    ASSERT_TRUE(exit.exited) << "still running 5 s after its window was closed";
    EXPECT_EQ(exit.code, 0) << kavo.errorOutput();
    EXPECT_LT(exit.seconds, 1.0);
    XCloseDisplay(display);
}

}  // namespace
}  // namespace kavo::test
