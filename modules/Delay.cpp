/*
 * Keeps a ring of samples that the per-sample step reads before it overwrites the slot at
 * writeIndex. The handlers only store feedback and mix for that step to use. Resizing ends in
 * clear(), so the write position restarts inside the new buffer.
 */
#include "modules/Delay.h"

#include <algorithm>
#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

Delay::Delay(GoEngine* engine, int size)
    : QorlObject(engine, nullptr),
      buffer(size > 0 ? size + 1 : 0, 0.0),
      length(size > 0 ? size : 0),
      lengthValue(length) {
    addPorts({PortSpec::input("sig"), PortSpec::input("time"),
              PortSpec::input("feedback", &Delay::onFeedback, 0, 1),
              PortSpec::input("mix", &Delay::onMix, 0, 1), PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    cacheSource(kSig, &sigSource);
    cacheSource(kTime, &timeSource);
    engine->scheduleSample(this);
}

void Delay::clear() {
    std::fill(buffer.begin(), buffer.end(), 0.0);
    writeIndex = 0;
    // The zeros count as a full pass of writes; a newly made line instead reports sound until N
    // samples have gone in.
    filled = true;
    sigOut->value = 0.0;
}

void Delay::resize(int size) {
    length = size > 0 ? size : 0;
    buffer.assign(length > 0 ? static_cast<size_t>(length) + 1 : 0, 0.0);
    lengthValue = length;
    clear();
}

void Delay::onFeedback(QorlObject* owner, int, double value) {
    static_cast<Delay*>(owner)->feedback = value;
}

void Delay::onMix(QorlObject* owner, int, double value) {
    auto* self = static_cast<Delay*>(owner);
    self->mix = value;
    self->dry = 1.0 - value;
}

// Oldest first: in a fading tail the older values are the louder ones.
// NaN counts as loud: a line that holds one has not played out.
bool Delay::holdsSilence() const {
    if (length == 0) return true;
    if (!filled) return false;
    const double* const line = buffer.data();
    // With N = 4 and writeIndex = 2 the slots are tested as 2, 3, 0, 1; the extra slot N only
    // repeats slot 0.
    for (std::ptrdiff_t k = writeIndex; k < length; ++k)
        if (!(std::fabs(line[k]) < kSilence)) return false;
    for (std::ptrdiff_t k = 0; k < writeIndex; ++k)
        if (!(std::fabs(line[k]) < kSilence)) return false;
    return true;
}

void Delay::sampleGo() {
    run();
}

}  // namespace kavo
