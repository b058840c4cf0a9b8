// One program: the values of the 36 parameters a program sets, and a name.
// Exactly 200 bytes, little-endian, no gaps; the factory bank is 128 of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo {

struct ProgramRecord {
    int32_t reserved0;  // 1 in every factory record; never read
    int32_t reserved1;  // 1 in every factory record; never read
    // Slot k (2..39) is value[k - 2]: the parameter's output value as the
    // modules see it (0/1, -1/0/1 or the plain continuous value). Slots 38
    // and 39 are reserved and 0.
    float value[38];
    char name[40];  // zero-terminated, zero-filled

    float slot(int k) const { return value[k - 2]; }
};

static_assert(sizeof(ProgramRecord) == 200, "program record size");
static_assert(offsetof(ProgramRecord, value) == 8, "program record layout");
static_assert(offsetof(ProgramRecord, name) == 160, "program record layout");

constexpr int kProgramCount = 128;

}  // namespace kavo
