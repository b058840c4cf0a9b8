// Noise source: white noise, sample-and-hold or linearly interpolated random
// values at a rate set by "frq". The graph builds one white-noise instance
// shared by all voices. Each instance draws from a generator of its own,
// seeded alike, so its sequence depends on nothing outside it.
#pragma once

#include "engine/GoObject.h"
#include "modules/Random.h"

namespace kavo {

class Rand : public QorlObject {
public:
    enum Mode { White = 0, SampleHold = 1, Interpolated = 2 };
    enum { kFrq = 0, kAmp = 1, kZro = 2 };

    // mode 0, 1 or 2 (any other publishes nothing); amp is the starting gain.
    // Draws the first two random values and schedules itself.
    Rand(GoEngine* engine, int mode, double amp);

    void sampleGo() override;
    // One sample, as sampleGo, for an entry that runs the noise in place of
    // the engine: white noise, the mode the instrument plays, inline.
    inline void run();
    // The same for a noise known to be white (noiseMode() == White), which spares
    // the test of the mode.
    inline void runWhite();
    int noiseMode() const { return mode; }  // fixed at construction
    const char* className() const override { return "Rand"; }

private:
    static void onFrq(QorlObject* owner, int userArg, double value);
    void runOtherModes();

    int mode;
    double rate = 0.0;  // new values per sample (|frq|)
    double phase = 0.0;
    double r0 = 0.0;
    double r1 = 0.0;
    RandomGenerator random;
    const double* ampSource = nullptr;
    const double* zroSource = nullptr;
    Output* sigOut = nullptr;  // made in the constructor, never null
};

inline void Rand::runWhite() {
    if (*ampSource != 0.0) {
        sigOut->value = random.value() * *ampSource + *zroSource;
        if (sigOut->notify) notifyConnections(sigOut);
    } else {
        runOtherModes();
    }
}

inline void Rand::run() {
    if (mode == White)
        runWhite();
    else
        runOtherModes();
}

}  // namespace kavo
