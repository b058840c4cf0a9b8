// Voice assignment, hold, unison, controllers and bend of the MIDI input,
// observed on the control hub's outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Recorder.h"
#include "engine/GoEngine.h"
#include "synth/KavoControl.h"
#include "synth/MidiInput.h"

namespace kavo {
namespace {

// Half of the 44100 Hz that SetUp gives the engine. Pitch outputs carry a fraction of this
// frequency, so note 69 reads 440 / 22050, about 0.01995. Change the two numbers together or the
// pitch expectations no longer hold.
constexpr double kNyquist = 22050.0;

// A step of a played sequence: a key down or up, hold or the pedal moved.
struct Action {
    enum Kind { On, Off, HoldOn, HoldOff, PedalDown, PedalUp } kind;
    // Read for On and Off alone. The default lets the hold and pedal steps be written as
    // {K::HoldOn}, with no note.
    int note = 0;
};

// Runs a real engine, a six-voice hub and the MIDI input together, with no mocks. Tests send notes
// or raw MIDI bytes to the input, or write switches on the hub, then read the resulting pitch and
// gate from the hub and the note and key state from the input.
class MidiInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setSampleRate(44100);
        hub = std::make_unique<KavoControl>(&engine, 6);
        midi = std::make_unique<MidiInput>(&engine, 6, hub.get());
    }

    // A fresh hub and MIDI input, for each case of a table.
    void rebuild() {
        // The input goes first because it was built with a raw pointer to the hub. Calling SetUp
        // alone would replace the hub while the old input still existed. The engine is kept, so
        // only hub and input state starts afresh.
        midi.reset();
        hub.reset();
        SetUp();
    }

    // A fraction of kNyquist, not hertz; tests multiply by kNyquist where they need the frequency.
    double pitch(int voice) const { return hub->getOutputAt(KavoControl::pitchOutputIndex(voice))->value; }
    // The gate carries the velocity as velocity / 127, and 0.0 means released. A key struck at 64
    // gives about 0.504.
    double gate(int voice) const { return hub->getOutputAt(KavoControl::gateOutputIndex(voice))->value; }
    double hubValue(const char* name) const { return hub->getOutput(name)->value; }
    void set(const char* name, double value) { setOutputValue(hub->getOutput(name), value); }
    // Keys are struck at `velocity`; the pedal is controller 64.
    void play(const std::vector<Action>& actions, int velocity) {
        // Steps run in order on the current objects and nothing is reset first, so a table case
        // that needs a clean start calls rebuild() before this.
        for (const Action& a : actions) {
            switch (a.kind) {
                case Action::On:
                    midi->noteOn(a.note, velocity);
                    break;
                case Action::Off:
                    midi->noteOff(a.note);
                    break;
                case Action::HoldOn:
                    set("hold_switch", 1.0);
                    break;
                case Action::HoldOff:
                    set("hold_switch", 0.0);
                    break;
                case Action::PedalDown:
                    midi->handleMidi(0xB0, 64, 127, 0);
                    break;
                case Action::PedalUp:
                    midi->handleMidi(0xB0, 64, 0, 0);
                    break;
            }
        }
    }
    // One entry per voice, -1 for a free one. A voice kept by hold or the pedal still reports its
    // note after the key is up, so keyHeld() is needed to tell the two apart.
    std::vector<int> notes() const {
        std::vector<int> n;
        for (int i = 0; i < 6; ++i) n.push_back(midi->voiceNote(i));
        return n;
    }

    // Members are destroyed in reverse order: the input, then the hub, then the engine. Each one
    // is gone before the objects whose pointers it was given.
    GoEngine engine;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<MidiInput> midi;
};

TEST_F(MidiInputTest, AddsControllerOutputsToTheHubAndStartsFree) {
    ASSERT_EQ(hub->outputCount(), 184);
    // The 128 controller outputs follow the hub's own 56, so controller n sits at index 56 + n:
    // the last is 56 + 127 = 183 and the total is 184.
    EXPECT_EQ(hub->findOutputIndex("control0_change"), 56);
    EXPECT_EQ(hub->findOutputIndex("control127_change"), 183);
    EXPECT_EQ(midi->lastAssignedVoice(), -1);
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
    EXPECT_STREQ(midi->getOutputAt(0)->name.c_str(), "bend");
    EXPECT_EQ(midi->outputCount(), 1 + 2 * 6);  // bend, sig0/amp0 ... sig5/amp5
}

