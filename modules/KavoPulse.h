// The voice's pulse oscillator (also its sub-oscillator): a pulse with a
// width control, an analogue-style droop of the level after each edge, a
// restart input and a sync output that fires once per period.
#pragma once

#include "engine/GoObject.h"
#include "modules/ZeroLevel.h"

namespace kavo {

class KavoPulse : public QorlObject {
public:
    enum { kFrq = 0, kAmp = 1, kWidth = 2, kSync = 3 };
    enum { kSigOut = 0, kSyncOut = 1 };

    // Not scheduled: a non-zero "frq" schedules it, zero unschedules it.
    explicit KavoPulse(GoEngine* engine);

    void sampleGo() override;
    // One sample, as sampleGo, for a caller that runs the module directly.
    inline void run();
    // The droop after each edge keeps its time course in seconds.
    void sampleRateChanged() override;
    const char* className() const override { return "KavoPulse"; }

    double increment() const { return q; }  // half-periods per sample

private:
    // Width 1 shortens the high half to 6 % of a half period: a 3 % duty cycle.
    static constexpr double kWidthRange = 0.94;
    // After an edge the level slides back by 0.8 % of the edge per sample, the
    // slide itself fading out over 320 samples (7.3 ms); then a slow drift of
    // 0.04 % of amp per sample takes over. All three per sample at 44100 Hz.
    static constexpr double kDroop = 0.008;
    static constexpr double kDroopFade = -0.003125;
    static constexpr double kDrift = 0.0004;
    // The sync output fires this far into the high half.
    static constexpr double kSyncPoint = 0.45;

    static void onFrq(QorlObject* owner, int userArg, double value);
    static void onSync(QorlObject* owner, int userArg, double value);
    void runSample(double amp);

    double p = 1.0;         // phase within the half period
    double q = 0.0;         // |frq|
    double polarity = 1.0;  // +1 before a rising edge, -1 during the high half
    bool syncRaised = false;
    double slope = 0.0;        // d: level change per sample
    double slopeChange = 0.0;  // dd
    // The droop constants below at the engine's rate.
    double droop = 0.0, droopFade = 0.0, drift = 0.0;
    const double* ampSource = nullptr;
    const double* widthSource = nullptr;
    Output* sigOut = nullptr;
    Output* syncOut = nullptr;
};

inline void KavoPulse::run() {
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

}  // namespace kavo
