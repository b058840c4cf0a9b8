#include "modules/Rms.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "engine/Units.h"

namespace kavo {

namespace {
constexpr double kCornerHz = 10.0;
constexpr int kFallbackRate = 44100;  // the instrument's rate until the host sets one
}  // namespace

Rms::Rms(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig"), PortSpec::output("pow", true)});
    powOut = getOutputAt(0);
    sampleRateChanged();
    cacheSource(0, &sigSource);
    engine->scheduleSample(this);
}

void Rms::sampleRateChanged() {
    const int rate = engine()->sampleRate > 0 ? engine()->sampleRate : kFallbackRate;
    // One-pole low-pass with its half-power point at 10 Hz.
    const double c = 2.0 - std::cos(2.0 * kPi * kCornerHz / rate);
    b = c - std::sqrt(c * c - 1.0);
    a = 1.0 - b;
}

void Rms::sampleGo() {
    const double x = *sigSource;
    m = a * x * x + b * m;
    setOutputValue(powOut, std::sqrt(m));
}

}  // namespace kavo
