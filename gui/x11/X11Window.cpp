// The Xlib back end of the editor window: a child window inside the host's
// window, on a display connection of its own so that its events never mix
// with the host's, filled from the frame's picture with XPutImage. Input is
// read from that connection when the host idles the editor.
//
// Any TrueColor visual will do: on the common 24-bit one with 32-bit pixels
// in red-green-blue order the frame's picture goes out as it is; on any
// other (16-bit, 30-bit, other channel orders) each presented area is first
// converted into the visual's own pixels. Only a display without TrueColor
// visuals (palette-based ones) is refused.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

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

// The time and place within which a second press makes a double-click.
constexpr Time kDoubleClickMilliseconds = 400;
constexpr int kDoubleClickDistance = 4;

// Where a channel's bits lie in a visual's pixel.
struct Channel {
    int shift = 0;
    int bits = 0;
    static Channel of(unsigned long mask) {
        Channel c;
        if (mask == 0) return c;
        while ((mask & 1) == 0) {
            mask >>= 1;
            ++c.shift;
        }
        while (mask & 1) {
            mask >>= 1;
            ++c.bits;
        }
        return c;
    }
    // An 8-bit intensity in this channel's width: fewer bits keep the top
    // ones, more bits repeat the top ones below, so 255 stays full scale.
    unsigned long place(int value) const {
        unsigned long v = static_cast<unsigned long>(value);
        if (bits <= 8)
            v >>= 8 - bits;
        else
            v = (v << (bits - 8)) | (v >> (16 - bits));
        return v << shift;
    }
};

// The visual to draw with: the parent's when it is TrueColor, else the
// screen's deepest TrueColor visual of up to 32 bits. False when the
// screen has none.
bool chooseVisual(Display* display, int screen, Visual* parentVisual, XVisualInfo* chosen) {
    XVisualInfo wanted{};
    wanted.screen = screen;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* list = XGetVisualInfo(display, VisualScreenMask | VisualClassMask, &wanted, &count);
    if (list == nullptr) return false;
    int best = -1;
    for (int i = 0; i < count; ++i) {
        if (list[i].depth < 8 || list[i].depth > 32) continue;
        if (list[i].visual == parentVisual) {
            best = i;
            break;
        }
        if (best < 0 || list[i].depth == 24 || (list[best].depth != 24 && list[i].depth > list[best].depth))
            best = i;
    }
    if (best >= 0) *chosen = list[best];
    XFree(list);
    return best >= 0;
}

