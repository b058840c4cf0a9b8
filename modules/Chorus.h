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
    // The line length is trunc(sampleRate * 0.03) at construction (1323 at
    // 44100 Hz) and stays so after a rate change. Not scheduled itself.
    Chorus(ConnectionManager* connections, GoEngine* engine);
    ~Chorus() override;

    void connectTo(Connection* connection) override;
    void disconnectTo(Connection* connection) override;
    const char* className() const override { return "Chorus"; }

    // Empties the line (see Delay::clear); the sweep goes on where it is.
    void clear() { delay->clear(); }

    Delay* delayLine() const { return delay.get(); }
    Oscillator* modulator() const { return oscillator.get(); }

private:
    std::unique_ptr<Delay> delay;
    std::unique_ptr<Wavetable> triangle;
    std::unique_ptr<Oscillator> oscillator;
};

}  // namespace kavo
