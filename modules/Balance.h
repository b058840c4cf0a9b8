// Level matcher after each voice's filter: rescales "sig" so that its running
// level follows that of the reference "pow" (the unfiltered oscillator mix).
// A composite of two Rms followers whose "sig" inputs it lends as its own.
#pragma once

#include "modules/Rms.h"

namespace kavo {

class Balance : public QorlObject {
public:
    // Input table: the reference follower's "sig" (index 0), then the signal
    // follower's "sig" (index 1); output "sig". Schedules itself after its
    // followers, so it runs before them and uses their previous levels.
    explicit Balance(GoEngine* engine);
    ~Balance() override;

    void sampleGo() override;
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
    void wake();

    const Rms& referenceFollower() const { return reference; }
    const Rms& signalFollower() const { return signal; }
    Rms& referenceFollower() { return reference; }
    Rms& signalFollower() { return signal; }

private:
    Rms reference;  // R
    Rms signal;     // S
    const double* referenceLevel = nullptr;
    const double* signalLevel = nullptr;
    const double* sigSource = nullptr;
    Output* sigOut = nullptr;
};

}  // namespace kavo
