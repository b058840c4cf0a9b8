// The Xlib back end of the editor window: a child window inside the host's
// window, on a display connection of its own so that its events never mix
// with the host's, filled from the frame's picture with XPutImage. Input is
// read from that connection when the host idles the editor.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <mutex>

#include "engine/Log.h"
#include "gui/PlatformWindow.h"

namespace kavo {
namespace {

// X protocol errors go to a process-wide handler, and the default one ends
// the process. Around each request that may meet a window that is gone (an
// invalid parent id, a parent the host destroyed first) this trap puts a
// handler of its own in place, which swallows errors of our connection and
// passes any other connection's on to the handler it replaced.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* d) : guard(mutex()), display(d) {
        trapped() = d;
        lastError() = 0;
        previous() = XSetErrorHandler(&ErrorTrap::handler);
    }
    ~ErrorTrap() {
        XSync(display, False);
        XSetErrorHandler(previous());
        trapped() = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    // Waits for the server's answers; the first error code, or 0.
    int sync() {
        XSync(display, False);
        return lastError();
    }

private:
    static int handler(Display* d, XErrorEvent* event) {
        if (d == trapped()) {
            if (lastError() == 0) lastError() = event->error_code;
            return 0;
        }
        return previous() != nullptr ? previous()(d, event) : 0;
    }
    static std::mutex& mutex() {
        static std::mutex m;
        return m;
    }
    static Display*& trapped() {
        static Display* d = nullptr;
        return d;
    }
    static int& lastError() {
        static int code = 0;
        return code;
    }
    static XErrorHandler& previous() {
        static XErrorHandler h = nullptr;
        return h;
    }

    std::lock_guard<std::mutex> guard;
    Display* display;
};

int buttonBit(unsigned int button) {
    switch (button) {
        case Button1:
            return kLButton;
        case Button2:
            return kMButton;
        case Button3:
            return kRButton;
        default:
            return 0;  // wheel steps and extra buttons are not clicks
    }
}

int stateBits(unsigned int state) {
    int bits = 0;
    if (state & Button1Mask) bits |= kLButton;
    if (state & Button2Mask) bits |= kMButton;
    if (state & Button3Mask) bits |= kRButton;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

class X11Window final : public PlatformWindow {
public:
    X11Window(Display* d, const CDrawContext& buffer, PlatformWindowListener& owner)
        : display(d), pixels(buffer), listener(owner) {}

    ~X11Window() override {
        {
            ErrorTrap trap(display);
            if (image != nullptr) {
                image->data = nullptr;  // the frame's buffer, not Xlib's to free
                XDestroyImage(image);
            }
            if (gc != nullptr) XFreeGC(display, gc);
            if (window != 0) XDestroyWindow(display, window);
            if (colormap != 0) XFreeColormap(display, colormap);
        }
        XCloseDisplay(display);
    }

    bool create(Window parent) {
        ErrorTrap trap(display);
        XWindowAttributes parentAttributes;
        if (XGetWindowAttributes(display, parent, &parentAttributes) == 0 || trap.sync() != 0) {
            logMessage(kLogWarning, "editor: parent window 0x%lx does not exist",
                       static_cast<unsigned long>(parent));
            return false;
        }
        XVisualInfo info;
        if (!XMatchVisualInfo(display, XScreenNumberOfScreen(parentAttributes.screen), 24, TrueColor,
                              &info) ||
            info.red_mask != 0xFF0000 || info.green_mask != 0x00FF00 || info.blue_mask != 0x0000FF) {
            logMessage(kLogWarning, "editor: the display offers no 24-bit RGB visual");
            return false;
        }
        colormap = XCreateColormap(display, parent, info.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | ButtonMotionMask;
        window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(pixels.width()),
                               static_cast<unsigned>(pixels.height()), 0, 24, InputOutput, info.visual,
                               CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
        gc = XCreateGC(display, window, 0, nullptr);
        image = XCreateImage(display, info.visual, 24, ZPixmap, 0,
                             reinterpret_cast<char*>(const_cast<Pixel*>(pixels.pixels())),
                             static_cast<unsigned>(pixels.width()), static_cast<unsigned>(pixels.height()),
                             32, pixels.width() * static_cast<int>(sizeof(Pixel)));
        if (image != nullptr) {
            // Our words are in the machine's byte order; Xlib swaps them
            // for a server that wants the other one.
            const uint32_t probe = 1;
            image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
        }
        XMapWindow(display, window);
        if (trap.sync() != 0 || image == nullptr) {
            logMessage(kLogWarning, "editor: could not make the window inside 0x%lx",
                       static_cast<unsigned long>(parent));
            return false;
        }
        return true;
    }

    void present(const CRect& area) override {
        const CRect r = area.intersection(pixels.bounds());
        if (r.isEmpty() || image == nullptr) return;
        ErrorTrap trap(display);
        XPutImage(display, window, gc, image, r.left, r.top, r.left, r.top, static_cast<unsigned>(r.width()),
                  static_cast<unsigned>(r.height()));
    }

    void processEvents() override {
        CRect exposed;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.xany.window != window) continue;
            switch (event.type) {
                case Expose:
                    exposed = exposed.united(CRect::fromSize(event.xexpose.x, event.xexpose.y,
                                                             event.xexpose.width, event.xexpose.height));
                    break;
                case ButtonPress:
                case ButtonRelease: {
                    const int bit = buttonBit(event.xbutton.button);
                    if (bit == 0) break;
                    const CPoint where{event.xbutton.x, event.xbutton.y};
                    const int buttons = bit | (stateBits(event.xbutton.state) & (kShift | kControl | kAlt));
                    if (event.type == ButtonPress)
                        listener.platformMouseDown(where, buttons);
                    else
                        listener.platformMouseUp(where, buttons);
                    break;
                }
                case MotionNotify:
                    listener.platformMouseMoved({event.xmotion.x, event.xmotion.y},
                                                stateBits(event.xmotion.state));
                    break;
                default:
                    break;
            }
        }
        present(exposed);
    }

    void* nativeHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

private:
    Display* display;
    const CDrawContext& pixels;
    PlatformWindowListener& listener;
    Window window = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
};

}  // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CDrawContext& pixels,
                                                     PlatformWindowListener& listener) {
    if (parent == nullptr || pixels.width() <= 0 || pixels.height() <= 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        logMessage(kLogWarning, "editor: no X display to open the window on");
        return nullptr;
    }
    auto window = std::make_unique<X11Window>(display, pixels, listener);
    if (!window->create(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)))) return nullptr;
    return window;
}

}  // namespace kavo
