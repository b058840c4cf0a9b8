// The host parameters, each declared once, here: internal name (the control
// hub output modules connect to), display name, kind, the program-record
// slot a program change loads it from, its starting value, the range the
// host's 0..1 spans and how its value reads. The index is the host parameter
// index, the hub output index and the editor tag at once. Everything else
// that knows parameters (their count, the program slots, the named indexes
// below, the tools' name lookup) is derived from this one table at compile
// time, and the build stops when the table breaks a rule they rely on.
//
// The table needs nothing but the compiler, so host programs that load the
// plug-in through its entry point can include it without linking the
// instrument.
#pragma once

#include <array>

namespace kavo {

enum ParameterKind : int {
    Continuous = 0,  // host 0..1 spans the parameter's range
    TwoState = 2,    // 0 or 1
    ThreeState = 3,  // -1, 0 or 1; read back as 0, 0.5, 1
};

// How a continuous parameter's value reads in a host's lanes and menus.
enum class ParameterUnit : int {
    Figure,  // the panel scale, 0.0 to 10.0
    Hertz,   // the LFO rate it sets
    Cents,   // TUNE: -50 to +50 around concert pitch
};

struct ParameterInfo {
    const char* name;
    const char* displayName;
    ParameterKind kind;
    int programSlot;      // kFirstProgramSlot and up, or 0 when programs never change it
    double initialValue;  // the hub's value before the first program loads
    double minimum;       // Continuous: the values host 0 and host 1 stand for
    double maximum;
    ParameterUnit unit;     // Continuous only
    const char* legend[3];  // switches: what each position reads, lowest value first
};

// The first slot of a program record that holds a parameter value (slots 0
// and 1 are reserved words).
constexpr int kFirstProgramSlot = 2;

namespace parameter_rows {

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

// TUNE's middle is concert pitch.
constexpr double kTuneCentre = 0.5;

// Legends are those beside each control on the panel; the positions of a
// lever run from the top (value -1 or 0) down.
inline constexpr ParameterInfo rows[] = {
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

}  // namespace parameter_rows

inline constexpr auto& parameterTable = parameter_rows::rows;

// The number of host parameters; the control hub's next output is the
// program number.
constexpr int kParameterCount = static_cast<int>(sizeof parameterTable / sizeof parameterTable[0]);

namespace parameter_rows {

constexpr bool sameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr int programSlotCount() {
    int count = 0;
    for (const ParameterInfo& p : parameterTable) count += p.programSlot != 0 ? 1 : 0;
    return count;
}

}  // namespace parameter_rows

// The index of the parameter with internal name `name`, -1 when there is
// none. Usable at compile time.
constexpr int parameterIndexOf(const char* name) {
    for (int i = 0; i < kParameterCount; ++i)
        if (parameter_rows::sameText(parameterTable[i].name, name)) return i;
    return -1;
}

// The parameters a program sets, as parameter indexes in slot order: entry
// i comes from program-record slot kFirstProgramSlot + i.
constexpr int kProgramSlotCount = parameter_rows::programSlotCount();
constexpr int kLastProgramSlot = kFirstProgramSlot + kProgramSlotCount - 1;

namespace parameter_rows {

// -1 marks a slot no parameter claims; the checks below forbid that.
constexpr std::array<int, kProgramSlotCount> programSlots() {
    std::array<int, kProgramSlotCount> slots{};
    for (int& s : slots) s = -1;
    for (int i = 0; i < kParameterCount; ++i) {
        const int slot = parameterTable[i].programSlot;
        if (slot >= kFirstProgramSlot && slot <= kLastProgramSlot) slots[slot - kFirstProgramSlot] = i;
    }
    return slots;
}

// Every slot taken by exactly one parameter, none outside the range, and
// every name unique: what the hub's lookups by name and the program loader
// rely on.
constexpr bool tableIsConsistent() {
    for (int i = 0; i < kParameterCount; ++i) {
        const int slot = parameterTable[i].programSlot;
        if (slot != 0 && (slot < kFirstProgramSlot || slot > kLastProgramSlot)) return false;
        for (int j = i + 1; j < kParameterCount; ++j) {
            if (sameText(parameterTable[i].name, parameterTable[j].name)) return false;
            if (slot != 0 && slot == parameterTable[j].programSlot) return false;
        }
    }
    return true;
}

}  // namespace parameter_rows

static_assert(parameter_rows::tableIsConsistent(),
              "parameter table: each name once, program slots numbered from kFirstProgramSlot without gaps "
              "or repeats");

inline constexpr std::array<int, kProgramSlotCount> programSlotParameter = parameter_rows::programSlots();

// Parameters the host layer treats apart.
constexpr int kBenderParameter = parameterIndexOf("bender");
constexpr int kChorusOffParameter = parameterIndexOf("chorus_off_switch");
constexpr int kChorusIParameter = parameterIndexOf("chorus_I_switch");
constexpr int kChorusIIParameter = parameterIndexOf("chorus_II_switch");
static_assert(kBenderParameter >= 0 && kChorusOffParameter >= 0 && kChorusIParameter >= 0 &&
                  kChorusIIParameter >= 0,
              "parameters the host layer names are in the table");

// The conversions between the host's 0..1 and the hub's values. index must
// be 0..kParameterCount-1.
// A host value, held within 0..1 (NaN as 0), as the hub stores it:
// switches quantised (two-state: 1 above 0.1; three-state: -1 below 0.4, 1
// above 0.6, else 0, compared in double), continuous ones spread over
// minimum..maximum.
double parameterFromHost(int index, float hostValue);
// A hub value as the host reads it: three-state -1/0/1 as 0/0.5/1,
// continuous ones as their place in minimum..maximum.
float parameterToHost(int index, double value);
// Number of positions of a switch; 0 for a continuous parameter.
int parameterSteps(int index);
// The hub value as it reads: a switch's legend, a panel figure, Hz or
// cents. text receives at most 8 characters and the terminator.
void formatParameterValue(int index, double value, char* text);
// The unit shown after the value: "Hz", "ct" or empty.
const char* parameterUnitLabel(int index);

// The LFO rate in Hz that an "lfo_rate" value sets: 0.0625 Hz at 0 to
// 20.0625 Hz at 1, about 3.6 Hz at the middle. Values outside 0..1 act as
// the nearer end, NaN as 0.
double lfoRateHz(double value);

}  // namespace kavo
