// One voice on a real engine with the hub, a shared LFO and noise: oscillator
// frequency, cutoff, the three rewiring switches and the sounding test.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/Units.h"
#include "modules/ADSR.h"
#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/KavoPulse.h"
#include "modules/KavoSaw.h"
#include "modules/Mixer.h"
#include "modules/Rand.h"
#include "modules/ResonantLowPass.h"
#include "support/Signal.h"
#include "synth/KavoControl.h"
#include "synth/KavoLfo.h"
#include "synth/KavoVoice.h"

namespace kavo {
namespace {

constexpr double kNyquist = 22050.0;

class KavoVoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine.setSampleRate(44100);
        hub = std::make_unique<KavoControl>(&engine, 6);
        lfo = std::make_unique<KavoLfo>(nullptr, &engine, hub.get(), 6);
        lfoOffset = std::make_unique<Attenuator>(&engine, 0.5, 0.5);
        ConnectionManager::connect(lfo.get(), "sig", lfoOffset.get(), "sig");
        noise = std::make_unique<Rand>(&engine, 0, 1.0);
        voice = std::make_unique<KavoVoice>(&engine, hub.get(), 0, noise.get(), lfo.get(), lfoOffset.get(),
                                            nullptr);
    }
    void TearDown() override { voice.reset(); }

    void set(const char* name, double value) { setOutputValue(hub->getOutput(name), value); }
    void key(double pitch, double gate) {
        setOutputValue(hub->getOutput("voice0_pitch"), pitch);
        setOutputValue(hub->getOutput("voice0_gate"), gate);
    }
    // A new voice rests until a sounding test finds it playing; awake, it
    // passes every pitch change to its oscillators at once.
    void wake() {
        key(0.01, 1.0);
        ASSERT_TRUE(voice->isSounding());
    }
    double cutoff() const { return voice->filter()->getInputAt(ResonantLowPass::kCutoff)->localValue; }
    double pulseFrequency() const { return voice->pulseOscillator()->increment(); }
    double sawFrequency() const { return 2.0 * voice->sawOscillator()->wantedIncrement(); }
    double subFrequency() const { return voice->subOscillator()->increment(); }
    const QorlObject* sourceOf(QorlObject* module, int input) const {
        const Connection* c = module->getInputAt(input)->connection;
        return c ? c->sourceModule : nullptr;
    }

    GoEngine engine;
    std::unique_ptr<KavoControl> hub;
    std::unique_ptr<KavoLfo> lfo;
    std::unique_ptr<Attenuator> lfoOffset;
    std::unique_ptr<Rand> noise;
    std::unique_ptr<KavoVoice> voice;
};

TEST_F(KavoVoiceTest, ConstructionWiresTheChainAndLeavesTheVcaSilent) {
    EXPECT_EQ(voice->inputCount(), 17);
    ASSERT_EQ(voice->outputCount(), 1);
    EXPECT_EQ(voice->getOutputAt(0), voice->amplifier()->getOutput("sig"));
    // The values delivered while wiring were ignored: nothing computed yet.
    EXPECT_EQ(voice->keyPitch(), 0.0);
    EXPECT_EQ(voice->envelopeSign(), 1.0);
    EXPECT_EQ(voice->amplifier()->getInputAt(Attenuator::kAmp)->connection, nullptr);
    EXPECT_TRUE(voice->pwmFollowsSource());
    EXPECT_EQ(sourceOf(voice->pulseWidthLevel(), Attenuator::kSig), lfoOffset.get());
    EXPECT_FALSE(voice->subConnected());
    EXPECT_FALSE(voice->followsGate());
}

