// Arpeggiator patterns, clock and note list, driven by the MIDI input through
// the hub as in the instrument, and read off the arpeggiator's own outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Recorder.h"
#include "engine/GoEngine.h"
#include "synth/KavoArpeggio.h"
#include "synth/KavoControl.h"
#include "synth/MidiInput.h"

namespace kavo {
namespace {

constexpr int C = 60, E = 64, G = 67;

// A note of the pattern: key and octave factor 1, 2 or 4.
struct Played {
    int note;
    int factor;
    bool operator==(const Played& o) const { return note == o.note && factor == o.factor; }
};

std::ostream& operator<<(std::ostream& os, const Played& p) {
    os << p.note;
    for (int f = p.factor; f > 1; f /= 2) os << "'";
    return os;
}

class KavoArpeggioTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setSampleRate(44100);
        hub = std::make_unique<KavoControl>(&engine, 6);
        midi = std::make_unique<MidiInput>(&engine, 6, hub.get());
        KavoVoice* const noVoices[6] = {};
        arp = std::make_unique<KavoArpeggio>(nullptr, 6, hub.get(), noVoices, &engine);
        recorder = std::make_unique<test::Recorder>(&engine);
        for (int i = 0; i < 6; ++i) {
            const std::string n = std::to_string(i);
            recorder->watch(arp.get(), ("voice" + n + "_gate").c_str(), ("voice" + n + "_pitch").c_str());
        }
        set("arpeggio_rate", 1.0);  // a step every 91 control periods
    }
    void TearDown() override {
        recorder.reset();
        arp.reset();
    }

    void set(const char* name, double value) { setOutputValue(hub->getOutput(name), value); }

    // The notes the arpeggiator opened a gate for, in order.
    std::vector<Played> played() const {
        std::vector<Played> out;
        for (const auto& e : recorder->events) {
            if (e.value != 1.0) continue;
            const double ratio = e.other * 22050.0;
            int best = -1, factor = 1;
            for (int f : {1, 2, 4})
                for (int n = 0; n < 128; ++n)
                    if (std::abs(MidiInput::noteFrequency(n) * f - ratio) < 1e-6 && best < 0)
                        best = n, factor = f;
            out.push_back({best, factor});
        }
        return out;
    }
    // Runs control periods one at a time until count gates have opened.
    void runUntilPlayed(size_t count, int maxPeriods = 20000) {
        for (int p = 0; p < maxPeriods && played().size() < count; ++p) engine.runBlock(32);
    }

    GoEngine engine;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<MidiInput> midi;
    std::unique_ptr<KavoArpeggio> arp;
    std::unique_ptr<test::Recorder> recorder;
};

TEST_F(KavoArpeggioTest, ConstructionDefaultsAndPorts) {
    set("arpeggio_rate", 0.0);
    KavoVoice* const noVoices[6] = {};
    KavoArpeggio fresh(nullptr, 6, hub.get(), noVoices, &engine);
    // The hub's parameters are all 0 here: mode up-and-down, range 2, slowest rate.
    EXPECT_EQ(fresh.mode(), KavoArpeggio::UpDown);
    EXPECT_EQ(fresh.range(), 2);
    EXPECT_DOUBLE_EQ(fresh.stepIncrement(), 0.001);
    EXPECT_EQ(fresh.inputCount(), 6 + 6 + 4);
    EXPECT_EQ(fresh.outputCount(), 12);
    EXPECT_EQ(fresh.getOutputAt(0)->name, "voice0_pitch");
    EXPECT_EQ(fresh.getOutputAt(6)->name, "voice0_gate");
    EXPECT_FALSE(fresh.isControlScheduled());
    EXPECT_EQ(fresh.currentVoice(), -1);
}

