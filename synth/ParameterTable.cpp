/*
 * Converts between the 0..1 scale of the host and the instrument's own values, and formats those
 * values as text. The kind of a parameter is looked at first, and the unit matters for continuous
 * ones alone. The index is used on parameterTable without a check, so callers must pass a valid
 * one.
 */
#include "synth/ParameterTable.h"

#include <cmath>
#include <cstdio>

namespace kavo {

namespace {

// TUNE's ends are half a semitone from its middle.
using parameter_rows::kTuneCentre;
constexpr double kTuneCentsSpan = 100.0;

}  // namespace

double parameterFromHost(int index, float hostValue) {
    const ParameterInfo& p = parameterTable[index];
    // Compared as double: the float nearest 0.1 lies above 0.1.
    double v = std::isnan(hostValue) ? 0.0 : static_cast<double>(hostValue);
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    switch (p.kind) {
        case TwoState:
            return v > 0.1 ? 1.0 : 0.0;
        // The host values 0, 0.5 and 1 that parameterToHost returns for -1, 0 and 1 fall well
        // inside their bands, so a round trip keeps the state. 0.4 and 0.6 themselves count as the
        // middle.
        case ThreeState:
            return v < 0.4 ? -1.0 : (v > 0.6 ? 1.0 : 0.0);
        default:
            return p.minimum + v * (p.maximum - p.minimum);
    }
}

float parameterToHost(int index, double value) {
    const ParameterInfo& p = parameterTable[index];
    if (p.kind == ThreeState) return (static_cast<float>(value) + 1.0f) * 0.5f;
    if (p.kind == TwoState) return static_cast<float>(value);
    // Nothing is clamped here: a value outside the range gives a result outside 0..1. The maximum
    // must differ from the minimum.
    return static_cast<float>((value - p.minimum) / (p.maximum - p.minimum));
}

int parameterSteps(int index) {
    switch (parameterTable[index].kind) {
        case TwoState:
            return 2;
        case ThreeState:
            return 3;
        default:
            return 0;
    }
}

void formatParameterValue(int index, double value, char* text) {
    // The caller's buffer must have room for nine bytes; longer text is cut off by snprintf.
    constexpr size_t kTextSize = 9;  // eight characters and the terminator
    const ParameterInfo& p = parameterTable[index];
    if (p.kind == TwoState) {
        std::snprintf(text, kTextSize, "%s", p.legend[value != 0.0 ? 1 : 0]);
        return;
    }
    if (p.kind == ThreeState) {
        std::snprintf(text, kTextSize, "%s", p.legend[value < 0.0 ? 0 : (value > 0.0 ? 2 : 1)]);
        return;
    }
    switch (p.unit) {
        case ParameterUnit::Hertz:
            std::snprintf(text, kTextSize, "%.2f", lfoRateHz(value));
            break;
        case ParameterUnit::Cents: {
            const long cents = std::lround((value - kTuneCentre) * kTuneCentsSpan);
            // The sign is chosen after rounding, so -0.4 cents prints as "0" and a value 0.25
            // above the centre as "+25".
            std::snprintf(text, kTextSize, cents == 0 ? "%ld" : "%+ld", cents);
            break;
        }
        default: {
            // Other continuous parameters read 0.0 to 10.0 whatever their range, with "5.0" at the
            // midpoint.
            double figure = 10.0 * parameterToHost(index, value);
            figure = figure < 0.0 ? 0.0 : (figure > 10.0 ? 10.0 : figure);
            std::snprintf(text, kTextSize, "%.1f", figure);
            break;
        }
    }
}

double lfoRateHz(double value) {
    const double v = std::isnan(value) ? 0.0 : (value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value));
    // The power gives slow rates more of the travel: 0 yields 0.0625 Hz, 0.5 about 3.6 Hz and 1
    // yields 20.0625 Hz.
    return 20.0 * std::pow(v, 2.5) + 0.0625;
}

const char* parameterUnitLabel(int index) {
    const ParameterInfo& p = parameterTable[index];
    // Switches show their legend as text, so they get no unit.
    if (p.kind != Continuous) return "";
    switch (p.unit) {
        case ParameterUnit::Hertz:
            return "Hz";
        case ParameterUnit::Cents:
            return "ct";
        default:
            return "";
    }
}

}  // namespace kavo
