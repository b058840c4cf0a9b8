#include "modules/KavoSaw.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "engine/Units.h"

namespace kavo {

namespace {
constexpr double kRollOffBase = 0.5;          // harmonic weight at 22050 Hz (half of 44100 Hz)
constexpr double kIntegratorCorner = 0.0001;  // of 44100 Hz: 4.41 Hz
// Below 1e-6 cycles per sample (0.044 Hz at 44100 Hz) the closed-form sum
// loses all precision (its denominator cancels to rounding noise and can
// reach zero); such a saw is inaudible anyway and is kept silent.
constexpr double kMinIncrement = 1e-6;
}  // namespace

KavoSaw::KavoSaw(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("frq", &KavoSaw::onFrq, 0, engine->controlPeriod), PortSpec::input("amp"),
              PortSpec::input("sync", &KavoSaw::onSync, 0, 1), PortSpec::output("sig", true),
              PortSpec::output("sync", false)});
    sigOut = getOutputAt(kSigOut);
    cacheSource(kAmp, &ampSource);
    sampleRateChanged();
}

void KavoSaw::sampleRateChanged() {
    const double scale = engine()->stepScale();
    // Harmonic k weighs r^k = base^(2 k q): the base 0.5 made for 44100 Hz,
    // taken to the power 1 / scale, gives a harmonic of the same Hz the same
    // weight at every rate.
    rollOffBase = scale == 1.0 ? kRollOffBase : std::pow(kRollOffBase, 1.0 / scale);
    // Integrator pole at -g: cut-off 0.0001 of 44100 Hz.
    const double t = std::atan(kPi * kIntegratorCorner * scale);
    poleG = -(1.0 - t) / (1.0 + t);
    // G = 1 / (1 + t): the impulse train of unit area per period integrates
    // to a ramp of height about 1 (peaks about +-0.47 at low notes), so after
    // the doubling on "sig" the saw's peak is about amp, the level of the
    // pulse's rising edge, and the voice's equal-weight mix is balanced.
    gainG = 1.0 / (1.0 + t);
    twiceGainG = 2.0 * gainG;
    // The next sample latches the period afresh with these.
    q = 0.0;
    untilRestart = 1;
}

void KavoSaw::onFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<KavoSaw*>(owner);
    double wanted = std::fabs(value * 0.5);
    // A non-finite pitch would give a non-finite period; it counts as silence.
    if (!std::isfinite(wanted)) wanted = 0.0;
    self->wantedQ = wanted;
    if (wanted != 0.0)
        self->engine()->scheduleSample(self);
    else
        self->engine()->unscheduleSample(self);
}

// The sync is accepted and changes nothing. The voice sends the
// sub-oscillator's sync, once every second saw period; both oscillators
// carry their fractional phase from the same pitch, so the saw stays locked
// to the sub without help. A hard restart there was measured to do harm:
// it drops the fractional phase at every sync, which leaves a lasting DC
// offset of about a quarter of amp after the integrator and peaks near
// 2 x amp instead of +-0.95 x amp (at 97 Hz and 262 Hz, 44100 Hz).
void KavoSaw::onSync(QorlObject*, int, double) {}

void KavoSaw::latchPeriod() {
    const double latched = wantedQ < kMinIncrement ? 0.0 : wantedQ;
    // A held note latches the increment it already has: the period's values
    // would come out the same, and at high notes (a period of a few samples)
    // recomputing them each period would cost more than the sum itself.
    if (latched == q && q != 0.0) return;
    q = latched;
    if (q == 0.0) {
        untilRestart = 1;
        return;
    }
    period = 1.0 / q;
    harmonics = std::floor(period / 2.0) + 1.0;
    ratio = std::pow(rollOffBase, 2.0 / period);
    ratioM = std::pow(ratio, harmonics);
    ratioRatioM = ratio * ratioM;
    twoRatio = 2.0 * ratio;
    ratioSquared = ratio * ratio;
    periodOnePlusRatioSquared = period * (1.0 + ratioSquared);
    periodTwoRatio = period * twoRatio;
    const double step = 2.0 * kPi * q;
    stepCosines = Pair{std::cos(step), std::cos(harmonics * step)};
    stepSines = Pair{std::sin(step), std::sin(harmonics * step)};
}

// Exact angles from the phase, as the closed-form sum states them.
void KavoSaw::restartPhasors() {
    const double theta = 2.0 * kPi * phi;
    cosines = Pair{std::cos(theta), std::cos(harmonics * theta)};
    sines = Pair{std::sin(theta), std::sin(harmonics * theta)};
    untilRestart = kPhasorSpan;
}

// The first sample of a period, or of a span within a long one, and every
// sample of a saw scheduled without a (usable) pitch. Out of line, so that
// the common sample needs no frame.
void KavoSaw::startSpanSample() {
    if (phi >= 1.0 || q == 0.0) {
        if (phi >= 1.0) phi -= 1.0;
        latchPeriod();
        // Scheduled with no (usable) pitch, e.g. by the voice's sounding
        // test: silence instead of a period of infinite length.
        if (q == 0.0) {
            sigOut->value = 0.0;
            if (sigOut->notify) notifyConnections(sigOut);
            return;
        }
    }
    restartPhasors();
    runSample();
}

void KavoSaw::sampleGo() {
    run();
}

}  // namespace kavo
