// The factory bank as the records a host's programs are copied from: the
// 200-byte layout, the names, the four records every player knows, and the
// grid every factory value lies on.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "host/FactoryBank.h"

namespace kavo {
namespace {

// Checks the shared factoryBank array without changing it, so the tests may run in any order.
// Compile-time asserts and raw byte reads fix where each field lies, and the later tests then read
// the same records through the name field and slot(). kNames is matched by position, because names
// repeat: "Brass" is both program 0 and program 80. Four records are compared literally, while the
// grid test sweeps slots 2 to 39 of every program and picks one rule per slot number. Float
// comparisons are exact throughout, so expected values must round to the same float as the stored
// ones.
const char* const kNames[kProgramCount] = {
    "Brass",
    "Brass Swell",
    "Trumpet",
    "Flutes",
    "Moving Strings",
    "Brass & Strings",
    "Choir",
    "Piano",
    "Organ I",
    "Organ II",
    "Combo Organ",
    "Calliope",
    "Donald Pluck",
    "Celeste* (1 oct. up)",
    "Elect. Piano I",
    "Elect. Piano II",
    "Clock Chimes* (1 oct. up)",
    "Steel Drums",
    "Xylophone",
    "Brass III",
    "Fanfare",
    "Strings III",
    "Pizzacato",
    "High Strings",
    "Bass Clarinet",
    "English Horn",
    "Brass Ensemble",
    "Guitar",
    "Koto",
    "Dark Pluck",
    "Funky I",
    "Synth Bass I (unison)",
    "Lead I",
    "Lead II",
    "Lead III",
    "Funky II",
    "Synth Bass II",
    "Funky III",
    "Thud Wah",
    "Going Up",
    "Piano II",
    "Piano Clav.",
    "Frontier Organ",
    "Snare Drum (unison)",
    "Tom Toms (unison)",
    "Timpani (unison)",
    "Shaker",
    "Synth Pad",
    "Sweep I",
    "Pluck Sweep",
    "Repeater",
    "Sweep II",
    "Pluck Bell",
    "Dark Synth Piano",
    "Sustainer",
    "Wah Release",
    "Gong (play low chords)",
    "Resonance Funk",
    "Drum Booms* (1 oct. down)",
    "Dust Storm",
    "Rocket Men",
    "Hand Claps",
    "F X Sweep",
    "Caverns",
    "Strings",
    "Violin",
    "Chorus Vibes",
    "Organ 1",
    "Harpsichord 1",
    "Recorder",
    "Perc. Pluck",
    "Noise Sweep",
    "Space Chimes",
    "Nylon Guitar",
    "Orchestral Pad",
    "Bright Pluck",
    "Organ Bell",
    "Accordion",
    "FX Rise 1",
    "FX Rise 2",
    "Brass",
    "Helicopter",
    "Lute",
    "Chorus Funk",
    "Sorvel",
    "FX Sweep 1",
    "Sharp Reed",
    "Bass Pluck",
    "Resonant Rise",
    "Harpsichord 2",
    "Dark Ensemble",
    "Contact Wah",
    "Noise Sweep 2",
    "Glassy Wah",
    "Phase Ensemble",
    "Chorused Bell",
    "Clav",
    "Organ 2",
    "Bassoon",
    "Auto Release Noise Sweep",
    "Brass Ensemble",
    "Ethereal",
    "Chorus Bell 2",
    "Blizzard",
    "E. Piano w/Tremelo",
    "Clarinet",
    "Thunder",
    "Reedy Organ",
    "Flute / Horn",
    "Toy Rhodes",
    "Surf's Up",
    "OW Bass",
    "Piccolo",
    "Melodic Taps",
    "Meow Brass",
    "Violin (high)",
    "High Bells",
    "Rolling Wah",
    "Ping Bell",
    "Brassy Organ",
    "Low Dark Strings",
    "Piccolo Trumpet",
    "Cello",
    "High Strings",
    "Rocket Men",
    "Forbidden Planet",
    "Froggy",
    "Owgan",
};

// Slots 2..39 of a record, value[k - 2].
struct Slots {
    float value[38];
};

// The panel value of step s as the bank stores it: s / 127 written to six
// decimals, then read as a float (108 -> the float nearest 0.850394).
float gridValue(int step) {
    char text[32];
    // The divisor is a double, since integer division would give 0 for every step below 127. Going
    // through text matters too: 108 / 127 is 0.8503937..., which becomes "0.850394", and the float
    // nearest that text need not equal the float nearest the quotient.
    std::snprintf(text, sizeof text, "%.6f", step / 127.0);
    return std::strtof(text, nullptr);
}

TEST(FactoryBank, RecordLayoutIsTwoHundredLittleEndianBytes) {
    // The parts add up without padding: 8 bytes of reserved ints, 38 floats of 4 bytes (152) and
    // 40 bytes of name make 200. A change to the record that breaks this stops the build rather
    // than failing at run time.
    static_assert(sizeof(ProgramRecord) == 200, "record size");
    static_assert(offsetof(ProgramRecord, reserved0) == 0 && offsetof(ProgramRecord, reserved1) == 4,
                  "reserved fields");
    static_assert(offsetof(ProgramRecord, value) == 8, "slot 2 at byte 8");
    static_assert(offsetof(ProgramRecord, name) == 160, "name at byte 160");
    // 128 records of 200 bytes each, with nothing before, between or after them.
    static_assert(sizeof(factoryBank) == 25600, "bank size");

    // Read as bytes: the reserved ints and "volume" (slot 5, byte 20) of
    // program 0, least significant byte first.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&factoryBank[0]);
    // The int 1 as it lies in memory with the low byte first. A big-endian build would hold 0, 0,
    // 0, 1 and fail the comparison.
    const unsigned char one[4] = {1, 0, 0, 0};
    EXPECT_EQ(std::memcmp(bytes, one, 4), 0);
    EXPECT_EQ(std::memcmp(bytes + 4, one, 4), 0);
    const float volume = 0.850394f;
    uint32_t bits;
    // Copying the bytes gives the float's bit pattern without reading it through a pointer of
    // another type. The shifts below then pick bytes by significance, whatever the host's byte
    // order: 0.850394f is 0x3F59B36C, so bytes 20 to 23 must be 6C, B3, 59, 3F.
    std::memcpy(&bits, &volume, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(bytes[20 + i], (bits >> (8 * i)) & 0xFFu) << "byte " << 20 + i;
    EXPECT_EQ(std::strcmp(reinterpret_cast<const char*>(bytes + 160), "Brass"), 0);
}

TEST(FactoryBank, NamesAreTheTableNamesZeroFilled) {
    for (int n = 0; n < kProgramCount; ++n) {
        const char* name = factoryBank[n].name;
        // The search is bounded by the field, so a name with no terminator yields the field's full
        // size instead of running into the next record.
        const size_t length = strnlen(name, sizeof factoryBank[n].name);
        // Must be an ASSERT: it leaves the test before EXPECT_STREQ could read past an
        // unterminated name.
        ASSERT_LT(length, 40u) << "program " << n << " is not terminated";
        EXPECT_STREQ(name, kNames[n]) << "program " << n;
        // Starts at the terminator itself. For "Brass" it checks bytes 5 to 39, so leftover
        // characters behind a shorter name are caught although string comparison would not see
        // them.
        for (size_t i = length; i < 40; ++i) EXPECT_EQ(name[i], '\0') << "program " << n << " byte " << i;
    }
}

TEST(FactoryBank, FourRecordsAreExactlyAsPublished) {
    // Slot by slot, programs 0 "Brass", 4 "Moving Strings", 31 "Synth Bass I
    // (unison)" and 56 "Gong (play low chords)".
    struct Row {
        int slot;
        // One column per program, in the order of the programs array below; the two must be
        // changed together.
        float value[4];
    };
    // The decimals are float literals with up to six places, the precision of the bank, so each
    // one rounds to the stored float and can be compared without a tolerance.
    const Row rows[] = {
        {2, {0, 0, 0, 0}},
        {3, {0, 0, 0, 0}},
        {4, {0, 0, 0, 0}},
        {5, {0.850394f, 0.267717f, 0.590551f, 0.716535f}},
        {6, {-1, 0, -1, -1}},
        {7, {0, 0, 0, 0}},
        {8, {0, 0, 0, 0}},
        {9, {0, 0, 0, 0}},
        {10, {0, 0, 0, 0}},
        {11, {0.15748f, 0.496063f, 0.456693f, 1}},
        {12, {0.385827f, 0, 0.125984f, 0}},
        {13, {0, 0, 0, 0}},
        {14, {0, 0, 0.007874f, 0}},
        {15, {0.80315f, 0.307087f, 0.448819f, 0.80315f}},
        {16, {1, 0, 1, 1}},
        {17, {0, 1, 1, 1}},
        {18, {1, 1, 0, 0}},
        {19, {0, 1, 1, 0}},
        {20, {0, 0.110236f, 0.80315f, 0}},
        {21, {0, 0, 0.393701f, 0.440945f}},
        {22, {0.25f, 0.25f, 0.375f, 0.25f}},
        {23, {0.275591f, 0.606299f, 0.251969f, 0.551181f}},
        {24, {0.102362f, 0.15748f, 0, 0.84252f}},
        {25, {0, 0, 0, 1}},
        {26, {0.456693f, 0.031496f, 0.519685f, 0.03937f}},
        {27, {0, 0, 0, 0}},
        {28, {0.677165f, 0.874016f, 0.275591f, 0.566929f}},
        {29, {0, 0, 0, 0}},
        {30, {0.023622f, 0.102362f, 0, 0.023622f}},
        {31, {0.385827f, 0.685039f, 0.267717f, 0.377953f}},
        {32, {0.354331f, 0.692913f, 0, 1}},
        {33, {0.251969f, 0.275591f, 0.283465f, 0.771654f}},
        {34, {1, 0, 0, 1}},
        {35, {0, 1, 0, 0}},
        {36, {0.5f, 0.5f, 0.5f, 0.5f}},
        {37, {0, 0, 1, 0}},
        {38, {0, 0, 0, 0}},
        {39, {0, 0, 0, 0}},
    };
    const int programs[4] = {0, 4, 31, 56};
    for (int p = 0; p < 4; ++p) {
        const ProgramRecord& record = factoryBank[programs[p]];
        EXPECT_EQ(record.reserved0, 1);
        EXPECT_EQ(record.reserved1, 1);
        for (const Row& row : rows)
            EXPECT_EQ(record.slot(row.slot), row.value[p])
                << "program " << programs[p] << " slot " << row.slot;
    }
}

TEST(FactoryBank, EveryValueLiesOnItsGrid) {
    std::set<float> steps;
    // Both ends are exact: step 0 reads back as 0 and step 127 as 1. Membership in this set is
    // float equality, so a value that is off by one unit in its last place fails.
    for (int s = 0; s <= 127; ++s) steps.insert(gridValue(s));
    const std::set<float> switchValues = {0.0f, 1.0f};
    const std::set<float> transposeValues = {-1.0f, 0.0f, 1.0f};
    // These need a rule of their own because the inner steps miss the 1/127 grid: 0.25 would be
    // step 31.75.
    const std::set<float> highPassSteps = {0.0f, 0.125f, 0.25f, 0.375f};
    // Parameters that every factory program leaves at rest: both bender
    // amounts, the LFO button, the arpeggiator, "lfo_mode", the two reserved
    // slots; "panning" in the middle.
    const std::set<int> atZero = {2, 3, 4, 7, 8, 9, 10, 13, 38, 39};
    // 0 and 1 are also grid steps, so the general rule would let a switch through at 0.496063.
    // Listing the switch slots here narrows them to the two end values.
    const std::set<int> switches = {16, 17, 18, 19, 25, 29, 34, 35, 37};
    // Program numbers, unlike the two sets above, which hold slot numbers. They are the four
    // programs with "(unison)" in their names.
    const std::set<int> unison = {31, 43, 44, 45};

    for (int n = 0; n < kProgramCount; ++n) {
        const ProgramRecord& record = factoryBank[n];
        EXPECT_EQ(record.reserved0, 1) << "program " << n;
        EXPECT_EQ(record.reserved1, 1) << "program " << n;
        for (int k = 2; k <= 39; ++k) {
            const float v = record.slot(k);
            const char* rule;
            bool ok;
            // The slot sets and the single slots tested below do not overlap, so each slot meets
            // exactly one rule. The sixteen slots that no branch claims, such as 5 and 11, fall
            // through to the 1/127 grid; a slot left out of its set by mistake would be held to
            // that looser rule.
            if (atZero.count(k)) {
                rule = "at rest (0)";
                ok = v == 0.0f;
            } else if (k == 36) {
                rule = "centred (0.5)";
                // The middle needs its own case, since 0.5 would be step 63.5 and is not on the
                // grid.
                ok = v == 0.5f;
            } else if (k == 6) {
                rule = "-1, 0 or 1";
                ok = transposeValues.count(v) == 1;
            } else if (switches.count(k)) {
                rule = "0 or 1";
                ok = switchValues.count(v) == 1;
            } else if (k == 22) {
                rule = "a high-pass step";
                ok = highPassSteps.count(v) == 1;
            } else {
                rule = "a multiple of 1/127 to six decimals";
                ok = steps.count(v) == 1;
            }
            // An EXPECT lets the sweep continue, so one run reports every offending slot together
            // with the rule it broke.
            EXPECT_TRUE(ok) << "program " << n << " slot " << k << " = " << v << " is not " << rule;
        }
        // Slot 37 has already passed as 0 or 1; this ties the value to the program, so a unison
        // flag missing from 43 or set on 42 also fails.
        EXPECT_EQ(record.slot(37), unison.count(n) ? 1.0f : 0.0f) << "unisono in program " << n;
    }
}

}  // namespace
}  // namespace kavo
