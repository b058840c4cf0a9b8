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

}  // namespace kavo
