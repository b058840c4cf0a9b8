// kavo60's window: a top-level X11 window of the panel's size, given to the
// plug-in's editor as its parent through effEditOpen. The window's title is
// the current program's name; Page Up and Page Down step through the
// programs; closing the window asks the program to end. All of it runs on
// the main thread, which also idles the editor.
#pragma once

#include <X11/Xlib.h>

#include <memory>
#include <string>

#include "tools/PluginHost.h"

namespace kavo {

class MainWindow {
public:
    // Opens the display DISPLAY names, the window and the editor in it.
    // Null with `error` set when any of them fails.
    static std::unique_ptr<MainWindow> open(PluginHost& plugin, const std::string& title, std::string& error);
    ~MainWindow();  // effEditClose, then the window and the display
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    int connectionFd() const { return ConnectionNumber(display); }
    void setTitle(const std::string& title);

    // Idles the editor, follows its size requests and reads the window's
    // own events. `programStep` gets -1 or +1 per Page Down or Page Up;
    // true when the window was closed.
    bool handleEvents(int& programStep);

private:
    MainWindow(PluginHost& plugin, Display* display) : plugin(plugin), display(display) {}

    PluginHost& plugin;
    Display* display;
    Window window = 0;
    Atom deleteWindow = 0;
    bool editorOpen = false;
    void fixSize(int width, int height);
};

}  // namespace kavo
