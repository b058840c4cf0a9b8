// pattern-host: plays one of four fixed playing patterns into any VST 2
// instrument, loaded through its entry point as a sequencer loads it, in
// fixed host blocks with every event at its own frame inside the block.
// It is the host the instruction counts are taken with: everything the
// instrument does for a block happens inside hostBlock(), and nothing else
// of the host runs there, so a profiler can count that function alone
// (valgrind --tool=callgrind --toggle-collect=hostBlock). It can also write
// the render as a 32-bit float WAV file for comparing two builds.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/EventList.h"
#include "tools/AudioFile.h"
#include "tools/PluginHost.h"

#if defined(__clang__)
#define KAVO_MEASURED __attribute__((noinline))
#else
// noipa: neither inlined nor cloned, so the symbol the profiler is told to
// count is the one that runs.
#define KAVO_MEASURED __attribute__((noipa))
#endif

// The block call: the block's MIDI events, then the audio. Kept apart and out
// of line so that counting it counts the instrument and the bare host call.
extern "C" KAVO_MEASURED void hostBlock(kavo::PluginHost* host, vst::VstEvents* events, float* left,
                                        float* right, int frames) {
    host->processBlock(events, left, right, frames);
}

namespace {

using kavo::PluginHost;

const char* const kHelp =
    "Usage: pattern-host --plugin PATH --pattern NAME [OPTIONS]\n"
    "Plays a playing pattern into a VST 2 instrument in fixed host blocks, with each\n"
    "event at its own frame inside its block, from the program the instrument\n"
    "starts with. The block call is the function hostBlock, for profilers.\n"
    "\n"
    "Patterns (velocity 100):\n"
    "  chord    keys 48 52 55 59 62 65 held for 4 s of every 5\n"
    "  poly     the same six keys every 500 ms, rolled 10 ms per note, each held 400 ms\n"
    "  arp      a note every 125 ms held 100 ms, C major up and down two octaves from 48\n"
    "  silence  no notes\n"
    "\n"
    "Options:\n"
    "  --seconds S         rendered length (default 5, at most 600)\n"
    "  --sample-rate HZ    8000 to 384000 (default 44100)\n"
    "  --block N           host block in frames, 1 to 16384 (default 512)\n"
    "  --output FILE.wav   write the render as 32-bit float stereo\n"
    "  --verbose           show the plug-in's own output\n"
    "  -h, --help          this text\n"
    "\n"
    "Exit codes: 0 success, 2 bad command line, 4 the plug-in cannot be loaded,\n"
    "5 the output cannot be written.\n";

struct TimedMessage {
    int64_t frame;
    uint8_t bytes[3];
};

constexpr int kChordKeys[] = {48, 52, 55, 59, 62, 65};
constexpr int kVelocity = 100;

void addNote(std::vector<TimedMessage>& out, double rate, double on, double length, int key) {
    out.push_back({std::llround(on * rate), {0x90, uint8_t(key), uint8_t(kVelocity)}});
    out.push_back({std::llround((on + length) * rate), {0x80, uint8_t(key), 0}});
}

// False for an unknown name. Messages come back in time order, a note-off
// before a note-on on the same frame.
bool patternMessages(const std::string& name, double rate, double seconds, std::vector<TimedMessage>& out) {
    out.clear();
    if (name == "chord") {
        for (double start = 0.0; start < seconds; start += 5.0)
            for (int key : kChordKeys) addNote(out, rate, start, 4.0, key);
    } else if (name == "poly") {
        for (int chord = 0; chord * 0.5 < seconds; ++chord)
            for (int k = 0; k < 6; ++k) addNote(out, rate, chord * 0.5 + k * 0.010, 0.400, kChordKeys[k]);
    } else if (name == "arp") {
        // Chord tones of C from 48 to 72 and back, without repeating the ends.
        constexpr int kSteps[] = {48, 52, 55, 60, 64, 67, 72, 67, 64, 60, 55, 52};
        constexpr int kCount = int(sizeof kSteps / sizeof kSteps[0]);
        for (int step = 0; step * 0.125 < seconds; ++step)
            addNote(out, rate, step * 0.125, 0.100, kSteps[step % kCount]);
    } else if (name != "silence") {
        return false;
    }
    std::stable_sort(out.begin(), out.end(), [](const TimedMessage& a, const TimedMessage& b) {
        if (a.frame != b.frame) return a.frame < b.frame;
        return (a.bytes[0] & 0xF0) == 0x80 && (b.bytes[0] & 0xF0) == 0x90;
    });
    return true;
}

bool parseNumber(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end != text && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

int usage(const std::string& message) {
    std::fprintf(stderr, "pattern-host: %s (see --help)\n", message.c_str());
    return 2;
}

int run(int argc, char** argv) {
    std::string plugin, pattern, output;
    double seconds = 5.0, rate = 44100.0, block = 512.0;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--verbose") {
            verbose = true;
            continue;
        }
        const bool takesValue = arg == "--plugin" || arg == "--pattern" || arg == "--seconds" ||
                                arg == "--sample-rate" || arg == "--block" || arg == "--output";
        if (!takesValue) return usage("unknown option " + arg);
        if (i + 1 >= argc) return usage(arg + " needs a value");
        const char* value = argv[++i];
        if (arg == "--plugin") {
            plugin = value;
        } else if (arg == "--pattern") {
            pattern = value;
        } else if (arg == "--output") {
            output = value;
        } else if (arg == "--seconds") {
            if (!parseNumber(value, 0.001, 600.0, seconds))
                return usage("--seconds takes 0.001 to 600, not \"" + std::string(value) + "\"");
        } else if (arg == "--sample-rate") {
            if (!parseNumber(value, 8000.0, 384000.0, rate) || rate != std::floor(rate))
                return usage("--sample-rate takes a whole number of Hz from 8000 to 384000, not \"" +
                             std::string(value) + "\"");
        } else if (!parseNumber(value, 1.0, 16384.0, block) || block != std::floor(block)) {
            return usage("--block takes a number of frames from 1 to 16384, not \"" + std::string(value) +
                         "\"");
        }
    }
    if (plugin.empty()) return usage("give the instrument with --plugin PATH");
    std::vector<TimedMessage> messages;
    if (pattern.empty()) return usage("give a pattern with --pattern chord|poly|arp|silence");
    if (!patternMessages(pattern, rate, seconds, messages))
        return usage("unknown pattern \"" + pattern + "\": chord, poly, arp or silence");

    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(plugin, verbose, error);
    if (!host) {
        std::fprintf(stderr, "pattern-host: %s\n", error.c_str());
        return 4;
    }
    const int blockSize = int(block);
    host->start(rate, blockSize);
    kavo::WavWriter writer;
    if (!output.empty() && !writer.open(output, int(rate), kavo::SampleFormat::Float32, error)) {
        std::fprintf(stderr, "pattern-host: %s\n", error.c_str());
        return 5;
    }

