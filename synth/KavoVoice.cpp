#include "synth/KavoVoice.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/RefString.h"
#include "engine/SampleChain.h"
#include "engine/Units.h"
#include "modules/ADSR.h"
#include "modules/Attenuator.h"
#include "modules/Balance.h"
#include "modules/KavoPulse.h"
#include "modules/KavoSaw.h"
#include "modules/Mixer.h"
#include "modules/Rand.h"
#include "modules/ResonantLowPass.h"
#include "synth/KavoLfo.h"

namespace kavo {

namespace {

// The cutoff is worked out as at 44100 Hz, where the filter's stage
// coefficient B is the panel's curve; other rates take the B whose stages
// have the same time constant in seconds. Keyboard tracking is measured from
// a key of 33 Hz; 1 / 0.093424 scales the key pitch, normalised to 22050 Hz,
// into cutoff units.
constexpr double kReferenceNyquist = GoEngine::kReferenceRate / 2;
constexpr double kKbdReferenceHz = 33.0;
constexpr double kKbdScale = 10.703887651995206;
constexpr double kMaxCutoff = 0.999;
constexpr double kMinCutoffHz = 20.0;

double fourthPower(double v) {
    const double square = v * v;
    return square * square;
}

// The two envelopes side by side, as triggers on a resting voice leave them
// where the rest of the voice stands elsewhere: GateFirst, the gate's first.
template <bool GateFirst>
class EnvelopePair final : public SampleChain {
public:
    explicit EnvelopePair(const KavoVoice& voice)
        : SampleChain(voice.engine(), {first(voice), second(voice)}), one(first(voice)), two(second(voice)) {}

    void sampleGo() override {
        mark(0);
        one->run();
        if (listChanged()) return;
        mark(1);
        two->run();
    }

private:
    static ADSR* first(const KavoVoice& v) { return GateFirst ? v.gateEnvelope() : v.envelope(); }
    static ADSR* second(const KavoVoice& v) { return GateFirst ? v.envelope() : v.gateEnvelope(); }

    ADSR* one;
    ADSR* two;
};

// A sounding voice's modules as a wake leaves them on the sample list: the
// amplifier, the balance stage, the filter and the source mix, then the
// three oscillators (sub, saw, pulse) with the pulse-width stage either
// before them (WidthFirst: the oscillators were on the list already, put
// there by the pitch a wake hands over) or after them; then, where a note
// played on a resting voice put them on the list, its envelopes (Envelopes:
// none, the main one, or the main one and the gate's, which leaves the list
// first in a release). Each runs as a direct call.
template <bool WidthFirst, int Envelopes>
class VoiceChain final : public SampleChain {
public:
    explicit VoiceChain(const KavoVoice& voice)
        : SampleChain(voice.engine(), Order(voice).members, Order::kCount),
          vca(voice.amplifier()),
          balance(voice.balanceStage()),
          vcf(voice.filter()),
          mixer(voice.mixer()),
          width(voice.pulseWidthLevel()),
          sub(voice.subOscillator()),
          saw(voice.sawOscillator()),
          pulse(voice.pulseOscillator()),
          env(voice.envelope()),
          gateEnv(voice.gateEnvelope()) {}

    void sampleGo() override {
        int j = 0;
        const auto step = [&](auto run) {
            mark(j++);
            run();
            return !listChanged();
        };
        if (!step([&] { vca->run(); })) return;
        if (!step([&] { balance->run(); })) return;
        if (!step([&] { vcf->run(); })) return;
        if (!step([&] { mixer->mix<4>(); })) return;
        if (WidthFirst && !step([&] { width->run(); })) return;
        if (!step([&] { sub->run(); })) return;
        if (!step([&] { saw->run(); })) return;
        if (!step([&] { pulse->run(); })) return;
        if (!WidthFirst && !step([&] { width->run(); })) return;
        if (Envelopes >= 1 && !step([&] { env->run(); })) return;
        if (Envelopes >= 2) step([&] { gateEnv->run(); });
    }

private:
    // The members in run order.
    struct Order {
        static constexpr int kCount = 8 + Envelopes;
        GoObject* members[10];
        explicit Order(const KavoVoice& v)
            : members{v.amplifier(),
                      v.balanceStage(),
                      v.filter(),
                      v.mixer(),
                      WidthFirst ? static_cast<GoObject*>(v.pulseWidthLevel()) : v.subOscillator(),
                      WidthFirst ? static_cast<GoObject*>(v.subOscillator()) : v.sawOscillator(),
                      WidthFirst ? static_cast<GoObject*>(v.sawOscillator()) : v.pulseOscillator(),
                      WidthFirst ? static_cast<GoObject*>(v.pulseOscillator()) : v.pulseWidthLevel(),
                      v.envelope(),
                      v.gateEnvelope()} {}
    };

