/*
 * Ends the sample graph: each sampleGo multiplies a channel's signal by its level and pan gain and
 * stores the result as a float. setWritePositions supplies the buffers beforehand, and the hub's
 * panning and stereo inputs change the gains and the mode. The flag stereoIntoBoth sums up mode
 * and positions, so code that changes either must work it out again.
 */
#include "host/VSTOutput.h"

#include <cmath>

#include "engine/GoEngine.h"

namespace kavo {

namespace {
constexpr int kDefaultRate = 44100;
}  // namespace

VSTOutput::VSTOutput(ConnectionManager* connections, GoEngine* engine, QorlObject* control)
    : QorlObject(engine, connections) {
    // Added in the order of the header's enum, whose numbers cacheSource uses below.
    addInput("panning", &VSTOutput::onPanning, 0, 1);
    addInput("stereo_switch", &VSTOutput::onStereo, 0, 1);
    addInput("sig0", nullptr, 0, 0);
    addInput("amp0", nullptr, 0, 0);
    addInput("sig1", nullptr, 0, 0);
    addInput("amp1", nullptr, 0, 0);
    for (int channel = 0; channel < 2; ++channel) {
        // Signal and level inputs alternate, hence the step of two: channel 1 gives 2 + 2 = 4,
        // which is kSig1.
        cacheSource(kSig0 + 2 * channel, &sigSources[channel]);
        cacheSource(kAmp0 + 2 * channel, &ampSources[channel]);
    }
    // Every module built after this one sees 44100 Hz until the host says
    // otherwise.
    engine->setSampleRate(kDefaultRate);
    engine->scheduleSample(this);
    if (control != nullptr) {
        ConnectionManager::connect(control, "panning", this, "panning");
        ConnectionManager::connect(control, "stereo_switch", this, "stereo_switch");
    }
    // Set after the connections, so the start is stereo and centred even if connecting delivered
    // values.
    mode = 2;
    leftGain = rightGain = std::sqrt(0.5);
}

void VSTOutput::setWritePositions(float* left, float* right) {
    writeLeft = left;
    writeRight = right;
    frame = 0;
    stereoIntoBoth = mode == 2 && left != nullptr && right != nullptr;
}

// 0 full left, 1 full right, equal power; values outside 0..1 (NaN too)
// are ignored.
void VSTOutput::onPanning(QorlObject* owner, int, double value) {
    // Written as a negated range test because comparisons with NaN are false, which sends NaN to
    // the return.
    if (!(value >= 0.0 && value <= 1.0)) return;
    auto* self = static_cast<VSTOutput*>(owner);
    // The squares of the gains add up to 1: a value of 0.5 gives about 0.707 on both sides.
    self->rightGain = std::sqrt(value);
    self->leftGain = std::sqrt(1.0 - value);
}

void VSTOutput::onStereo(QorlObject* owner, int, double value) {
    auto* self = static_cast<VSTOutput*>(owner);
    self->mode = value != 0.0 ? 2 : 1;
    // The positions written so far carry over into the general path's form.
    if (self->frame != 0) {
        // After 64 samples both pointers move on by 64 and frame returns to 0, so the next sample
        // lands in the same place on either path.
        if (self->writeLeft != nullptr) self->writeLeft += self->frame;
        if (self->writeRight != nullptr) self->writeRight += self->frame;
        self->frame = 0;
    }
    self->stereoIntoBoth = self->mode == 2 && self->writeLeft != nullptr && self->writeRight != nullptr;
}

void VSTOutput::sampleGo() {
    if (!stereoIntoBoth) {
        writeAnyMode();
        return;
    }
    const double left = *sigSources[0] * *ampSources[0];
    const double right = *sigSources[1] * *ampSources[1];
    writeLeft[frame] = static_cast<float>(left * leftGain);
    writeRight[frame] = static_cast<float>(right * rightGain);
    ++frame;
}

// frame is 0 whenever this runs, so the pointers alone carry the position and the header's
// position getters stay right.
void VSTOutput::writeAnyMode() {
    const double left = *sigSources[0] * *ampSources[0];
    // Mono: both channels carry channel 0.
    const double right = mode == 2 ? *sigSources[1] * *ampSources[1] : left;
    if (writeLeft != nullptr) *writeLeft++ = static_cast<float>(left * leftGain);
    if (writeRight != nullptr) *writeRight++ = static_cast<float>(right * rightGain);
}

}  // namespace kavo
