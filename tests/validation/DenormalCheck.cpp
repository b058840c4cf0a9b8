// The floating-point control state belongs to the host: whatever a call
// sets for itself (flush-to-zero for its block), the SSE control and status
// register and the x87 control word must be as the host left them when the
// call returns. The cost of a release tail and of long silence, with the
// host's flush-to-zero off, against a sustained chord is a figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>

#include "validation/Session.h"
#include "validation/Validation.h"

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#define KAVO_HAVE_X86_CONTROL 1
#endif

namespace kavo::validation {
namespace {

#if defined(KAVO_HAVE_X86_CONTROL)
// MXCSR: FZ (bit 15) flushes results to zero, DAZ (bit 6) treats denormal
// inputs as zero; bits 13-14 the rounding mode; 0x1F80 is the power-on state.
constexpr unsigned kMxcsrDefault = 0x1F80u;
constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kDenormalsAreZero = 1u << 6;
constexpr unsigned kRoundTowardZero = 3u << 13;
// x87 control word: 0x037F is the power-on state (64-bit precision);
// 0x027F selects 53-bit precision, as some hosts do.
constexpr uint16_t kX87Default = 0x037F;
constexpr uint16_t kX87Double = 0x027F;

uint16_t x87ControlWord() {
    uint16_t cw = 0;
    __asm__ volatile("fnstcw %0" : "=m"(cw));
    return cw;
}

void setX87ControlWord(uint16_t cw) {
    __asm__ volatile("fldcw %0" : : "m"(cw));
}

struct HostState {
    unsigned mxcsr;
    uint16_t x87;
};

void denormals(const Options&, Report& report) {
    auto host = openInstance(44100.0f, 512);
    if (!host) return;
    const HostState saved{_mm_getcsr(), x87ControlWord()};
    std::vector<float> left(512), right(512);
    char text[256];
    int calls = 0;
    int changed = 0;
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"effOpen", [&] { host->dispatch(vst::effOpen); }},
        {"effSetSampleRate", [&] { host->dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f); }},
        {"effSetBlockSize", [&] { host->dispatch(vst::effSetBlockSize, 0, 512); }},
        {"effMainsChanged", [&] { host->dispatch(vst::effMainsChanged, 0, 1); }},
        {"effProcessEvents",
         [&] {
             host->sendMidi({{0x90, 48, 100}, {0x90, 60, 100}, {0xE0, 0, 90}});
         }},
        {"processReplacing", [&] { host->renderInto(left.data(), right.data(), 512, true); }},
        {"process", [&] { host->renderInto(left.data(), right.data(), 512, false); }},
        {"setParameter", [&] { host->setParameter(kVcfFrq, 0.3f); }},
        {"getParameter", [&] { host->getParameter(kVcfFrq); }},
        {"effSetProgram", [&] { host->dispatch(vst::effSetProgram, 0, 7); }},
        {"effGetParamDisplay", [&] { host->dispatch(vst::effGetParamDisplay, kVcfFrq, 0, text); }},
        {"effGetProgramNameIndexed", [&] { host->dispatch(vst::effGetProgramNameIndexed, 3, -1, text); }},
        {"effEditGetRect", [&] { host->dispatch(vst::effEditGetRect, 0, 0, text); }},
        {"effEditIdle", [&] { host->dispatch(vst::effEditIdle); }},
        {"note off",
         [&] {
             host->sendMidi({{0x80, 48, 0}, {0x80, 60, 0}});
         }},
        {"processReplacing (tail)", [&] { host->renderInto(left.data(), right.data(), 512, true); }},
    };
    const HostState states[] = {
        {kMxcsrDefault, kX87Default},
        {kMxcsrDefault | kFlushToZero | kDenormalsAreZero, kX87Default},
        {kMxcsrDefault | kFlushToZero | kRoundTowardZero, kX87Double},
    };
    for (const HostState& state : states) {
        for (const auto& [name, call] : operations) {
            _mm_setcsr(state.mxcsr);
            setX87ControlWord(state.x87);
            call();
            const HostState after{_mm_getcsr(), x87ControlWord()};
            _mm_setcsr(saved.mxcsr);
            setX87ControlWord(saved.x87);
            ++calls;
            // The exception flags (bits 0-5) are sticky status, not control.
            if ((after.mxcsr & ~0x3Fu) != (state.mxcsr & ~0x3Fu) || after.x87 != state.x87) {
                char line[160];
                std::snprintf(line, sizeof line, "%s leaves MXCSR %#x and x87 %#x (host had %#x and %#x)",
                              name, after.mxcsr, after.x87, state.mxcsr, state.x87);
                if (changed++ < 4) report.fail(line);
            }
        }
    }
    report.figure("calls with the control state checked", calls, "", 0);
    report.figure("calls that left it changed", changed, "", 0);

    // Figures: the cost of a block in three phases, host flush-to-zero off.
    auto timed = openInstance(44100.0f, 512);
    timed->setParameter(kEnvRelease, 1.0f);
    timed->setParameter(kVcfRes, 0.7f);
    _mm_setcsr(kMxcsrDefault);
    // Median nanoseconds a block over `blocks` blocks, or, with untilSilent,
    // over the blocks up to the first silent one.
    int tailBlocks = 0;
    auto phase = [&](int blocks, bool untilSilent) {
        std::vector<double> ns;
        for (int b = 0; b < blocks; ++b) {
            const auto start = std::chrono::steady_clock::now();
            timed->renderInto(left.data(), right.data(), 512, true);
            ns.push_back(
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count());
            if (untilSilent && peakOf(left) == 0.0 && peakOf(right) == 0.0) break;
        }
        if (untilSilent) tailBlocks = static_cast<int>(ns.size());
        std::sort(ns.begin(), ns.end());
        return ns[ns.size() / 2];
    };
    timed->sendMidi({{0x90, 36, 100}, {0x90, 48, 100}, {0x90, 55, 100}, {0x90, 64, 100}});
    phase(40, false);
    const double sustain = phase(172, false);
    timed->sendMidi({{0x80, 36, 0}, {0x80, 48, 0}, {0x80, 55, 0}, {0x80, 64, 0}});
    const double tail = phase(2000, true);
    const double silence = phase(860, false);
    _mm_setcsr(saved.mxcsr);
    report.figure("block of 512 frames, sustained chord (median)", sustain / 1000.0, "us", 1);
    report.figure("release tail (" + std::to_string(tailBlocks) +
                      " blocks), host flush-to-zero off, against the sustain",
                  tail / sustain, "x", 2);
    report.figure("10 s of silence after it, against the sustain", silence / sustain, "x", 3);
    const std::string problem = cleanNoteProblem(*host, 48000.0f);
    if (!problem.empty()) report.fail("after the control-state calls: " + problem);
}
#else
void denormals(const Options&, Report& report) {
    report.note("not an x86 build: no SSE or x87 control state to check");
}
#endif

const Registration registration(7, "denormals",
                                "floating-point control state restored; tail and silence cost", denormals);

}  // namespace
}  // namespace kavo::validation