// Notes 0 to 127 come from rounded values, which is why they are compared with three-decimal or
// shorter constants. Outside that range the equal-tempered formula 440 * 2^((note - 69) / 12)
// takes over, so -1 uses the exponent -70/12 and 128 uses 59/12. Unison needs both extensions for
// its lowest and highest keys.
TEST_F(MidiInputTest, NoteFrequencyTableAndItsExtension) {
    EXPECT_DOUBLE_EQ(MidiInput::noteFrequency(0), 8.176);
    EXPECT_DOUBLE_EQ(MidiInput::noteFrequency(60), 261.626);
    EXPECT_DOUBLE_EQ(MidiInput::noteFrequency(69), 440.0);
    EXPECT_DOUBLE_EQ(MidiInput::noteFrequency(124), 10548.08);
    EXPECT_DOUBLE_EQ(MidiInput::noteFrequency(127), 12543.85);
    EXPECT_NEAR(MidiInput::noteFrequency(-1), 440.0 * std::pow(2.0, -70.0 / 12.0), 1e-12);
    EXPECT_NEAR(MidiInput::noteFrequency(128), 440.0 * std::pow(2.0, 59.0 / 12.0), 1e-9);
}

// The search for a free voice starts after the last one assigned, not at voice 0. Notes 60 and 62
// take voices 0 and 1; when 60 is released, 64 still goes on to voice 2.
TEST_F(MidiInputTest, NotesGoRoundRobinEvenWhenAnEarlierVoiceIsFree) {
    midi->handleMidi(0x90, 60, 100, 0);
    midi->handleMidi(0x90, 62, 64, 3);  // the channel makes no difference
    midi->handleMidi(0x80, 60, 0, 0);   // voice 0 free again
    midi->handleMidi(0x90, 64, 127, 0);
    EXPECT_EQ(notes(), (std::vector<int>{-1, 62, 64, -1, -1, -1}));
    EXPECT_DOUBLE_EQ(pitch(1), 293.665 / kNyquist);
    EXPECT_DOUBLE_EQ(gate(1), 64 / 127.0);
    EXPECT_DOUBLE_EQ(gate(2), 1.0);
    EXPECT_EQ(gate(0), 0.0);
    // The released voice keeps its pitch for the release phase.
    EXPECT_DOUBLE_EQ(pitch(0), 261.626 / kNyquist);
    EXPECT_EQ(midi->lastAssignedVoice(), 2);
}

// With hold and pedal off and all six keys down, there is no voice to take, so note 70 is lost.
// After 62 is released the search goes on from voice 5, wraps round and finds voice 2, the only
// free one.
TEST_F(MidiInputTest, SeventhNoteIsDroppedAndAFreedVoiceTakesTheNext) {
    for (int n = 0; n < 6; ++n) midi->noteOn(60 + n, 100);
    midi->noteOn(70, 100);
    EXPECT_EQ(notes(), (std::vector<int>{60, 61, 62, 63, 64, 65}));
    midi->noteOff(70);  // its note-off finds no voice
    EXPECT_EQ(notes(), (std::vector<int>{60, 61, 62, 63, 64, 65}));
    midi->noteOff(62);
    midi->noteOn(72, 90);
    EXPECT_EQ(notes(), (std::vector<int>{60, 61, 72, 63, 64, 65}));
    EXPECT_DOUBLE_EQ(gate(2), 90 / 127.0);
}

// The first key is still down, so the second strike gets a voice of its own. A note-off carries no
// voice number, so it must release every voice playing that note; stopping at the first match
// would leave voice 1 sounding.
TEST_F(MidiInputTest, SameKeyTwiceTakesTwoVoicesAndOneNoteOffReleasesBoth) {
    midi->noteOn(60, 100);
    midi->noteOn(60, 100);
    EXPECT_EQ(notes(), (std::vector<int>{60, 60, -1, -1, -1, -1}));
    midi->noteOff(60);
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
}