TEST_F(KavoVoiceTest, OscillatorFrequencyFollowsKeyBenderAndLfo) {
    struct Case {
        double kbd, bend, benderDco, dcoLfo, expected;
    };
    const Case cases[] = {
        {0.02, 0.0, 0.0, 0.0, 0.02},  {0.0, 1.0, 1.0, 0.0, 0.0},  // key pitch 0 stays 0
        {0.02, 1.0, 1.0, 0.0, 0.04},                              // full bend at "bender_dco" 1: an octave up
        {0.02, -1.0, 1.0, 0.0, 0.01}, {0.02, 0.5, 0.5, 0.0, 0.02 * std::pow(2.0, 0.25)},
        {0.02, 0.0, 0.0, 1.0, 0.02},  // the LFO is silent: no vibrato
    };
    wake();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kbd << " " << c.bend << " " << c.benderDco);
        set("bender_dco", c.benderDco);
        set("dco_lfo", c.dcoLfo);
        set("bender", c.bend);
        key(c.kbd, 0.0);
        EXPECT_DOUBLE_EQ(pulseFrequency(), c.expected);
        EXPECT_DOUBLE_EQ(sawFrequency(), c.expected);
        EXPECT_DOUBLE_EQ(subFrequency(), 0.5 * c.expected);
    }
}

TEST_F(KavoVoiceTest, LfoSwingsThePitchBySixthOfAnOctaveAtFullDepth) {
    set("dco_lfo", 1.0);
    set("lfo_rate", 0.3);
    wake();
    key(0.02, 1.0);  // the key also fades the LFO in, delay 0
    double lowest = 1.0, highest = 0.0;
    for (int n = 0; n < 44100; n += 32) {
        engine.runBlock(32);
        lowest = std::min(lowest, pulseFrequency());
        highest = std::max(highest, pulseFrequency());
    }
    EXPECT_NEAR(highest / 0.02, std::pow(2.0, 1.0 / 6.0), 1e-3);
    EXPECT_NEAR(lowest / 0.02, std::pow(2.0, -1.0 / 6.0), 1e-3);
}

TEST_F(KavoVoiceTest, CutoffKnobResonanceAndTheirLimits) {
    EXPECT_EQ(voice->filter()->getInputAt(ResonantLowPass::kGain)->localValue, 0.1);
    set("vcf_frq", 1.0);
    EXPECT_DOUBLE_EQ(cutoff(), 0.999);
    set("vcf_frq", 0.0);
    EXPECT_DOUBLE_EQ(cutoff(), 20.0 / kNyquist);
    set("vcf_frq", -3.0);  // (-3)^4 is large: held at the top
    EXPECT_DOUBLE_EQ(cutoff(), 0.999);

    // The knob's middle opens the filter to a sixteenth of Nyquist.
    set("vcf_frq", 0.5);
    EXPECT_NEAR(nyquistFractionToHz(cutoff(), kNyquist), 1378.1, 0.1);

    set("vcf_res", 1.0);
    EXPECT_DOUBLE_EQ(voice->filter()->getInputAt(ResonantLowPass::kResonance)->localValue, 0.25);
    set("vcf_res", 0.5);
    EXPECT_DOUBLE_EQ(voice->filter()->getInputAt(ResonantLowPass::kResonance)->localValue, 0.0625);
}

// Keyboard tracking is measured from a 33 Hz key: that key's cutoff is the
// knob's at any amount; higher keys open the filter further, the more the
// higher the key and the larger the amount, lower keys close it.
TEST_F(KavoVoiceTest, KeyboardTrackingOpensTheFilterAboveThe33HzKey) {
    set("vcf_frq", 0.4);
    auto cutoffAt = [&](double keyHz, double amount) {
        set("vcf_kbd", amount);
        key(hzToNyquistFraction(keyHz, kNyquist), 0.0);
        return cutoff();
    };
    const double knob = cutoffAt(33.0, 0.0);
    EXPECT_DOUBLE_EQ(cutoffAt(33.0, 1.0), knob);
    EXPECT_GT(cutoffAt(220.0, 0.5), knob);
    EXPECT_GT(cutoffAt(880.0, 0.5), cutoffAt(220.0, 0.5));
    EXPECT_GT(cutoffAt(880.0, 1.0), cutoffAt(880.0, 0.5));
    // Full tracking takes the knob's 564 Hz to about 9.5 kHz at A5.
    EXPECT_NEAR(nyquistFractionToHz(knob, kNyquist), 564.5, 0.1);
    EXPECT_NEAR(nyquistFractionToHz(cutoffAt(880.0, 1.0), kNyquist), 9546.0, 0.01 * 9546.0);
    EXPECT_LT(cutoffAt(20.0, 1.0), knob);
}

