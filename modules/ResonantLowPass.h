// The voice's filter: four one-pole stages with a smoothed feedback path and
// a clipping first stage, run twice per sample with the input held. From a
// resonance of about 0.13 the loop oscillates by itself.
#pragma once

#include <cmath>

#include "engine/GoObject.h"
#include "engine/NoInline.h"
#include "modules/SampleOps.h"

namespace kavo {

class ResonantLowPass : public QorlObject {
public:
    enum { kSig = 0, kGain = 1, kCutoff = 2, kResonance = 3 };

    // "cutoff" is the stage coefficient B in (0, 1); "resonance" 0 .. 0.25
    // from the voice. "gain" is accepted and does not change the output.
    explicit ResonantLowPass(GoEngine* engine);

    void sampleGo() override;
    // One sample, as sampleGo, for a caller that runs the module directly.
    inline void run();
    // The feedback smoothing keeps its time in seconds.
    void sampleRateChanged() override;
    const char* className() const override { return "ResonantLowPass"; }

    double firstStage() const { return s1; }

private:
    // resonance 0.25 (the panel's top) gives a loop gain R of about 7.66.
    static constexpr double kResonanceScale = 30.6227;
    // The feedback path. Each pair of weights sums to 1, so the loop's gain at
    // zero frequency stays R (a constant input settles at 1 / (1 + R) of it).
    // kFeedbackTake / kFeedbackKeep: a one-pole smoother on R * s4, pole 0.418
    // per pass at 44100 Hz (a corner near 13 kHz). kBlendOld / kBlendNew: the
    // value subtracted from the input lies between the previous pass's feedback
    // and the new one, about 0.64 of a pass back. No record says how the four
    // figures were found; measured, together they keep the loop behaving like
    // its four stages at every cutoff: self-oscillation starts at a loop gain
    // near 4 (3.8 at B 0.05, 3.65 at 0.5, 3.2 at 0.9) and, at full resonance,
    // rings near the stages' corner frequency (9.2 kHz against 9.7 kHz at B
    // 0.5). Taking the new feedback straight (R * s4, no blend), the threshold
    // climbs from 4.1 to 9.0 between B 0.05 and 0.5, the resonance fading as
    // the filter opens, and the ring runs half again above the corner
    // (14.7 kHz).
    static constexpr double kFeedbackKeep = 0.418;
    static constexpr double kFeedbackTake = 0.582;
    static constexpr double kBlendOld = 0.64;
    static constexpr double kBlendNew = 0.36;

    // Feedback smoothing per pass: fb = feedbackTake * R * s4 + feedbackKeep * fb.
    double feedbackKeep = 0.418, feedbackTake = 0.582;
    // feedbackTake times the loop gain per unit of "resonance".
    double feedbackTakeScale = 0.0;
    double fb = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0, s4 = 0.0;
    const double* sigSource = nullptr;
    const double* cutoffSource = nullptr;
    const double* resonanceSource = nullptr;
    Output* sigOut = nullptr;
};

KAVO_ALWAYS_INLINE void ResonantLowPass::run() {
    const double x = *sigSource;
    const double b = *cutoffSource;
    const double keep = 1.0 - b;
#if defined(__FMA__)
    // Built with fused multiply-adds, the products that do not change within
    // the sample are taken once: the loop gain's with the feedback weight,
    // and the cutoff's with the input and with the two blend weights, so
    // that the first stage, b x + keep s1 - b (kBlendOld c + kBlendNew fb),
    // is three fused operations.
    const double takeR = feedbackTakeScale * *resonanceSource;
    const double bx = b * x;
    const double minusBOld = b * -kBlendOld;
    const double minusBNew = b * -kBlendNew;
#else
    const double r = kResonanceScale * *resonanceSource;
    const double takeR = feedbackTake * r;
#endif
    // Local copies for the two passes; written back once.
    double feedback = fb, t1 = s1, t2 = s2, t3 = s3, t4 = s4;
    // Two passes with the input held: the stages run at twice the rate.
    // Written out twice, since the clip's branches keep the compiler from
    // unrolling a loop of two.
    const auto pass = [&] {
        const double c = pickLess(feedback, 1.0);
#if defined(__FMA__)
        feedback = std::fma(takeR, t4, feedbackKeep * feedback);
        t1 = std::fma(minusBOld, c, std::fma(minusBNew, feedback, std::fma(keep, t1, bx)));
#else
        feedback = takeR * t4 + feedbackKeep * feedback;
        const double m = kBlendNew * feedback + kBlendOld * c;
        t1 = b * (x - m) + keep * t1;
#endif
        // The first stage clips: that holds the self-oscillation's amplitude.
        t1 = pickGreater(-1.0, pickLess(1.0, t1));  // 1 if above 1, then -1 if below -1
        t2 = b * t1 + keep * t2;
        t3 = b * t2 + keep * t3;
        t4 = b * t3 + keep * t4;
    };
    pass();
    pass();
    fb = feedback;
    s1 = t1;
    s2 = t2;
    s3 = t3;
    s4 = t4;
    sigOut->value = t4;
    if (sigOut->notify) notifyConnections(sigOut);
}

}  // namespace kavo
