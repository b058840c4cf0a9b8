// The whole sound graph built around a hub and an output module, as the
// plug-in builds it, checked for its starting values and control paths.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "host/VSTOutput.h"
#include "modules/ADSR.h"
#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/HPF.h"
#include "modules/KavoChorus.h"
#include "modules/Mixer.h"
#include "modules/Rand.h"
#include "modules/Rms.h"
#include "support/Signal.h"
#include "synth/Graph.h"
#include "synth/KavoArpeggio.h"
#include "synth/KavoControl.h"
#include "synth/KavoLfo.h"
#include "synth/KavoVoice.h"
#include "synth/MidiInput.h"

namespace kavo {
namespace {

class GraphTest : public ::testing::Test {
protected:
    void SetUp() override {
        hub = std::make_unique<KavoControl>(&engine, 6);
        midi = std::make_unique<MidiInput>(&engine, 6, hub.get());
        output = std::make_unique<VSTOutput>(&connections, &engine, hub.get());
        buildGraph(graph, &engine, &connections, hub.get(), output.get(), 6);
    }
    void set(const char* name, double value) { setOutputValue(hub->getOutput(name), value); }
    double input(QorlObject* module, const char* name) { return *module->getInput(name)->valueSource; }

    GoEngine engine;
    ConnectionManager connections;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<MidiInput> midi;
    std::unique_ptr<VSTOutput> output;
    KavoGraph graph;
};

TEST_F(GraphTest, EveryVoiceStartsOnTheSameKeyPitchWithItsGateClosed) {
    ASSERT_EQ(graph.voices.size(), 6u);
    const double start = 666.0 / 1378.0;
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_DOUBLE_EQ(hub->getOutputAt(KavoControl::pitchOutputIndex(i))->value, start);
        EXPECT_EQ(hub->getOutputAt(KavoControl::gateOutputIndex(i))->value, 0.0);
        EXPECT_DOUBLE_EQ(graph.voices[i]->keyPitch(), start);
        EXPECT_EQ(graph.voices[i]->voiceIndex(), i);
        EXPECT_EQ(input(graph.voiceMixer.get(), ("amp" + std::to_string(i)).c_str()), 2.0 / 6.0);
        EXPECT_EQ(graph.voiceMixer->getInputAt(2 * i + 1)->connection->sourceModule, graph.voices[i].get());
    }
}

// The modules that end the list stand behind one entry, which runs the
// output module last.
TEST_F(GraphTest, TheOutputModuleRunsLastInEverySample) {
    ASSERT_NE(graph.tail, nullptr);
    EXPECT_EQ(engine.sampleListAt(engine.sampleListSize() - 1), graph.tail.get());
    for (GoObject* part :
         std::initializer_list<GoObject*>{graph.highPass.get(), graph.voiceMixer.get(), graph.noise.get(),
                                          graph.lfoOffset.get(), graph.lfo->oscillator(), output.get()})
        EXPECT_FALSE(part->isSampleScheduled());
    EXPECT_EQ(engine.controlListSize(), 0);
}

// The voices' level followers stand behind one entry on the list, and
// still follow: a sounding voice's levels rise, a silent voice's
// stay at zero.
TEST_F(GraphTest, TheLevelFollowersRunBehindOneEntry) {
    ASSERT_NE(graph.followers, nullptr);
    EXPECT_TRUE(graph.followers->isSampleScheduled());
    for (const auto& voice : graph.voices) {
        EXPECT_FALSE(voice->balanceStage()->referenceFollower().isSampleScheduled());
        EXPECT_FALSE(voice->balanceStage()->signalFollower().isSampleScheduled());
    }
    set("volume", 0.8);
    set("dco_saw_switch", 1.0);
    set("vcf_frq", 0.7);
    set("env_sustain", 1.0);
    midi->noteOn(60, 100);
    for (int i = 0; i < 4410; i += 32) {
        for (const auto& voice : graph.voices) voice->isSounding();
        engine.runBlock(32);
    }
    int rising = 0;
    for (const auto& voice : graph.voices) {
        const double reference = voice->balanceStage()->referenceFollower().meanSquare();
        const double signal = voice->balanceStage()->signalFollower().meanSquare();
        if (reference > 1e-4 && signal > 1e-6) {
            ++rising;
        } else {
            EXPECT_EQ(reference, 0.0);
            EXPECT_EQ(signal, 0.0);
        }
    }
    EXPECT_EQ(rising, 1);
}

// The bank runs the followers of sounding voices as pairs, passes over
// those of resting voices (which count their samples from its clock and
// catch up when read, on a change of rate, and every few thousand samples),
// and runs every follower on its own while one's level is read through a
// connection, also while that one stays awake in a resting voice. Through
// all of it every follower keeps, to the bit, the level of a twin that runs
// every sample on the same input.
TEST_F(GraphTest, FollowersRunByTheBankKeepTheLevelsOfTwinsThatRunEverySample) {
    std::vector<Rms*> followers;
    std::vector<const Input*> inputs;
    GoEngine twinEngine;
    std::vector<std::unique_ptr<test::Player>> sources;
    std::vector<std::unique_ptr<Rms>> twins;
    for (const auto& voice : graph.voices)
        for (Rms* follower :
             {&voice->balanceStage()->referenceFollower(), &voice->balanceStage()->signalFollower()}) {
            followers.push_back(follower);
            inputs.push_back(follower->getInput("sig"));
            sources.push_back(std::make_unique<test::Player>(&twinEngine));
            twins.push_back(std::make_unique<Rms>(&twinEngine));
            ConnectionManager::connect(sources.back().get(), "sig", twins.back().get(), "sig");
        }
    const size_t n = followers.size();
    // As the plug-in runs, one sample at a time, each twin given the value
    // its follower read in the pass.
    auto run = [&](int frames) {
        for (int i = 0; i < frames; i += 32) {
            for (const auto& voice : graph.voices) voice->isSounding();
            for (int k = 0; k < 32; ++k) {
                engine.runBlock(1);
                for (size_t f = 0; f < n; ++f) sources[f]->publish(*inputs[f]->valueSource);
                twinEngine.runBlock(1);
            }
        }
    };
    auto restingCount = [&] {
        int resting = 0;
        for (const Rms* follower : followers) resting += follower->resting() ? 1 : 0;
        return resting;
    };
    // Reads every level (which has resting followers catch up) or only the
    // awake ones'.
    auto expectTwinLevels = [&](const char* when, bool resting) {
        SCOPED_TRACE(when);
        int sounding = 0;
        for (size_t f = 0; f < n; ++f) {
            if (followers[f]->resting() && !resting) continue;
            EXPECT_EQ(followers[f]->meanSquare(), twins[f]->meanSquare()) << "follower " << f;
            EXPECT_EQ(followers[f]->getOutput("pow")->value, twins[f]->getOutput("pow")->value)
                << "follower " << f;
            if (twins[f]->meanSquare() > 1e-6) ++sounding;
        }
        return sounding;
    };

    set("volume", 0.8);
    set("dco_saw_switch", 1.0);
    set("dco_pulse_switch", 1.0);
    set("vcf_frq", 0.6);
    set("env_sustain", 0.7);
    midi->noteOn(48, 100);
    midi->noteOn(55, 90);
    midi->noteOn(64, 80);
    run(2048);
    EXPECT_EQ(restingCount(), 6);
    EXPECT_EQ(expectTwinLevels("three voices sound", false), 6);

    // The released voice comes to rest with its levels far from settled,
    // and stays there over several catch-up spans.
    midi->noteOff(55);
    run(6 * 4096);
    EXPECT_EQ(restingCount(), 8);
    EXPECT_EQ(expectTwinLevels("two voices sound", false), 4);
    EXPECT_EQ(expectTwinLevels("read during the rest", true), 6);
    run(3000);
    engine.setSampleRate(48000);
    twinEngine.setSampleRate(48000);
    run(3000);
    expectTwinLevels("after a change of rate", true);
    // A voice woken while nothing else changes.
    midi->noteOn(72, 100);
    run(4096);
    EXPECT_EQ(restingCount(), 6);
    EXPECT_EQ(expectTwinLevels("a voice woken", false), 6);
    // A voice woken soon after its rest began, its levels still moving,
    // with a count that is no multiple of eight: checked right after the
    // catch-up at its wake.
    std::vector<bool> restingBefore;
    for (const Rms* follower : followers) restingBefore.push_back(follower->resting());
    midi->noteOff(64);
    int frames = 0;
    while (restingCount() == 6 && frames < 44100) {
        run(32);
        frames += 32;
    }
    ASSERT_EQ(restingCount(), 8);
    std::vector<size_t> released;
    for (size_t f = 0; f < n; ++f)
        if (followers[f]->resting() && !restingBefore[f]) released.push_back(f);
    ASSERT_EQ(released.size(), 2u);
    run(4096 + 1000 + 7 * 32);
    for (int key : {64, 67, 76, 79}) midi->noteOn(key, 80);
    run(32);
    EXPECT_EQ(restingCount(), 0);
    for (size_t f : released) EXPECT_GT(twins[f]->meanSquare(), 1e-6);
    expectTwinLevels("every voice woken, one soon after its rest", false);

    // A sounding voice's signal level read through a connection, then the
    // voice at rest but for that follower, then the connection gone.
    size_t listened = 0;
    while (followers[listened]->resting()) ++listened;
    ++listened;
    test::Probe probe(&engine);
    ConnectionManager::connect(followers[listened], "pow", &probe, "sig");
    run(3000);
    expectTwinLevels("one level listened to", false);
    for (int key : {48, 64, 67, 72, 76, 79}) midi->noteOff(key);
    run(9000);
    EXPECT_EQ(restingCount(), 11);
    EXPECT_FALSE(followers[listened]->resting());
    expectTwinLevels("one follower of a resting voice listened to", false);
    ConnectionManager::disconnect(probe.getInput("sig")->connection);
    run(5000);
    midi->noteOn(60, 100);
    midi->noteOn(67, 100);
    run(4096);
    EXPECT_LE(restingCount(), 8);
    expectTwinLevels("at the end", true);
}

// A module that stands on the sample list and does nothing.
class Idle : public QorlObject {
public:
    explicit Idle(GoEngine* engine) : QorlObject(engine, nullptr) { engine->scheduleSample(this); }
    void sampleGo() override {}
    const char* className() const override { return "Idle"; }
};

// The graph as the plug-in builds it, or with an idle module between the
// output module and the rest, so that the modules at the end of the list
// run on their own.
struct Instrument {
    explicit Instrument(bool apart) {
        output = std::make_unique<VSTOutput>(&connections, &engine, &hub);
        if (apart) idle = std::make_unique<Idle>(&engine);
        buildGraph(graph, &engine, &connections, &hub, output.get(), 6);
    }
    void set(const char* name, double value) { setOutputValue(hub.getOutput(name), value); }
    // As the plug-in runs: every control period the voices are asked
    // whether they sound, which puts their modules on the list or takes
    // them off.
    void run(int frames) {
        for (int i = 0; i < frames; i += 32) {
            for (const auto& voice : graph.voices) voice->isSounding();
            engine.runBlock(32);
        }
    }

