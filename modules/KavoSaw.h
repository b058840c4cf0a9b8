// The voice's sawtooth: a band-limited impulse train from a closed-form sum
// of harmonics (every harmonic below half the sample rate, weighted down to
// one half there), integrated by a leaky integrator into a falling ramp.
#pragma once

#include "engine/GoObject.h"
#include "engine/NoInline.h"
#include "modules/ZeroLevel.h"

namespace kavo {

class KavoSaw : public QorlObject {
public:
    enum { kFrq = 0, kAmp = 1, kSync = 2 };
    enum { kSigOut = 0, kSyncOut = 1 };

    // Not scheduled: a non-zero "frq" schedules it, zero unschedules it.
    explicit KavoSaw(GoEngine* engine);

    void sampleGo() override;
    // One sample, as sampleGo, for a caller that runs the module directly.
    inline void run();
    const char* className() const override { return "KavoSaw"; }

    // Integrator gain 1 / (1 + t): the ramp then peaks at about +-amp on
    // "sig" (0.95 amp at 110 Hz, 0.9 at 440 Hz, less at high notes where
    // the top harmonics are rolled off), the height of the pulse's edge.
    // "sync" is accepted and does not restart the ramp (see onSync).
    double integratorGain() const { return gainG; }
    double wantedIncrement() const { return wantedQ; }  // cycles per sample

    // The integrator's corner and the harmonics' roll-off stay in Hz.
    void sampleRateChanged() override;

private:
    // Samples between phasor restarts inside one period (at 44100 Hz, notes
    // below 172 Hz have longer periods). The gap between the turned angle
    // and the phase summed sample by sample grows with the number of turns:
    // without these restarts a 1 Hz saw strays 3e-8 from the sum taken with
    // cosines, with them 4e-9; 0.1 Hz 5e-8 against 6e-11.
    static constexpr int kPhasorSpan = 256;

    static void onFrq(QorlObject* owner, int userArg, double value);
    static void onSync(QorlObject* owner, int userArg, double value);
    void latchPeriod();
    void restartPhasors();
    // The sample that starts a period or a span (or finds no period).
    void startSpanSample();
    // The sum, the integrator and the output for one sample.
    inline void runSample();

    // Generator state: phase in cycles, latched increment, period, harmonic
    // bound, roll-off ratio and its M-th power.
    double phi = 0.0;
    double q = 0.0;
    double period = 0.0;
    double harmonics = 0.0;
    double ratio = 0.0;
    double ratioM = 0.0;
    // Products of the two that every sample of the period uses.
    double ratioRatioM = 0.0;   // ratio * ratioM
    double twoRatio = 0.0;      // 2 * ratio
    double ratioSquared = 0.0;  // ratio * ratio
    // The denominator's products with the period, for code built with fused
    // multiply-adds.
    double periodOnePlusRatioSquared = 0.0;  // period * (1 + ratio * ratio)
    double periodTwoRatio = 0.0;             // period * 2 * ratio
    // The angles theta and M theta as unit phasors (cos, sin), turned each
    // sample by the latched steps 2 pi q and 2 pi q M in place of three
    // cosines per sample. Each latch restarts them from the phase with real
    // cos and sin: a new M makes a new M theta, and the restart ties every
    // period to the summed phase, so rounding never builds up beyond one
    // period (or one kPhasorSpan in long periods). Kept in pairs, theta's
    // in lane 0 and M theta's in lane 1, so that both turn in one pass of
    // the same operations (each lane rounds as a scalar would). Aligned as
    // a double, not as 16 bytes: the 32-bit Windows heap hands out 8-byte
    // aligned blocks although the compiler takes new to align to 16, and an
    // aligned load from such a block faults.
    typedef double Pair __attribute__((vector_size(16), aligned(8)));
    Pair cosines = {1.0, 1.0};      // cos theta, cos M theta
    Pair sines = {0.0, 0.0};        // sin theta, sin M theta
    Pair stepCosines = {1.0, 1.0};  // cos of the steps
    Pair stepSines = {0.0, 0.0};    // sin of the steps
    // The Newton step's constants in both lanes, read from here: a constant
    // pair would be built from a scalar in two instructions each sample.
    Pair threeHalves = {1.5, 1.5};
    Pair halves = {0.5, 0.5};
    // Samples left up to the next restart, which the sample that counts it
    // down to 0 makes; 1 whenever q is 0, so that the one test of it also
    // catches a saw without a period.
    int untilRestart = 1;
    // Leaky integrator: memories, pole coefficient, gain.
    double x1 = 0.0;
    double twiceY1 = 0.0;      // twice the integrator's previous output
    double rollOffBase = 0.5;  // harmonic weight at half the sample rate
    double poleG = 0.0;
    double gainG = 0.0;
    double twiceGainG = 0.0;
    double wantedQ = 0.0;
    const double* ampSource = nullptr;
    Output* sigOut = nullptr;
};

// Within a period q and M are fixed, so theta and M theta advance by
// constant steps: turning two phasors costs a few multiplications where
// three cosines cost about three quarters of the saw's time. Each phasor
// (c, s) turns by its step (stepC, stepS) and is pulled back to unit
// length: a rounded step is never exactly of length 1, and a drift in
// length of 1e-16 per sample, always of the same sign for a note, biases
// the sum; the integrator's gain of about 3000 at 0 Hz would make that an
// error of 1e-8 and more on "sig" within a span. One Newton step towards
// 1 / |z| is exact to rounding as |z| stays within a few roundings of 1.
inline void KavoSaw::runSample() {
    const Pair c = cosines;
    const Pair s = sines;
    const Pair nextC = c * stepCosines - s * stepSines;
    const Pair nextS = s * stepCosines + c * stepSines;
    const Pair k = threeHalves - halves * (nextC * nextC + nextS * nextS);
    cosines = nextC * k;
    sines = nextS * k;
    // cos((M - 1) theta) = cos(M theta) cos(theta) + sin(M theta) sin(theta).
    const double cosTheta = c[0];
    const double cosMTheta = c[1];
    const double cM1 = cosMTheta * cosTheta + s[1] * s[0];
    phi += q;
    const double sum = 1.0 - ratio * cosTheta - ratioM * cosMTheta + ratioRatioM * cM1;
#if defined(__FMA__)
    // With fused multiply-adds the denominator is one of them on the
    // period's products, rounded once.
    const double v = sum / (periodOnePlusRatioSquared - periodTwoRatio * cosTheta) - q;
#else
    const double v = sum / (period * (1.0 - twoRatio * cosTheta + ratioSquared)) - q;
#endif
    // The integrator runs doubled: 2 y = 2 G (v + x1) - g 2 y1 rounds to
    // exactly twice y, so amp * 2 y is the 2 amp y that "sig" carries.
    const double y2 = twiceGainG * (v + x1) - poleG * twiceY1;
    x1 = v;
    twiceY1 = y2;
    // "amp" read here, after the test of it in run, where the
    // multiplication can take it from memory.
    sigOut->value = *ampSource * y2;
    if (sigOut->notify) notifyConnections(sigOut);
}

KAVO_ALWAYS_INLINE void KavoSaw::run() {
    if (isZeroLevel(ampSource)) {
        sigOut->value = 0.0;
        if (sigOut->notify) notifyConnections(sigOut);
        return;
    }
    // Without a period untilRestart is set to 1 at every sample: one test
    // catches the span's end and the missing period. (Counted down also on
    // the sample that ends a period, which sets it afresh.)
    if (--untilRestart == 0 || phi >= 1.0) {
        startSpanSample();
        return;
    }
    runSample();
}

}  // namespace kavo