TEST_F(KavoArpeggioTest, ThreeNotesOverTwoOctavesInEveryMode) {
    struct Case {
        const char* name;
        double modeValue;
        std::vector<int> pressOrder;
        std::vector<Played> expected;
    };
    const Case cases[] = {
        {"up",
         -1.0,
         {C, E, G},
         {{C, 1}, {E, 1}, {G, 1}, {C, 2}, {E, 2}, {G, 2}, {C, 1}, {E, 1}, {G, 1}, {C, 2}}},
        // Down starts on the highest key held, so the top key goes first.
        {"down",
         1.0,
         {G, E, C},
         {{G, 2}, {E, 2}, {C, 2}, {G, 1}, {E, 1}, {C, 1}, {G, 2}, {E, 2}, {C, 2}, {G, 1}}},
        {"up and down",
         0.0,
         {C, E, G},
         {{C, 1},
          {E, 1},
          {G, 1},
          {C, 2},
          {E, 2},
          {G, 2},
          {E, 2},
          {C, 2},
          {G, 1},
          {E, 1},
          {C, 1},
          {E, 1},
          {G, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set("arpeggio_mode", c.modeValue);
        set("arpeggio_range", 0.0);
        recorder->events.clear();
        for (int n : c.pressOrder) midi->noteOn(n, 100);
        runUntilPlayed(c.expected.size());
        EXPECT_EQ(played(), c.expected);
        midi->allNotesOff();
        engine.runBlock(32 * 2);
        EXPECT_FALSE(arp->isControlScheduled());
        EXPECT_EQ(arp->noteCount(), 0);
    }
}

TEST_F(KavoArpeggioTest, OneKeyOverThreeOctavesRetriggersItsVoiceEveryStep) {
    set("arpeggio_mode", -1.0);
    set("arpeggio_range", 1.0);
    midi->noteOn(C, 100);
    runUntilPlayed(7);
    EXPECT_EQ(played(), (std::vector<Played>{{C, 1}, {C, 2}, {C, 4}, {C, 1}, {C, 2}, {C, 4}, {C, 1}}));
    // The voice's gate closes and opens again within each step.
    std::vector<double> gates;
    for (const auto& e : recorder->events) gates.push_back(e.value);
    EXPECT_EQ(gates, (std::vector<double>{1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}));
}

TEST_F(KavoArpeggioTest, OneKeyUpAndDownOverOneOctaveRepeats) {
    set("arpeggio_mode", 0.0);
    set("arpeggio_range", -1.0);
    midi->noteOn(E, 100);
    runUntilPlayed(4);
    EXPECT_EQ(played(), (std::vector<Played>{{E, 1}, {E, 1}, {E, 1}, {E, 1}}));
}

TEST_F(KavoArpeggioTest, ReleasingTheCurrentNoteLetsItSoundUntilTheNextStep) {
    set("arpeggio_mode", -1.0);
    set("arpeggio_range", 0.0);
    for (int n : {C, E, G}) midi->noteOn(n, 100);
    runUntilPlayed(2);  // C, E: E is current
    midi->noteOff(E);
    EXPECT_EQ(arp->currentVoice(), 1);
    EXPECT_EQ(arp->noteCount(), 3);
    runUntilPlayed(7);
    EXPECT_EQ(played(), (std::vector<Played>{{C, 1}, {E, 1}, {G, 1}, {C, 2}, {G, 2}, {C, 1}, {G, 1}}));
    EXPECT_EQ(arp->noteCount(), 2);
}

TEST_F(KavoArpeggioTest, ReleasingTheOnlyKeyClosesItsGateAtTheNextPeriodAndStops) {
    midi->noteOn(C, 100);
    EXPECT_TRUE(arp->isControlScheduled());
    engine.runBlock(32 * 10);
    midi->noteOff(C);
    EXPECT_EQ(recorder->events.back().value, 1.0);  // still open
    engine.runBlock(32);
    EXPECT_EQ(recorder->events.back().value, 0.0);
    EXPECT_FALSE(arp->isControlScheduled());
    EXPECT_EQ(arp->noteCount(), 0);
    EXPECT_EQ(arp->currentVoice(), -1);
}

TEST_F(KavoArpeggioTest, RateSetsThePeriodsBetweenSteps) {
    struct Case {
        double rate;
        int periods;
    };
    // Values outside the panel range step as at its ends: a negative rate
    // would never step again and leave the last note's gate open.
    for (const Case c : {Case{1.0, 91}, Case{0.5, 167}, Case{0.0, 1000}, Case{-1.0, 1000}, Case{5.0, 91}}) {
        SCOPED_TRACE(c.rate);
        set("arpeggio_rate", c.rate);
        recorder->events.clear();
        midi->noteOn(C, 100);
        midi->noteOn(E, 100);
        std::vector<int> stepPeriods;
        for (int p = 1; p <= 3 * c.periods + 1; ++p) {
            const size_t before = played().size();
            engine.runBlock(32);
            if (played().size() > before) stepPeriods.push_back(p);
        }
        ASSERT_GE(stepPeriods.size(), 3u);
        EXPECT_EQ(stepPeriods[1] - stepPeriods[0], c.periods);
        EXPECT_EQ(stepPeriods[2] - stepPeriods[1], c.periods);
        midi->allNotesOff();
        engine.runBlock(64);
    }
}

TEST_F(KavoArpeggioTest, EqualPitchesOnTwoVoicesMakeOneEntry) {
    midi->noteOn(C, 100);
    midi->noteOn(C, 100);  // the key still down: a second voice, same pitch
    EXPECT_EQ(midi->voiceNote(0), C);
    EXPECT_EQ(midi->voiceNote(1), C);
    EXPECT_EQ(arp->noteCount(), 1);
    midi->noteOn(G, 100);
    EXPECT_EQ(arp->noteCount(), 2);
}

TEST_F(KavoArpeggioTest, TheSustainPedalHoldsTheArpeggiosNotes) {
    set("arpeggio_mode", -1.0);
    set("arpeggio_range", -1.0);
    midi->handleMidi(0xB0, 64, 127, 0);
    for (int n : {C, E, G}) midi->noteOn(n, 100);
    for (int n : {C, E, G}) midi->noteOff(n);
    runUntilPlayed(6);
    EXPECT_EQ(played(), (std::vector<Played>{{C, 1}, {E, 1}, {G, 1}, {C, 1}, {E, 1}, {G, 1}}));
    // Pedal up: the pattern ends at the next step and the clock stops.
    midi->handleMidi(0xB0, 64, 0, 0);
    engine.runBlock(32 * 200);
    EXPECT_EQ(arp->noteCount(), 0);
    EXPECT_FALSE(arp->isControlScheduled());
}

TEST_F(KavoArpeggioTest, ModeChangeMidPatternWaitsForTheEndOfTheList) {
    set("arpeggio_mode", 1.0);
    set("arpeggio_range", -1.0);
    for (int n : {G, E, C}) midi->noteOn(n, 100);
    runUntilPlayed(2);  // G, E going down
    set("arpeggio_mode", -1.0);
    runUntilPlayed(6);
    EXPECT_EQ(played(), (std::vector<Played>{{G, 1}, {E, 1}, {C, 1}, {E, 1}, {G, 1}, {C, 1}}));
}

TEST_F(KavoArpeggioTest, ClockRunsWhileSwitchedOffAndOutputsFollowTheKeys) {
    EXPECT_EQ(hub->getOutput("arpeggio_switch")->value, 0.0);
    midi->noteOn(E, 100);
    ASSERT_EQ(played().size(), 1u);
    EXPECT_EQ(played()[0], (Played{E, 1}));
    EXPECT_TRUE(arp->isControlScheduled());
}

// The note list's records are made with it, one per voice: a released
// voice's record serves its next key, and a pitch that matches nothing in
// the list (not a number) cannot make the list grow past them.
TEST_F(KavoArpeggioTest, NoteListRecordsAreOnePerVoiceAndReused) {
    for (int n : {48, 52, 55, 60, 64, 67}) midi->noteOn(n, 100);
    EXPECT_EQ(arp->noteCount(), 6);
    midi->noteOff(55);
    midi->noteOff(60);
    EXPECT_EQ(arp->noteCount(), 4);
    midi->noteOn(72, 100);
    midi->noteOn(76, 100);
    EXPECT_EQ(arp->noteCount(), 6);

    Output* pitch = hub->getOutput("voice0_pitch");
    Output* gate = hub->getOutput("voice0_gate");
    setOutputValue(pitch, std::nan(""));
    for (int i = 0; i < 10; ++i) setOutputValue(gate, 1.0);
    EXPECT_EQ(arp->noteCount(), 6);
    engine.runBlock(32 * 400);  // the clock still walks the list
    EXPECT_EQ(arp->noteCount(), 6);
}

}  // namespace
}  // namespace kavo
