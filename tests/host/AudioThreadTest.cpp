// What the audio thread may not do, measured through the plug-in's entry
// point while it plays: write to the terminal, or call the heap once it has
// played a warm-up block. processReplacing, processEvents, setParameter and
// setProgram all count as audio-thread calls, since hosts play automation and
// program changes on that thread.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "HeapCounter.h"
#include "hostkit/EventList.h"
#include "support/OutputCapture.h"
#include "support/PluginHost.h"

namespace kavo::test {
namespace {

constexpr int32_t kFrames = 256;
constexpr int kBlocks = 1000;
constexpr int kMaxEvents = 32;
constexpr int32_t kParameters = 43;

long lineCount(const std::string& text) {
    long lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// What one block of a load asks of the plug-in: MIDI events, parameter
// writes (index, value) and a host program change, then the block itself.
// The MIDI events, up to kMaxEvents, spread evenly over the block.
struct BlockCalls {
    void clear() {
        events.clear();
        parameterCount = 0;
        program = -1;
    }
    void note(int status, int data1, int data2) {
        events.add(uint8_t(status), uint8_t(data1), uint8_t(data2), events.size() * kFrames / kMaxEvents);
    }
    hostkit::EventList events{
        kMaxEvents};  // filled before each block, so building it costs the measured calls nothing
    float parameters[kParameters] = {};
    int parameterCount = 0;
    int program = -1;
};

struct Load {
    const char* name;
    void (*prepare)(int block, BlockCalls& calls);  // block -1: before playing
};

const Load kLoads[] = {
    {"held chord",
     [](int block, BlockCalls& calls) {
         if (block < 0)
             for (int note : {48, 55, 60, 64, 67, 72}) calls.note(0x90, note, 100);
     }},
    {"32 note events a block",
     [](int block, BlockCalls& calls) {
         // Sixteen keys up, sixteen others down; the next block swaps them,
         // so voices are taken, released and refused all the time.
         const int base = block % 2 == 0 ? 40 : 56;
         const int other = block % 2 == 0 ? 56 : 40;
         for (int i = 0; i < 16; ++i) {
             calls.note(0x80, other + i, 0);
             calls.note(0x90, base + i, 1 + (block + i) % 127);
         }
     }},
    {"MIDI program change each block",
     [](int block, BlockCalls& calls) {
         if (block < 0) calls.note(0x90, 60, 100);
         calls.note(0xC0, (block + 1) * 37 % 128, 0);
     }},
    {"43 parameter changes each block",
     [](int block, BlockCalls& calls) {
         if (block < 0) calls.note(0x90, 60, 100);
         // Every parameter to a new value, switches through all their
         // states, so every switch handler rewires in turn.
         calls.parameterCount = kParameters;
         for (int i = 0; i < kParameters; ++i)
             calls.parameters[i] = static_cast<float>((block + 2 + i) % 5) / 4.0f;
     }},
    {"host program change each block",
     [](int block, BlockCalls& calls) {
         if (block < 0) calls.note(0x90, 60, 100);
         calls.program = (block + 1) * 53 % 128;
     }},
    {"key pressure each block",
     [](int block, BlockCalls& calls) {
         if (block < 0) calls.note(0x90, 60, 100);
         calls.note(0xA0, 60, block % 128);
     }},
};

// The calls of one block, as a host's audio thread makes them.
void playBlock(vst::AEffect* effect, BlockCalls& calls, float** outputs) {
    if (calls.program >= 0) effect->dispatcher(effect, vst::effSetProgram, 0, calls.program, nullptr, 0.0f);
    for (int i = 0; i < calls.parameterCount; ++i) effect->setParameter(effect, i, calls.parameters[i]);
    if (calls.events.size() > 0)
        effect->dispatcher(effect, vst::effProcessEvents, 0, 0, calls.events.list(), 0.0f);
    effect->processReplacing(effect, nullptr, outputs, kFrames);
}

struct Measured {
    long heapCalls = 0;
    std::string written;
};

// One warm-up block (with the load's opening events), then kBlocks blocks
// of the load; heap calls are counted only inside the plug-in's calls.
Measured play(const Load& load) {
    Measured measured;
    PluginHost host;
    if (!host.open()) {
        ADD_FAILURE() << host.error();
        return measured;
    }
    host.start(44100.0f, kFrames);
    // Sound at every block, so the engine runs whatever the program.
    host.setParameter(5, 0.8f);

    static float left[kFrames], right[kFrames];
    float* outputs[2] = {left, right};
    vst::AEffect* effect = host.effect();
    BlockCalls calls;
    OutputCapture output(OutputCapture::Streams::together);
    load.prepare(-1, calls);
    playBlock(effect, calls, outputs);
    for (int block = 0; block < kBlocks; ++block) {
        calls.clear();
        load.prepare(block, calls);
        HeapCounter::start();
        playBlock(effect, calls, outputs);
        measured.heapCalls += HeapCounter::stop();
    }
    measured.written = output.takeText();
    return measured;
}

// With the trace log off (the default) and on: either way the calls stay
// off the terminal and the heap.
TEST(AudioThread, WritesNothingAndNeverCallsTheHeapAfterWarmUp) {
    for (const char* logSetting : {static_cast<const char*>(nullptr), "all"}) {
        if (logSetting == nullptr)
            ::unsetenv("KAVO60_LOG");
        else
            ::setenv("KAVO60_LOG", logSetting, 1);
        for (const Load& load : kLoads) {
            const Measured measured = play(load);
            const std::string context =
                std::string(load.name) + ", KAVO60_LOG " + (logSetting ? logSetting : "unset");
            EXPECT_EQ(measured.written, "") << context << ": " << lineCount(measured.written) << " lines, "
                                            << measured.written.size() << " bytes";
            if (HeapCounter::available()) {
                EXPECT_EQ(measured.heapCalls, 0) << context << ": heap calls over " << kBlocks << " blocks";
            }
        }
    }
    ::unsetenv("KAVO60_LOG");
}

// The trace log says nothing unless KAVO60_LOG names levels. When it does,
// a line logged on the audio thread waits for the next call from another
// thread: here a display request, then the idle call and close.
TEST(TraceLog, QuietUnlessKavo60LogNamesLevels) {
    const struct {
        const char* setting;
        bool traced;
    } cases[] = {{nullptr, false}, {"", false}, {"off", false}, {"warning", false}, {"trace", true}};
    for (const auto& c : cases) {
        if (c.setting == nullptr)
            ::unsetenv("KAVO60_LOG");
        else
            ::setenv("KAVO60_LOG", c.setting, 1);
        const std::string context = std::string("KAVO60_LOG ") + (c.setting ? c.setting : "unset");
        std::string built, played, displayed, closed;
        {
            OutputCapture output(OutputCapture::Streams::together);
            PluginHost host;
            ASSERT_TRUE(host.open()) << host.error();
            host.start(44100.0f, kFrames);
            built = output.takeText();

            OutputCapture whilePlaying(OutputCapture::Streams::together);
            host.sendMidi({{0xA0, 60, 99}});
            host.render(kFrames);
            played = whilePlaying.takeText();

            OutputCapture onDisplay(OutputCapture::Streams::together);
            host.parameterDisplay(0);
            displayed = onDisplay.takeText();

            OutputCapture onClose(OutputCapture::Streams::together);
            host.sendMidi({{0xA0, 61, 98}});
            host.render(1);  // the event acts, and logs, in its block
            host.close();
            closed = onClose.takeText();
        }
        EXPECT_EQ(played, "") << context;
        if (!c.traced) {
            EXPECT_EQ(built + displayed + closed, "") << context;
            continue;
        }
        EXPECT_NE(built.find("addInput: 'hold_switch' to QorlObject_1::MidiInput.\n"), std::string::npos)
            << context << ": " << built.substr(0, 200);
        EXPECT_EQ(displayed, "KEY PRESSURE ch=0 note=60 amount=99\n\n") << context;
        EXPECT_EQ(closed.rfind("KEY PRESSURE ch=0 note=61 amount=98\n\n", 0), 0u)
            << context << ": " << closed;
    }
    ::unsetenv("KAVO60_LOG");
}

}  // namespace
}  // namespace kavo::test
