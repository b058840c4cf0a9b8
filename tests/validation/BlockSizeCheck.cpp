// Hosts render in blocks of any size, changing from one block to the next
// (loop points, automation splits, offline bounces). Whatever the sizes,
// processReplacing and process write every frame of the block into buffers
// full of NaN, nothing past it, and the same input renders the same output.
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

constexpr int32_t kGuard = 16;
constexpr uint32_t kMarkBits = 0x7fc0dead;  // a quiet NaN no arithmetic produces

float mark() {
    float f;
    std::memcpy(&f, &kMarkBits, sizeof f);
    return f;
}

bool isMark(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits == kMarkBits;
}

// Notes at fixed frames of the song, a bend, a volume move and releases:
// 2.5 s at 44100 Hz.
std::vector<TimedMidi> phrase() {
    return {{0, 0x90, 48, 100},   {0, 0x90, 55, 90},      {400, 0x90, 64, 80},  {7777, 0x90, 67, 100},
            {11025, 0xE0, 0, 80}, {15000, 0xB0, 7, 90},   {22050, 0x80, 67, 0}, {22051, 0x90, 72, 120},
            {30000, 0xE0, 0, 64}, {33075, 0x80, 48, 0},   {33075, 0x80, 55, 0}, {44100, 0x80, 64, 0},
            {50000, 0x80, 72, 0}, {60000, 0x90, 60, 100}, {61000, 0x80, 60, 0}};
}

constexpr int64_t kFrames = 110250;

struct Run {
    Stereo out;
    long unwritten = 0;  // frames of a block left as the host's NaN
    long nonFinite = 0;  // frames written with NaN or infinity
    long beyond = 0;     // guard frames past a block that changed
};

Run render(const std::function<int32_t()>& nextSize, int32_t maxBlock, bool replacing) {
    Run run;
    auto host = openInstance(44100.0f, maxBlock);
    if (!host) return run;
    run.out.left.resize(kFrames);
    run.out.right.resize(kFrames);
    std::vector<float> left(static_cast<std::size_t>(maxBlock + kGuard)), right(left.size());
    const std::vector<TimedMidi> messages = phrase();
    std::size_t next = 0;
    std::vector<MidiMessage> block;
    for (int64_t at = 0; at < kFrames;) {
        const int32_t size =
            static_cast<int32_t>(std::min<int64_t>(std::min(nextSize(), maxBlock), kFrames - at));
        block.clear();
        while (next < messages.size() && messages[next].frame < at + size) {
            const TimedMidi& m = messages[next++];
            block.push_back({m.status, m.data1, m.data2, static_cast<int32_t>(m.frame - at)});
        }
        if (!block.empty()) host->sendMidi(block);
        std::fill(left.begin(), left.end(), mark());
        std::fill(right.begin(), right.end(), mark());
        host->renderInto(left.data(), right.data(), size, replacing);
        for (int32_t i = 0; i < size; ++i) {
            for (float s : {left[i], right[i]}) {
                if (isMark(s))
                    ++run.unwritten;
                else if (!std::isfinite(s))
                    ++run.nonFinite;
            }
            run.out.left[static_cast<std::size_t>(at + i)] = left[i];
            run.out.right[static_cast<std::size_t>(at + i)] = right[i];
        }
        for (int32_t i = size; i < size + kGuard; ++i) run.beyond += !isMark(left[i]) + !isMark(right[i]);
        at += size;
    }
    return run;
}

double largestDifference(const Stereo& a, const Stereo& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        d = std::max(d, std::fabs(static_cast<double>(a.left[i]) - b.left[i]));
        d = std::max(d, std::fabs(static_cast<double>(a.right[i]) - b.right[i]));
    }
    return d;
}

void blockSizes(const Options& options, Report& report) {
    std::vector<int32_t> sizes = {1,   2,   3,   7,   16,  31,   32,   33,   64,
                                  100, 128, 256, 511, 512, 1000, 1024, 4096, 16384};
    if (options.full)
        for (int32_t s : {5, 8, 13, 63, 65, 127, 129, 255, 257, 333, 2047, 2048, 8191, 8192, 16383})
            sizes.push_back(s);
    const Run reference = render([] { return 1; }, 1, true);
    double worst = 0.0;
    int runs = 0;
    auto judge = [&](const std::string& name, const Run& run) {
        const double d = largestDifference(reference.out, run.out);
        worst = std::max(worst, d);
        if (d > 0.0) {
            std::ostringstream line;
            line << name << ": largest difference from block size 1: " << 20.0 * std::log10(d) << " dBFS";
            report.note(line.str());
        }
        ++runs;
        if (run.unwritten > 0)
            report.fail(name + ": " + std::to_string(run.unwritten) + " samples left unwritten");
        if (run.nonFinite > 0)
            report.fail(name + ": " + std::to_string(run.nonFinite) + " samples not finite");
        if (run.beyond > 0)
            report.fail(name + ": " + std::to_string(run.beyond) + " samples written past the block");
        // -120 dBFS: below any rounding a listener or a null test would see;
        // different event timing or a grid that follows the host's blocks is
        // far above it.
        if (d > 1.0e-6) report.fail(name + ": the output depends on the block size");
    };
    judge("processReplacing, block size 1", reference);
    for (int32_t size : sizes)
        if (size != 1)
            judge("processReplacing, block size " + std::to_string(size),
                  render([size] { return size; }, size, true));
    for (int32_t size : {1, 64, 512, 4096, 16384})
        judge("process, block size " + std::to_string(size), render([size] { return size; }, size, false));
    const int sequences = options.full ? 12 : 4;
    for (int n = 0; n < sequences; ++n) {
        std::mt19937 random(static_cast<unsigned>(n + 1));
        const int32_t largest = n % 2 == 0 ? 4096 : 16384;
        std::uniform_int_distribution<int32_t> size(1, largest);
        judge(std::string(n % 2 == 0 ? "processReplacing" : "process") + ", random sizes 1 to " +
                  std::to_string(largest) + " (seed " + std::to_string(n + 1) + ")",
              render([&] { return size(random); }, largest, n % 2 == 0));
    }
    report.figure("largest difference at any block size", worst > 0.0 ? 20.0 * std::log10(worst) : -999.0,
                  "dBFS", 1);
}

const Registration registration(3, "blocks",
                                "block sizes 1 to 16384 and random: every frame, nothing past, same output",
                                blockSizes);

}  // namespace
}  // namespace kavo::validation
