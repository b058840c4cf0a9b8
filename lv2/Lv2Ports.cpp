/*
 * Builds port descriptions from the parameter table and panel layout, and converts values with
 * them. No state is kept: portToModule asks controlPort afresh, so it clamps and rounds by the
 * same range and style that controlPort reports. hostToPort bypasses the descriptions and relies
 * on parameterFromHost.
 */
#include "lv2/Lv2Ports.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/PanelLayout.h"

namespace kavo::lv2 {

namespace {

bool isParameter(int index) {
    return index >= 0 && index < kParameterCount;
}

// Whether the panel shows a two-state parameter as a lever, whose
// positions have names, rather than as a button that is on or off.
bool isLever(const char* name) {
    // The first row naming the parameter decides, by the low byte of its kind; a parameter without
    // a row counts as a button.
    for (const LayoutRow& row : panelLayout)
        if (row.parameter != nullptr && std::strcmp(row.parameter, name) == 0)
            return (row.kind & 0xFF) == kSwitch2;
    return false;
}

ControlPort enumeration(const ParameterInfo& p, float lowest, int count) {
    // Lowest -1 with count 3 gives maximum 1 and points -1, 0, 1; count must not exceed the three
    // slots.
    ControlPort port{PortStyle::Enumeration, lowest, lowest + static_cast<float>(count - 1), {}, count};
    for (int k = 0; k < count; ++k) port.points[k] = {lowest + static_cast<float>(k), p.legend[k]};
    return port;
}

}  // namespace

ControlPort controlPort(int index) {
    if (!isParameter(index)) return {PortStyle::Continuous, 0.0f, 1.0f, {}, 0};
    const ParameterInfo& p = parameterTable[index];
    switch (p.kind) {
        case ThreeState:
            return enumeration(p, -1.0f, 3);
        case TwoState:
            if (isLever(p.name)) return enumeration(p, 0.0f, 2);
            return {PortStyle::Toggle, 0.0f, 1.0f, {}, 0};
        default:
            return {
                PortStyle::Continuous, static_cast<float>(p.minimum), static_cast<float>(p.maximum), {}, 0};
    }
}

double portToModule(int index, double value) {
    // NaN would pass through the clamp and then switch a toggle off, since NaN > 0 is false.
    if (std::isnan(value)) return value;
    const ControlPort port = controlPort(index);
    const double v = std::clamp(value, static_cast<double>(port.minimum), static_cast<double>(port.maximum));
    switch (port.style) {
        case PortStyle::Toggle:
            return v > 0.0 ? 1.0 : 0.0;
        case PortStyle::Enumeration:
            // Halves round away from zero: -0.5 becomes -1.
            return std::round(v);
        case PortStyle::Continuous:
            break;
    }
    return v;
}

float hostToPort(int index, float hostValue) {
    if (!isParameter(index)) return hostValue;
    return static_cast<float>(parameterFromHost(index, hostValue));
}

}  // namespace kavo::lv2