TEST_F(MidiInputTest, VelocityZeroIsANoteOff) {
    midi->handleMidi(0x90, 60, 100, 0);
    midi->handleMidi(0x90, 60, 0, 0);
    EXPECT_EQ(midi->voiceNote(0), -1);
    EXPECT_EQ(gate(0), 0.0);
    EXPECT_FALSE(midi->keyHeld(0));
}

// The recorder stores each gate event together with the pitch at that moment. If the gate opened
// first, `other` would hold the voice's earlier pitch and the note would start at the wrong
// frequency.
TEST_F(MidiInputTest, PitchIsPublishedBeforeTheGate) {
    test::Recorder recorder(&engine);
    recorder.watch(hub.get(), "voice0_gate", "voice0_pitch");
    midi->noteOn(69, 127);
    ASSERT_EQ(recorder.events.size(), 1u);
    EXPECT_EQ(recorder.events[0].value, 1.0);
    EXPECT_DOUBLE_EQ(recorder.events[0].other, 440.0 / kNyquist);
}

// Hold changes what a note-off does: the key counts as up but the voice keeps its note and gate.
// Switching hold off releases just the voices whose key is up, at once and without another MIDI
// message.
TEST_F(MidiInputTest, HoldKeepsReleasedVoicesUntilItGoesOff) {
    set("hold_switch", 1.0);
    for (int n : {60, 64, 67}) midi->noteOn(n, 100);
    for (int n : {60, 64}) midi->noteOff(n);
    EXPECT_EQ(notes(), (std::vector<int>{60, 64, 67, -1, -1, -1}));
    EXPECT_GT(gate(0), 0.0);
    set("hold_switch", 0.0);
    // 67 is still down and keeps sounding until its own note-off.
    EXPECT_EQ(notes(), (std::vector<int>{-1, -1, 67, -1, -1, -1}));
    EXPECT_EQ(gate(0), 0.0);
    EXPECT_EQ(gate(1), 0.0);
    EXPECT_GT(gate(2), 0.0);
    midi->noteOff(67);
    EXPECT_EQ(gate(2), 0.0);
}

TEST_F(MidiInputTest, UnisonSpreadsOneKeyOverAllVoices) {
    struct Case {
        int note;
    };
    // The detune is measured between the neighbouring notes, so keys 0 and 127 reach for notes -1
    // and 128, just beyond the table.
    for (const Case c : {Case{69}, Case{0}, Case{127}}) {
        SCOPED_TRACE(c.note);
        set("unisono", 1.0);
        midi->noteOn(c.note, 127);
        const double f = MidiInput::noteFrequency(c.note);
        // The neighbours are two semitones apart, so one step is about 1/36 of a semitone. For
        // note 69 that is (466.164 - 415.305) / 72, about 0.706 Hz.
        const double d = (MidiInput::noteFrequency(c.note + 1) - MidiInput::noteFrequency(c.note - 1)) / 72.0;
        // Steps for voices 0 to 5. The signs alternate and the size grows, which spreads the
        // voices to both sides of the key; none plays the exact pitch.
        const int offsets[6] = {-1, 2, -3, 4, -5, 6};
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(midi->voiceNote(i), c.note);
            EXPECT_NEAR(pitch(i) * kNyquist, f + offsets[i] * d, 1e-9);
            EXPECT_EQ(gate(i), 1.0);
        }
        // Unison drives all voices at once and leaves the round-robin position alone. No
        // single-voice note has been played in this test, so it is still -1.
        EXPECT_EQ(midi->lastAssignedVoice(), -1);
        // Releasing a key that is not held changes nothing; releasing the
        // only key releases all six.
        midi->noteOff(c.note == 0 ? 1 : 0);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(gate(i), 1.0);
        midi->noteOff(c.note);
        for (int i = 0; i < 6; ++i) EXPECT_EQ(gate(i), 0.0);
        set("unisono", 0.0);
    }
    // The widest voice of note 69 sits about a sixth of a semitone high.
    set("unisono", 1.0);
    midi->noteOn(69, 127);
    // Six steps of 0.706 Hz put voice 5 at about 444.24 Hz, and 1200 * log2(444.24 / 440) is about
    // 16.6 cents.
    EXPECT_NEAR(1200.0 * std::log2(pitch(5) * kNyquist / 440.0), 16.6, 0.05);
}

