// An X display for the tests that open real windows: the X server DISPLAY
// names when one answers there, or an Xvfb of the test's own, started with
// one screen, asked to tell its display number and probed until it takes
// connections; the Xvfb is stopped when the object goes.
//
// Header only, so that it is compiled just into the programs that link Xlib.
#pragma once

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace kavo::test {

class VirtualDisplay {
public:
    enum class Source {
        displayFirst,  // DISPLAY's server when it answers, else an Xvfb of our own
        ownXvfb,       // always an Xvfb of our own, whatever DISPLAY says
    };

    // `screen` is Xvfb's WIDTHxHEIGHTxDEPTH; XGetImage reads only what lies
    // on the screen, so it must hold every window the test reads back.
    explicit VirtualDisplay(Source source = Source::displayFirst,
                            const std::string& screen = "1280x1024x24") {
        const char* given = std::getenv("DISPLAY");
        const bool haveDisplay = given != nullptr && *given != '\0';
        if (source == Source::displayFirst && haveDisplay && answers(given)) {
            display = given;
            return;
        }
        const std::string prefix = source == Source::displayFirst ? "no DISPLAY, and " : "";
        startXvfb(screen);
        if (display.empty()) why = prefix + why;
    }
    ~VirtualDisplay() { stopXvfb(); }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // ":N" or DISPLAY's value; empty when no display could be had, and then
    // failure() says why.
    const std::string& name() const { return display; }
    const std::string& failure() const { return why; }

    // Sets DISPLAY to this display, for code that opens the default one
    // (the plug-in's editor window, the panel of another plug-in format).
    void makeDefault() const {
        if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    }

    // The display of the whole test program, made on first use and made the
    // default display: DISPLAY's server, or one Xvfb at 1280 x 1024 x 24.
    static VirtualDisplay& shared() {
        static VirtualDisplay one;
        static const bool madeDefault = (one.makeDefault(), true);
        (void)madeDefault;
        return one;
    }

    static bool answers(const std::string& name) {
        Display* d = XOpenDisplay(name.c_str());
        if (d == nullptr) return false;
        XCloseDisplay(d);
        return true;
    }

private:
    void startXvfb(const std::string& screen) {
        // Xvfb picks a free display number itself and writes it to the
        // pipe, so that test programs started side by side never share one.
        // -noreset: by default the server resets when its last client
        // leaves, and the probe below is such a client; a connection made
        // during that reset is refused.
        int fds[2];
        if (pipe(fds) != 0) {
            why = "no pipe to hear Xvfb's display number on";
            return;
        }
        std::vector<std::string> args = {"Xvfb",      "-displayfd", std::to_string(fds[1]),
                                         "-screen",   "0",          screen,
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
            why = "Xvfb cannot be started (is the xvfb package installed?)";
            return;
        }
        // The number ends with a newline; ten seconds of silence is a server
        // that will not come up.
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&wait, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty() || !answers(":" + number)) {
            stopXvfb();
            why = "the Xvfb started did not come up";
            return;
        }
        display = ":" + number;
    }
    void stopXvfb() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        pid = 0;
    }

    std::string display;
    std::string why;
    pid_t pid = 0;
};

}  // namespace kavo::test
