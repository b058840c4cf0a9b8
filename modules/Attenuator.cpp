/*
 * Caches pointers to the three input sources at construction, so each sample is one multiply and
 * add through them.
 */
#include "modules/Attenuator.h"

#include "engine/GoEngine.h"

namespace kavo {

Attenuator::Attenuator(GoEngine* engine, double amp, double zro) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig"), PortSpec::input("amp"), PortSpec::input("zro"),
              PortSpec::output("sig", true)});
    // The ports must exist first: this pointer and the cached sources refer to them.
    sigOut = getOutputAt(0);
    setInputValueAt(kAmp, amp);
    setInputValueAt(kZro, zro);
    cacheSource(kSig, &sigSource);
    cacheSource(kAmp, &ampSource);
    cacheSource(kZro, &zroSource);
    engine->scheduleSample(this);
}

void Attenuator::sampleGo() {
    run();
}

}  // namespace kavo
