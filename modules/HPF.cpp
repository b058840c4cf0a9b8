#include "modules/HPF.h"

#include <cmath>

#include "engine/GoEngine.h"
#include "engine/Units.h"

namespace kavo {

namespace {
constexpr double kGlide = 0.0001;  // parameter change per sample at 44100 Hz

// Moves current one glide step toward target; answers whether it moved.
bool glide(double& current, double target, double step) {
    if (current == target) return false;
    const double d = target - current;
    if (std::fabs(d) < step)
        current = target;
    else
        current += d > 0 ? step : -step;
    return true;
}
}  // namespace

HPF::HPF(GoEngine* engine) : IIR2(engine) {
    addInput("frq", &HPF::onFrq, 0, 1);
    addInput("Q", &HPF::onQ, 0, 1);
    sampleRateChanged();
    // Without this a filter whose parameters never move would keep the
    // all-zero coefficients of IIR2 and pass nothing.
    computeCoefficients();
}

// Non-finite targets are ignored: the glide would never arrive.
void HPF::onFrq(QorlObject* owner, int, double value) {
    auto* self = static_cast<HPF*>(owner);
    if (std::isfinite(value)) self->fTarget = value;
    self->settled = false;
}

void HPF::onQ(QorlObject* owner, int, double value) {
    auto* self = static_cast<HPF*>(owner);
    if (std::isfinite(value)) self->qTarget = value;
    self->settled = false;
}

void HPF::sampleRateChanged() {
    glideStep = kGlide * engine()->stepScale();
    settled = false;
}

void HPF::computeCoefficients() {
    // Audio-EQ cookbook high-pass; the cookbook's Q is (1 + 200 q) / 2.
    coefficientNyquist = engine()->nyquist;
    const double w = 20.0 * kPi * std::exp2(7.0 * f) / coefficientNyquist;
    const double alpha = std::sin(w) / (1.0 + 200.0 * q);
    const double cw = std::cos(w);
    const double a0 = 1.0 + alpha;
    const double nb0 = (1.0 + cw) / (2.0 * a0);
    const double nb1 = -(1.0 + cw) / a0;
    const double na1 = -2.0 * cw / a0;
    const double na2 = (1.0 - alpha) / a0;
    // Parameters far outside 0..1 (or an engine without a rate) can make the
    // formulas overflow; the filter then keeps the coefficients it had.
    if (!std::isfinite(nb0) || !std::isfinite(nb1) || !std::isfinite(na1) || !std::isfinite(na2)) return;
    b0 = nb0;
    b1 = nb1;
    b2 = nb0;
    a1 = na1;
    a2 = na2;
}

void HPF::sampleGo() {
    run();
}

void HPF::glideParameters() {
    const bool qMoved = glide(q, qTarget, glideStep);
    const bool fMoved = glide(f, fTarget, glideStep);
    if (qMoved || fMoved || engine()->nyquist != coefficientNyquist) computeCoefficients();
    settled = q == qTarget && f == fTarget && engine()->nyquist == coefficientNyquist;
}

}  // namespace kavo