// The bender moves the cutoff in octaves: four at full deflection with
// "bender_vcf" at 1, two at 0.5, none at 0, the same down as up.
TEST_F(KavoVoiceTest, BenderMovesTheCutoffByOctaves) {
    set("vcf_frq", 0.45);  // 904 Hz: four octaves either way stay inside the limits
    key(hzToNyquistFraction(440.0, kNyquist), 0.0);
    const double rest = cutoff();
    const struct {
        double amount, bend, octaves;
    } cases[] = {{1.0, 1.0, 4.0}, {1.0, -1.0, -4.0}, {0.5, 1.0, 2.0}, {0.5, -0.5, -1.0}, {0.0, 1.0, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "bender_vcf " << c.amount << ", bend " << c.bend);
        set("bender_vcf", c.amount);
        set("bender", c.bend);
        EXPECT_NEAR(std::log2(cutoff() / rest), c.octaves, 1e-9);
    }
}

// Pulse, saw, sub and noise sound together. Each source's share of the
// voice's source mix (what the filter hears, and the level the balance stage
// holds the filtered sound to) is measured by a least-squares fit of the mix
// onto the four sources' own signals: pulse and saw at half their level, the
// sub at two thirds, pulse and sub inverted, the noise at "dco_noise".
TEST_F(KavoVoiceTest, PulseSawSubAndNoiseEachSoundAtTheirLevelInTheMix) {
    set("dco_pwm_mod", 0.0);
    set("dco_pwm", 0.3);
    set("dco_pulse_switch", 1.0);
    set("dco_saw_switch", 1.0);
    set("dco_sub_switch", 1.0);
    set("dco_sub", 0.9);
    set("dco_noise", 0.25);
    set("vca_mode", 1.0);
    key(220.0 / kNyquist, 1.0);
    ASSERT_TRUE(voice->isSounding());

    constexpr int kSources = 4;
    const struct {
        const char* name;
        const Output* signal;
        double share;
    } sources[kSources] = {{"pulse", voice->pulseOscillator()->getOutput("sig"), -0.5},
                           {"saw", voice->sawOscillator()->getOutput("sig"), 0.5},
                           {"sub", voice->subOscillator()->getOutput("sig"), -0.67},
                           {"noise", noise->getOutput("sig"), 0.25}};
    constexpr int kFrames = 22050;
    std::vector<std::array<double, kSources>> in(kFrames);
    test::Signal mix(kFrames);
    for (int n = 0; n < kFrames; ++n) {
        engine.runBlock(1);
        for (int s = 0; s < kSources; ++s) in[n][s] = sources[s].signal->value;
        mix[n] = voice->mixer()->getOutput("sig")->value;
    }

    // A source the mixer runs after is read in the same sample, one it runs
    // before in the previous one: every choice of lag 0 or 1 per source is
    // fitted (normal equations, Gaussian elimination) and the closest wins.
    double bestResidual = 1e300;
    std::array<double, kSources> best{};
    for (int lags = 0; lags < (1 << kSources); ++lags) {
        auto x = [&](int n, int s) { return in[n - ((lags >> s) & 1)][s]; };
        double a[kSources][kSources + 1] = {};
        for (int n = 1; n < kFrames; ++n)
            for (int i = 0; i < kSources; ++i) {
                for (int j = 0; j < kSources; ++j) a[i][j] += x(n, i) * x(n, j);
                a[i][kSources] += x(n, i) * mix[n];
            }
        for (int i = 0; i < kSources; ++i)
            for (int k = i + 1; k < kSources; ++k) {
                const double f = a[k][i] / a[i][i];
                for (int j = i; j <= kSources; ++j) a[k][j] -= f * a[i][j];
            }
        std::array<double, kSources> w{};
        for (int i = kSources - 1; i >= 0; --i) {
            double sum = a[i][kSources];
            for (int j = i + 1; j < kSources; ++j) sum -= a[i][j] * w[j];
            w[i] = sum / a[i][i];
        }
        double residual = 0.0;
        for (int n = 1; n < kFrames; ++n) {
            double fit = 0.0;
            for (int i = 0; i < kSources; ++i) fit += w[i] * x(n, i);
            residual += (mix[n] - fit) * (mix[n] - fit);
        }
        if (residual < bestResidual) {
            bestResidual = residual;
            best = w;
        }
    }
    // The mix is these four sources and nothing else.
    EXPECT_LT(std::sqrt(bestResidual / kFrames), 1e-6 * test::rms(mix));
    for (int s = 0; s < kSources; ++s)
        EXPECT_NEAR(best[s], sources[s].share, 0.01 * std::fabs(sources[s].share)) << sources[s].name;
}

