#include "modules/ADSR.h"

#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

namespace {
// Step per sample for a segment control t in 0..1: 0.0001 * ln(0.94 t) at
// 44100 Hz, with t floored at 0.005 so that the fastest segment takes 1866
// samples (42 ms); scale makes the step for the engine's rate.
double segmentStep(double value, double scale) {
    const double t = value > 0.005 ? value : 0.005;
    return 0.0001 * std::log(0.94 * t) * scale;
}
}  // namespace

ADSR::ADSR(GoEngine* engine, double attack, double decay, double sustainLevel, double release, double amp)
    : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("a", &ADSR::onA, 0, 1), PortSpec::input("d", &ADSR::onD, 0, 1),
              PortSpec::input("s", &ADSR::onS, 0, 1), PortSpec::input("r", &ADSR::onR, 0, 1),
              PortSpec::input("amp", &ADSR::onAmp, 0, 1), PortSpec::input("trig", &ADSR::onTrig, 0, 1),
              PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    setInputValueAt(kA, attack);
    setInputValueAt(kD, decay);
    setInputValueAt(kS, sustainLevel);
    setInputValueAt(kR, release);
    setInputValueAt(kAmp, amp);
    currentState = Idle;
}

double ADSR::level() const {
    return sigOut->value;
}

void ADSR::sampleRateChanged() {
    const double scale = engine()->stepScale();
    attackIncrement = -segmentStep(attackValue, scale);
    decayIncrement = segmentStep(decayValue, scale);
    releaseIncrement = segmentStep(releaseValue, scale);
}

void ADSR::onA(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    self->attackValue = value;
    self->attackIncrement = -segmentStep(value, self->engine()->stepScale());
}

void ADSR::onD(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    self->decayValue = value;
    self->decayIncrement = segmentStep(value, self->engine()->stepScale());
}

void ADSR::onS(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    self->sustain = value >= 0 ? value : 0.0;
    self->sustainTarget = self->sustain * self->peak;
    if (self->currentState == kSettled) self->currentState = Sustain;
}

void ADSR::onR(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    self->releaseValue = value;
    self->releaseIncrement = segmentStep(value, self->engine()->stepScale());
}

void ADSR::onAmp(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    self->peak = value;
    self->sustainTarget = value * self->sustain;
    if (self->currentState == kSettled) self->currentState = Sustain;
}

void ADSR::onTrig(QorlObject* owner, int, double value) {
    auto* self = static_cast<ADSR*>(owner);
    if (value > 0) {
        // The attack climbs from wherever the level is: a note played legato
        // onto a voice still sounding carries on from its level instead of
        // dropping to zero in one sample, which would click.
        self->currentState = Attack;
    } else {
        self->currentState = Release;
    }
    self->engine()->scheduleSample(self);
}

void ADSR::silence() {
    sigOut->value = 0.0;
    currentState = Idle;
}

// Idle: off the list, the level published as it is. Out of line, so that
// the running segments need no frame.
void ADSR::idleSample() {
    engine()->unscheduleSample(this);
    setOutputValue(sigOut, sigOut->value);
}

void ADSR::sampleGo() {
    run();
}

}  // namespace kavo
