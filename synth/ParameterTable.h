// The 43 host parameters: internal name (the control hub output modules
// connect to), display name, kind, and the program-record slot a program
// change loads it from. The index is the host parameter index, the hub
// output index and the editor tag at once.
#pragma once

namespace kavo {

enum ParameterKind : int {
    Continuous = 0,  // host value stored unchanged
    TwoState = 2,    // 0 or 1
    ThreeState = 3,  // -1, 0 or 1; read back as 0, 0.5, 1
};

struct ParameterInfo {
    const char* name;
    const char* displayName;
    ParameterKind kind;
    int programSlot;  // 2..37, or 0 when programs never change it
};

constexpr int kParameterCount = 43;
extern const ParameterInfo parameterTable[kParameterCount];

// Program slots 2..37 in order, as parameter indexes.
constexpr int kFirstProgramSlot = 2;
constexpr int kLastProgramSlot = 37;
constexpr int kProgramSlotCount = kLastProgramSlot - kFirstProgramSlot + 1;  // 36
extern const int programSlotParameter[kProgramSlotCount];

}  // namespace kavo
