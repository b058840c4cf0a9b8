// The control hub: a module with no inputs whose outputs carry every
// parameter, the program number and each voice's key pitch and gate.
// Whoever changes a value publishes on a hub output; every module that needs
// it has connected an input to it by name.
#pragma once

#include "engine/GoObject.h"
#include "synth/ParameterTable.h"

namespace kavo {

// Adds the first output, the parameter table's first row ("midi_learn").
class Control : public QorlObject {
public:
    explicit Control(GoEngine* engine);
    const char* className() const override { return "Control"; }
};

// Output indexes: first the parameters (0..kParameterCount-1, in table
// order), then "patch_change", then each voice's "voice<i>_pitch" and
// "voice<i>_gate"; the MIDI input appends the 128 controller outputs after
// them.
class KavoControl : public Control {
public:
    KavoControl(GoEngine* engine, int voiceCount);
    const char* className() const override { return "KavoControl"; }

    static constexpr int kPatchChange = kParameterCount;
    static constexpr int pitchOutputIndex(int voice) { return kPatchChange + 1 + 2 * voice; }
    static constexpr int gateOutputIndex(int voice) { return kPatchChange + 2 + 2 * voice; }
};

}  // namespace kavo