// Changing mode in either direction releases everything, since notes spread one per voice and
// notes spread over all voices cannot carry over. A write that repeats the current value must be
// ignored, or such a write would cut off sounding notes.
TEST_F(MidiInputTest, OnlyARealChangeOfUnisonReleasesTheNotes) {
    midi->noteOn(60, 100);
    midi->noteOn(64, 100);
    // Hosts and program loads write the values the switches already have.
    set("unisono", 0.0);
    set("hold_switch", 0.0);
    EXPECT_EQ(notes(), (std::vector<int>{60, 64, -1, -1, -1, -1}));
    EXPECT_GT(gate(1), 0.0);
    set("unisono", 1.0);
    EXPECT_TRUE(midi->unisonOn());
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
    EXPECT_EQ(gate(0), 0.0);
    midi->noteOn(67, 100);
    set("unisono", 1.0);
    EXPECT_EQ(notes(), std::vector<int>(6, 67));
    set("unisono", 0.0);
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
}

TEST_F(MidiInputTest, UnisonPlaysLikeAMonophonicInstrument) {
    // D is never pressed in any case; it serves as the key whose release must do nothing.
    constexpr int A = 57, B = 59, C = 60, D = 62;
    using K = Action::Kind;
    struct Case {
        const char* name;
        std::vector<Action> actions;
        int sounding;  // the note all six voices play afterwards, -1 released
    };
    // The input behaves as if it kept held keys in order of pressing and sounded the latest. With
    // A, B and C down, releasing B changes nothing audible, and releasing C then goes back to A
    // because B is already up. Under hold or pedal the sounding key stays even when released, as
    // in the case ending on B; only lifting them returns to a key still down, or releases the
    // voices.
    const Case cases[] = {
        {"a new key takes the voices", {{K::On, A}, {K::On, B}}, B},
        {"releasing the earlier key of a legato pair", {{K::On, A}, {K::On, B}, {K::Off, A}}, B},
        {"releasing the sounding key returns to the held one", {{K::On, A}, {K::On, B}, {K::Off, B}}, A},
        {"then releasing the last key", {{K::On, A}, {K::On, B}, {K::Off, B}, {K::Off, A}}, -1},
        {"a key never pressed", {{K::On, A}, {K::Off, D}}, A},
        {"back to the most recent key still held",
         {{K::On, A}, {K::On, B}, {K::On, C}, {K::Off, B}, {K::Off, C}},
         A},
        {"a key pressed again comes to the top", {{K::On, A}, {K::On, B}, {K::On, A}, {K::Off, A}}, B},
        {"hold keeps the last key", {{K::HoldOn}, {K::On, A}, {K::Off, A}}, A},
        {"hold, and a new key still moves the voices",
         {{K::HoldOn}, {K::On, A}, {K::Off, A}, {K::On, B}, {K::Off, B}},
         B},
        {"hold off releases the keys that are up", {{K::HoldOn}, {K::On, A}, {K::Off, A}, {K::HoldOff}}, -1},
        {"hold off returns to a key still down",
         {{K::HoldOn}, {K::On, A}, {K::On, B}, {K::Off, B}, {K::HoldOff}},
         A},
        {"the pedal works as hold", {{K::PedalDown}, {K::On, A}, {K::On, B}, {K::Off, B}, {K::Off, A}}, B},
        {"pedal up", {{K::PedalDown}, {K::On, A}, {K::Off, A}, {K::PedalUp}}, -1},
        {"pedal up under hold", {{K::HoldOn}, {K::PedalDown}, {K::On, A}, {K::Off, A}, {K::PedalUp}}, A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys, hold and pedal left over from one case would change the next, so each starts with
        // new objects. Unison must therefore be switched on again before playing.
        rebuild();
        set("unisono", 1.0);
        play(c.actions, 127);
        for (int i = 0; i < 6; ++i) {
            // Only the gate is checked here, because a released voice may keep its last pitch.
            if (c.sounding == -1) {
                EXPECT_EQ(gate(i), 0.0) << "voice " << i;
                continue;
            }
            EXPECT_EQ(gate(i), 1.0) << "voice " << i;
            EXPECT_EQ(midi->voiceNote(i), c.sounding) << "voice " << i;
        }
        // Voice 1 sits 2/72 of the neighbours' distance above the key.
        if (c.sounding != -1) {
            const double f = MidiInput::noteFrequency(c.sounding);
            const double d =
                (MidiInput::noteFrequency(c.sounding + 1) - MidiInput::noteFrequency(c.sounding - 1)) / 72;
            // Offset 2 belongs to voice 1. For key 57 this is 220 Hz plus about 0.71 Hz, so a
            // voice left on another key's pitch is caught as well as a missing detune.
            EXPECT_NEAR(pitch(1) * kNyquist, f + 2 * d, 1e-9);
        }
    }
}

TEST_F(MidiInputTest, UnisonReleaseOfAKeyNotSoundingPublishesNothing) {
    set("unisono", 1.0);
    midi->noteOn(57, 100);
    midi->noteOn(59, 100);
    // Attached after both keys are down, so their own pitch and gate events are not recorded. Note
    // 59 has already taken the voices, and the earlier key can be forgotten without touching any
    // output.
    test::Recorder recorder(&engine);
    recorder.watch(hub.get(), "voice0_gate");
    recorder.watch(hub.get(), "voice0_pitch");
    midi->noteOff(57);  // held, but not the sounding key
    midi->noteOff(40);  // never pressed
    EXPECT_TRUE(recorder.events.empty());
}

// When no voice is free, a new note may take one that is sounding only through hold or pedal.
// Among these the key released longest ago loses its voice; a voice whose key is down is never
// taken, and if all six are down the new note is dropped.
TEST_F(MidiInputTest, KeptVoicesAreTakenOldestFirstWhenNoneIsFree) {
    using K = Action::Kind;
    struct Case {
        const char* name;
        std::vector<Action> actions;
        std::vector<int> notes;  // voice 0..5 afterwards
        // Whether each voice's key is physically down, which differs from whether it sounds: a
        // kept voice has a note here but false.
        std::vector<bool> keysDown;
    };
    // Each key pressed and released in turn under the pedal (or hold).
    std::vector<Action> eightInTurn{{K::PedalDown}};
    // Notes 60 to 65 fill voices 0 to 5 and stay kept. Note 66 then takes voice 0, where 60 was
    // released first, and 67 takes voice 1, giving {66, 67, 62, 63, 64, 65}.
    for (int n = 60; n < 68; ++n) {
        eightInTurn.push_back({K::On, n});
        eightInTurn.push_back({K::Off, n});
    }
    // The same keys with only the first step replaced, so hold and pedal must give identical
    // results.
    std::vector<Action> eightUnderHold = eightInTurn;
    eightUnderHold[0] = {K::HoldOn};
    // The pedal down and six keys held, one on each voice.
    std::vector<Action> sixHeld{{K::PedalDown}};
    for (int n = 60; n < 66; ++n) sixHeld.push_back({K::On, n});
    // Takes the first list by value, so sixHeld stays unchanged for the other cases that build on
    // it.
    auto then = [](std::vector<Action> first, std::initializer_list<Action> more) {
        first.insert(first.end(), more);
        return first;
    };
    const std::vector<bool> allUp(6, false);
    // In the case of the longest-released key, 64 on voice 4 goes up before 61 on voice 1, so 70
    // takes voice 4 and 61 goes on sounding. Hold and pedal are independent: a kept voice is
    // released only once both are off, which the last three cases check from either side.
    const Case cases[] = {
        {"pedal, eight keys in turn", eightInTurn, {66, 67, 62, 63, 64, 65}, allUp},
        {"hold, eight keys in turn", eightUnderHold, {66, 67, 62, 63, 64, 65}, allUp},
        {"keys down are never taken",
         {{K::PedalDown},
          {K::On, 60},
          {K::On, 61},
          {K::Off, 61},
          {K::On, 62},
          {K::Off, 62},
          {K::On, 63},
          {K::On, 64},
          {K::On, 65},
          {K::On, 66},
          {K::On, 67}},
         {60, 66, 67, 63, 64, 65},
         {true, true, true, true, true, true}},
        {"the key released longest ago goes first, not the lowest voice",
         then(sixHeld, {{K::Off, 64}, {K::Off, 61}, {K::On, 70}}),
         {60, 61, 62, 63, 70, 65},
         {true, false, true, true, true, true}},
        {"all six keys down: the seventh is dropped",
         then(sixHeld, {{K::On, 66}}),
         {60, 61, 62, 63, 64, 65},
         {true, true, true, true, true, true}},
        {"a kept key pressed again plays on its own voice",
         {{K::PedalDown}, {K::On, 60}, {K::Off, 60}, {K::On, 62}, {K::On, 60}},
         {60, 62, -1, -1, -1, -1},
         {true, true, false, false, false, false}},
        {"pedal up releases what it kept",
         {{K::PedalDown}, {K::On, 60}, {K::On, 62}, {K::Off, 60}, {K::PedalUp}},
         {-1, 62, -1, -1, -1, -1},
         {false, true, false, false, false, false}},
        {"pedal up while hold is on keeps them",
         {{K::HoldOn}, {K::PedalDown}, {K::On, 60}, {K::Off, 60}, {K::PedalUp}},
         {60, -1, -1, -1, -1, -1},
         allUp},
        {"hold off while the pedal is down keeps them",
         {{K::HoldOn}, {K::PedalDown}, {K::On, 60}, {K::Off, 60}, {K::HoldOff}},
         {60, -1, -1, -1, -1, -1},
         allUp},
        {"and pedal up then releases them",
         {{K::HoldOn}, {K::PedalDown}, {K::On, 60}, {K::Off, 60}, {K::HoldOff}, {K::PedalUp}},
         {-1, -1, -1, -1, -1, -1},
         allUp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rebuild();
        play(c.actions, 100);
        EXPECT_EQ(notes(), c.notes);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(midi->keyHeld(i), c.keysDown[i]) << "voice " << i;
            // A voice with a note sounds at that note's pitch; a free one is released.
            if (c.notes[i] == -1) {
                EXPECT_EQ(gate(i), 0.0) << "voice " << i;
            } else {
                EXPECT_DOUBLE_EQ(gate(i), 100 / 127.0) << "voice " << i;
                // The exact table pitch is expected, since detuning belongs to unison alone. A
                // taken voice must have moved to its new note as well as changed its number.
                EXPECT_DOUBLE_EQ(pitch(i), MidiInput::noteFrequency(c.notes[i]) / kNyquist) << "voice " << i;
            }
        }
    }
}

// Voice 0 is still open with the kept note 60 when 72 takes it. The gate passes through zero while
// the old pitch stands, then the pitch moves, then the gate opens. Without the zero, the gate
// would merely step from 100/127 to 1.0 and show no new start.
TEST_F(MidiInputTest, ATakenVoiceClosesItsGateBeforeTheNewNote) {
    midi->handleMidi(0xB0, 64, 127, 0);
    for (int n = 60; n < 66; ++n) {
        midi->noteOn(n, 100);
        midi->noteOff(n);
    }
    test::Recorder recorder(&engine);
    recorder.watch(hub.get(), "voice0_gate", "voice0_pitch");
    midi->noteOn(72, 127);
    ASSERT_EQ(recorder.events.size(), 2u);
    EXPECT_EQ(recorder.events[0].value, 0.0);
    EXPECT_DOUBLE_EQ(recorder.events[0].other, MidiInput::noteFrequency(60) / kNyquist);
    EXPECT_EQ(recorder.events[1].value, 1.0);
    EXPECT_DOUBLE_EQ(recorder.events[1].other, MidiInput::noteFrequency(72) / kNyquist);
}

TEST_F(MidiInputTest, PedalBytesAreClampedAndLeaveTheHoldSwitchAlone) {
    struct Case {
        int value;
        bool down;
    };
    // The pedal counts as down from 64 upwards. The order matters for -5: it follows a pedal that
    // is down, so it has to act as 0 and lift it, not just be ignored.
    for (const Case c : {Case{0, false}, Case{63, false}, Case{64, true}, Case{127, true}, Case{200, true},
                         Case{-5, false}}) {
        midi->handleMidi(0xB0, 64, c.value, 0);
        EXPECT_EQ(midi->sustainPedalDown(), c.down) << c.value;
        EXPECT_FALSE(midi->holdOn());
        EXPECT_EQ(hubValue("hold_switch"), 0.0);
    }
}

TEST_F(MidiInputTest, ResetAllControllersCentresTheBendAndLiftsThePedal) {
    // Moves the bend to -1.0 first, so that the later 0.0 can only come from the reset.
    midi->handleMidi(0xE0, 0, 0, 0);
    midi->handleMidi(0xB0, 64, 127, 0);
    midi->noteOn(60, 100);
    midi->noteOff(60);
    // Confirms that the pedal really keeps the voice; otherwise its release after controller 121
    // would prove nothing.
    ASSERT_EQ(midi->voiceNote(0), 60);
    midi->handleMidi(0xB0, 121, 0, 0);
    EXPECT_EQ(midi->bendOutput()->value, 0.0);
    EXPECT_FALSE(midi->sustainPedalDown());
    EXPECT_EQ(midi->voiceNote(0), -1);
    EXPECT_EQ(gate(0), 0.0);
}

TEST_F(MidiInputTest, AllSoundOffReleasesEveryVoiceAndRunsTheSoundOffAction) {
    int runs = 0;
    // The lambda captures nothing and reaches the counter through the context pointer handed over
    // with it.
    midi->setSoundOffAction([](void* context) { ++*static_cast<int*>(context); }, &runs);
    set("hold_switch", 1.0);
    midi->handleMidi(0xB0, 64, 127, 0);
    // One key stays down and the other is up but kept, by both hold and pedal. Controller 120 has
    // to release both kinds of voice.
    midi->noteOn(60, 100);
    midi->noteOn(62, 100);
    midi->noteOff(62);
    midi->handleMidi(0xB0, 120, 0, 0);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
    EXPECT_EQ(gate(0), 0.0);
    EXPECT_EQ(gate(1), 0.0);
    // The pedal is a controller, not a sound: it stays down.
    EXPECT_TRUE(midi->sustainPedalDown());
}

TEST_F(MidiInputTest, ControllersAndProgramChange) {
    struct Case {
        int command, data1, data2;
        const char* output;
        double expected;
    };
    const Case cases[] = {
        {0xB0, 7, 127, "volume", 1.0},     {0xB0, 7, 64, "volume", 64 / 127.0},
        {0xB0, 10, 0, "panning", 0.0},     {0xB0, 10, 100, "panning", 100 / 127.0},
        {0xB0, 7, 200, "volume", 1.0},  // data byte above 127 clamped
        {0xC0, 5, 0, "patch_change", 5.0}, {0xC0, 127, 0, "patch_change", 127.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        set(c.output, -7.0);
        // The output was just set to -7.0, which none of these messages can produce, so a match
        // shows that this message wrote it. Controller values are scaled by 1/127, while a program
        // number arrives in the first data byte and is passed on as it is.
        midi->handleMidi(c.command, c.data1, c.data2, 0);
        EXPECT_DOUBLE_EQ(hubValue(c.output), c.expected);
    }
    // Program numbers outside 0..127 load nothing.
    set("patch_change", 3.0);
    midi->handleMidi(0xC0, 200, 0, 0);
    EXPECT_EQ(hubValue("patch_change"), 3.0);
    // Other controllers are ignored.
    set("volume", 0.25);
    midi->handleMidi(0xB0, 1, 127, 0);
    EXPECT_EQ(hubValue("volume"), 0.25);
}

// Both keys are down and hold is on, so ordinary note-offs would leave the voices sounding.
// Controller 123 has to bypass hold.
TEST_F(MidiInputTest, Controller123ReleasesEveryVoiceEvenWithHold) {
    set("hold_switch", 1.0);
    midi->noteOn(60, 100);
    midi->noteOn(62, 100);
    midi->handleMidi(0xB0, 123, 0, 0);
    EXPECT_EQ(notes(), std::vector<int>(6, -1));
    EXPECT_EQ(gate(0), 0.0);
    EXPECT_EQ(gate(1), 0.0);
}

// The two data bytes form a 14-bit number, low seven bits first, mapped by (msb * 128 + lsb) /
// 8192 - 1. 0x40 and 0 give 8192 and so 0.0; 127 and 127 give 16383, about 0.99988, so the top
// never quite reaches one. Bytes of 0xFF count as 127.
TEST_F(MidiInputTest, PitchBendSpansMinusOneToAlmostOne) {
    struct Case {
        int lsb, msb;
        double expected;
    };
    for (const Case c : {Case{0, 0x40, 0.0}, Case{0, 0, -1.0}, Case{127, 127, 16383 / 8192.0 - 1.0},
                         Case{0xFF, 0xFF, 16383 / 8192.0 - 1.0}}) {
        midi->handleMidi(0xE0, c.lsb, c.msb, 0);
        EXPECT_DOUBLE_EQ(midi->bendOutput()->value, c.expected) << c.lsb << " " << c.msb;
    }
}

TEST_F(MidiInputTest, TransposeShiftsNewNotesOnlyWhileTheSwitchIsOn) {
    struct Case {
        double transposeSwitch, octave, factor;
    };
    // The lever works against its sign: -1 doubles the frequency to 880 Hz and 1 halves it to 220
    // Hz. With the switch at 0 the lever has no effect.
    const Case cases[] = {{0, -1, 1}, {0, 1, 1}, {1, -1, 2}, {1, 0, 1}, {1, 1, 0.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.transposeSwitch << " " << c.octave);
        set("transpose_switch", c.transposeSwitch);
        set("octave_transpose", c.octave);
        midi->noteOn(69, 100);
        // Round robin moves on with every case even though the notes are released, so the voice
        // has to be asked for each time.
        const int voice = midi->lastAssignedVoice();
        EXPECT_DOUBLE_EQ(pitch(voice) * kNyquist, 440.0 * c.factor);
        midi->allNotesOff();
    }
    // A sounding note keeps its pitch when the lever moves.
    set("transpose_switch", 1.0);
    set("octave_transpose", 0.0);
    midi->noteOn(69, 100);
    const int voice = midi->lastAssignedVoice();
    set("octave_transpose", -1.0);
    EXPECT_DOUBLE_EQ(pitch(voice) * kNyquist, 440.0);
}

// A note outside 0..127 is dropped, not clamped to a valid key, while a velocity that is too high
// is clamped. Clamping the note would sound or release a key nobody played.
TEST_F(MidiInputTest, BadBytesAndUnknownMessagesChangeNothing) {
    midi->noteOn(60, 100);
    const std::vector<int> before = notes();
    const double gate0 = gate(0);
    midi->handleMidi(0x90, 128, 100, 0);  // note byte above 127
    midi->handleMidi(0x90, 255, 100, 0);
    midi->handleMidi(0x90, -1, 100, 0);
    midi->handleMidi(0x80, 200, 0, 0);
    midi->handleMidi(0x80, 61, 0, 0);  // no voice plays 61
    midi->handleMidi(0xF0, 60, 0, 0);  // system messages and garbage commands
    midi->handleMidi(0x00, 60, 0, 0);
    midi->handleMidi(0x7F, 60, 0, 0);
    midi->handleMidi(0xA0, 60, 300, 0);  // key pressure: a trace line only
    midi->noteOn(500, 100);
    midi->noteOff(-3);
    EXPECT_EQ(notes(), before);
    EXPECT_EQ(gate(0), gate0);
    // Velocity above 127 counts as 127.
    midi->handleMidi(0x90, 62, 250, 0);
    // 250 gives a gate of 1.0 rather than 250 / 127. Finding the note on voice 1 also shows that
    // none of the rejected notes moved the round-robin position.
    EXPECT_EQ(gate(1), 1.0);
}

// Asking for "ctl" plus a number creates the output the first time and returns the same pointer
// afterwards. The prefix without a number gives null, and so does "volume", which belongs to the
// hub and not to the input.
TEST_F(MidiInputTest, CtlOutputsAreCreatedOnDemand) {
    Output* created = midi->getOutput("ctl7");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(midi->getOutput("ctl7"), created);
    EXPECT_EQ(midi->getOutput("ctl"), nullptr);
    EXPECT_EQ(midi->getOutput("volume"), nullptr);
    EXPECT_NE(midi->getOutput("bend"), nullptr);
    EXPECT_EQ(midi->enable(), 1);
    EXPECT_TRUE(midi->enabled());
    midi->disable();
    EXPECT_FALSE(midi->enabled());
}

}  // namespace
}  // namespace kavo