    Attenuator* vca;
    Balance* balance;
    ResonantLowPass* vcf;
    Mixer* mixer;
    Attenuator* width;
    KavoPulse* sub;
    KavoSaw* saw;
    KavoPulse* pulse;
    ADSR* env;
    ADSR* gateEnv;
};

}  // namespace

KavoVoice::KavoVoice(GoEngine* engine, QorlObject* control, int index, Rand* noiseSource, KavoLfo* lfo,
                     Attenuator* lfoOffset, ConnectionManager* connections)
    : QorlObject(engine, connections),
      control(control),
      index(index),
      noiseSource(noiseSource),
      lfo(lfo),
      lfoOffset(lfoOffset) {
    pulse = std::make_unique<KavoPulse>(engine);
    saw = std::make_unique<KavoSaw>(engine);
    sub = std::make_unique<KavoPulse>(engine);
    vcf = std::make_unique<ResonantLowPass>(engine);
    env = std::make_unique<ADSR>(engine, 0.0, 0.0, 1.0, 0.0, 1.0);
    gateEnv = std::make_unique<ADSR>(engine, 0.0, 0.0, 1.0, 0.0, 1.0);
    balance = std::make_unique<Balance>(engine);
    vca = std::make_unique<Attenuator>(engine, 0.0, 0.0);
    sourceMixer = std::make_unique<Mixer>(connections, engine, 4);
    pwmDepth = std::make_unique<Attenuator>(engine, 0.0, 0.0);
    pulseFrq = pulse->findInputIndex("frq");
    sawFrq = saw->findInputIndex("frq");
    subFrq = sub->findInputIndex("frq");
    vcfCutoff = vcf->findInputIndex("cutoff");
    vcfResonance = vcf->findInputIndex("resonance");

    const RefString voice("voice");
    pitchName = (voice + index + "_pitch").c_str();
    gateName = (voice + index + "_gate").c_str();

    // The LFO and the envelope publish every sample on counting outputs:
    // threshold 32 makes their handlers run once per control period.
    addInput("lfo", onLfo, 0, 32);
    addInput("env", onEnv, 0, 32);
    addInput("kbd", onKbd, 0, 1);
    addInput("bender", onBender, 0, 1);
    addInput("bender_dco", onBenderDco, 0, 1);
    addInput("bender_vcf", onBenderVcf, 0, 1);
    addInput("dco_lfo", onDcoLfo, 0, 1);
    addInput("dco_pwm_mod", onPwmMode, 0, 1);
    addInput("dco_sub_switch", onSubSwitch, 0, 1);
    addInput("vcf_frq", onVcfFrq, 0, 1);
    addInput("vcf_res", onVcfRes, 0, 1);
    addInput("vcf_env_invert", onVcfEnvInvert, 0, 1);
    addInput("vcf_env", onVcfEnv, 0, 1);
    addInput("vcf_lfo", onVcfLfo, 0, 1);
    addInput("vcf_kbd", onVcfKbd, 0, 1);
    addInput("vca_mode", onVcaMode, 0, 1);
    addInput("master_tune", onMasterTune, 0, 1);

    // Until ready, the values these connections deliver are ignored.
    attachKeySource(control);
    for (const char* name : {"bender", "bender_dco", "bender_vcf", "dco_lfo"})
        ConnectionManager::connect(control, name, this, name);

    // Pulse width: "dco_pwm" scales the chosen source (LFO offset, envelope,
    // or the stored 1.0 in manual mode).
    ConnectionManager::connect(control, "dco_pwm", pwmDepth.get(), "amp");
    ConnectionManager::connect(pwmDepth.get(), "sig", pulse.get(), "width");
    ConnectionManager::connect(control, "dco_pwm_mod", this, "dco_pwm_mod");
    ConnectionManager::connect(control, "dco_pulse_switch", pulse.get(), "amp");
    ConnectionManager::connect(control, "dco_saw_switch", saw.get(), "amp");
    pwmSourceLink = ConnectionManager::connect(lfoOffset, "sig", pwmDepth.get(), "sig");
    pwmDepth->setInputValue("sig", 1.0);

    sub->setInputValue("amp", 0.0);
    subLevelLink = nullptr;
    ConnectionManager::connect(control, "dco_sub_switch", this, "dco_sub_switch");

    // Source mix; pulse and sub enter inverted, the sub slightly louder.
    ConnectionManager::connect(pulse.get(), "sig", sourceMixer.get(), "sig0");
    ConnectionManager::connect(saw.get(), "sig", sourceMixer.get(), "sig1");
    ConnectionManager::connect(sub.get(), "sig", sourceMixer.get(), "sig2");
    ConnectionManager::connect(sub.get(), "sync", pulse.get(), "sync");
    ConnectionManager::connect(sub.get(), "sync", saw.get(), "sync");
    ConnectionManager::connect(noiseSource, "sig", sourceMixer.get(), "sig3");
    ConnectionManager::connect(control, "dco_noise", sourceMixer.get(), "amp3");
    sourceMixer->setInputValue("amp0", -0.5);
    sourceMixer->setInputValue("amp1", 0.5);
    sourceMixer->setInputValue("amp2", -0.67);

    ConnectionManager::connect(sourceMixer.get(), "sig", vcf.get(), "sig");
    ConnectionManager::connect(sourceMixer.get(), "sig", balance.get(), "pow");
    ConnectionManager::connect(env.get(), "sig", this, "env");
    ConnectionManager::connect(lfo, "sig", this, "lfo");
    for (const char* name : {"vcf_frq", "vcf_res", "vcf_env_invert", "vcf_env", "vcf_lfo", "vcf_kbd"})
        ConnectionManager::connect(control, name, this, name);
    vcf->setInputValue("gain", 0.1);

    ConnectionManager::connect(control, "env_attack", env.get(), "a");
    ConnectionManager::connect(control, "env_decay", env.get(), "d");
    ConnectionManager::connect(control, "env_sustain", env.get(), "s");
    ConnectionManager::connect(control, "env_release", env.get(), "r");
    // The gate envelope opens and closes within a few samples.
    gateEnv->setInputValue("a", 1e-9);
    gateEnv->setInputValue("d", 0.0);
    gateEnv->setInputValue("s", 1.0);
    gateEnv->setInputValue("r", 1e-9);

    // The VCA's "amp" stays unconnected (silent) until "vca_mode" is published.
    ConnectionManager::connect(vcf.get(), "sig", balance.get(), "sig");
    ConnectionManager::connect(balance.get(), "sig", vca.get(), "sig");
    ConnectionManager::connect(control, "vca_mode", this, "vca_mode");

    // The connection hands over TUNE's value, which the handler keeps even
    // before ready: programs never send it again.
    ConnectionManager::connect(control, "master_tune", this, "master_tune");

    lendOutput(vca->getOutput("sig"));
    makeChains();
    ready = true;
    // The voice starts at rest, its modules off the sample list, as after
    // any note: the first sounding test puts them on in its own order, so
    // the first note of a new instance runs exactly as every later one.
    // (In the order of creation the pulse would read its width before the
    // width stage had ever run, and its phase against the saw would then
    // differ for the life of the voice: up to 7 dB on pulse and saw mixes.)
    asleep = true;
    for (GoObject* module : std::initializer_list<GoObject*>{
             pwmDepth.get(), pulse.get(), saw.get(), sub.get(), sourceMixer.get(), vcf.get(), balance.get(),
             env.get(), gateEnv.get(), vca.get()})
        engine->unscheduleSample(module);
}

// The longer chains are made last, so that they are tried first.
void KavoVoice::makeChains() {
    int n = 0;
    const auto add = [&](SampleChain* chain) { chains[n++].reset(chain); };
    add(new VoiceChain<false, 0>(*this));
    add(new VoiceChain<true, 0>(*this));
    add(new VoiceChain<false, 1>(*this));
    add(new VoiceChain<true, 1>(*this));
    add(new VoiceChain<false, 2>(*this));
    add(new VoiceChain<true, 2>(*this));
    add(new EnvelopePair<false>(*this));
    add(new EnvelopePair<true>(*this));
}

KavoVoice::~KavoVoice() {
    withdrawOutput(vca->getOutput("sig"));
    for (auto& chain : chains) chain.reset();
    pwmDepth.reset();
    sourceMixer.reset();
    vca.reset();
    balance.reset();
    gateEnv.reset();
    env.reset();
    vcf.reset();
    sub.reset();
    saw.reset();
    pulse.reset();
}

void KavoVoice::attachKeySource(QorlObject* source) {
    ConnectionManager::connect(source, gateName.c_str(), env.get(), "trig");
    ConnectionManager::connect(source, gateName.c_str(), gateEnv.get(), "trig");
    ConnectionManager::connect(source, pitchName.c_str(), this, "kbd");
}

bool KavoVoice::isSounding() {
    const ADSR* driving = gateMode ? gateEnv.get() : env.get();
    const int state = driving->state();
    // Releasing from 0, or sustaining at 0 with a sustain level of 0, the
    // level cannot rise again before the next trigger. (A release of an idle
    // envelope, which every gate 0 on a free voice causes, would otherwise
    // wake the engine.) A sustain raised under a held key rises again.
    const bool silent =
        state == ADSR::Idle ||
        (driving->level() <= 0.0 &&
         (state == ADSR::Release || (state == ADSR::Sustain && driving->sustainLevel() <= 0.0)));
    GoEngine* e = engine();
    if (silent) {
        // Asleep since the last full answer and no module of the engine has
        // joined the sample list since: the ten are still off it, and no
        // envelope can have begun a release (a trigger schedules it), so the
        // answer below would change nothing.
        if (asleep && e->sampleListAdditions() == restingAdditions) return false;
        // Both envelopes follow the same gate, so the one not driving the VCA
        // is releasing too (or idle). Taken off the list it would stand still
        // mid-release, and a later switch of "vca_mode" would bring back the
        // old note's tail at its old pitch. Nothing of the voice is heard
        // now: its release ends here.
        for (ADSR* envelope : {env.get(), gateEnv.get()})
            if (envelope->state() == ADSR::Release) envelope->silence();
        asleep = true;
        e->unscheduleSample(pwmDepth.get());
        e->unscheduleSample(pulse.get());
        e->unscheduleSample(saw.get());
        e->unscheduleSample(sub.get());
        e->unscheduleSample(sourceMixer.get());
        e->unscheduleSample(vcf.get());
        // Off the list too; its level followers keep their place on it and,
        // with the source mix and the filter held, only count their samples
        // until the wake below replays them.
        balance->rest();
        e->unscheduleSample(env.get());
        e->unscheduleSample(gateEnv.get());
        e->unscheduleSample(vca.get());
        restingAdditions = e->sampleListAdditions();
        return false;
    }
    // Waking up: the frequency held back while silent reaches the oscillators
    // before they join the list, as a note's pitch would have.
    if (asleep) {
        asleep = false;
        if (dcoPending) updateDco();
    }
    // Front insertion: modules that were off the list now run in the reverse
    // of this order, the VCA first.
    e->scheduleSample(pwmDepth.get());
    e->scheduleSample(pulse.get());
    e->scheduleSample(saw.get());
    e->scheduleSample(sub.get());
    e->scheduleSample(sourceMixer.get());
    e->scheduleSample(vcf.get());
    balance->wake();
    e->scheduleSample(gateEnv.get());
    e->scheduleSample(env.get());
    e->scheduleSample(vca.get());
    return true;
}

void KavoVoice::silence() {
    env->silence();
    gateEnv->silence();
    vca->getOutputAt(0)->value = 0.0;
}

void KavoVoice::updateDco() {
    if (!ready) return;
    // A silent voice's oscillators are off the list; setting their frequency
    // would put them back on it (every control period, from the LFO) until
    // the next sounding test. The update waits for the voice to wake.
    dcoPending = asleep;
    if (asleep) return;
    // The LFO swings at most a sixth of an octave; the bender benderDco
    // octaves at full deflection (dcoBend). Without LFO depth the LFO's
    // factor is exactly 1 (2 to the power 0), as on most programs: no call.
    const double lfoShift = dcoLfo * lfoLevel / 6.0;
    const double f = tunedPitch() * (lfoShift == 0.0 ? 1.0 : std::exp2(lfoShift)) * dcoBend;
    pulse->setInputValueAt(pulseFrq, f);
    saw->setInputValueAt(sawFrq, f);
    sub->setInputValueAt(subFrq, 0.5 * f);
}

void KavoVoice::updateVcf() {
    if (!ready) return;
    const GoEngine* e = engine();
    // The key pitch in the units it has at 44100 Hz (Hz / 22050).
    const double keyPitch = tunedPitch() * (e->nyquist / kReferenceNyquist);
    const double bend = vcfBend;
    const double x = vcfFrq + vcfKbd * (keyPitch - kKbdReferenceHz / kReferenceNyquist) * kKbdScale +
                     vcfLfoAmount * lfoLevel + vcfEnvAmount * envSign * envLevel;
    double cutoff = fourthPower(bend * x);
    if (!(cutoff < kMaxCutoff)) cutoff = kMaxCutoff;
    if (!(cutoff > kMinCutoffHz / kReferenceNyquist)) cutoff = kMinCutoffHz / kReferenceNyquist;
    // Two passes a sample: a stage's pole 1 - B raised to 44100 / rate keeps
    // its time constant.
    const double scale = e->stepScale();
    if (scale != 1.0) cutoff = 1.0 - std::pow(1.0 - cutoff, scale);
    vcf->setInputValueAt(vcfCutoff, cutoff);
}

void KavoVoice::updateBends() {
    dcoBend = std::exp2(benderDco * bendPosition);
    vcfBend = std::exp2(benderVcf * bendPosition);
}

void KavoVoice::sampleRateChanged() {
    updateVcf();
}

void KavoVoice::onLfo(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->lfoLevel = value;
    self->updateVcf();
    self->updateDco();
}

void KavoVoice::onEnv(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->envLevel = value;
    self->updateVcf();
}

void KavoVoice::onKbd(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->kbdPitch = value;
    self->updateVcf();
    self->updateDco();
}

// TUNE moves every key, whoever plays it, half a semitone either way of
// concert pitch: 0.5 is A4 = 440 Hz, 0 is 50 cents flat, 1 is 50 cents
// sharp. Sounding notes glide to the new pitch; nothing is retriggered.
void KavoVoice::onMasterTune(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    const double tune = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.5;
    self->tuning = std::exp2((tune - 0.5) / 12.0);
    if (!self->ready) return;
    self->updateVcf();
    self->updateDco();
}

void KavoVoice::onBender(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->bendPosition = value;
    self->updateBends();
    self->updateVcf();
    self->updateDco();
}

void KavoVoice::onBenderDco(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->benderDco = value;
    self->updateBends();
    self->updateDco();
}

void KavoVoice::onBenderVcf(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->benderVcf = value;
    self->updateBends();
    self->updateVcf();
}

void KavoVoice::onDcoLfo(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->dcoLfo = value;
    self->updateDco();
}

void KavoVoice::onPwmMode(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    if (value == 0.0) {
        // Manual: the width input carries its stored 1.0, so the width is
        // "dco_pwm" itself.
        if (self->pwmSourceLink != nullptr) ConnectionManager::disconnect(self->pwmSourceLink);
        self->pwmSourceLink = nullptr;
    } else if (value == -1.0) {
        self->pwmSourceLink = ConnectionManager::connect(self->lfoOffset, "sig", self->pwmDepth.get(), "sig");
    } else {
        self->pwmSourceLink = ConnectionManager::connect(self->env.get(), "sig", self->pwmDepth.get(), "sig");
    }
}

void KavoVoice::onSubSwitch(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    if (value == 0.0) {
        // "amp" falls back to its stored 0.0: the sub oscillator is silent.
        if (self->subLevelLink != nullptr) ConnectionManager::disconnect(self->subLevelLink);
        self->subLevelLink = nullptr;
    } else if (self->subLevelLink == nullptr) {
        self->subLevelLink = ConnectionManager::connect(self->control, "dco_sub", self->sub.get(), "amp");
    }
}

void KavoVoice::onVcfFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->vcfFrq = value;
    self->updateVcf();
}

void KavoVoice::onVcfRes(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    const double half = value / 2.0;
    self->vcf->setInputValueAt(self->vcfResonance, half * half);
    self->updateVcf();
}

void KavoVoice::onVcfEnvInvert(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    // Takes effect at the next envelope update, within a control period.
    self->envSign = value == 0.0 ? 1.0 : -1.0;
}

void KavoVoice::onVcfEnv(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->vcfEnvAmount = fourthPower(value);
    self->updateVcf();
}

void KavoVoice::onVcfLfo(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->vcfLfoAmount = fourthPower(value);
    self->updateVcf();
}

void KavoVoice::onVcfKbd(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    self->vcfKbd = value;
    self->updateVcf();
}

void KavoVoice::onVcaMode(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoVoice*>(owner);
    if (!self->ready) return;
    if (value == 0.0) {
        ConnectionManager::connect(self->env.get(), "sig", self->vca.get(), "amp");
        self->gateMode = false;
    } else {
        ConnectionManager::connect(self->gateEnv.get(), "sig", self->vca.get(), "amp");
        self->gateMode = true;
    }
}

}  // namespace kavo
