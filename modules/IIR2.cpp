/*
 * Runs the biquad once per sample; clear() zeroes all four memories with the output, so no old
 * tail rings on.
 */
#include "modules/IIR2.h"

#include "engine/GoEngine.h"

namespace kavo {

IIR2::IIR2(GoEngine* engine) : QorlObject(engine, nullptr) {
    addInput("sig", nullptr, 0, 0);
    sigOut = addOutput("sig", nullptr, 0, true);
    cacheSource(0, &sigSource);
    engine->scheduleSample(this);
}

void IIR2::clear() {
    x1 = x2 = y1 = y2 = 0.0;
    sigOut->value = 0.0;
}

void IIR2::sampleGo() {
    runSection();
}

}  // namespace kavo
