#include "synth/KavoControl.h"

#include "engine/RefString.h"
#include "synth/ParameterTable.h"

namespace kavo {

Control::Control(GoEngine* engine) : QorlObject(engine, nullptr) {
    const ParameterInfo& first = parameterTable[0];
    addOutput(first.name, first.displayName, first.kind, false)->value = first.initialValue;
}

KavoControl::KavoControl(GoEngine* engine, int voiceCount) : Control(engine) {
    // Each parameter starts at its table value before anything connects, so
    // every module's first look at it sees that value.
    for (int i = 1; i < kParameterCount; ++i) {
        const ParameterInfo& p = parameterTable[i];
        addOutput(p.name, p.displayName, p.kind, false)->value = p.initialValue;
    }
    addOutput("patch_change", "Patch Number", Continuous, false);
    const RefString voice("voice");
    for (int i = 0; i < voiceCount; ++i) {
        addOutput((voice + i + "_pitch").c_str(), nullptr, Continuous, false);
        addOutput((voice + i + "_gate").c_str(), nullptr, Continuous, false);
    }
}

}  // namespace kavo
