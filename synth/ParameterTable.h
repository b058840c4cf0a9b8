// The 43 host parameters, each declared once: internal name (the control hub
// output modules connect to), display name, kind, the program-record slot a
// program change loads it from, its starting value, the range the host's
// 0..1 spans and how its value reads. The index is the host parameter index,
// the hub output index and the editor tag at once.
#pragma once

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
    int programSlot;      // 2..37, or 0 when programs never change it
    double initialValue;  // the hub's value before the first program loads
    double minimum;       // Continuous: the values host 0 and host 1 stand for
    double maximum;
    ParameterUnit unit;     // Continuous only
    const char* legend[3];  // switches: what each position reads, lowest value first
};

constexpr int kParameterCount = 43;
extern const ParameterInfo parameterTable[kParameterCount];

// Program slots 2..37 in order, as parameter indexes.
constexpr int kFirstProgramSlot = 2;
constexpr int kLastProgramSlot = 37;
constexpr int kProgramSlotCount = kLastProgramSlot - kFirstProgramSlot + 1;  // 36
extern const int programSlotParameter[kProgramSlotCount];

// Parameters the host layer treats apart.
constexpr int kBenderParameter = 1;
constexpr int kChorusOffParameter = 37;
constexpr int kChorusIParameter = 38;
constexpr int kChorusIIParameter = 39;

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
