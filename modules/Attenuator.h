// One signal times a gain plus an offset: the voice's amplifier, the scaling
// of the pulse-width modulation and the shift of the LFO into 0 .. 1.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class Attenuator : public QorlObject {
public:
    enum { kSig = 0, kAmp = 1, kZro = 2 };

    // out = amp * sig + zro; schedules itself.
    Attenuator(GoEngine* engine, double amp, double zro);

    void sampleGo() override;
    // One sample, as sampleGo, for an entry that runs the stage in place of
    // the engine.
    void run() {
        sigOut->value = *ampSource * *sigSource + *zroSource;
        if (sigOut->notify) notifyConnections(sigOut);
    }
    const char* className() const override { return "Attenuator"; }

private:
    const double* sigSource = nullptr;
    const double* ampSource = nullptr;
    const double* zroSource = nullptr;
    Output* sigOut = nullptr;  // made in the constructor, never null
};

}  // namespace kavo
