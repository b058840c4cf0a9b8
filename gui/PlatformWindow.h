// The seam between the editor toolkit and a window system. A back end
// (gui/x11/ for Xlib, gui/win32/ for Win32) makes a child window inside the
// host's window, shows the frame's pixel buffer in it and hands mouse input
// back to the frame. Everything here runs on the window thread: the thread
// on which the host opens, idles and closes the editor.
//
// What a back end promises:
// - createPlatformWindow makes a visible child window of exactly the
//   buffer's size at (0, 0) of parent, or answers null and leaves nothing
//   behind: for a null parent, a parent that is not a window (an X11 Window
//   id the server does not know, a stale HWND), no display, or any other
//   failure. It never aborts the process: X11 protocol errors during
//   creation are caught by a handler of its own, which is removed again.
// - present(area) copies that part of the buffer to the screen, clipped to
//   the buffer; an empty area copies nothing. The back end also repaints
//   from the buffer by itself whenever the window system asks (Expose,
//   WM_PAINT), so the buffer must outlive the window.
// - Mouse events reach the listener only from inside processEvents (X11
//   reads its own queue there) or from the window procedure the host's
//   message loop runs (Win32), never from another thread, and never after
//   the window is destroyed. Coordinates are window pixels; between a press
//   and its release the pointer is captured (X11's implicit grab,
//   SetCapture), so moves and the release arrive even outside the window,
//   possibly with negative coordinates.
// - buttons carries the MouseButtons bits of GuiTypes.h: for a press, the
//   button pressed and the modifiers held (kDoubleClick on the second left
//   press of a double-click); for a move, the buttons and modifiers held;
//   for a release, the button released. Moves arrive with no button held
//   too (the pointer hovering), and platformMouseExited when the pointer
//   leaves the window. A wheel step arrives as platformWheel with the
//   number of notches (positive away from the user) and the modifiers.
// - Destroying the PlatformWindow destroys the child window, frees every
//   resource it took and calls the listener no more. The parent window is
//   the host's and is never touched beyond adding and removing the child.
#pragma once

#include <memory>

#include "gui/CDrawContext.h"
#include "gui/GuiTypes.h"

namespace kavo {

class PlatformWindowListener {
public:
    virtual void platformMouseDown(CPoint where, int buttons) = 0;
    virtual void platformMouseMoved(CPoint where, int buttons) = 0;
    virtual void platformMouseUp(CPoint where, int buttons) = 0;
    virtual void platformWheel(CPoint where, int notches, int buttons) = 0;
    virtual void platformMouseExited() = 0;

protected:
    ~PlatformWindowListener() = default;
};

class PlatformWindow {
public:
    virtual ~PlatformWindow() = default;
    virtual void present(const CRect& area) = 0;
    // Delivers the input that is waiting; returns at once when there is none.
    virtual void processEvents() = 0;
    // The child window: an X11 Window id or an HWND.
    virtual void* nativeHandle() const = 0;
};

// parent: the window the host gave to effEditOpen (an X11 Window id stored
// in the pointer, or an HWND). pixels and listener outlive the window.
using PlatformWindowFactory = std::unique_ptr<PlatformWindow> (*)(void* parent, const CDrawContext& pixels,
                                                                  PlatformWindowListener& listener);

// The back end of the platform the library was built for (exactly one
// back end defines it). Null on failure, as described above.
std::unique_ptr<PlatformWindow> createPlatformWindow(void* parent, const CDrawContext& pixels,
                                                     PlatformWindowListener& listener);

// Where a back end says why a window could not be made (no display, a
// parent that does not exist, no usable visual): one line of text without
// its newline. The toolkit itself writes nowhere; its user sets the hook
// (the editor sends the lines to its log). Null, the default, drops them.
// Set and read from any thread.
using WindowDiagnostics = void (*)(const char* line);
void setWindowDiagnostics(WindowDiagnostics hook);
// printf-style, for the back ends: formats into a 1024-byte buffer (longer
// lines are cut at 1023 characters) and hands the line to the hook, if any.
void reportWindowProblem(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// The zoom in percent (100, 150 or 200) that suits the screen when the user
// has chosen none: the monitor's DPI on Windows, 100 elsewhere.
int platformDefaultZoom();

// The zoom nearest to a screen of dpi dots per inch, 96 being 100 %: up to
// 119 gives 100, up to 167 gives 150 (144 is 150 % exactly), above 200.
constexpr int zoomForDotsPerInch(int dpi) {
    return dpi >= 168 ? 200 : (dpi >= 120 ? 150 : 100);
}

}  // namespace kavo
