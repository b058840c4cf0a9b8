#include "modules/Delay.h"

#include <algorithm>
#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

Delay::Delay(GoEngine* engine, int size) : QorlObject(engine, nullptr), buffer(size > 0 ? size : 0, 0.0) {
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
    quietRun = static_cast<int>(buffer.size());
    sigOut->value = 0.0;
}

void Delay::resize(int size) {
    buffer.assign(size > 0 ? static_cast<size_t>(size) : 0, 0.0);
    clear();
}

void Delay::onFeedback(QorlObject* owner, int, double value) {
    static_cast<Delay*>(owner)->feedback = value;
}

void Delay::onMix(QorlObject* owner, int, double value) {
    static_cast<Delay*>(owner)->mix = value;
}

void Delay::sampleGo() {
    const double x = *sigSource;
    const int n = static_cast<int>(buffer.size());
    if (n == 0) {
        sigOut->value = (1.0 - mix) * x;
        return;
    }
    double t = *timeSource;
    // Clamped (NaN fails both tests and so counts as 0): the read position
    // then always lies in the buffer.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    double pos = writeIndex - n * t;
    if (pos < 0.0) pos += n;
    int i = static_cast<int>(pos);
    // w - D can be a hair below zero; adding N then rounds to N itself.
    if (i >= n) {
        i = 0;
        pos = 0.0;
    }
    const int j = i + 1 == n ? 0 : i + 1;
    const double d = buffer[i] + (buffer[j] - buffer[i]) * (pos - i);
    // Stored without notifying: nothing downstream has a handler on audio.
    sigOut->value = (1.0 - mix) * x + mix * d;
    const double written = x + feedback * d;
    buffer[writeIndex] = written;
    if (++writeIndex == n) writeIndex = 0;
    // NaN counts as loud: a line that holds one has not played out.
    if (!(std::fabs(written) < kSilence))
        quietRun = 0;
    else if (quietRun < n)
        ++quietRun;
}

}  // namespace kavo
