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

void IIR2::runSection() {
    const double x = *sigSource;
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    setOutputValue(sigOut, y);
}

void IIR2::sampleGo() {
    runSection();
}

}  // namespace kavo
