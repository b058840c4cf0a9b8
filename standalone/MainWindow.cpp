/*
 * Puts the plug-in's editor into an X11 window of fixed size. Opening checks that there is an
 * editor, sizes and maps the window, then gives its ID to the editor as parent. Afterwards the
 * caller must call handleEvents repeatedly, as it drives the editor's idle work, applies new sizes
 * and reports closing and program keys. Destruction closes the editor before the window and the
 * display connection.
 */
#include "standalone/MainWindow.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <cstdint>

namespace kavo {

std::unique_ptr<MainWindow> MainWindow::open(PluginHost& plugin, const std::string& title,
                                             std::string& error) {
    if ((plugin.record()->flags & vst::effFlagsHasEditor) == 0) {
        error = "the plug-in has no editor; use --no-gui";
        return nullptr;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        error = "cannot open the X display \"" + std::string(XDisplayName(nullptr)) +
                "\"; play without the window with --no-gui";
        return nullptr;
    }
    // Returning early from here on is enough: the destructor skips an editor not opened and a
    // window still 0, and closes the display.
    std::unique_ptr<MainWindow> main(new MainWindow(plugin, display));
    int width = 940, height = 224;  // the panel, if the editor says nothing
    vst::ERect* rect = nullptr;
    if (plugin.dispatch(vst::effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr &&
        rect->right - rect->left > 0 && rect->bottom - rect->top > 0) {
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
    }
    const int screen = DefaultScreen(display);
    main->window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, unsigned(width), unsigned(height), 0,
                            BlackPixel(display, screen), BlackPixel(display, screen));
    XClassHint classHint;
    char resName[] = "kavo60", resClass[] = "Kavo60";
    classHint.res_name = resName;
    classHint.res_class = resClass;
    XSetClassHint(display, main->window, &classHint);
    main->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, main->window, &main->deleteWindow, 1);
    // Key presses reach the window from the editor inside it, which takes
    // only the mouse.
    XSelectInput(display, main->window, KeyPressMask | StructureNotifyMask);
    main->fixSize(width, height);
    main->setTitle(title);
    XMapWindow(display, main->window);
    // Waits until the server has handled the creation, since an editor using its own connection
    // could not find the window by ID before that.
    XSync(display, False);
    plugin.acceptWindowSizing(true);
    if (plugin.dispatch(vst::effEditOpen, 0, 0,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(main->window))) == 0) {
        error = "the plug-in's editor did not open in the window";
        return nullptr;
    }
    main->editorOpen = true;
    return main;
}

MainWindow::~MainWindow() {
    if (editorOpen) plugin.dispatch(vst::effEditClose);
    plugin.acceptWindowSizing(false);
    if (window != 0) XDestroyWindow(display, window);
    XCloseDisplay(display);
}

void MainWindow::fixSize(int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (hints == nullptr) return;
    // Equal smallest and largest sizes tell the window manager that the user may not resize the
    // window.
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = hints->max_width = width;
    hints->min_height = hints->max_height = height;
    XSetWMNormalHints(display, window, hints);
    XFree(hints);
}

void MainWindow::setTitle(const std::string& title) {
    XStoreName(display, window, title.c_str());
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    // Window managers that know these properties read them as UTF-8, so titles beyond Latin-1 show
    // correctly; XStoreName serves the others. The length is in bytes.
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"})
        XChangeProperty(display, window, XInternAtom(display, property, False), utf8, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
    XFlush(display);
}

bool MainWindow::handleEvents(int& programStep) {
    plugin.dispatch(vst::effEditIdle);
    int width = 0, height = 0;
    if (plugin.takeWindowSize(width, height)) {
        // The limits change before the size, or the window manager could hold the window to the
        // old fixed size.
        fixSize(width, height);
        XResizeWindow(display, window, unsigned(width), unsigned(height));
    }
    bool closed = false;
    // XPending does not wait, so the call returns once the queue is empty.
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == ClientMessage && Atom(event.xclient.data.l[0]) == deleteWindow) {
            // Only reported: the window stays until the object is destroyed.
            closed = true;
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == window) {
            // Forgets the dead window, so the destructor does not destroy it again.
            window = 0;
            closed = true;
        } else if (event.type == KeyPress) {
            const KeySym key = XLookupKeysym(&event.xkey, 0);
            // Steps add to the caller's value: two Page Ups and one Page Down raise it by 1. It is
            // not reset here.
            if (key == XK_Page_Up || key == XK_KP_Page_Up) ++programStep;
            if (key == XK_Page_Down || key == XK_KP_Page_Down) --programStep;
        }
    }
    return closed;
}

}  // namespace kavo
