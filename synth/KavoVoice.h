// One of the instrument's voices: pulse, sawtooth and sub oscillators and a
// share of the common noise, mixed into the resonant low-pass (VCF), level-
// matched against the unfiltered mix and amplified (VCA) by the envelope or
// the gate. The voice itself never runs: its handlers turn parameters, key
// pitch, bender, LFO and envelope into oscillator frequency and cutoff, and
// three switches rewire the chain.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/GoObject.h"

namespace kavo {

class ADSR;
class Attenuator;
class Balance;
class KavoLfo;
class KavoPulse;
class KavoSaw;
class Mixer;
class Rand;
class ResonantLowPass;
class SampleChain;

class KavoVoice : public QorlObject {
public:
    // control: the hub; index 0..5 picks "voice<index>_pitch" and
    // "voice<index>_gate"; noiseSource, lfo and lfoOffset (0.5 * LFO + 0.5)
    // are shared by every voice and not owned.
    KavoVoice(GoEngine* engine, QorlObject* control, int index, Rand* noiseSource, KavoLfo* lfo,
              Attenuator* lfoOffset, ConnectionManager* connections);
    ~KavoVoice() override;

    const char* className() const override { return "KavoVoice"; }

    // Takes the key pitch and gate from source's "voice<index>_pitch" and
    // "voice<index>_gate" (the hub, or the arpeggiator while it is on),
    // replacing the earlier source.
    void attachKeySource(QorlObject* source);

    // The per-block sounding test: false while the envelope driving the VCA
    // is idle, or sustaining or releasing at level 0 or below. Takes the ten sub-modules
    // off the sample list while silent and puts them back when sounding; a
    // silent voice's releasing envelopes end at 0 first, so nothing of its
    // last note is left to come back. A voice still asleep, none of whose
    // modules can have joined the list since its last answer, answers at
    // once: the test runs at every step of the instrument's grid.
    bool isSounding();

    // All sound off: both envelopes and the amplifier's output at 0 at once;
    // the next sounding test takes the voice's modules off the list.
    void silence();

    // Oscillator frequency (Hz / Nyquist) from key pitch, LFO and bender.
    // While the last sounding test found the voice silent the update is held
    // back until the test finds it sounding again (before the next block).
    void updateDco();
    // VCF cutoff from frequency, keyboard tracking, LFO, envelope and bender,
    // held within 20 Hz .. 0.999 * Nyquist.
    void updateVcf();

    // The cutoff keeps its Hz at the new rate.
    void sampleRateChanged() override;

    int voiceIndex() const { return index; }
    bool followsGate() const { return gateMode; }
    double keyPitch() const { return kbdPitch; }
    // The key pitch as TUNE sets it (Hz / Nyquist).
    double tunedPitch() const { return kbdPitch * tuning; }
    double envelopeSign() const { return envSign; }
    bool pwmFollowsSource() const { return pwmSourceLink != nullptr; }
    bool subConnected() const { return subLevelLink != nullptr; }

