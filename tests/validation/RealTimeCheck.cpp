// The audio thread's calls (processReplacing, process, processEvents,
// setParameter and effSetProgram, which hosts also call from the audio
// thread when they play automation) must never touch the heap or write to
// a terminal once warmed up. Each load runs first for a warm-up, then for a
// counted stretch with every heap call of this thread counted by the
// interposer and descriptors 1 and 2 leading into memory files.

#include <random>

#include "hostkit/EventList.h"
#include "support/OutputCapture.h"
#include "validation/Heap.h"
#include "validation/Session.h"
#include "validation/Validation.h"

namespace kavo::validation {
namespace {

// The instance, both output buffers and each render share this size. The note storm depends on it
// too: its last event sits at frame 15 * 16 + 8 = 248, just inside the block.
constexpr int32_t kBlock = 256;
// Must hold the fullest block: the note storm adds 32 events, and the chord with a program change
// adds 7.
constexpr int kMaxEvents = 64;

// The index passed to block runs on from the warm-up into the counted stretch, so whatever a load
// does at index 0 happens once, before counting.
struct Load {
    const char* name;
    int warmUpBlocks;
    // Fills the block's events and makes the block's non-event calls (the
    // heap counter is on around all of it).
    void (*block)(PluginHost& host, hostkit::EventList& events, std::mt19937& random, long index);
};

// Presses six notes in the first block and never releases them. Three other loads call this first,
// so that their changes meet held notes.
void heldChordBlock(PluginHost&, hostkit::EventList& events, std::mt19937&, long index) {
    if (index == 0)
        for (uint8_t note : {48, 55, 60, 64, 67, 72}) events.add(0x90, note, 100);
}

// Note-ons fall on frames 0, 16 up to 240 and note-offs halfway between them. Keys are drawn
// separately, so many releases find no partner and held notes accumulate.
void noteStormBlock(PluginHost&, hostkit::EventList& events, std::mt19937& random, long) {
    std::uniform_int_distribution<int> note(24, 108);
    for (int i = 0; i < 16; ++i) {
        events.add(0x90, static_cast<uint8_t>(note(random)), 100, i * 16);
        events.add(0x80, static_cast<uint8_t>(note(random)), 0, i * 16 + 8);
    }
}

void midiProgramBlock(PluginHost& host, hostkit::EventList& events, std::mt19937& random, long index) {
    heldChordBlock(host, events, random, index);
    events.add(0xC0, static_cast<uint8_t>(index % kProgramCount), 0);
}

void hostProgramBlock(PluginHost& host, hostkit::EventList& events, std::mt19937& random, long index) {
    heldChordBlock(host, events, random, index);
    // This reaches the plug-in at once, whereas the events gathered here are sent after the
    // function returns. In block 0 the program is thus set before the chord arrives.
    host.dispatch(vst::effSetProgram, 0, index % kProgramCount);
}

void parameterBlock(PluginHost& host, hostkit::EventList& events, std::mt19937& random, long index) {
    heldChordBlock(host, events, random, index);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int32_t p = 0; p < kParameterCount; ++p) host.setParameter(p, value(random));
}

// The program loads warm up for kProgramCount blocks, so each program has been selected once
// before counting starts and a one-time cost of its first use is not held against it.
const Load loads[] = {
    {"held chord", 16, heldChordBlock},
    {"note storm, 32 events a block", 16, noteStormBlock},
    {"MIDI program change every block", kProgramCount, midiProgramBlock},
    {"host program change every block", kProgramCount, hostProgramBlock},
    {"43 parameter changes every block", 64, parameterBlock},
};

void realTime(const Options& options, Report& report) {
    const long counted = options.full ? 10000 : 1000;
    if (!heapCallsCounted())
        report.note("this build has no heap-call counter (sanitizer build): output writes only");
    for (const Load& load : loads) {
        std::string why;
        auto host = openInstance(44100.0f, kBlock, &why);
        if (!host) {
            report.fail(why);
            return;
        }
        hostkit::EventList events(kMaxEvents);  // filled without allocating
        std::vector<float> left(kBlock), right(kBlock);
        std::mt19937 random(5);
        // The list is cleared before the scope opens, and the scope then lasts to the end of the
        // lambda, covering the load's calls, the event dispatch and the render. Events go in
        // before the render because they belong to the block about to be played.
        auto runBlock = [&](long index, bool replacing) {
            events.clear();
            HeapCallScope scope;
            load.block(*host, events, random, index);
            if (events.size() > 0) host->dispatch(vst::effProcessEvents, 0, 0, events.list());
            host->renderInto(left.data(), right.data(), kBlock, replacing);
        };
        long index = 0;
        // Alternating here as in the counted stretch warms up both render calls.
        for (; index < load.warmUpBlocks; ++index) runBlock(index, index % 2 == 0);
        // The warm-up ran with the counter on as well; this drops what it and the previous load
        // added.
        resetHeapCalls();
        long heap = 0;
        long outBytes = 0, outLines = 0, errBytes = 0, errLines = 0;
        {
            test::OutputCapture capture;
            for (long i = 0; i < counted; ++i, ++index) runBlock(index, i % 2 == 0);
            heap = heapCalls();
            // The descriptors are put back before the totals are read, and the report is written
            // only after this block, so its own text is not mistaken for the plug-in's.
            capture.restore();
            outBytes = capture.bytes(1);
            outLines = capture.lines(1);
            errBytes = capture.bytes(2);
            errLines = capture.lines(2);
        }
        // Scaled so that short and full runs compare: 5 calls in 10000 blocks give 0.5. The
        // failure below goes by the raw count, so even one call fails.
        const double per1000 = static_cast<double>(heap) * 1000.0 / static_cast<double>(counted);
        const std::string name = load.name;
        if (heapCallsCounted()) report.figure(name + ": heap calls per 1000 blocks", per1000, "", 0);
        report.figure(name + ": lines written to stdout / stderr", static_cast<double>(outLines + errLines),
                      "", 0);
        if (heap > 0) report.fail(name + ": " + std::to_string(heap) + " heap calls on the audio thread");
        // Judged by bytes rather than lines, so that a fragment without a line end fails too.
        if (outBytes + errBytes > 0)
            report.fail(name + ": " + std::to_string(outBytes) + " bytes to stdout and " +
                        std::to_string(errBytes) + " to stderr from audio-thread calls");
        const std::string problem = cleanNoteProblem(*host, 44100.0f);
        if (!problem.empty()) report.fail(name + ": " + problem);
    }
}

const Registration registration(6, "realtime", "no heap call and no output from audio-thread calls",
                                realTime);

}  // namespace
}  // namespace kavo::validation
