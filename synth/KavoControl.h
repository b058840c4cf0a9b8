// The control hub: a module with no inputs whose outputs carry every
// parameter, the program number and each voice's key pitch and gate.
// Whoever changes a value publishes on a hub output; every module that needs
// it has connected an input to it by name.
#pragma once

#include "engine/GoObject.h"

namespace kavo {

// Adds the first output, "midi_learn".
class Control : public QorlObject {
public:
    explicit Control(GoEngine* engine);
    const char* className() const override { return "Control"; }
};

// Output indexes: 0..42 the parameters, 43 "patch_change", 44 + 2i
// "voice<i>_pitch", 45 + 2i "voice<i>_gate"; the MIDI input appends the 128
// controller outputs after them.
class KavoControl : public Control {
public:
    KavoControl(GoEngine* engine, int voiceCount);
    const char* className() const override { return "KavoControl"; }

    static constexpr int kPatchChange = 43;
    static constexpr int pitchOutputIndex(int voice) { return 44 + 2 * voice; }
    static constexpr int gateOutputIndex(int voice) { return 45 + 2 * voice; }
};

}  // namespace kavo
