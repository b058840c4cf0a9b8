// The voice's sawtooth: a band-limited impulse train from a closed-form sum
// of harmonics (every harmonic below half the sample rate, weighted down to
// one half there), integrated by a leaky integrator into a falling ramp.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class KavoSaw : public QorlObject {
public:
    enum { kFrq = 0, kAmp = 1, kSync = 2 };
    enum { kSigOut = 0, kSyncOut = 1 };

    // Not scheduled: a non-zero "frq" schedules it, zero unschedules it.
    explicit KavoSaw(GoEngine* engine);

    void sampleGo() override;
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;
    const char* className() const override { return "KavoSaw"; }

    // Integrator gain 1 / (1 + t): the ramp then peaks at about +-amp on
    // "sig" (0.95 amp at 110 Hz, 0.9 at 440 Hz, less at high notes where
    // the top harmonics are rolled off), the height of the pulse's edge.
    // "sync" is accepted and does not restart the ramp (see onSync).
    double integratorGain() const { return gainG; }
    double wantedIncrement() const { return wantedQ; }  // cycles per sample

private:
    static void onFrq(QorlObject* owner, int userArg, double value);
    static void onSync(QorlObject* owner, int userArg, double value);
    void refreshSources();
    void latchPeriod();

    // Generator state: phase in cycles, latched increment, period, harmonic
    // bound, roll-off ratio and its M-th power.
    double phi = 0.0;
    double q = 0.0;
    double period = 0.0;
    double harmonics = 0.0;
    double ratio = 0.0;
    double ratioM = 0.0;
    // Leaky integrator: memories, pole coefficient, gain.
    double x1 = 0.0;
    double y1 = 0.0;
    double poleG = 0.0;
    double gainG = 0.0;
    double wantedQ = 0.0;
    const double* ampSource = nullptr;
    Output* sigOut = nullptr;
};

}  // namespace kavo
