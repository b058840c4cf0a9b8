#include "synth/ParameterRamps.h"

#include <cmath>

#include "engine/ConnectionManager.h"
#include "engine/GoEngine.h"

namespace kavo {

const char* const ParameterRamps::kNames[kCount] = {"vcf_frq", "vcf_res", "vcf_env", "vcf_lfo",
                                                    "dco_lfo", "dco_pwm", "volume",  "panning"};

ParameterRamps::ParameterRamps(GoEngine* engine, ConnectionManager* connections, QorlObject* control)
    : QorlObject(engine, connections) {
    for (int i = 0; i < kCount; ++i) ramps[i].output = addOutput(kNames[i], nullptr, 0, false);
    for (int i = 0; i < kCount; ++i) addInput(kNames[i], &ParameterRamps::onValue, i, 1);
    programInput = inputCount();
    addInput("patch_change", &ParameterRamps::onProgram, 0, 1);
    sampleRateChanged();
    for (int i = 0; i < kCount; ++i) ConnectionManager::connect(control, kNames[i], this, kNames[i]);
    ConnectionManager::connect(control, "patch_change", this, "patch_change");
}

void ParameterRamps::sampleRateChanged() {
    const GoEngine* e = engine();
    const double perPeriod =
        e->sampleRate > 0 ? e->sampleRate / static_cast<double>(e->controlPeriod) : 1378.0;
    const int n = static_cast<int>(std::lround(kRampSeconds * perPeriod));
    periods = n > 1 ? n : 1;
}

void ParameterRamps::onValue(QorlObject* owner, int index, double value) {
    auto* self = static_cast<ParameterRamps*>(owner);
    Ramp& r = self->ramps[index];
    if (self->immediate || !std::isfinite(value)) {
        r.current = r.target = value;
        r.left = 0;
        setOutputValue(r.output, value);
        return;
    }
    if (value == r.target) return;
    r.target = value;
    r.left = self->periods;
    r.step = (value - r.current) / self->periods;
    self->engine()->scheduleControl(self);
}

// Runs after the patch section has written the program's values (its
// handler was connected later, so it runs first): they take effect at once.
void ParameterRamps::onProgram(QorlObject* owner, int, double) {
    static_cast<ParameterRamps*>(owner)->settle();
}

void ParameterRamps::settle() {
    for (int i = 0; i < kCount; ++i) {
        Ramp& r = ramps[i];
        const double value = *getInputAt(i)->valueSource;
        const bool moving = r.left > 0 || r.current != value;
        r.current = r.target = value;
        r.left = 0;
        if (moving) setOutputValue(r.output, value);
    }
    engine()->unscheduleControl(this);
}

void ParameterRamps::setImmediate(bool on) {
    if (on && !immediate) settle();
    immediate = on;
}

void ParameterRamps::controlGo() {
    bool running = false;
    for (Ramp& r : ramps) {
        if (r.left <= 0) continue;
        r.current = --r.left == 0 ? r.target : r.current + r.step;
        setOutputValue(r.output, r.current);
        running = running || r.left > 0;
    }
    if (!running) engine()->unscheduleControl(this);
}

}  // namespace kavo
