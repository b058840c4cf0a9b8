// The voice's pulse oscillator (also its sub-oscillator): a pulse with a
// width control, an analogue-style droop of the level after each edge, a
// restart input and a sync output that fires once per period.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class KavoPulse : public QorlObject {
public:
    enum { kFrq = 0, kAmp = 1, kWidth = 2, kSync = 3 };
    enum { kSigOut = 0, kSyncOut = 1 };

    // Not scheduled: a non-zero "frq" schedules it, zero unschedules it.
    explicit KavoPulse(GoEngine* engine);

    void sampleGo() override;
    // The droop after each edge keeps its time course in seconds.
    void sampleRateChanged() override;
    const char* className() const override { return "KavoPulse"; }

    double increment() const { return q; }  // half-periods per sample

private:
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

}  // namespace kavo
