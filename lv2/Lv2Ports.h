// The instrument as an LV2 plug-in sees it: the port layout, what each
// control port holds, and the names (URIs) the plug-in, its panel and the
// generator of its description share.
//
// Control ports carry the values the modules see, not the VST 2 host's
// 0..1: switches hold 0/1 or -1/0/1, the bender -1..+1, every other
// parameter 0..1. Port i (below kControlPortCount) is parameter i.
#pragma once

#include <cstdint>

#include "synth/ParameterTable.h"

namespace kavo::lv2 {

#define KAVO_LV2_URI "urn:velmora:kavo60"
constexpr const char* kPluginUri = KAVO_LV2_URI;
constexpr const char* kUiUri = KAVO_LV2_URI "#ui";
// A parameter's property in patch:Set messages and its key in saved
// state: kParameterPrefix followed by its internal name.
constexpr const char* kParameterPrefix = KAVO_LV2_URI "#";
// Preset n: kPresetPrefix followed by n in three digits.
constexpr const char* kPresetPrefix = KAVO_LV2_URI ":program:";
#undef KAVO_LV2_URI

constexpr uint32_t kControlPortCount = kParameterCount;
constexpr uint32_t kEventsInPort = kControlPortCount;  // atom: MIDI in, and patch:Get from the panel
constexpr uint32_t kNotifyPort = kEventsInPort + 1;    // atom: patch:Set for the instrument's own changes
constexpr uint32_t kLeftOutPort = kNotifyPort + 1;
constexpr uint32_t kRightOutPort = kLeftOutPort + 1;
constexpr uint32_t kPortCount = kRightOutPort + 1;

// How a control port presents its parameter to the host, as the parameter
// table and the panel say: a continuous parameter's range, a three-position
// switch as an enumeration, a two-position one as an enumeration where the
// panel shows it as a lever and as a toggle where it is a button.
enum class PortStyle {
    Continuous,   // a range
    Toggle,       // lv2:toggled: off at or below 0, on above
    Enumeration,  // scale points, rounded to the nearest
};

struct ScalePoint {
    float value;
    const char* label;
};

struct ControlPort {
    PortStyle style;
    float minimum;
    float maximum;
    // Scale points of an enumeration, lowest value (the lever's top
    // position) first, with the parameter table's legends; none elsewhere.
    ScalePoint points[3];
    int pointCount;
};

// The description of control port i (parameter index).
ControlPort controlPort(int index);

// A port value as the modules take it: clamped to the port's range, a
// toggle to 0 or 1, an enumeration to its nearest point. NaN gives NaN
// (the caller keeps the value it had).
double portToModule(int index, double value);

// A value the panel reports to its host (the VST 2 host's 0..1, as
// parameterFromHost reads it: the bender's -1..1 spread over 0..1) as the
// port value it stands for. The panel maps port values back itself, as it
// does for the hub's values.
float hostToPort(int index, float hostValue);

}  // namespace kavo::lv2
