// What the LV2 plug-in's run may not do, with everything a host sends on
// its audio thread: call the heap once it has run a warm-up block (every
// call of the process is counted while the test host is inside the run,
// malloc and free included), or write to the terminal, with the log quiet
// and with every level on. The lines the instrument logs on the audio
// thread wait in its queue until a call a host makes elsewhere, saving
// state for one.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Lv2Host.h"
#include "host/HeapCounter.h"

namespace kavo::test {
namespace {

constexpr uint32_t kFrames = 256;
constexpr int kBlocks = 200;
constexpr uint32_t kControlPorts = 43;

long heapCalls = 0;

void countInsideRun(bool entering) {
    if (entering)
        HeapCounter::start();
    else
        heapCalls += HeapCounter::stop();
}

// What one block brings: its events, and the control ports the host moves
// before it (port, value).
struct Block {
    std::vector<AtomEvent> events;
    std::vector<std::pair<uint32_t, float>> ports;
};

AtomEvent panelRequest() {
    struct {
        uint32_t id, otype;
    } get{0, Lv2World::get().urids().map(LV2_PATCH__Get)};
    AtomEvent request{0, std::vector<uint8_t>(sizeof get), LV2_ATOM__Object};
    std::memcpy(request.bytes.data(), &get, sizeof get);
    return request;
}

struct Load {
    const char* name;
    void (*prepare)(int block, Block& calls);  // block -1: the warm-up
};

const Load kLoads[] = {
    {"16 note-ons and 16 note-offs a block",
     [](int block, Block& calls) {
         // Sixteen keys up, sixteen others down; the next block swaps them,
         // so voices are taken, released and refused all the time.
         const int base = block % 2 == 0 ? 40 : 56;
         const int other = block % 2 == 0 ? 56 : 40;
         for (int i = 0; i < 16; ++i) {
             const int64_t frame = i * 16;
             calls.events.push_back({frame, {0x80, static_cast<uint8_t>(other + i), 0}});
             calls.events.push_back(
                 {frame + 1,
                  {0x90, static_cast<uint8_t>(base + i), static_cast<uint8_t>(1 + (block + i) % 127)}});
         }
     }},
    {"a MIDI program change each block under a held chord, notes on and off",
     [](int block, Block& calls) {
         // Arpeggiated, unison and chorus programs come by in turn.
         if (block < 0)
             for (uint8_t note : {48, 55, 60}) calls.events.push_back({0, {0x90, note, 100}});
         calls.events.push_back({10, {0xC0, static_cast<uint8_t>((block + 1) * 37 % 128)}});
         calls.events.push_back({100, {0x90, 64, 90}});
         calls.events.push_back({200, {0x80, 64, 0}});
     }},
    {"every control port to a new value each block",
     [](int block, Block& calls) {
         if (block < 0) calls.events.push_back({0, {0x90, 60, 100}});
         // Switches through all their positions, so that every switch
         // handler rewires in turn; -1..1 covers every port's range.
         for (uint32_t i = 0; i < kControlPorts; ++i)
             calls.ports.emplace_back(
                 i, static_cast<float>((block + 2 + static_cast<int>(i)) % 5) / 2.0f - 1.0f);
     }},
    {"controllers, pitch bend, the pedal, rejected events and the panel's request",
     [](int block, Block& calls) {
         (void)block;
         calls.events = {
             {9, {0xB0, 7, 90}},    {17, {0xB0, 10, 30}},  {33, {0xE0, 0, 70}},
             {40, {0x90, 60}},      {41, {0x90, 61, 200}}, {42, {0x90, 62, 1}, LV2_ATOM__Int},
             {50, {0x90, 62, 1}},   {60, {0xB0, 64, 127}}, {64, {0x80, 62, 0}},
             {90, {0x80, 64, 0}},   {120, {0xB0, 64, 0}},  {130, {0xA0, 62, 50}},
             {140, {0xB0, 123, 0}}, {150, {0xB0, 120, 0}}, {160, {0xB0, 121, 0}},
             panelRequest(),
         };
         calls.ports = {{26, 0.01f * static_cast<float>(block % 100)}};
     }},
};

struct Measured {
    long heapCalls = 0;
    std::string written;
    bool heard = false;  // the load reached the instrument
};

// The start of what was written, and how much.
std::string excerpt(const std::string& text) {
    return std::to_string(text.size()) + " bytes: " + text.substr(0, 300);
}

Measured play(const Load& load) {
    Measured measured;
    Lv2Instance synth(44100.0);
    if (!synth.ok()) {
        ADD_FAILURE() << "the plug-in does not instantiate";
        return measured;
    }
    synth.control("volume") = 0.8f;
    Block calls;
    load.prepare(-1, calls);
    synth.run(kFrames, calls.events);
    heapCalls = 0;
    testing::internal::CaptureStderr();
    Lv2Instance::aroundRun = countInsideRun;
    for (int block = 0; block < kBlocks; ++block) {
        calls = Block{};
        load.prepare(block, calls);
        for (const auto& [port, value] : calls.ports) synth.control(port) = value;
        synth.run(kFrames, calls.events);
        for (float x : synth.left) measured.heard = measured.heard || x != 0.0f;
    }
    Lv2Instance::aroundRun = nullptr;
    measured.written = testing::internal::GetCapturedStderr();
    measured.heapCalls = heapCalls;
    return measured;
}

TEST(Lv2AudioThread, TheRunWritesNothingAndNeverCallsTheHeapAfterWarmUp) {
    for (const char* logSetting : {static_cast<const char*>(nullptr), "all"}) {
        if (logSetting == nullptr)
            ::unsetenv("KAVO60_LOG");
        else
            ::setenv("KAVO60_LOG", logSetting, 1);
        for (const Load& load : kLoads) {
            const std::string context =
                std::string(load.name) + ", KAVO60_LOG " + (logSetting != nullptr ? logSetting : "unset");
            const Measured measured = play(load);
            EXPECT_TRUE(measured.written.empty()) << context << ", " << excerpt(measured.written);
            if (HeapCounter::available()) {
                EXPECT_EQ(measured.heapCalls, 0) << context << ": heap calls over " << kBlocks << " blocks";
            }
            EXPECT_TRUE(measured.heard) << context << ": the load did not reach the instrument";
        }
    }
    ::unsetenv("KAVO60_LOG");
}

// A line logged during a run (a switch port rewires the voices, key
// pressure is traced) reaches the terminal when the host next saves the
// instrument's state, outside the audio thread.
TEST(Lv2AudioThread, LinesLoggedDuringARunAreWrittenWhenStateIsSaved) {
    ::setenv("KAVO60_LOG", "trace", 1);
    Lv2Instance synth(44100.0);
    ASSERT_TRUE(synth.ok());
    synth.run(kFrames);
    synth.savedValues();  // what the construction queued, if anything

    testing::internal::CaptureStderr();
    synth.control("dco_sub_switch") = 1.0f - synth.control("dco_sub_switch");
    synth.run(kFrames, {{0, {0x90, 60, 100}}, {10, {0xA0, 60, 99}}});
    const std::string played = testing::internal::GetCapturedStderr();

    testing::internal::CaptureStderr();
    synth.savedValues();
    const std::string saved = testing::internal::GetCapturedStderr();
    ::unsetenv("KAVO60_LOG");

    EXPECT_TRUE(played.empty()) << excerpt(played);
    EXPECT_NE(saved.find("KEY PRESSURE ch=0 note=60 amount=99\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Connection"), std::string::npos) << "the switch's rewiring: " << saved;
}

}  // namespace
}  // namespace kavo::test