    GoEngine engine;
    ConnectionManager connections;
    KavoControl hub{&engine, 6};
    MidiInput midi{&engine, 6, &hub};
    std::unique_ptr<VSTOutput> output;
    std::unique_ptr<Idle> idle;
    KavoGraph graph;
};

TEST(GraphTail, SoundsExactlyLikeItsPartsRunOnTheirOwn) {
    Instrument together(false), apart(true);
    ASSERT_NE(together.graph.tail, nullptr);
    ASSERT_EQ(apart.graph.tail, nullptr);
    EXPECT_TRUE(apart.output->isSampleScheduled());
    const int frames = 20480;
    std::vector<float> sound[2][2];
    Instrument* both[] = {&together, &apart};
    for (int k = 0; k < 2; ++k) {
        Instrument& x = *both[k];
        // Noise, the LFO on the pitch and the pulse width, the high-pass
        // filter gliding, the chorus and panning: every part of the tail at
        // work.
        for (const auto& [name, value] :
             std::initializer_list<std::pair<const char*, double>>{{"volume", 0.8},
                                                                   {"vca_mode", 1.0},
                                                                   {"vca_mode", 0.0},
                                                                   {"dco_noise", 0.5},
                                                                   {"dco_saw_switch", 1.0},
                                                                   {"dco_pulse_switch", 1.0},
                                                                   {"dco_pwm", 0.6},
                                                                   {"dco_lfo", 0.3},
                                                                   {"lfo_rate", 0.8},
                                                                   {"vcf_frq", 0.7},
                                                                   {"env_sustain", 0.8},
                                                                   {"hpf_frq", 0.4},
                                                                   {"chorus_I_switch", 1.0},
                                                                   {"panning", 0.3}})
            x.set(name, value);
        for (int c = 0; c < 2; ++c) sound[k][c].assign(frames, 0.0f);
        x.output->setWritePositions(sound[k][0].data(), sound[k][1].data());
        x.midi.noteOn(57, 100);
        x.midi.noteOn(64, 90);
        x.run(frames / 2);
        x.midi.noteOff(57);
        x.set("hpf_frq", 0.1);
        x.run(frames / 2);
    }
    double energy = 0.0;
    for (int c = 0; c < 2; ++c) {
        int differing = 0;
        for (int i = 0; i < frames; ++i) {
            if (std::memcmp(&sound[0][c][i], &sound[1][c][i], sizeof(float)) != 0) ++differing;
            energy += static_cast<double>(sound[0][c][i]) * sound[0][c][i];
        }
        EXPECT_EQ(differing, 0) << "channel " << c;
    }
    EXPECT_GT(energy, 1.0);
}

// The entry's mixing is made for six voices: with another count it stays
// off the list and the parts run on their own, the output module last.
TEST(GraphTail, LeavesAGraphOfAnotherVoiceCountToItsParts) {
    for (int voices : {1, 4, 8}) {
        SCOPED_TRACE(voices);
        GoEngine engine;
        ConnectionManager connections;
        KavoControl hub(&engine, voices);
        VSTOutput output(&connections, &engine, &hub);
        KavoGraph graph;
        buildGraph(graph, &engine, &connections, &hub, &output, voices);
        EXPECT_EQ(graph.tail, nullptr);
        for (GoObject* part :
             std::initializer_list<GoObject*>{graph.highPass.get(), graph.voiceMixer.get(), graph.noise.get(),
                                              graph.lfoOffset.get(), graph.lfo->oscillator()})
            EXPECT_TRUE(part->isSampleScheduled());
        EXPECT_EQ(engine.sampleListAt(engine.sampleListSize() - 1), &output);
        engine.runBlock(64);
    }
}

TEST_F(GraphTest, LfoLevelStageMapsTheLfoOntoZeroToOne) {
    engine.runBlock(1);
    const Output* level = graph.lfoOffset->getOutput("sig");
    EXPECT_EQ(level->value, 0.5);  // LFO silent
    set("lfo_rate", 1.0);
    setOutputValue(hub->getOutput("voice0_gate"), 1.0);  // full amplitude after one period
    double lowest = 1.0, highest = 0.0;
    for (int n = 0; n < 4410; ++n) {
        engine.runBlock(1);
        lowest = std::min(lowest, level->value);
        highest = std::max(highest, level->value);
    }
    EXPECT_NEAR(lowest, 0.0, 1e-3);
    EXPECT_NEAR(highest, 1.0, 1e-3);
}

TEST_F(GraphTest, PanelControlsReachEveryModuleThatReadsThem) {
    set("volume", 0.6);
    EXPECT_EQ(input(output.get(), "amp0"), 0.6);
    EXPECT_EQ(input(output.get(), "amp1"), 0.6);
    set("chorus_I_switch", 1.0);
    EXPECT_TRUE(graph.chorusLeft->modeI());
    EXPECT_TRUE(graph.chorusRight->modeI());
    set("chorus_off_switch", 1.0);
    EXPECT_FALSE(graph.chorusLeft->modeI());
    EXPECT_FALSE(graph.chorusRight->modeI());
    set("hpf_frq", 0.3);
    engine.runBlock(5000);
    EXPECT_NEAR(graph.highPass->frequency(), 0.3, 1e-9);
    EXPECT_EQ(input(graph.highPass.get(), "Q"), 0.0);
    EXPECT_EQ(graph.chorusLeft->getOutput("sig"), output->getInputAt(VSTOutput::kSig0)->connection->output);
    EXPECT_EQ(graph.chorusRight->getOutput("sig"), output->getInputAt(VSTOutput::kSig1)->connection->output);
}

TEST_F(GraphTest, ArpeggioSwitchHandsTheVoicesOverAndBack) {
    midi->noteOn(69, 127);
    set("arpeggio_switch", 1.0);
    // The arpeggiator's voice 0 outputs now drive voice 0: the running note,
    // up and down from the bottom octave.
    KavoVoice* v0 = graph.voices[0].get();
    EXPECT_EQ(graph.arpeggio->currentVoice(), 0);
    EXPECT_DOUBLE_EQ(v0->keyPitch(), 440.0 / 22050.0);
    EXPECT_EQ(v0->getInput("kbd")->connection->sourceModule, graph.arpeggio.get());
    set("arpeggio_switch", 0.0);
    EXPECT_EQ(v0->getInput("kbd")->connection->sourceModule, hub.get());
    EXPECT_DOUBLE_EQ(v0->keyPitch(), 440.0 / 22050.0);
}

TEST_F(GraphTest, WritingTheArpeggioSwitchWithItsOwnValueLeavesHeldNotesAlone) {
    // A sustaining note: written again, the switch must not hand the voice
    // its gate again, which would start a new attack.
    engine.setSampleRate(44100);
    set("env_sustain", 0.5);
    for (const double on : {0.0, 1.0}) {
        SCOPED_TRACE(on);
        set("arpeggio_switch", on);
        midi->noteOn(69, 127);
        engine.runBlock(8000);
        const ADSR* env = graph.voices[midi->lastAssignedVoice()]->envelope();
        ASSERT_EQ(env->state(), ADSR::Sustain);
        set("arpeggio_switch", on);
        EXPECT_EQ(env->state(), ADSR::Sustain);
        midi->allNotesOff();
        engine.runBlock(8000);
    }
}

TEST(GraphWithoutRate, VoicesStartOnAFinitePitch) {
    GoEngine engine;
    ConnectionManager connections;
    KavoControl hub(&engine, 6);
    VSTOutput output(&connections, &engine, &hub);
    engine.setSampleRate(0);  // no control rate to divide by
    KavoGraph graph;
    buildGraph(graph, &engine, &connections, &hub, &output, 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(hub.getOutputAt(KavoControl::pitchOutputIndex(i))->value, 0.0) << i;
        EXPECT_EQ(graph.voices[i]->keyPitch(), 0.0) << i;
    }
}

}  // namespace
}  // namespace kavo
