// High-pass biquad after the voice mix. Cut-off 20 * 2^(7 f) Hz (20 Hz at
// f = 0, 2560 Hz at f = 1) and resonance 1 + 200 q; both parameters glide
// toward their targets by 0.0001 per sample, so a full sweep takes 10000.
#pragma once

#include "engine/GoEngine.h"
#include "modules/IIR2.h"

namespace kavo {

class HPF : public IIR2 {
public:
    enum { kSig = 0, kFrq = 1, kQ = 2 };

    // The coefficients are made at once for f = q = 0 (20 Hz), and again
    // whenever a parameter glides or the engine's rate has changed.
    explicit HPF(GoEngine* engine);

    void sampleGo() override;
    // One sample, as sampleGo, for an entry that runs the filter in place of
    // the engine: the glide and the coefficients only when something moved.
    inline void run();
    // The glide keeps its time in seconds (a full sweep 10000 samples at
    // 44100 Hz, 227 ms); the coefficients follow the rate by themselves.
    void sampleRateChanged() override;
    const char* className() const override { return "HPF"; }

    double frequency() const { return f; }  // current smoothed f
    double resonance() const { return q; }  // current smoothed q

private:
    static void onFrq(QorlObject* owner, int userArg, double value);
    static void onQ(QorlObject* owner, int userArg, double value);
    void computeCoefficients();
    void glideParameters();

    double f = 0.0, q = 0.0;
    double fTarget = 0.0, qTarget = 0.0;
    double glideStep = 0.0001;        // parameter change per sample
    double coefficientNyquist = 0.0;  // the engine's nyquist the coefficients were made for
    // Whether f and q have reached their targets and the coefficients were
    // made for them at the engine's rate: cleared by every handler and rate
    // change, set again once the glide has arrived, so a filter at rest
    // tests one flag per sample.
    bool settled = false;
};

inline void HPF::run() {
    if (!settled) glideParameters();
    runSection();
}

}  // namespace kavo
