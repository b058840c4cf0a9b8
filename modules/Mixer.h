// Weighted sum of n signals, each with its own gain input: the voice's
// oscillator mix, the sum of all voices and the chorus section's dry/wet sum.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoObject.h"

namespace kavo {

class Mixer : public QorlObject {
public:
    // Inputs "amp0", "sig0", "amp1", "sig1", ... (amp i at index 2i, sig i
    // at 2i + 1), every gain starting at 2 / n; output "sig". The "sig"
    // outputs of sources are connected to "sig0", "sig1", ... in order (at
    // most n). n < 0 counts as 0 (the mixer then publishes 0.0).
    Mixer(ConnectionManager* connections, GoEngine* engine, int n,
          std::initializer_list<QorlObject*> sources = {});

    void sampleGo() override;
    const char* className() const override { return "Mixer"; }

    int channels() const { return n; }

private:
    int n;
    std::vector<const double*> sources;  // 2n value sources in input order
    Output* sigOut = nullptr;
};

}  // namespace kavo
