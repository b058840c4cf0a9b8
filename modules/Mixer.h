// Weighted sum of n signals, each with its own gain input: the voice's
// oscillator mix, the sum of all voices and the chorus section's dry/wet sum.
#pragma once

#include <initializer_list>
#include <vector>

#include "engine/ConnectionManager.h"
#include "engine/GoObject.h"
#include "engine/NoInline.h"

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

    // One sample of a mixer known to have N channels (N == channels()), for
    // a composite that runs its own mixer in place of the engine: the sum is
    // made as by sampleGo, channel N - 1 first, from 0.0.
    template <int N>
    void mix() {
        publish(sumOf<N>(N <= kHeldChannels ? heldSources : sources.data()));
    }

private:
    template <int N>
    static double sumOf(const double* const* s) {
        double sum = 0.0;
#pragma GCC unroll 8
        for (int i = N - 1; i >= 0; --i) sum += *s[2 * i] * *s[2 * i + 1];
        return sum;
    }
    KAVO_NOINLINE void mixAnyCount();  // sampleGo for every count but 4
    // sigOut is made in the constructor and never null.
    void publish(double sum) {
        sigOut->value = sum;
        if (sigOut->notify) notifyConnections(sigOut);
    }

    // The 2n value sources in input order: in the mixer itself for up to
    // kHeldChannels channels (every mixer of the instrument), which spares
    // the per-sample code a load; in the vector beyond.
    static constexpr int kHeldChannels = 6;
    const double* const* sourceTable() const {
        return n <= kHeldChannels ? heldSources : sources.data();
    }

    int n;
    const double* heldSources[2 * kHeldChannels] = {};
    std::vector<const double*> sources;
    Output* sigOut = nullptr;
};

}  // namespace kavo
