// Second-order recursive section (biquad, direct form I) with one signal in
// and out. Its five coefficients are set by a derived filter (the high-pass
// after the voice mix) or directly by whoever owns it.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class IIR2 : public QorlObject {
public:
    // Coefficients and memories start at 0.0 (the section then outputs 0).
    // Schedules itself for sample-rate work.
    explicit IIR2(GoEngine* engine);

    void sampleGo() override;
    const char* className() const override { return "IIR2"; }
    // Memories and output back to 0, as at construction; coefficients kept.
    void clear();

    // y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 is 1).
    double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

protected:
    // One step of the section on the current "sig" value.
    inline void runSection();

    // The input and output memories stand apart: side by side, the
    // compiler packs their four stores into one 32-byte store, and the AVX
    // build of the entry that runs the filter inline then realigns its stack.
    double x1 = 0.0, x2 = 0.0;
    const double* sigSource = nullptr;
    double y1 = 0.0, y2 = 0.0;
    Output* sigOut = nullptr;
};

inline void IIR2::runSection() {
    const double x = *sigSource;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    // sigOut is made in the constructor and never null.
    sigOut->value = y;
    if (sigOut->notify) notifyConnections(sigOut);
}

}  // namespace kavo
