#include "modules/ResonantLowPass.h"

#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

namespace {
// resonance 0.25 (the panel's top) gives a loop gain R of about 7.66.
constexpr double kResonanceScale = 30.6227;
// The feedback path's one-pole smoothing per pass at 44100 Hz.
constexpr double kFeedbackKeep = 0.418;
constexpr double kFeedbackTake = 0.582;
}  // namespace

ResonantLowPass::ResonantLowPass(GoEngine* engine) : QorlObject(engine, nullptr) {
    addPorts({PortSpec::input("sig"), PortSpec::input("gain"), PortSpec::input("cutoff"),
              PortSpec::input("resonance"), PortSpec::output("sig", true)});
    sigOut = getOutputAt(0);
    refreshSources();
    sampleRateChanged();
    engine->scheduleSample(this);
}

void ResonantLowPass::sampleRateChanged() {
    const double scale = engine()->stepScale();
    feedbackKeep = scale == 1.0 ? kFeedbackKeep : std::pow(kFeedbackKeep, scale);
    feedbackTake = scale == 1.0 ? kFeedbackTake : 1.0 - feedbackKeep;
}

void ResonantLowPass::refreshSources() {
    sigSource = getInputAt(kSig)->valueSource;
    cutoffSource = getInputAt(kCutoff)->valueSource;
    resonanceSource = getInputAt(kResonance)->valueSource;
}

void ResonantLowPass::connectTo(Connection* connection) {
    QorlObject::connectTo(connection);
    refreshSources();
}

void ResonantLowPass::disconnectTo(Connection* connection) {
    QorlObject::disconnectTo(connection);
    refreshSources();
}

void ResonantLowPass::sampleGo() {
    const double x = *sigSource;
    const double b = *cutoffSource;
    const double r = kResonanceScale * *resonanceSource;
    const double keep = 1.0 - b;
    // Local copies for the two passes; written back once.
    double feedback = fb, t1 = s1, t2 = s2, t3 = s3, t4 = s4;
    // Two passes with the input held: the stages run at twice the rate.
    // Written out twice, since the clip's branches keep the compiler from
    // unrolling a loop of two.
    const auto pass = [&] {
        const double c = feedback < 1.0 ? feedback : 1.0;
        feedback = feedbackTake * r * t4 + feedbackKeep * feedback;
        const double m = 0.64 * c + 0.36 * feedback;
        t1 = b * (x - m) + keep * t1;
        // The first stage clips: that holds the self-oscillation's amplitude.
        if (t1 > 1.0) t1 = 1.0;
        if (t1 < -1.0) t1 = -1.0;
        t2 = keep * t2 + b * t1;
        t3 = keep * t3 + b * t2;
        t4 = keep * t4 + b * t3;
    };
    pass();
    pass();
    fb = feedback;
    s1 = t1;
    s2 = t2;
    s3 = t3;
    s4 = t4;
    setOutputValue(sigOut, t4);
}

}  // namespace kavo
