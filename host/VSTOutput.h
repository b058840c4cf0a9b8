// The sink of the module graph: multiplies the two chorus channels by the
// volume, applies panning and the stereo switch, and stores one 32-bit float
// per channel and sample at the host buffer positions it was handed.
#pragma once

#include <cstddef>

#include "engine/ConnectionManager.h"
#include "engine/GoObject.h"
#include "engine/NoInline.h"

namespace kavo {

class VSTOutput : public QorlObject {
public:
    enum { kPanning = 0, kStereoSwitch = 1, kSig0 = 2, kAmp0 = 3, kSig1 = 4, kAmp1 = 5 };

    // Sets the engine to 44100 Hz (control rate 1378, nyquist 22050) until
    // the host sets a rate, schedules itself, and connects the hub's
    // "panning" and "stereo_switch" (control may be null: defaults stay,
    // stereo with both gains sqrt(0.5)).
    VSTOutput(ConnectionManager* connections, GoEngine* engine, QorlObject* control);

    // Where the next sample of each channel goes; each advances by one per
    // sample. A null position is never written (nor advanced).
    void setWritePositions(float* left, float* right);

    void sampleGo() override;
    const char* className() const override { return "VSTOutput"; }

    float* leftPosition() const { return writeLeft != nullptr ? writeLeft + frame : nullptr; }
    float* rightPosition() const { return writeRight != nullptr ? writeRight + frame : nullptr; }
    double gainLeft() const { return leftGain; }
    double gainRight() const { return rightGain; }
    int stereoMode() const { return mode; }  // 1 mono, 2 stereo

private:
    // sampleGo in mono or with a position missing.
    KAVO_NOINLINE void writeAnyMode();
    static void onPanning(QorlObject* owner, int userArg, double value);
    static void onStereo(QorlObject* owner, int userArg, double value);

    int mode = 2;
    double leftGain = 0.0;
    double rightGain = 0.0;
    const double* sigSources[2] = {nullptr, nullptr};
    const double* ampSources[2] = {nullptr, nullptr};
    // With both positions set (as in every block the host renders) the
    // samples go to writeLeft[frame] and writeRight[frame], one index for
    // both; with either missing, the positions themselves advance.
    float* writeLeft = nullptr;
    float* writeRight = nullptr;
    std::ptrdiff_t frame = 0;
    // Stereo into both positions, the case the host plays: one test per
    // sample in place of the mode's and the two positions'.
    bool stereoIntoBoth = false;
};

}  // namespace kavo