    KavoPulse* pulseOscillator() const { return pulse.get(); }
    KavoSaw* sawOscillator() const { return saw.get(); }
    KavoPulse* subOscillator() const { return sub.get(); }
    ResonantLowPass* filter() const { return vcf.get(); }
    ADSR* envelope() const { return env.get(); }
    ADSR* gateEnvelope() const { return gateEnv.get(); }
    Balance* balanceStage() const { return balance.get(); }
    Attenuator* amplifier() const { return vca.get(); }
    Mixer* mixer() const { return sourceMixer.get(); }
    Attenuator* pulseWidthLevel() const { return pwmDepth.get(); }

private:
    static void onLfo(QorlObject* owner, int userArg, double value);
    static void onEnv(QorlObject* owner, int userArg, double value);
    static void onKbd(QorlObject* owner, int userArg, double value);
    static void onBender(QorlObject* owner, int userArg, double value);
    static void onBenderDco(QorlObject* owner, int userArg, double value);
    static void onBenderVcf(QorlObject* owner, int userArg, double value);
    static void onDcoLfo(QorlObject* owner, int userArg, double value);
    static void onPwmMode(QorlObject* owner, int userArg, double value);
    static void onSubSwitch(QorlObject* owner, int userArg, double value);
    static void onVcfFrq(QorlObject* owner, int userArg, double value);
    static void onVcfRes(QorlObject* owner, int userArg, double value);
    static void onVcfEnvInvert(QorlObject* owner, int userArg, double value);
    static void onVcfEnv(QorlObject* owner, int userArg, double value);
    static void onVcfLfo(QorlObject* owner, int userArg, double value);
    static void onVcfKbd(QorlObject* owner, int userArg, double value);
    static void onVcaMode(QorlObject* owner, int userArg, double value);
    static void onMasterTune(QorlObject* owner, int userArg, double value);
    void updateBends();
    void makeChains();

    QorlObject* control;
    int index;
    bool ready = false;
    // Owned chain, in creation order; off the sample list until the first
    // sounding test finds the voice playing.
    std::unique_ptr<KavoPulse> pulse;
    std::unique_ptr<KavoSaw> saw;
    std::unique_ptr<KavoPulse> sub;
    std::unique_ptr<ResonantLowPass> vcf;
    std::unique_ptr<ADSR> env;
    std::unique_ptr<ADSR> gateEnv;
    std::unique_ptr<Balance> balance;
    std::unique_ptr<Attenuator> vca;
    std::unique_ptr<Mixer> sourceMixer;
    std::unique_ptr<Attenuator> pwmDepth;
    // The orders a sounding voice's modules stand in on the sample list
    // (see the .cpp), each run by one entry of the pass where it stands;
    // made after the modules, gone before them.
    std::unique_ptr<SampleChain> chains[8];
    Rand* noiseSource;
    KavoLfo* lfo;
    Attenuator* lfoOffset;
    Connection* subLevelLink = nullptr;
    Connection* pwmSourceLink = nullptr;

    // Last values received; until an input delivers one after construction
    // the formulas see these starting values.
    double envLevel = 0.0;
    double lfoLevel = 0.0;
    double kbdPitch = 0.0;      // key frequency / Nyquist
    double tuning = 1.0;        // TUNE's factor on every key pitch, 1 at concert pitch
    double bendPosition = 0.0;  // -1 .. +1
    double benderDco = 0.0;     // octaves at full bend
    double benderVcf = 0.0;
    // The bender's factors on pitch and cutoff, 2^(depth * position): made
    // when the bender or a depth moves, since the LFO and the envelope ask
    // for pitch and cutoff every control period.
    double dcoBend = 1.0;
    double vcfBend = 1.0;
    double dcoLfo = 0.0;
    double vcfFrq = 0.0;
    double envSign = 1.0;       // -1 while the envelope is inverted
    double vcfEnvAmount = 0.0;  // "vcf_env" to the 4th power
    double vcfLfoAmount = 0.0;  // "vcf_lfo" to the 4th power
    double vcfKbd = 0.0;
    bool gateMode = false;  // the VCA follows gateEnv instead of env
    // Set by a silent answer of the sounding test, cleared by a sounding one;
    // while set, oscillator frequency updates wait (dcoPending) for the wake.
    bool asleep = false;
    bool dcoPending = false;
    // The engine's count of sample-list additions when the sounding test
    // last took the modules off the list; none matches before the first.
    uint64_t restingAdditions = UINT64_MAX;

    std::string pitchName;  // "voice<index>_pitch"
    std::string gateName;   // "voice<index>_gate"
    // Input indexes of the sub-modules the handlers set.
    int pulseFrq = -1, sawFrq = -1, subFrq = -1, vcfCutoff = -1, vcfResonance = -1;
};

}  // namespace kavo
