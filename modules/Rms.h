// Running root-mean-square level: a one-pole low-pass on the squared signal
// with its half-power point at 10 Hz (time constant about 15.9 ms).
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/GoObject.h"

namespace kavo {

class Rms final : public QorlObject {
public:
    // Input "sig", output "pow". The coefficients come from the engine's
    // sample rate now (44100 Hz when the engine has none yet) and are kept.
    explicit Rms(GoEngine* engine);

    void sampleGo() override;
    // The corner stays at 10 Hz.
    void sampleRateChanged() override;
    const char* className() const override { return "Rms"; }

    // A follower whose level nobody reads for a while and whose input keeps
    // its value meanwhile (a resting voice's, whose modules are off the
    // sample list) only counts its samples: rest() starts that, and
    // catchUp() (also run by wake(), by meanSquare(), by a rate change and
    // before a connection of its ports changes) replays the counted samples
    // one by one, so the level comes out to the bit as if every sample had
    // run. The caller of rest() makes sure that nothing else writes the
    // input's source meanwhile. A follower whose output has a connection
    // never rests: its value is read by someone. Levels read straight from
    // the "pow" output are up to date only after wake() or catchUp().
    void rest();
    void wake() {
        // Only a resting follower has counted samples.
        if (!isResting) return;
        catchUp();
        isResting = false;
    }
    void catchUp() const;
    bool resting() const { return isResting; }

    double meanSquare() const {
        catchUp();
        return m;
    }

    void connectFrom(Connection* connection) override;
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;

private:
    // Samples counted at rest between catch-ups: a bound on the work one
    // catch-up does.
    static constexpr int64_t kCatchUpSpan = 4096;

    // A resting sample: counted, with a catch-up every kCatchUpSpan.
    void restingSample() {
        if (--untilCatchUp == 0) catchUp();
    }
    // The correctly rounded square root, without the library call's error
    // handling for negative arguments (a mean square is never negative): the
    // same value as std::sqrt, in one instruction (in the VEX form in code
    // built for AVX, which must not mix in the older encoding).
    static double squareRoot(double v) {
#if defined(__AVX__) && defined(__GNUC__)
        double root;
        __asm__("vsqrtsd %1, %1, %0" : "=x"(root) : "x"(v));
        return root;
#elif defined(__SSE2__) && defined(__GNUC__)
        double root;
        __asm__("sqrtsd %1, %0" : "=x"(root) : "x"(v));
        return root;
#else
        return std::sqrt(v);
#endif
    }

    double a = 0.0, b = 0.0;
    // The level, and the samples at rest not yet run counted down from
    // kCatchUpSpan (both kept up to date by catchUp, which const readers
    // call).
    mutable double m = 0.0;
    mutable int64_t untilCatchUp = kCatchUpSpan;
    double restInput = 0.0;  // the input value the counted samples saw
    bool isResting = false;
    const double* sigSource = nullptr;
    Output* powOut = nullptr;
};

// Inline, so that the bank of the voices' followers (one entry on the
// sample list for all of them) runs them without a call each.
inline void Rms::sampleGo() {
    if (isResting) {
        restingSample();
        return;
    }
    const double x = *sigSource;
    m = a * x * x + b * m;
    powOut->value = squareRoot(m);
    if (powOut->notify) notifyConnections(powOut);
}

}  // namespace kavo
