// The whole instrument made through its entry point and driven through its
// dispatcher with real VstEvents lists, in this process, so the tests can
// also look at the MIDI input, the voices and the engine behind the record.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "host/KavoSynth.h"
#include "host/PluginEntry.h"
#include "hostkit/EventList.h"
#include "modules/ADSR.h"
#include "modules/Attenuator.h"
#include "modules/KavoChorus.h"
#include "modules/KavoPulse.h"
#include "modules/ResonantLowPass.h"
#include "support/ParameterIndex.h"
#include "synth/KavoVoice.h"
#include "synth/MidiInput.h"

namespace kavo {
namespace {

intptr_t KAVO_VSTCALL hostCallback(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

struct Message {
    unsigned char status, data1, data2;
    int32_t type = vst::kVstMidiType;
};

class InstrumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        effect = createPlugin(hostCallback);
        ASSERT_NE(effect, nullptr);
        synth = dynamic_cast<KavoSynth*>(static_cast<vst::AudioEffect*>(effect->object));
        ASSERT_NE(synth, nullptr);
        dispatch(vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        dispatch(vst::effSetBlockSize, 0, 512);
        dispatch(vst::effMainsChanged, 0, 1);
        // A clean, sustained tone: saw only, filter open, an envelope that
        // opens at once and holds.
        const std::pair<const char*, float> clean[] = {
            {"dco_pulse_switch", 0}, {"dco_saw_switch", 1}, {"dco_sub_switch", 0}, {"dco_noise", 0},
            {"vcf_frq", 1},          {"vcf_env", 0},        {"vcf_lfo", 0},        {"arpeggio_switch", 0},
            {"vca_mode", 0},         {"env_attack", 0},     {"env_sustain", 1},    {"env_release", 0.3f},
            {"unisono", 0},
        };
        for (const auto& [name, value] : clean)
            effect->setParameter(effect, test::parameterIndex(name), value);
    }
    void TearDown() override {
        if (effect) dispatch(vst::effClose);
    }

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // Hands the messages over and renders one frame, in which they act.
    intptr_t send(const std::vector<Message>& messages) {
        hostkit::EventList events(static_cast<int>(messages.size()));
        for (const Message& m : messages) {
            events.add(m.status, m.data1, m.data2);
            events.event(events.size() - 1).type = m.type;
        }
        const intptr_t answer = dispatch(vst::effProcessEvents, 0, 0, events.list());
        float l = 0.0f, r = 0.0f;
        float* outputs[2] = {&l, &r};
        effect->processReplacing(effect, nullptr, outputs, 1);
        return answer;
    }
    // Where the left chorus line's sweep stands: it moves on every sample the
    // engine runs, and only then.
    double linePhase() const { return synth->soundGraph()->chorusLeft->lineA().modulator()->phase(); }
    void render(int frames = 512) {
        left.assign(frames, -1.0f);
        right.assign(frames, -1.0f);
        float* outputs[2] = {left.data(), right.data()};
        effect->processReplacing(effect, nullptr, outputs, frames);
    }
    std::vector<int> notes() const {
        std::vector<int> n;
        for (int i = 0; i < 6; ++i) n.push_back(synth->midi()->voiceNote(i));
        return n;
    }
    bool allZero() const {
        for (size_t i = 0; i < left.size(); ++i)
            if (left[i] != 0.0f || right[i] != 0.0f) return false;
        return true;
    }

    vst::AEffect* effect = nullptr;
    KavoSynth* synth = nullptr;
    std::vector<float> left, right;
};

TEST_F(InstrumentTest, NothingRunsUntilANoteArrives) {
    // Program 0 is loaded and the host has resumed: still no voice sounds.
    for (int v = 0; v < 6; ++v) EXPECT_FALSE(synth->voice(v)->isSounding()) << v;
    const double phase = linePhase();
    for (int b = 0; b < 4; ++b) {
        render();
        EXPECT_TRUE(allZero());
    }
    EXPECT_EQ(linePhase(), phase);
    EXPECT_EQ(synth->engine()->controlListSize(), 0);
    render(0);  // zero frames: nothing written, nothing advanced
    EXPECT_EQ(linePhase(), phase);

    EXPECT_EQ(send({{0x90, 69, 100}}), 1);
    render(100);
    EXPECT_FALSE(allZero());
    EXPECT_NE(linePhase(), phase);
}

TEST_F(InstrumentTest, NotesTakeVoicesInTurnAndTheSeventhIsDropped) {
    send({{0x90, 60, 100}, {0x91, 62, 100}, {0x9F, 64, 100}});
    EXPECT_EQ(notes(), (std::vector<int>{60, 62, 64, -1, -1, -1}));
    send({{0x90, 65, 100}, {0x90, 67, 100}, {0x90, 69, 100}, {0x90, 71, 100}});
    EXPECT_EQ(notes(), (std::vector<int>{60, 62, 64, 65, 67, 69}));
    render();
    for (int v = 0; v < 6; ++v) EXPECT_TRUE(synth->voice(v)->isSounding()) << v;
    send({{0x80, 64, 0}, {0x90, 72, 100}});
    EXPECT_EQ(notes(), (std::vector<int>{60, 62, 72, 65, 67, 69}));
    EXPECT_DOUBLE_EQ(synth->voice(2)->keyPitch(), MidiInput::noteFrequency(72) / 22050.0);
}

TEST_F(InstrumentTest, UnisonDetunesTheSixVoicesAroundTheKey) {
    effect->setParameter(effect, test::parameterIndex("unisono"), 1.0f);
    send({{0x90, 69, 127}});
    const double d = (466.164 - 415.305) / 72.0;
    const int offsets[6] = {-1, 2, -3, 4, -5, 6};
    for (int v = 0; v < 6; ++v)
        EXPECT_NEAR(synth->voice(v)->keyPitch() * 22050.0, 440.0 + offsets[v] * d, 1e-9) << v;
}

TEST_F(InstrumentTest, ReleaseTailSoundsUntilTheEnvelopeIsIdleThenTheVoiceLeavesTheEngine) {
    effect->setParameter(effect, test::parameterIndex("vca_mode"), 0.0f);  // the VCA follows the envelope
    send({{0x90, 69, 127}});
    for (int b = 0; b < 10; ++b) render();
    KavoVoice* voice = synth->voice(0);
    ASSERT_EQ(voice->envelope()->state(), ADSR::Sustain);
    send({{0x80, 69, 0}});
    int sounding = 0;
    for (int b = 0; b < 40 && voice->amplifier()->isSampleScheduled(); ++b) {
        render();
        ++sounding;
    }
    // A release of 0.3 takes 7900 samples from full level: 16 blocks, the
    // voice leaving the engine at the first grid step after it.
    EXPECT_EQ(sounding, 16);
    EXPECT_EQ(voice->envelope()->state(), ADSR::Idle);
    EXPECT_FALSE(voice->filter()->isSampleScheduled());
    // The chorus lines play out, then nothing runs.
    for (int b = 0; b < 40 && !allZero(); ++b) render();
    ASSERT_TRUE(allZero());
    const double phase = linePhase();
    render();
    EXPECT_EQ(linePhase(), phase);
}

TEST_F(InstrumentTest, AFloodOfEventsInOneListIsAppliedInOrder) {
    std::vector<Message> flood;
    for (int round = 0; round < 50; ++round) {
        for (int n = 40; n < 46; ++n) flood.push_back({0x90, static_cast<unsigned char>(n), 100});
        flood.push_back({0xB0, 7, static_cast<unsigned char>(round)});
        flood.push_back({0x90, 0xFF, 0xFF});                   // note byte above 127
        flood.push_back({0xF8, 0, 0});                         // clock: ignored
        flood.push_back({0x90, 50, 100, vst::kVstSysExType});  // not a MIDI event
        for (int n = 40; n < 46; ++n) flood.push_back({0x80, static_cast<unsigned char>(n), 0});
    }
    flood.push_back({0x90, 80, 90});
    flood.push_back({0x90, 81, 0});  // velocity 0: a note-off for a note nobody plays
    flood.push_back({0xB0, 10, 127});
    flood.push_back({0xE0, 0, 0x40});
    ASSERT_EQ(send(flood), 1);
    std::vector<int> expected(6, -1);
    expected[(50 * 6) % 6] = 80;  // round robin went on through the rounds
    EXPECT_EQ(notes(), expected);
    EXPECT_EQ(synth->getParameter(test::parameterIndex("volume")), static_cast<float>(49 / 127.0));
    EXPECT_EQ(synth->getParameter(test::parameterIndex("panning")), 1.0f);
    EXPECT_EQ(synth->getParameter(test::parameterIndex("bender")),
              0.5f);  // bend centre through the patch section
    render();
    EXPECT_FALSE(allZero());
}

TEST_F(InstrumentTest, PitchBendReachesTheVoicesThroughTheBenderParameter) {
    effect->setParameter(effect, test::parameterIndex("bender_dco"),
                         1.0f);  // "bender_dco": one octave at full bend
    send({{0x90, 69, 100}});
    const KavoPulse* pulse = synth->voice(0)->pulseOscillator();
    EXPECT_DOUBLE_EQ(pulse->increment(), 440.0 / 22050.0);
    // The host reads the bender's -1..1 as 0..1.
    send({{0xE0, 0x00, 0x40}});
    EXPECT_EQ(synth->getParameter(test::parameterIndex("bender")), 0.5f);
    EXPECT_DOUBLE_EQ(pulse->increment(), 440.0 / 22050.0);
    send({{0xE0, 0x7F, 0x7F}});
    EXPECT_FLOAT_EQ(synth->getParameter(test::parameterIndex("bender")), static_cast<float>(16383 / 16384.0));
    // 16383 is one step short of a full octave up.
    EXPECT_DOUBLE_EQ(pulse->increment(), std::exp2(16383 / 8192.0 - 1.0) * 440.0 / 22050.0);
    send({{0xE0, 0x00, 0x00}});
    EXPECT_EQ(synth->getParameter(test::parameterIndex("bender")), 0.0f);
    EXPECT_DOUBLE_EQ(pulse->increment(), 0.5 * 440.0 / 22050.0);
    // The key pitch itself stays: the bend acts on the oscillators.
    EXPECT_DOUBLE_EQ(synth->voice(0)->keyPitch(), 440.0 / 22050.0);
}

// TUNE acts on the key pitch of every voice that sounds, however the key
// reached it, and moves sounding notes without restarting their envelopes.
TEST_F(InstrumentTest, TuneMovesEveryKeyPitchInEveryPlayingModeWithoutRetriggering) {
    struct Mode {
        const char* name;
        float unisono;
        float arpeggio;
    } modes[] = {{"poly", 0, 0}, {"unison", 1, 0}, {"arpeggio", 0, 1}};
    const int kTune = test::parameterIndex("master_tune");
    for (const Mode& m : modes) {
        effect->setParameter(effect, kTune, 0.5f);
        effect->setParameter(effect, test::parameterIndex("unisono"), m.unisono);
        effect->setParameter(effect, test::parameterIndex("arpeggio_switch"), m.arpeggio);
        send({{0x90, 69, 100}});
        for (int b = 0; b < 8; ++b) render();
        std::vector<int> sounding;
        double concert[6] = {};
        for (int v = 0; v < 6; ++v) {
            if (synth->voice(v)->envelope()->state() != ADSR::Sustain) continue;
            sounding.push_back(v);
            concert[v] = synth->voice(v)->pulseOscillator()->increment();
        }
        ASSERT_FALSE(sounding.empty()) << m.name;
        EXPECT_EQ(sounding.size(), m.unisono != 0 ? 6u : 1u) << m.name;
        for (const auto& [tune, cents] : {std::pair{1.0f, 50.0}, std::pair{0.0f, -50.0}}) {
            effect->setParameter(effect, kTune, tune);
            for (int v : sounding) {
                const KavoVoice* voice = synth->voice(v);
                EXPECT_NEAR(voice->pulseOscillator()->increment() / concert[v], std::exp2(cents / 1200.0),
                            1e-12)
                    << m.name << " voice " << v << " tune " << tune;
                EXPECT_EQ(voice->envelope()->state(), ADSR::Sustain) << m.name << " voice " << v;
                EXPECT_EQ(voice->envelope()->level(), 1.0) << m.name << " voice " << v;
            }
        }
        send({{0x80, 69, 0}});
        effect->setParameter(effect, test::parameterIndex("arpeggio_switch"), 0.0f);
        for (int b = 0; b < 200; ++b) render();
    }
}

}  // namespace
}  // namespace kavo
