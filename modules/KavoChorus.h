// The instrument's chorus section for one output channel: the dry signal
// plus two Chorus lines (centre delays 15 ms and 13.5 ms, depth 0.75 ms)
// summed by a 3-input Mixer. Modes off, I (0.55 Hz), II (1.5 Hz), I+II (10 Hz).
#pragma once

#include "modules/Chorus.h"
#include "modules/Mixer.h"

namespace kavo {

class KavoChorus : public QorlObject {
public:
    enum { kOff = 0, kI = 1, kII = 2 };

    // Engine and connection manager are the source's; source must not be
    // null. Channel 0 sweeps with +depth, any other channel with -depth, so
    // the two channels move in opposite directions. Starts in mode off.
    KavoChorus(QorlObject* source, const char* outputName, int channel);
    ~KavoChorus() override;

    const char* className() const override { return "KavoChorus"; }
    // The section's five modules in the order the engine would run them
    // (see the constructor): the sum, then line B's sweep and delay, then
    // line A's; then the partner's (see standInFor).
    void sampleGo() override;
    // Takes the other channel's section off the sample list and runs it
    // right after its own, as the engine would have, when the two stand
    // together at the head of the list, this one first, each in place of
    // its parts (as the graph builds them: neither ever leaves the list, and
    // everything scheduled later goes in front of them); answers whether it
    // did. Whichever of the two goes first ends the pairing (teardown only:
    // the one left off the list then no longer runs).
    bool standInFor(KavoChorus& other);
    // The line rate of the mode in force, kept in Hz at the new rate; the
    // mode itself is left as it is.
    void sampleRateChanged() override;
    // Both lines have played out (see Delay::holdsSilence).
    bool holdsSilence() const { return chorusA.holdsSilence() && chorusB.holdsSilence(); }
    // Empties both lines and restarts their sweeps.
    void clear();

    bool modeI() const { return flagI; }
    bool modeII() const { return flagII; }
    Chorus& lineA() { return chorusA; }
    Chorus& lineB() { return chorusB; }
    Mixer& mixer() { return sum; }

private:
    static void onOff(QorlObject* owner, int userArg, double value);
    static void onI(QorlObject* owner, int userArg, double value);
    static void onII(QorlObject* owner, int userArg, double value);
    void switchLine(bool on, bool& own, bool other, double ownRate, double otherRate);
    void setRate(double hz);
    void setWet(double level);
    void standInForParts();
    inline void runParts();

    Chorus chorusA;
    Chorus chorusB;
    Mixer sum;
    bool flagI = false;
    bool flagII = false;
    double rateHz = 0.0;            // line rate last set; 0 before any mode was on
    bool standing = false;          // on the list in place of its parts
    KavoChorus* partner = nullptr;  // the channel this one runs alongside
    KavoChorus* leader = nullptr;   // the channel that runs this one
};

}  // namespace kavo
