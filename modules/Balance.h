// Level matcher after each voice's filter: rescales "sig" so that its running
// level follows that of the reference "pow" (the unfiltered oscillator mix).
// A composite of two Rms followers whose "sig" inputs it lends as its own.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "modules/Rms.h"
#include "modules/SampleOps.h"
#include "modules/ZeroLevel.h"

namespace kavo {

class Balance : public QorlObject {
public:
    // Input table: the reference follower's "sig" (index 0), then the signal
    // follower's "sig" (index 1); output "sig". Schedules itself after its
    // followers, so it runs before them and uses their previous levels.
    explicit Balance(GoEngine* engine);
    ~Balance() override;

    void sampleGo() override;
    // One sample, as sampleGo, for a caller that runs the module directly.
    inline void run();
    // "pow" gives the reference input, "sig" the signal input, anything else
    // none (without a message).
    Input* getInput(const char* name) override;
    const char* className() const override { return "Balance"; }
    // A connection made or removed on an input (which is a follower's)
    // wakes the followers first: its source changes.
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;

    // For a voice at rest: rest() takes the stage off the sample list and
    // lets its followers count their samples (they stay on the list, where
    // they are, and their inputs keep their values while the voice's
    // modules are off it); wake() has them catch up and puts the stage back
    // on the list (at the front), so it reads exactly the levels that
    // running every sample would have given.
    void rest();
    // Inline: a sounding voice confirms its stage at every control period,
    // when there is nothing to do.
    void wake() {
        if (isSampleScheduled() && !reference.resting() && !signal.resting()) return;
        wakeFollowers();
    }

    const Rms& referenceFollower() const { return reference; }
    const Rms& signalFollower() const { return signal; }
    Rms& referenceFollower() { return reference; }
    Rms& signalFollower() { return signal; }

    // What a runner of the followers in place of the engine asks: whether
    // both are awake and neither level is read through a connection (then
    // one sample of both is runFollowers(), whichever runs first makes no
    // difference and nobody hears of it), and whether both rest.
    bool followersRunAsPair() const {
        return !reference.resting() && !signal.resting() && !reference.levelConnected() &&
               !signal.levelConnected();
    }
    bool followersResting() const { return reference.resting() && signal.resting(); }
    // Both followers' catchUp().
    void catchUpFollowers() const { Rms::catchUpPair(reference, signal); }
    // One sample of both followers as their own sampleGo runs it, for
    // followers that run as a pair: the two lanes side by side.
    void runFollowers();

private:
    void wakeFollowers();

    Rms reference;  // R, lane 0
    Rms signal;     // S, lane 1
    // The two followers' coefficients and levels, and their inputs' sources
    // in the same lanes.
    RmsLanes lanes;
    const double* followerSource[2] = {nullptr, nullptr};
    const double* sigSource = nullptr;
    // "sig", lent to the stage's own output table (which does not free it;
    // the destructor takes it out first).
    Output out;
};

// Inline, so that the bank of the voices' followers runs each pair without a
// call. Packed multiplies, adds and square roots round each lane exactly as
// the scalar ones do; the loads and stores are unaligned (the record lives
// in a heap object that may be only 8-byte aligned).
inline void Balance::runFollowers() {
#if defined(__SSE2__)
    const __m128d x = _mm_loadh_pd(_mm_load_sd(followerSource[0]), followerSource[1]);
    const __m128d drive = _mm_mul_pd(_mm_mul_pd(_mm_loadu_pd(lanes.a), x), x);
    const __m128d m = _mm_add_pd(drive, _mm_mul_pd(_mm_loadu_pd(lanes.b), _mm_loadu_pd(lanes.m)));
    _mm_storeu_pd(lanes.m, m);
    const __m128d level = _mm_sqrt_pd(m);
    _mm_store_sd(&reference.levelOutput().value, level);
    _mm_storeh_pd(&signal.levelOutput().value, level);
#else
    for (int i = 0; i < 2; ++i) {
        const double x = *followerSource[i];
        lanes.m[i] = lanes.a[i] * x * x + lanes.b[i] * lanes.m[i];
        (i == 0 ? reference : signal).levelOutput().value = std::sqrt(lanes.m[i]);
    }
#endif
}

inline void Balance::run() {
    const double q = signal.levelOutput().value;
    // Only a silent signal is guarded: it stays silent. A zero of either
    // sign is told by its bits: one integer test, where a floating compare
    // must also rule out a NaN.
    out.value = rarely(isZeroLevel(&q)) ? 0.0 : *sigSource * reference.levelOutput().value / q;
    if (out.notify) notifyConnections(&out);
}

}  // namespace kavo