TEST_F(KavoVoiceTest, EnvelopeInvertTakesEffectAtTheNextEnvelopeUpdate) {
    set("vcf_frq", 0.4);
    set("vcf_env", 1.0);
    set("env_attack", 0.5);
    set("env_sustain", 1.0);
    key(0.02, 1.0);
    engine.runBlock(32 * 100);
    const double rising = cutoff();
    EXPECT_GT(rising, std::pow(0.4, 4.0));
    set("vcf_env_invert", 1.0);
    EXPECT_EQ(cutoff(), rising);
    EXPECT_EQ(voice->envelopeSign(), -1.0);
    engine.runBlock(32);
    EXPECT_LT(cutoff(), std::pow(0.4, 4.0));
}

TEST_F(KavoVoiceTest, PulseWidthSourceSwitch) {
    Attenuator* pwm = voice->pulseWidthLevel();
    const struct {
        double mode;
        const QorlObject* source;
    } steps[] = {{0.0, nullptr}, {-1.0, lfoOffset.get()},  {1.0, voice->envelope()},
                 {0.0, nullptr}, {1.0, voice->envelope()}, {-1.0, lfoOffset.get()}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.mode);
        set("dco_pwm_mod", s.mode);
        EXPECT_EQ(sourceOf(pwm, Attenuator::kSig), s.source);
        EXPECT_EQ(voice->pwmFollowsSource(), s.source != nullptr);
    }
    // Manual: the width is "dco_pwm" itself (source 1.0 times the depth).
    set("dco_pwm", 0.7);
    set("dco_pwm_mod", 0.0);
    wake();
    engine.runBlock(1);
    EXPECT_DOUBLE_EQ(pwm->getOutput("sig")->value, 0.7);
}

TEST_F(KavoVoiceTest, SubSwitchConnectsTheSubLevelOnce) {
    KavoPulse* sub = voice->subOscillator();
    set("dco_sub", 0.8);
    set("dco_sub_switch", 0.0);  // off with no connection: nothing happens
    EXPECT_FALSE(voice->subConnected());
    set("dco_sub_switch", 1.0);
    const Connection* first = sub->getInputAt(KavoPulse::kAmp)->connection;
    ASSERT_NE(first, nullptr);
    set("dco_sub_switch", 1.0);
    EXPECT_EQ(sub->getInputAt(KavoPulse::kAmp)->connection, first);
    EXPECT_EQ(*sub->getInputAt(KavoPulse::kAmp)->valueSource, 0.8);
    set("dco_sub_switch", 0.0);
    EXPECT_FALSE(voice->subConnected());
    EXPECT_EQ(*sub->getInputAt(KavoPulse::kAmp)->valueSource, 0.0);
}

