#include "synth/KavoLfo.h"

#include <algorithm>
#include <cmath>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"
#include "engine/RefString.h"
#include "engine/Units.h"
#include "synth/ParameterTable.h"

namespace kavo {

namespace {

constexpr int kTableLength = 4096;
constexpr int kMaxGates = 32;

// The panel range is 0..1; a host may send anything, and a negative value
// would make the power and logarithm below not a number.
double panelValue(double v) {
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

}  // namespace

KavoLfo::KavoLfo(ConnectionManager* connections, GoEngine* engine, QorlObject* control, int voiceCount)
    : QorlObject(engine, connections) {
    osc = std::make_unique<Oscillator>(engine);
    // Triangle from -1 up to +1 and back; phase 0, last index 4095 and the
    // scale 4095 * nyquist / sampleRate come with the table.
    triangle = buildSegmentTable(kTableLength, -1.0, {{kTableLength / 2, 1.0}, {kTableLength / 2, -1.0}});
    osc->setTable(triangle.get());
    oscFrq = osc->findInputIndex("frq");
    oscAmp = osc->findInputIndex("amp");

    addInput("lfo_rate", onRate, 0, 1);
    addInput("lfo_delay", onDelay, 0, 1);
    addInput("lfo_mode", onMode, 0, 1);
    addInput("lfo_trigger", onTrigger, 0, 1);
    const int gates = std::clamp(voiceCount, 0, kMaxGates);
    const RefString voice("voice");
    for (int i = 0; i < gates; ++i) addInput((voice + i + "_gate").c_str(), onGate, i, 1);

    ConnectionManager::connect(control, "lfo_rate", this, "lfo_rate");
    ConnectionManager::connect(control, "lfo_delay", this, "lfo_delay");
    ConnectionManager::connect(control, "lfo_mode", this, "lfo_mode");
    ConnectionManager::connect(control, "lfo_trigger", this, "lfo_trigger");
    for (int i = 0; i < gates; ++i) {
        const RefString name = voice + i + "_gate";
        ConnectionManager::connect(control, name.c_str(), this, name.c_str());
    }
    lendOutput(osc->getOutputAt(0));  // "sig", counting, every sample
    lendOutput(osc->getOutputAt(1));  // "sync"
}

KavoLfo::~KavoLfo() {
    withdrawOutput(osc->getOutputAt(0));
    withdrawOutput(osc->getOutputAt(1));
    osc.reset();
}

double KavoLfo::amplitude() const {
    const Input* amp = osc->getInputAt(oscAmp);
    return amp ? amp->localValue : 0.0;
}

void KavoLfo::setAmplitude(double amp) {
    osc->setInputValueAt(oscAmp, amp);
}

void KavoLfo::onRate(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoLfo*>(owner);
    self->rateValue = panelValue(value);
    const double hz = lfoRateHz(self->rateValue);
    self->frequency = hzToNyquistFraction(hz, self->engine()->nyquist);
    self->osc->setInputValueAt(self->oscFrq, self->frequency);
}

void KavoLfo::sampleRateChanged() {
    onRate(this, 0, rateValue);
    onDelay(this, 0, delayValue);
}

void KavoLfo::onDelay(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoLfo*>(owner);
    const double v = panelValue(value);
    self->delayValue = v;
    // The fade lasts 1 / step control periods: 1 at 0, about 9491 at 1
    // (6.9 s at 44.1 kHz), the same time in seconds at every rate.
    self->step = v == 0.0 ? 1.0 : -0.001 * std::log(0.9 * v) * self->engine()->stepScale();
}

void KavoLfo::onMode(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoLfo*>(owner);
    // The mode it already has changes nothing: looking afresh would restart
    // the fade-in whenever the trigger that is not in charge is held.
    const bool manual = value != 0.0;
    if (manual == self->manual) return;
    self->manual = manual;
    // Forces updateTrigger to look at the condition of the new mode afresh.
    self->active = !self->triggerHeld;
    self->updateTrigger();
}

void KavoLfo::onTrigger(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoLfo*>(owner);
    self->triggerHeld = value != 0.0;
    self->updateTrigger();
}

void KavoLfo::onGate(QorlObject* owner, int voice, double value) {
    auto* self = static_cast<KavoLfo*>(owner);
    const unsigned int bit = 1u << voice;
    if (value != 0.0)
        self->gateMask |= bit;
    else
        self->gateMask &= ~bit;
    self->updateTrigger();
}

void KavoLfo::updateTrigger() {
    const bool condition = manual ? triggerHeld : gateMask != 0;
    if (condition == active) return;
    active = condition;
    if (!condition) {
        engine()->unscheduleControl(this);
        // The button silences the LFO at once; after the keys it runs on.
        if (manual) setAmplitude(0.0);
        return;
    }
    setAmplitude(0.0);
    fadeLevel = 0.0;
    engine()->scheduleControl(this);
}

void KavoLfo::controlGo() {
    fadeLevel += step;
    if (fadeLevel < 1.0) {
        setAmplitude(fadeLevel);
        return;
    }
    setAmplitude(1.0);
    engine()->unscheduleControl(this);
}

}  // namespace kavo
