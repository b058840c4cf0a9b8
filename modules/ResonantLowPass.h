// The voice's filter: four one-pole stages with a smoothed feedback path and
// a clipping first stage, run twice per sample with the input held. From a
// resonance of about 0.13 the loop oscillates by itself.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

class ResonantLowPass : public QorlObject {
public:
    enum { kSig = 0, kGain = 1, kCutoff = 2, kResonance = 3 };

    // "cutoff" is the stage coefficient B in (0, 1); "resonance" 0 .. 0.25
    // from the voice. "gain" is accepted and does not change the output.
    explicit ResonantLowPass(GoEngine* engine);

    void sampleGo() override;
    // The feedback smoothing keeps its time in seconds.
    void sampleRateChanged() override;
    const char* className() const override { return "ResonantLowPass"; }

    double firstStage() const { return s1; }

private:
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

}  // namespace kavo