TEST_F(KavoVoiceTest, VcaModeSwitchesBetweenEnvelopeAndGate) {
    Attenuator* vca = voice->amplifier();
    set("vca_mode", 1.0);
    EXPECT_TRUE(voice->followsGate());
    EXPECT_EQ(sourceOf(vca, Attenuator::kAmp), voice->gateEnvelope());
    set("env_attack", 1.0);  // slow envelope, fast gate
    key(0.02, 1.0);
    engine.runBlock(4000);
    const double gateLevel = voice->gateEnvelope()->level();
    const double envLevel = voice->envelope()->level();
    EXPECT_EQ(gateLevel, 1.0);
    EXPECT_LT(envLevel, 0.1);
    EXPECT_EQ(*vca->getInputAt(Attenuator::kAmp)->valueSource, gateLevel);
    set("vca_mode", 0.0);
    EXPECT_FALSE(voice->followsGate());
    EXPECT_EQ(sourceOf(vca, Attenuator::kAmp), voice->envelope());
    EXPECT_EQ(*vca->getInputAt(Attenuator::kAmp)->valueSource, envLevel);
}

TEST_F(KavoVoiceTest, SoundingTestSchedulesTheChainInItsOrder) {
    EXPECT_FALSE(voice->isSounding());
    const GoObject* chain[] = {voice->pulseWidthLevel(), voice->pulseOscillator(), voice->sawOscillator(),
                               voice->subOscillator(),   voice->mixer(),           voice->filter(),
                               voice->balanceStage(),    voice->envelope(),        voice->gateEnvelope(),
                               voice->amplifier()};
    for (const GoObject* m : chain) EXPECT_FALSE(m->isSampleScheduled());

    // A note schedules the envelopes (trigger) and, at a non-zero pitch, the
    // oscillators; pitch 0 and taking the envelopes off again leave the
    // test's own order to see.
    key(0.0, 1.0);
    for (const GoObject* m : chain) engine.unscheduleSample(const_cast<GoObject*>(m));
    EXPECT_TRUE(voice->isSounding());
    // Scheduled pwmDepth ... gateEnv, env, vca at the front: they run VCA first.
    const GoObject* expected[] = {voice->amplifier(),      voice->envelope(),      voice->gateEnvelope(),
                                  voice->balanceStage(),   voice->filter(),        voice->mixer(),
                                  voice->subOscillator(),  voice->sawOscillator(), voice->pulseOscillator(),
                                  voice->pulseWidthLevel()};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(engine.sampleListAt(i), expected[i]) << i;
}

TEST_F(KavoVoiceTest, ASilentVoiceKeepsItsOscillatorsOffTheListUntilItWakes) {
    set("dco_lfo", 1.0);
    set("lfo_rate", 1.0);
    key(0.02, 0.0);
    EXPECT_FALSE(voice->isSounding());
    setOutputValue(hub->getOutput("voice1_gate"), 1.0);  // another key starts the LFO
    engine.runBlock(32 * 20);
    EXPECT_FALSE(voice->pulseOscillator()->isSampleScheduled());
    EXPECT_FALSE(voice->sawOscillator()->isSampleScheduled());
    EXPECT_FALSE(voice->subOscillator()->isSampleScheduled());
    set("dco_lfo", 0.0);
    key(0.03, 1.0);
    EXPECT_TRUE(voice->isSounding());
    EXPECT_DOUBLE_EQ(pulseFrequency(), 0.03);
    EXPECT_DOUBLE_EQ(sawFrequency(), 0.03);
    EXPECT_DOUBLE_EQ(subFrequency(), 0.015);
    EXPECT_TRUE(voice->pulseOscillator()->isSampleScheduled());
}

TEST_F(KavoVoiceTest, ReleaseTailSoundsUntilTheEnvelopeIsIdle) {
    set("vca_mode", 0.0);
    set("env_sustain", 1.0);
    set("env_release", 0.3);  // 7900 samples from full level
    key(0.02, 1.0);
    engine.runBlock(4000);
    ASSERT_EQ(voice->envelope()->state(), ADSR::Sustain);
    key(0.02, 0.0);
    int blocks = 0;
    while (voice->isSounding() && blocks < 100) {
        engine.runBlock(512);
        ++blocks;
    }
    EXPECT_EQ(blocks, 16);  // 7900 samples of release, then one more in Idle
    EXPECT_EQ(voice->envelope()->state(), ADSR::Idle);
    EXPECT_FALSE(voice->filter()->isSampleScheduled());
    EXPECT_FALSE(voice->amplifier()->isSampleScheduled());
}

