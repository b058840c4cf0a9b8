/*
 * Prepares the filter's ports, cached inputs and rate-dependent feedback weights; each sample is
 * then computed by the inline run().
 */
#include "modules/ResonantLowPass.h"

#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

ResonantLowPass::ResonantLowPass(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig"), PortSpec::input("gain"), PortSpec::input("cutoff"),
              PortSpec::input("resonance"), PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    cacheSource(kSig, &sigSource);
    cacheSource(kCutoff, &cutoffSource);
    cacheSource(kResonance, &resonanceSource);
    sampleRateChanged();
    engine->scheduleSample(this);
}

void ResonantLowPass::sampleRateChanged() {
    // At a scale of exactly 1 the constants are used as written. Otherwise the take weight is
    // derived from the keep weight so the pair still sums to 1: scale 0.5 gives about 0.647 and
    // 0.353.
    const double scale = engine()->stepScale();
    feedbackKeep = scale == 1.0 ? kFeedbackKeep : std::pow(kFeedbackKeep, scale);
    feedbackTake = scale == 1.0 ? kFeedbackTake : 1.0 - feedbackKeep;
    feedbackTakeScale = feedbackTake * kResonanceScale;
}

void ResonantLowPass::sampleGo() {
    run();
}

}  // namespace kavo
