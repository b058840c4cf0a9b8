#include "modules/Rand.h"

#include <algorithm>
#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

namespace {
constexpr double kSegmentEnd = 1.0 - 1e-9;
}  // namespace

Rand::Rand(GoEngine* engine, int mode, double amp) : QorlObject(engine, nullptr), mode(mode) {
    addPorts({PortSpec::input("frq", &Rand::onFrq, 0, 1), PortSpec::input("amp"), PortSpec::input("zro"),
              PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    cacheSource(kAmp, &ampSource);
    cacheSource(kZro, &zroSource);
    r0 = random.value();
    r1 = random.value();
    phase = 0.0;
    setInputValueAt(kAmp, amp);
    engine->scheduleSample(this);
}

void Rand::onFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<Rand*>(owner);
    const double rate = std::fabs(value);
    self->rate = std::isfinite(rate) ? rate : 0.0;
}

void Rand::sampleGo() {
    run();
}

// Silence, and the modes other than white noise, as sampleGo makes them
// (white noise at a non-zero gain, the instrument's own, runs inline).
void Rand::runOtherModes() {
    const double amp = *ampSource;
    if (amp == 0.0) {
        setOutputValue(sigOut, 0.0);
        return;
    }
    switch (mode) {
        // A segment holds ceil(1 / rate) samples: a new value comes on the
        // sample after the phase has reached 1, so rate 0.25 and rate 0.3
        // both hold for 4 samples, and the first sample of a segment is
        // already at phase = rate. The slack absorbs the rounding of the
        // sum (ten steps of 0.1 add up to just below 1).
        case SampleHold:
            if (phase >= kSegmentEnd) {
                phase = 0.0;
                r1 = random.value();
            }
            phase += rate;
            setOutputValue(sigOut, r1 * amp + *zroSource);
            break;
        case Interpolated:
            if (phase >= kSegmentEnd) {
                phase = 0.0;
                r0 = r1;
                r1 = random.value();
            }
            phase += rate;
            // The line stops at r1 when the segment runs past phase 1.
            setOutputValue(sigOut, (r0 + std::min(phase, 1.0) * (r1 - r0)) * amp + *zroSource);
            break;
        default:
            break;
    }
}

}  // namespace kavo
