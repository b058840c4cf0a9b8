// The plug-in object built directly, for what a host cannot see: the
// engine's rates after setSampleRate and whether a block ran the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/KavoSynth.h"
#include "hostkit/EventList.h"
#include "modules/KavoChorus.h"
#include "modules/Oscillator.h"
#include "support/ParameterIndex.h"
#include "synth/Graph.h"
#include "synth/KavoLfo.h"
#include "synth/ParameterRamps.h"

namespace kavo {
namespace {

intptr_t KAVO_VSTCALL answerVersion(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

TEST(KavoSynthObject, SampleRateIsTruncatedForTheEngine) {
    KavoSynth synth(answerVersion);
    struct Case {
        float rate;
        int sampleRate;
        double controlRate;
        double nyquist;
    } cases[] = {
        {48000.7f, 48000, 1500.0, 24000.0},
        {44100.0f, 44100, 1378.0, 22050.0},
        {22051.0f, 22051, 689.0, 11025.0},
        {96000.0f, 96000, 3000.0, 48000.0},
    };
    for (const Case& c : cases) {
        synth.setSampleRate(c.rate);
        EXPECT_EQ(synth.getSampleRate(), c.rate);
        EXPECT_EQ(synth.engine()->sampleRate, c.sampleRate) << c.rate;
        EXPECT_EQ(synth.engine()->controlRate, c.controlRate) << c.rate;
        EXPECT_EQ(synth.engine()->nyquist, c.nyquist) << c.rate;
    }
}

// A rate that cannot be a sample rate would give the engine a zero or
// negative Nyquist value that every frequency is divided by.
TEST(KavoSynthObject, ImpossibleSampleRatesAreIgnored) {
    KavoSynth synth(answerVersion);
    synth.setSampleRate(48000.0f);
    for (float rate : {0.0f, -44100.0f, 0.5f, std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), 1.0e9f}) {
        synth.dispatcher(vst::effSetSampleRate, 0, 0, nullptr, rate);
        EXPECT_EQ(synth.engine()->sampleRate, 48000) << rate;
        EXPECT_EQ(synth.engine()->nyquist, 24000.0) << rate;
        EXPECT_EQ(synth.getSampleRate(), 48000.0f) << rate;
    }
}

// Program 0 is loaded at 44100 Hz during construction; a host that then
// runs at 48000 Hz must still get the LFO and chorus rates in Hz.
TEST(KavoSynthObject, RatesFollowALaterSampleRate) {
    KavoSynth synth(answerVersion);
    synth.setParameter(test::parameterIndex("lfo_rate"), 0.5f);         // 20 * 0.5^2.5 + 0.0625 Hz
    synth.setParameter(test::parameterIndex("chorus_I_switch"), 1.0f);  // alone: 0.55 Hz
    synth.setParameter(test::parameterIndex("chorus_II_switch"), 0.0f);
    synth.setSampleRate(48000.0f);
    const double lfoHz = 20.0 * std::pow(0.5, 2.5) + 0.0625;
    EXPECT_NEAR(synth.soundGraph()->lfo->rate(), lfoHz / 24000.0, 1e-12);
    Input* lineFrq = synth.soundGraph()->chorusLeft->lineA().getInput("frq");
    ASSERT_NE(lineFrq, nullptr);
    EXPECT_NEAR(*lineFrq->valueSource, 0.55 / 24000.0, 1e-12);
}

TEST(KavoSynthObject, ALaterSampleRateLeavesASwitchedOffChorusOff) {
    KavoSynth synth(answerVersion);
    synth.setParameter(38, 1.0f);  // "chorus_I_switch"
    synth.setParameter(37, 1.0f);  // "chorus_off_switch"
    KavoChorus* chorus = synth.soundGraph()->chorusLeft.get();
    ASSERT_FALSE(chorus->modeI());
    synth.setSampleRate(96000.0f);
    EXPECT_FALSE(chorus->modeI());
    EXPECT_EQ(chorus->mixer().getInput("amp1")->localValue, 0.0);
}

TEST(KavoSynthObject, SmoothedParametersMoveAtOnceOnlyWhileNothingSounds) {
    KavoSynth synth(answerVersion);
    synth.setSampleRate(44100.0f);
    const Output* cutoff = synth.soundGraph()->ramps->getOutput("vcf_frq");
    std::vector<float> left(512), right(512);
    float* outputs[2] = {left.data(), right.data()};
    synth.setParameter(26, 0.2f);
    EXPECT_EQ(cutoff->value, 0.2f) << "nothing sounds: at once";

    hostkit::EventList noteOn(1);
    noteOn.add(0x90, 60, 100);
    synth.processEvents(noteOn.list());
    synth.processReplacing(nullptr, outputs, 512);
    synth.setParameter(26, 0.8f);
    EXPECT_EQ(cutoff->value, 0.2f) << "a sounding note: not yet";
    EXPECT_EQ(synth.getParameter(26), 0.8f) << "the host reads what it wrote";
    synth.processReplacing(nullptr, outputs, 256);
    EXPECT_GT(cutoff->value, 0.2f);
    EXPECT_LT(cutoff->value, 0.8f);
    synth.processReplacing(nullptr, outputs, 512);  // past the 12 ms
    EXPECT_EQ(cutoff->value, 0.8f);

    synth.setParameter(26, 0.3f);
    synth.setProgram(5);  // a program load acts at once, also under a note
    EXPECT_EQ(cutoff->value, synth.control()->getOutputAt(26)->value);
}

TEST(KavoSynthObject, SilentBlocksDoNotAdvanceTheEngine) {
    KavoSynth synth(answerVersion);
    std::vector<float> left(256, 1.0f), right(256, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    // The left chorus line's sweep moves on every sample the engine runs.
    const Oscillator* sweep = synth.soundGraph()->chorusLeft->lineA().modulator();
    const double phase = sweep->phase();
    for (int block = 0; block < 10; ++block) {
        synth.processReplacing(nullptr, outputs, 256);
        synth.process(nullptr, outputs, 0);
    }
    EXPECT_EQ(sweep->phase(), phase);
    for (float s : left) ASSERT_EQ(s, 0.0f);

    // A note makes the next block run the engine for all of its 100 samples.
    hostkit::EventList noteOn(1);
    noteOn.add(0x90, 60, 100);
    EXPECT_EQ(synth.processEvents(noteOn.list()), 1);
    synth.processReplacing(nullptr, outputs, 100);
    EXPECT_NEAR(sweep->phase() - phase, 100 * sweep->increment(), 1e-9);
}

TEST(KavoSynthObject, HubHoldsTheParametersInTableOrder) {
    KavoSynth synth(answerVersion);
    KavoControl* hub = synth.control();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->findOutputIndex("midi_learn"), 0);
    EXPECT_EQ(hub->findOutputIndex("vcf_res"), 27);
    EXPECT_EQ(hub->findOutputIndex("unisono"), 42);
    EXPECT_EQ(hub->findOutputIndex("patch_change"), 43);
    EXPECT_EQ(hub->findOutputIndex("voice0_pitch"), 44);
    EXPECT_EQ(hub->findOutputIndex("voice5_gate"), 55);

    GoEngine engine;
    KavoControl single(&engine, 1);
    EXPECT_EQ(single.findOutputIndex("voice0_pitch"), 44);
    EXPECT_EQ(single.findOutputIndex("voice0_gate"), 45);
    EXPECT_EQ(single.findOutputIndex("voice1_pitch"), -1);
    EXPECT_EQ(single.outputCount(), 46);
}

}  // namespace
}  // namespace kavo
