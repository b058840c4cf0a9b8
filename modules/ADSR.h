// Envelope generator: a trigger starts a linear attack from the current level
// (zero when idle), then decay to the sustain level; a trigger <= 0 releases
// to zero. It runs only while a
// curve is in progress: triggering schedules it, reaching Idle unschedules it.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class ADSR : public QorlObject {
public:
    enum State { Attack = 0, Decay = 1, Sustain = 2, Release = 3, Idle = 4 };
    enum { kA = 0, kD = 1, kS = 2, kR = 3, kAmp = 4, kTrig = 5 };

    // attack, decay, release in 0..1 (0.005 and below all give 1866 samples
    // full scale, 1.0 gives 161616); sustain 0..1 of amp; amp the peak. Not
    // scheduled until triggered.
    ADSR(GoEngine* engine, double attack, double decay, double sustain, double release, double amp);

    void sampleGo() override;
    // One sample, as sampleGo, for a caller that runs the module directly.
    inline void run();
    // The segment steps are made again so that each segment keeps its time
    // in seconds (the table of times above holds at 44100 Hz).
    void sampleRateChanged() override;
    const char* className() const override { return "ADSR"; }

    // Level 0 and Idle at once, for "all sound off"; the next sample takes the
    // module off the sample list. Callers hold the instrument lock.
    void silence();

    // Sustain also while the level rests on its target.
    int state() const { return currentState == kSettled ? Sustain : currentState; }
    double level() const;  // the "sig" output's value
    // The level Sustain holds: sustain times amp.
    double sustainLevel() const { return sustainTarget; }

    // Level change per sample of each segment (attack > 0, decay and release < 0).
    double attackStep() const { return attackIncrement; }
    double decayStep() const { return decayIncrement; }
    double releaseStep() const { return releaseIncrement; }

private:
    static void onA(QorlObject* owner, int userArg, double value);
    static void onD(QorlObject* owner, int userArg, double value);
    static void onS(QorlObject* owner, int userArg, double value);
    static void onR(QorlObject* owner, int userArg, double value);
    static void onAmp(QorlObject* owner, int userArg, double value);
    static void onTrig(QorlObject* owner, int userArg, double value);
    void idleSample();

    // Sustain with the level on its target (or either of them not a number):
    // each sample publishes the level unchanged, so it only advances the
    // count of "sig". A move of the target ("s", "amp") returns to Sustain,
    // which slews again.
    static constexpr int kSettled = Idle + 1;

    int currentState = Idle;
    double attackIncrement = 0.0;
    double decayIncrement = 0.0;
    double releaseIncrement = 0.0;
    // The "a", "d", "r" values the steps were made from.
    double attackValue = 0.0, decayValue = 0.0, releaseValue = 0.0;
    double sustain = 0.0;
    double peak = 0.0;
    double sustainTarget = 0.0;
    Output* sigOut = nullptr;
};

inline void ADSR::run() {
    Output* const out = sigOut;
    // The states by how often they run: a held note rests on its sustain, a
    // released one falls for as long as its release lasts, the other
    // segments are short.
    if (currentState == kSettled) {
        // The level stands: only the count advances.
        if (out->notify) notifyCountingOutput(out);
        return;
    }
    double x = out->value;
    if (currentState == Release) {
        x += releaseIncrement;
        if (x <= 0.0) {
            x = 0.0;
            currentState = Idle;
        }
    } else if (currentState == Attack) {
        x += attackIncrement;
        if (x >= peak) {
            x = peak;
            currentState = Decay;
        }
    } else if (currentState == Decay) {
        x += decayIncrement;
        if (x <= sustainTarget) {
            x = sustainTarget;
            currentState = kSettled;
        }
    } else if (currentState == Sustain) {
        // Slew toward a moved target at the decay rate, never past it.
        if (x < sustainTarget) {
            x -= decayIncrement;
            if (x > sustainTarget) x = sustainTarget;
        } else if (x > sustainTarget) {
            x += decayIncrement;
            if (x < sustainTarget) x = sustainTarget;
        } else {
            currentState = kSettled;
        }
    } else {
        idleSample();
        return;
    }
    out->value = x;
    if (out->notify) notifyCountingOutput(out);
}

}  // namespace kavo
