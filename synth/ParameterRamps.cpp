/*
 * Delays each parameter write by a fixed number of control periods and draws straight lines
 * between the values. onValue puts a point in the ring of its ramp and schedules the object;
 * controlGo then moves the outputs once per control pass and leaves the schedule when no ramp has
 * points left. settle skips the lines and jumps to the values at the inputs, for a program change
 * or when immediate mode begins. Outputs, inputs and ramps share the index of kNames.
 */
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
    // These inputs have to come first and in the order of kNames, because settle fetches input i
    // by its position.
    for (int i = 0; i < kCount; ++i) addInput(kNames[i], &ParameterRamps::onValue, i, 1);
    addInput("patch_change", &ParameterRamps::onProgram, 0, 1);
    sampleRateChanged();
    for (int i = 0; i < kCount; ++i) ConnectionManager::connect(control, kNames[i], this, kNames[i]);
    ConnectionManager::connect(control, "patch_change", this, "patch_change");
}

void ParameterRamps::sampleRateChanged() {
    const GoEngine* e = engine();
    const double perSecond =
        e->sampleRate > 0 ? e->sampleRate / static_cast<double>(e->controlPeriod) : 1378.0;
    const long n = std::lround(kRampSeconds * perSecond);
    // At least one period, so a new point lies after the current pass and controlGo never divides
    // by zero. At most kPoints - 1, so one point per pass fits the ring. The fallback rate gives
    // 0.012 * 1378 = 16.5, rounded to 17.
    periods = n < 1 ? 1 : (n > kPoints - 1 ? kPoints - 1 : static_cast<int>(n));
}

void ParameterRamps::onValue(QorlObject* owner, int index, double value) {
    auto* self = static_cast<ParameterRamps*>(owner);
    Ramp& r = self->ramps[index];
    // A value that is not finite cannot be interpolated, so it discards the waiting points and
    // goes straight out.
    if (self->immediate || !std::isfinite(value)) {
        r.current = value;
        r.count = 0;
        setOutputValue(r.output, value);
        return;
    }
    const int64_t now = self->engine()->controlTicks;
    const Point point{now + self->periods, value};
    // An idle ramp starts its line here and now. With current at 0.2, a write of 1.0 and 16
    // periods, the output stands at 0.4 after four passes.
    if (r.count == 0) {
        r.from = Point{now, r.current};
        r.due[r.first] = point;
        r.count = 1;
    } else {
        // Several writes before one control pass: the last one counts.
        Point& last = r.due[(r.first + r.count - 1) % kPoints];
        if (last.tick == point.tick)
            last.value = value;
        else if (r.count < kPoints)
            r.due[(r.first + r.count++) % kPoints] = point;
    }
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
        // Read from the input's source, which holds the latest value even when points are still
        // waiting.
        const double value = *getInputAt(i)->valueSource;
        // Outputs already at rest on their value are not written again.
        const bool moving = r.count > 0 || r.current != value;
        r.current = value;
        r.count = 0;
        if (moving) setOutputValue(r.output, value);
    }
    engine()->unscheduleControl(this);
}

void ParameterRamps::setImmediate(bool on) {
    if (on && !immediate) settle();
    immediate = on;
}

void ParameterRamps::controlGo() {
    const int64_t now = engine()->controlTicks;
    bool running = false;
    for (Ramp& r : ramps) {
        if (r.count == 0) continue;
        // Takes every point that has come due, so a pass that arrives late still continues from
        // the right one.
        while (r.count > 0 && r.due[r.first].tick <= now) {
            r.from = r.due[r.first];
            r.first = (r.first + 1) % kPoints;
            --r.count;
        }
        if (r.count == 0) {
            r.current = r.from.value;
        } else {
            // The loop above leaves from at or before now and to after it, so the divisor is
            // positive and along stays below 1.
            const Point& to = r.due[r.first];
            const double along =
                static_cast<double>(now - r.from.tick) / static_cast<double>(to.tick - r.from.tick);
            r.current = r.from.value + (to.value - r.from.value) * along;
            running = true;
        }
        setOutputValue(r.output, r.current);
    }
    if (!running) engine()->unscheduleControl(this);
}

}  // namespace kavo
