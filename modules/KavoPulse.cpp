/*
 * Adds q to the phase p and flips polarity whenever p reaches 1, while slope moves the level
 * between edges. The inline run handles silence and plain samples, and leaves edges, sync changes
 * and a listened-to "sig" to runSample. onFrq sets q and decides whether the engine schedules the
 * module.
 */
#include "modules/KavoPulse.h"

#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

KavoPulse::KavoPulse(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("frq", &KavoPulse::onFrq, 0, engine->controlPeriod), PortSpec::input("amp"),
              PortSpec::input("width"), PortSpec::input("sync", &KavoPulse::onSync, 0, 1),
              PortSpec::output("sig", true), PortSpec::output("sync", false)});
    sigOut = getOutputAt(kSigOut);
    syncOut = getOutputAt(kSyncOut);
    cacheSource(kAmp, &ampSource);
    cacheSource(kWidth, &widthSource);
    sampleRateChanged();
}

void KavoPulse::sampleRateChanged() {
    const double scale = engine()->stepScale();
    droop = kDroop * scale;
    droopFade = kDroopFade * scale;
    drift = kDrift * scale;
}

void KavoPulse::onFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoPulse*>(owner);
    const double increment = std::fabs(value);
    self->q = std::isfinite(increment) ? increment : 0.0;
    if (self->q != 0.0)
        self->engine()->scheduleSample(self);
    else
        self->engine()->unscheduleSample(self);
}

// Any value restarts: a new high half begins on the next sample.
void KavoPulse::onSync(QorlObject* owner, int, double) {
    auto* self = static_cast<KavoPulse*>(owner);
    // The next run adds q and so reaches the edge at once, whatever the pitch.
    self->p = 1.0;
    self->polarity = 1.0;
}

void KavoPulse::sampleGo() {
    run();
}

// Every other sample, out of line so that the common ones need no frame.
void KavoPulse::runSample(double amp) {
    // Tested before the edge below flips polarity; syncRaised then blocks a second pulse in the
    // same high half.
    if (p >= kSyncPoint && polarity < 0) {
        if (!syncRaised) {
            syncRaised = true;
            setOutputValue(syncOut, 1.0);
        } else if (syncOut->value == 1.0) {
            setOutputValue(syncOut, 0.0);
        }
    }
    double& level = sigOut->value;
    if (p >= 1.0) {
        syncRaised = false;
        // What one half loses the other gains: width 0.5 starts them at 0.47 and -0.47, so they
        // last 0.53 and 1.47, still 2 together.
        p = (p - 1.0) + *widthSource * polarity * kWidthRange;
        if (polarity == 1.0) {
            level = amp * polarity;
            slope = amp * polarity * -droop;
        } else {
            // Subtracting carries the droop over: a level sunk to 0.6 amp drops to -0.4 amp.
            level -= amp;
            slope = level * polarity * droop;
        }
        slopeChange = slope * droopFade;
        polarity = -polarity;
    }
    setOutputValue(sigOut, level + slope);
    slope += slopeChange;
    // A slope past zero ends the fade; the drift keeps that new sign, so this holds every sample
    // until the next edge and follows amp.
    if ((polarity < 0 && slope > 0) || (polarity > 0 && slope < 0)) {
        slope = amp * polarity * -drift;
        slopeChange = 0.0;
    }
}

}  // namespace kavo