TEST_F(KavoVoiceTest, SilentWhileTheDrivingEnvelopeCannotRise) {
    // Sustain level 0: once the decay reaches it the held key is silent.
    set("env_sustain", 0.0);
    key(0.02, 1.0);
    engine.runBlock(1866 * 3);
    ASSERT_EQ(voice->envelope()->state(), ADSR::Sustain);
    EXPECT_FALSE(voice->isSounding());
    // A release of an envelope already at 0 (a note-off for a silent voice)
    // stays silent too.
    key(0.02, 0.0);
    ASSERT_EQ(voice->envelope()->state(), ADSR::Release);
    EXPECT_FALSE(voice->isSounding());
    // In gate mode the gate envelope decides.
    set("vca_mode", 1.0);
    key(0.02, 1.0);
    EXPECT_TRUE(voice->isSounding());
}

TEST_F(KavoVoiceTest, AVoiceAtRestAnswersAsAFreshLookWouldWhateverHappensMeanwhile) {
    // A resting voice answers the grid's sounding test without looking at its
    // modules again; whatever can wake it or put a module back on the list
    // while it rests must still be seen. Each case starts from a key held at
    // sustain 0, asked twice (the second answer is the resting one).
    const std::vector<GoObject*> chain = {
        voice->pulseWidthLevel(), voice->pulseOscillator(), voice->sawOscillator(), voice->subOscillator(),
        voice->mixer(),           voice->filter(),          voice->balanceStage(),  voice->envelope(),
        voice->gateEnvelope(),    voice->amplifier()};
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        bool sounding;
    };
    const Case cases[] = {
        {"nothing", [] {}, false},
        {"the sustain raised under the key", [&] { set("env_sustain", 0.5); }, true},
        {"the VCA turned to the gate, open under the key", [&] { set("vca_mode", 1.0); }, true},
        {"the key released (a release from 0)", [&] { key(0.02, 0.0); }, false},
        {"a new key", [&] { key(0.03, 1.0); }, true},
        {"a key pressed and released before the next step",
         [&] {
             key(0.03, 1.0);
             key(0.03, 0.0);
         },
         false},
        {"a new rate", [&] { engine.setSampleRate(48000); }, false},
        {"a pitch and the oscillator switches written",
         [&] {
             setOutputValue(hub->getOutput("voice0_pitch"), 0.04);
             set("dco_pulse_switch", 1.0);
             set("dco_saw_switch", 1.0);
             set("dco_sub_switch", 1.0);
         },
         false},
        {"every module put on the list from outside",
         [&] {
             for (GoObject* m : chain) engine.scheduleSample(m);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        engine.setSampleRate(44100);
        set("vca_mode", 0.0);
        set("env_sustain", 0.0);
        key(0.02, 1.0);
        ASSERT_TRUE(voice->isSounding());
        engine.runBlock(1866 * 3);
        ASSERT_EQ(voice->envelope()->state(), ADSR::Sustain);
        ASSERT_FALSE(voice->isSounding());
        ASSERT_FALSE(voice->isSounding());

        c.meanwhile();
        // Asked twice: the first answer after the change, then a resting one.
        for (int ask = 0; ask < 2; ++ask) {
            EXPECT_EQ(voice->isSounding(), c.sounding) << "answer " << ask;
            for (size_t m = 0; m < chain.size(); ++m)
                EXPECT_EQ(chain[m]->isSampleScheduled(), c.sounding) << "module " << m << ", answer " << ask;
            if (!c.sounding) {
                for (const ADSR* e : {voice->envelope(), voice->gateEnvelope()})
                    EXPECT_NE(e->state(), ADSR::Release) << "a release left standing, answer " << ask;
            }
        }
        // Back to rest for the next case.
        key(0.02, 0.0);
        for (int n = 0; n < 1000 && voice->isSounding(); ++n) engine.runBlock(512);
        ASSERT_FALSE(voice->isSounding());
    }
}

}  // namespace
}  // namespace kavo
