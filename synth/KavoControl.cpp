#include "synth/KavoControl.h"

#include "engine/RefString.h"
#include "synth/ParameterTable.h"

namespace kavo {

Control::Control(GoEngine* engine) : QorlObject(engine, nullptr) {
    addOutput("midi_learn", "MIDI Control Learn", TwoState, false);
}

KavoControl::KavoControl(GoEngine* engine, int voiceCount) : Control(engine) {
    for (int i = 1; i < kParameterCount; ++i)
        addOutput(parameterTable[i].name, parameterTable[i].displayName, parameterTable[i].kind, false);
    addOutput("patch_change", "Patch Number", Continuous, false);
    const RefString voice("voice");
    for (int i = 0; i < voiceCount; ++i) {
        addOutput((voice + i + "_pitch").c_str(), nullptr, Continuous, false);
        addOutput((voice + i + "_gate").c_str(), nullptr, Continuous, false);
    }
}

}  // namespace kavo
