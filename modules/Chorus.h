// One chorus line: a 30 ms Delay whose read position is swept by a triangle
// Oscillator. The composite lends the inner modules' ports as its own:
// inputs "sig", "mix" (delay), "frq", "amp", "zro" (oscillator); output "sig".
#pragma once

#include <memory>

#include "engine/ConnectionManager.h"
#include "modules/Delay.h"
#include "modules/Oscillator.h"
#include "modules/Wavetable.h"

namespace kavo {

class Chorus : public QorlObject {
public:
    // The line length is trunc(sampleRate * 0.03) (1323 at 44100 Hz), made
    // again when the engine's rate changes. Not scheduled itself.
    Chorus(ConnectionManager* connections, GoEngine* engine);
    ~Chorus() override;

    // A new rate: a 30 ms line and its triangle at that rate (allocates),
    // emptied; the sweep keeps its rate in Hz.
    void sampleRateChanged() override;
    // Empties the line and restarts the sweep, as in a new line.
    void clear();
    bool holdsSilence() const { return delay.holdsSilence(); }

    // A connection to a lent input goes on to the inner module that owns it,
    // so that module's own hooks run (the oscillator traces them).
    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;
    const char* className() const override { return "Chorus"; }

    Delay* delayLine() { return &delay; }
    const Delay* delayLine() const { return &delay; }
    Oscillator* modulator() { return &oscillator; }
    const Oscillator* modulator() const { return &oscillator; }

private:
    int lineLength() const;

    // Held in the line itself, so that a composite running its lines reaches
    // them at fixed places. Made in this order, which puts the delay on the
    // sample list first (the sweep then runs before it).
    Delay delay;
    std::unique_ptr<Wavetable> triangle;
    Oscillator oscillator;
};

}  // namespace kavo
