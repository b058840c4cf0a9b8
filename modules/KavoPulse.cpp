#include "modules/KavoPulse.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "modules/ZeroLevel.h"

namespace kavo {

namespace {
// Width 1 shortens the high half to 6 % of a half period: a 3 % duty cycle.
constexpr double kWidthRange = 0.94;
// After an edge the level slides back by 0.8 % of the edge per sample, the
// slide itself fading out over 320 samples (7.3 ms); then a slow drift of
// 0.04 % of amp per sample takes over. All three per sample at 44100 Hz.
constexpr double kDroop = 0.008;
constexpr double kDroopFade = -0.003125;
constexpr double kDrift = 0.0004;
// The sync output fires this far into the high half.
constexpr double kSyncPoint = 0.45;
}  // namespace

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
    self->p = 1.0;
    self->polarity = 1.0;
}

void KavoPulse::sampleGo() {
    if (isZeroLevel(ampSource)) {
        sigOut->value = 0.0;
        if (sigOut->notify) notifyConnections(sigOut);
        return;
    }
    p += q;
    // Read after the store to p, which the compiler cannot tell apart from
    // the source: the test above then keeps no copy of it.
    const double amp = *ampSource;
    // Most samples have no edge, no sync to raise or lower and nobody
    // listening on "sig": they only move the level along the droop. (The
    // polarity is +1 or -1, so the slope has turned against the half
    // exactly when their product is negative.)
    if (p < 1.0 && !sigOut->notify &&
        !(p >= kSyncPoint && polarity < 0 && (!syncRaised || syncOut->value == 1.0))) {
        sigOut->value += slope;
        slope += slopeChange;
        if (polarity * slope < 0) {
            slope = amp * polarity * -drift;
            slopeChange = 0.0;
        }
        return;
    }
    runSample(amp);
}

// Every other sample, out of line so that the common ones need no frame.
void KavoPulse::runSample(double amp) {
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
        p = (p - 1.0) + *widthSource * polarity * kWidthRange;
        if (polarity == 1.0) {
            level = amp * polarity;
            slope = amp * polarity * -droop;
        } else {
            level -= amp;
            slope = level * polarity * droop;
        }
        slopeChange = slope * droopFade;
        polarity = -polarity;
    }
    setOutputValue(sigOut, level + slope);
    slope += slopeChange;
    if ((polarity < 0 && slope > 0) || (polarity > 0 && slope < 0)) {
        slope = amp * polarity * -drift;
        slopeChange = 0.0;
    }
}

}  // namespace kavo
