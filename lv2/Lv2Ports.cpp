#include "lv2/Lv2Ports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kavo::lv2 {

namespace {

// The legends the panel prints beside its switches, top position first.
const ScalePoint kOctaveTranspose[] = {{-1, "Up"}, {0, "Normal"}, {1, "Down"}};
const ScalePoint kArpeggioMode[] = {{-1, "Up"}, {0, "Up/Down"}, {1, "Down"}};
const ScalePoint kArpeggioRange[] = {{-1, "1"}, {0, "2"}, {1, "3"}};
const ScalePoint kPwmMode[] = {{-1, "LFO"}, {0, "Manual"}, {1, "Envelope"}};
const ScalePoint kLfoMode[] = {{0, "Auto"}, {1, "Manual"}};
const ScalePoint kEnvelopeInvert[] = {{0, "Normal"}, {1, "Inverted"}};
const ScalePoint kVcaMode[] = {{0, "Envelope"}, {1, "Gate"}};

struct Legend {
    const char* parameter;
    const ScalePoint* points;
    int count;
};

template <int N>
constexpr Legend legend(const char* parameter, const ScalePoint (&points)[N]) {
    return {parameter, points, N};
}

// The parameters the panel shows as lever switches; the other two-state
// ones are buttons (toggles).
const Legend kLegends[] = {
    legend("octave_transpose", kOctaveTranspose),
    legend("arpeggio_mode", kArpeggioMode),
    legend("arpeggio_range", kArpeggioRange),
    legend("dco_pwm_mod", kPwmMode),
    legend("lfo_mode", kLfoMode),
    legend("vcf_env_invert", kEnvelopeInvert),
    legend("vca_mode", kVcaMode),
};

bool isParameter(int index) {
    return index >= 0 && index < kParameterCount;
}

}  // namespace

ControlPort controlPort(int index) {
    if (!isParameter(index)) return {PortStyle::Continuous, 0.0f, 1.0f, nullptr, 0};
    const ParameterInfo& p = parameterTable[index];
    for (const Legend& l : kLegends)
        if (std::strcmp(l.parameter, p.name) == 0)
            return {PortStyle::Enumeration, l.points[0].value, l.points[l.count - 1].value, l.points,
                    l.count};
    if (p.kind == TwoState) return {PortStyle::Toggle, 0.0f, 1.0f, nullptr, 0};
    if (p.kind == ThreeState) return {PortStyle::Enumeration, -1.0f, 1.0f, nullptr, 0};
    // The bender swings both ways, as MIDI pitch bend drives it.
    if (std::strcmp(p.name, "bender") == 0) return {PortStyle::Continuous, -1.0f, 1.0f, nullptr, 0};
    return {PortStyle::Continuous, 0.0f, 1.0f, nullptr, 0};
}

double portToModule(int index, double value) {
    if (std::isnan(value)) return value;
    const ControlPort port = controlPort(index);
    const double v = std::clamp(value, static_cast<double>(port.minimum), static_cast<double>(port.maximum));
    switch (port.style) {
        case PortStyle::Toggle:
            return v > 0.0 ? 1.0 : 0.0;
        case PortStyle::Enumeration:
            return std::round(v);
        case PortStyle::Continuous:
            break;
    }
    return v;
}

float controlToPort(int index, float controlValue) {
    if (!isParameter(index)) return controlValue;
    if (parameterTable[index].kind == ThreeState) return std::round(2.0f * controlValue - 1.0f);
    if (parameterTable[index].kind == TwoState) return controlValue >= 0.5f ? 1.0f : 0.0f;
    return controlValue;
}

}  // namespace kavo::lv2
