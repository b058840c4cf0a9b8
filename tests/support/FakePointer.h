// The pointer and its buttons moved through the XTest extension, as a user
// would move them, for the tests that click into real windows.
//
// Header only, so that it is compiled just into the programs that link Xtst.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace kavo::test {

// The pointer to (x, y) of window.
inline void movePointer(Display* display, Window window, int x, int y) {
    int rootX = 0, rootY = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display, DefaultScreen(display), rootX, rootY, 0);
    XSync(display, False);
}

// The left button down or up, where the pointer is.
inline void pressLeftButton(Display* display, bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, 0);
    XSync(display, False);
}

}  // namespace kavo::test
