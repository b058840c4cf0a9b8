#include "synth/ParameterTable.h"

#include <cmath>
#include <cstdio>

namespace kavo {

namespace {

// Row builders: a continuous control over 0..1 read as a panel figure, a
// continuous control with its own range or unit, and the two switch kinds.
constexpr ParameterInfo knob(const char* name, const char* display, int slot,
                             ParameterUnit unit = ParameterUnit::Figure, double initial = 0.0) {
    return {name, display, Continuous, slot, initial, 0.0, 1.0, unit, {nullptr, nullptr, nullptr}};
}

constexpr ParameterInfo toggle(const char* name, const char* display, int slot, const char* off = "Off",
                               const char* on = "On", double initial = 0.0) {
    return {name, display, TwoState, slot, initial, 0.0, 1.0, ParameterUnit::Figure, {off, on, nullptr}};
}

constexpr ParameterInfo lever(const char* name, const char* display, int slot, const char* top,
                              const char* middle, const char* bottom) {
    return {name, display, ThreeState, slot, 0.0, 0.0, 1.0, ParameterUnit::Figure, {top, middle, bottom}};
}

// TUNE's middle is concert pitch; the ends are half a semitone away.
constexpr double kTuneCentre = 0.5;
constexpr double kTuneCentsSpan = 100.0;

}  // namespace

// Legends are those beside each control on the panel; the positions of a
// lever run from the top (value -1 or 0) down.
const ParameterInfo parameterTable[kParameterCount] = {
    toggle("midi_learn", "MIDI Control Learn", 0),
    // The lever rests in the middle: 0 inside, 0.5 to the host.
    {"bender",
     "Pitch Bender",
     Continuous,
     0,
     0.0,
     -1.0,
     1.0,
     ParameterUnit::Figure,
     {nullptr, nullptr, nullptr}},
    knob("bender_dco", "DCO", 2),
    knob("bender_vcf", "VCF", 3),
    knob("lfo_trigger", "LFO Button", 4),
    knob("volume", "Volume", 5),
    lever("octave_transpose", "Transpose", 6, "Up", "Mid", "Down"),
    // Programs never set it, so a new instance starts in tune.
    knob("master_tune", "Tune", 0, ParameterUnit::Cents, kTuneCentre),
    toggle("transpose_switch", "Transpose SW", 0),
    toggle("hold_switch", "Hold", 0),
    toggle("arpeggio_switch", "Arpeggio On", 7),
    lever("arpeggio_mode", "Arpeggio Mode", 8, "Up", "Up/Down", "Down"),
    lever("arpeggio_range", "Arpeggio Range", 9, "1", "2", "3"),
    knob("arpeggio_rate", "Arpeggio Rate", 10),
    knob("lfo_rate", "LFO Rate", 11, ParameterUnit::Hertz),
    knob("lfo_delay", "LFO Delay", 12),
    toggle("lfo_mode", "LFO Mode", 13, "Auto", "Manual"),
    knob("dco_lfo", "DCO LFO", 14),
    knob("dco_pwm", "DCO PWM", 15),
    lever("dco_pwm_mod", "DCO PWM Mode", 16, "LFO", "Manual", "Env"),
    toggle("dco_pulse_switch", "Pulse", 17),
    toggle("dco_saw_switch", "Sawtooth", 18),
    toggle("dco_sub_switch", "DCO Sub Switch", 19),
    knob("dco_sub", "DCO Sub", 20),
    knob("dco_noise", "Noise", 21),
    knob("hpf_frq", "HPF Frequency", 22),
    knob("vcf_frq", "VCF Frequency", 23),
    knob("vcf_res", "VCF Resoncance", 24),
    toggle("vcf_env_invert", "VCF Envelope Invert", 25, "Normal", "Inverted"),
    knob("vcf_env", "VCF Envelope", 26),
    knob("vcf_lfo", "VCF LFO", 27),
    knob("vcf_kbd", "VCF Keyboard", 28),
    toggle("vca_mode", "VCA Mode", 29, "Env", "Gate"),
    knob("env_attack", "Attack", 30),
    knob("env_decay", "Decay", 31),
    knob("env_sustain", "Sustain", 32),
    knob("env_release", "Release", 33),
    toggle("chorus_off_switch", "Chorus Off", 0),
    toggle("chorus_I_switch", "Chorus I", 34, "Off", "I"),
    toggle("chorus_II_switch", "Chorus II", 35, "Off", "II"),
    knob("panning", "Panning", 36),
    // The output starts in stereo; the switch says so.
    toggle("stereo_switch", "Stereo Mode", 0, "Mono", "Stereo", 1.0),
    toggle("unisono", "UniSono", 37),
};

const int programSlotParameter[kProgramSlotCount] = {
    2,  3,  4,  5,  6,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 42,
};

double parameterFromHost(int index, float hostValue) {
    const ParameterInfo& p = parameterTable[index];
    // Compared as double: the float nearest 0.1 lies above 0.1.
    double v = std::isnan(hostValue) ? 0.0 : static_cast<double>(hostValue);
    v = v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
    switch (p.kind) {
        case TwoState:
            return v > 0.1 ? 1.0 : 0.0;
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
            std::snprintf(text, kTextSize, cents == 0 ? "%ld" : "%+ld", cents);
            break;
        }
        default: {
            double figure = 10.0 * parameterToHost(index, value);
            figure = figure < 0.0 ? 0.0 : (figure > 10.0 ? 10.0 : figure);
            std::snprintf(text, kTextSize, "%.1f", figure);
            break;
        }
    }
}

double lfoRateHz(double value) {
    const double v = std::isnan(value) ? 0.0 : (value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value));
    return 20.0 * std::pow(v, 2.5) + 0.0625;
}

const char* parameterUnitLabel(int index) {
    const ParameterInfo& p = parameterTable[index];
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