    // Every list the blocks hand over is built in storage made here, so the
    // host allocates nothing while the instrument is counted.
    kavo::hostkit::EventList events(static_cast<int>(messages.size()));
    std::vector<float> left(static_cast<size_t>(blockSize)), right(static_cast<size_t>(blockSize));
    const int64_t total = std::llround(seconds * rate);
    size_t next = 0;
    float peak = 0.0f;
    bool writeFailed = false;
    {
        kavo::OutputSilencer silence(!verbose);
        for (int64_t pos = 0; pos < total; pos += blockSize) {
            const int frames = int(std::min<int64_t>(blockSize, total - pos));
            events.clear();
            while (next < messages.size() && messages[next].frame < pos + frames) {
                const TimedMessage& message = messages[next++];
                events.add(message.bytes, 3, int32_t(message.frame - pos));
            }
            hostBlock(host.get(), events.size() > 0 ? events.list() : nullptr, left.data(), right.data(),
                      frames);
            for (int i = 0; i < frames; ++i)
                peak = std::max(peak, std::max(std::fabs(left[size_t(i)]), std::fabs(right[size_t(i)])));
            if (!output.empty() && !writer.write(left.data(), right.data(), frames)) writeFailed = true;
        }
    }
    if (!output.empty()) {
        if (writeFailed) {
            std::fprintf(stderr, "pattern-host: cannot write %s: %s\n", output.c_str(),
                         writer.lastError().c_str());
            return 5;
        }
        if (!writer.commit(error)) {
            std::fprintf(stderr, "pattern-host: %s\n", error.c_str());
            return 5;
        }
    }
    std::printf("%s: %lld frames at %.0f Hz in blocks of %d, %zu events, peak %.6f\n", pattern.c_str(),
                (long long)total, rate, blockSize, next, double(peak));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pattern-host: %s\n", e.what());
    }
    return 1;
}