const char* visualClassName(int c_class) {
    switch (c_class) {
        case StaticGray:
            return "StaticGray";
        case GrayScale:
            return "GrayScale";
        case StaticColor:
            return "StaticColor";
        case PseudoColor:
            return "PseudoColor";
        case DirectColor:
            return "DirectColor";
        default:
            return "TrueColor";
    }
}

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
                image->data = nullptr;  // the frame's buffer or ours, not Xlib's to free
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
            reportWindowProblem("editor: parent window 0x%lx does not exist",
                                static_cast<unsigned long>(parent));
            return false;
        }
        XVisualInfo info;
        const int screen = XScreenNumberOfScreen(parentAttributes.screen);
        if (!chooseVisual(display, screen, parentAttributes.visual, &info)) {
            Visual* standard = DefaultVisual(display, screen);
            reportWindowProblem(
                "editor: the display has no TrueColor visual (its default is %s, %d bits) and cannot "
                "show the panel's colours; the editor does not open",
                visualClassName(standard->c_class), DefaultDepth(display, screen));
            return false;
        }
        colormap = XCreateColormap(display, parent, info.visual, AllocNone);
        XSetWindowAttributes attributes{};
        attributes.colormap = colormap;
        attributes.border_pixel = 0;
        attributes.background_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                                ButtonMotionMask | LeaveWindowMask;
        window =
            XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(pixels.width()),
                          static_cast<unsigned>(pixels.height()), 0, info.depth, InputOutput, info.visual,
                          CWColormap | CWBorderPixel | CWBackPixel | CWEventMask, &attributes);
        gc = XCreateGC(display, window, 0, nullptr);
        red = Channel::of(info.red_mask);
        green = Channel::of(info.green_mask);
        blue = Channel::of(info.blue_mask);
        image = XCreateImage(display, info.visual, static_cast<unsigned>(info.depth), ZPixmap, 0, nullptr,
                             static_cast<unsigned>(pixels.width()), static_cast<unsigned>(pixels.height()),
                             32, 0);
        if (image != nullptr) {
            // Our words are in the machine's byte order; Xlib swaps them
            // for a server that wants the other one.
            const uint32_t probe = 1;
            image->byte_order = *reinterpret_cast<const unsigned char*>(&probe) == 1 ? LSBFirst : MSBFirst;
            direct = image->bits_per_pixel == 32 && info.red_mask == 0xFF0000 &&
                     info.green_mask == 0x00FF00 && info.blue_mask == 0x0000FF;
            if (direct) {
                image->bytes_per_line = pixels.width() * static_cast<int>(sizeof(Pixel));
                image->data = reinterpret_cast<char*>(const_cast<Pixel*>(pixels.pixels()));
            } else {
                converted.assign(static_cast<size_t>(image->bytes_per_line) * pixels.height(), 0);
                image->data = converted.data();
            }
        }
        XMapWindow(display, window);
        if (trap.sync() != 0 || image == nullptr) {
            reportWindowProblem("editor: could not make the window inside 0x%lx",
                                static_cast<unsigned long>(parent));
            return false;
        }
        return true;
    }

    void present(const CRect& area) override {
        const CRect r = area.intersection(pixels.bounds());
        if (r.isEmpty() || image == nullptr) return;
        if (!direct) convert(r);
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
                    const CPoint where{event.xbutton.x, event.xbutton.y};
                    const int modifiers = stateBits(event.xbutton.state) & (kShift | kControl | kAlt);
                    // Buttons 4 and 5 are the wheel's steps up and down,
                    // each a press and a release at once.
                    if (event.xbutton.button == Button4 || event.xbutton.button == Button5) {
                        if (event.type == ButtonPress)
                            listener.platformWheel(where, event.xbutton.button == Button4 ? 1 : -1,
                                                   modifiers);
                        break;
                    }
                    const int bit = buttonBit(event.xbutton.button);
                    if (bit == 0) break;
                    if (event.type == ButtonPress)
                        listener.platformMouseDown(where, bit | modifiers | doubleClick(event.xbutton));
                    else
                        listener.platformMouseUp(where, bit | modifiers);
                    break;
                }
                case LeaveNotify:
                    listener.platformMouseExited();
                    break;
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
    // kDoubleClick for a left press soon after and near the one before; a
    // third press starts a new pair.
    int doubleClick(const XButtonEvent& press) {
        if (press.button != Button1) return 0;
        const bool paired = lastPressTime != 0 && press.time - lastPressTime <= kDoubleClickMilliseconds &&
                            std::abs(press.x - lastPress.x) <= kDoubleClickDistance &&
                            std::abs(press.y - lastPress.y) <= kDoubleClickDistance;
        lastPressTime = paired ? 0 : press.time;
        lastPress = {press.x, press.y};
        return paired ? kDoubleClick : 0;
    }

    // The frame's 0x00RRGGBB pixels of area into the image's own pixels.
    void convert(const CRect& r) {
        for (int y = r.top; y < r.bottom; ++y) {
            const Pixel* from = pixels.pixels() + static_cast<size_t>(y) * pixels.width();
            char* row = image->data + static_cast<size_t>(y) * image->bytes_per_line;
            for (int x = r.left; x < r.right; ++x) {
                const Pixel p = from[x];
                const unsigned long value =
                    red.place(redOf(p)) | green.place(greenOf(p)) | blue.place(blueOf(p));
                switch (image->bits_per_pixel) {
                    case 32: {
                        const uint32_t v = static_cast<uint32_t>(value);
                        std::memcpy(row + 4 * x, &v, 4);
                        break;
                    }
                    case 16: {
                        const uint16_t v = static_cast<uint16_t>(value);
                        std::memcpy(row + 2 * x, &v, 2);
                        break;
                    }
                    default:
                        XPutPixel(image, x, y, value);
                        break;
                }
            }
        }
    }

    Display* display;
    const CDrawContext& pixels;
    PlatformWindowListener& listener;
    Window window = 0;
    Colormap colormap = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    // Whether the image shows the frame's buffer itself; if not, converted
    // holds the visual's pixels.
    bool direct = false;
    std::vector<char> converted;
    Channel red, green, blue;
    Time lastPressTime = 0;
    CPoint lastPress;
};

}  // namespace

std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CDrawContext& pixels,
                                                     PlatformWindowListener& listener) {
    if (parent == nullptr || pixels.width() <= 0 || pixels.height() <= 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        reportWindowProblem("editor: no X display to open the window on");
        return nullptr;
    }
    auto window = std::make_unique<X11Window>(display, pixels, listener);
    if (!window->create(static_cast<Window>(reinterpret_cast<uintptr_t>(parent)))) return nullptr;
    return window;
}

int platformDefaultZoom() {
    return 100;
}

}  // namespace kavo
