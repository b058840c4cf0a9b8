// Hosts call from several threads at once: the audio thread renders while a
// second thread (the host's user interface or automation) writes and reads
// parameters, asks for displays and names and changes programs, and a third
// opens, idles and closes the editor in a window of its own. Built with
// ThreadSanitizer this check proves the locking; in every build the output
// stays finite and the instance plays a clean note afterwards.
#include <atomic>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "validation/Session.h"
#include "validation/Validation.h"

#if defined(KAVO_VALIDATION_X11)
#include <X11/Xlib.h>

#include "support/VirtualDisplay.h"
#endif

namespace kavo::validation {
namespace {

#if defined(KAVO_VALIDATION_X11)
// Opens the editor in a parent window, idles it, closes it, again and again.
long editorCycles(PluginHost& host, const std::string& displayName, const std::atomic<bool>& stop) {
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr) return -1;
    long cycles = 0;
    while (!stop.load()) {
        const Window parent =
            XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 940, 224, 0, 0, 0);
        XMapWindow(display, parent);
        XSync(display, False);
        vst::ERect* rect = nullptr;
        host.dispatch(vst::effEditGetRect, 0, 0, &rect);
        const intptr_t opened =
            host.dispatch(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(parent)));
        for (int i = 0; i < 10 && !stop.load(); ++i) {
            host.dispatch(vst::effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        host.dispatch(vst::effEditClose);
        XDestroyWindow(display, parent);
        XSync(display, False);
        if (opened != 1) {
            cycles = -2;
            break;
        }
        ++cycles;
    }
    XCloseDisplay(display);
    return cycles;
}
#endif

void threads(const Options& options, Report& report) {
    std::string why;
    auto host = openInstance(44100.0f, 256, &why);
    if (!host) {
        report.fail(why);
        return;
    }
    std::atomic<bool> stop{false};
    std::atomic<long> controlCalls{0};
    std::thread control([&] {
        std::mt19937 random(3);
        std::uniform_int_distribution<int32_t> index(0, kParameterCount - 1);
        std::uniform_int_distribution<int32_t> program(0, kProgramCount - 1);
        std::uniform_real_distribution<float> value(0.0f, 1.0f);
        while (!stop.load()) {
            const int32_t i = index(random);
            host->setParameter(i, value(random));
            host->getParameter(i);
            host->parameterDisplay(i);
            host->parameterName(i);
            host->parameterLabel(i);
            host->text(vst::effGetProgramNameIndexed, program(random), -1);
            host->text(vst::effGetProgramName);
            if (controlCalls.load() % 50 == 0) host->dispatch(vst::effSetProgram, 0, program(random));
            host->dispatch(vst::effGetProgram);
            controlCalls.fetch_add(1);
        }
    });
    long cycles = 0;
#if defined(KAVO_VALIDATION_X11)
    // Xlib is used from two threads here: its thread support goes first.
    XInitThreads();
    test::VirtualDisplay server;
    server.makeDefault();  // the editor opens its window there
    std::thread editor;
    if (!server.name().empty())
        editor = std::thread([&] { cycles = editorCycles(*host, server.name(), stop); });
    else
        report.note("no X display and no Xvfb: the editor thread was left out");
#else
    report.note("built without X11: the editor thread was left out");
#endif

    std::mt19937 random(8);
    std::uniform_int_distribution<int> key(36, 96);
    long blocks = 0, nonFinite = 0;
    uint8_t held[4] = {60, 64, 67, 72};
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(options.threadSeconds);
    while (std::chrono::steady_clock::now() < end) {
        uint8_t& slot = held[blocks % 4];
        const uint8_t next = static_cast<uint8_t>(key(random));
        host->sendMidi({{0x80, slot, 0}, {0x90, next, 100}});
        slot = next;
        if (blocks % 2 == 0)
            host->render(256);
        else
            host->process(256);
        for (int32_t i = 0; i < 256; ++i)
            nonFinite += !std::isfinite(host->left[i]) + !std::isfinite(host->right[i]);
        ++blocks;
    }
    stop = true;
    control.join();
#if defined(KAVO_VALIDATION_X11)
    if (editor.joinable()) editor.join();
    if (cycles == -1) report.fail("the editor thread could not open the display");
    if (cycles == -2) report.fail("effEditOpen failed while the other threads ran");
#endif
    report.figure("blocks rendered", blocks, "", 0);
    report.figure("parameter, display, name and program calls from the second thread", controlCalls.load(),
                  "", 0);
    report.figure("editor open, idle and close cycles from the third thread", std::max(cycles, 0L), "", 0);
    if (nonFinite > 0) report.fail(std::to_string(nonFinite) + " samples not finite");
    const std::string problem = cleanNoteProblem(*host, 44100.0f);
    if (!problem.empty()) report.fail("after the threads: " + problem);
}

const Registration registration(5, "threads", "audio, parameter and editor threads at once", threads);

}  // namespace
}  // namespace kavo::validation
