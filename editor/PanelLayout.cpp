#include "editor/PanelLayout.h"

#include "synth/ParameterTable.h"

namespace kavo {

namespace {

using Layout = std::array<LayoutRow, kLayoutRowCount + 1>;

// The controls, with the panel legend each stands beside.
constexpr LayoutRow kControlRows[] = {
    {kBackground, 0, 0, 0, kPanelBitmap, nullptr},
    {kOnOffButton, 857, 43, 0, 2205, "unisono"},           // SPECIAL: UNISONO
    {kOnOffButton, 828, 43, 0, 2205, "stereo_switch"},     // SPECIAL: STEREO
    {kKnob, 80, 52, 0, 0, "master_tune"},                  // TUNE
    {kSlider, 22, 127, 0, 0, "bender_dco"},                // DCO bend amount
    {kSlider, 41, 127, 0, 0, "bender_vcf"},                // VCF bend amount
    {kSlider, 60, 127, 0, 0, "bender"},                    // BEND
    {kSwitch3, 82, 142, 0, 0, "octave_transpose"},         // OCTAVE TRANSPOSE: UP, NORMAL, DOWN
    {kKickButton, 75, 182, 0, 2208, "lfo_trigger"},        // LFO TRIG
    {kOnOffButton, 125, 43, 0, 2205, "transpose_switch"},  // TRANSPOSE
    {kOnOffButton, 152, 43, 0, 2206, "hold_switch"},       // HOLD
    {kOnOffButton, 184, 43, 0, 2207, "arpeggio_switch"},   // ARPEGGIO ON/OFF
    {kSwitch3, 205, 48, 0, 0, "arpeggio_mode"},            // MODE: UP, UP/DN, DN
    {kSwitch3, 242, 48, 0, 0, "arpeggio_range"},           // RANGE: 1, 2, 3
    {kSlider, 260, 33, 0, 0, "arpeggio_rate"},             // RATE
    {kSlider, 281, 33, 0, 0, "lfo_rate"},                  // LFO RATE
    {kSlider, 299, 33, 0, 0, "lfo_delay"},                 // LFO DELAY
    {kSwitch2, 314, 56, 0, 0, "lfo_mode"},                 // LFO MODE: AUTO, MAN
    {kSlider, 346, 33, 0, 0, "dco_lfo"},                   // DCO LFO
    {kSlider, 364, 33, 0, 0, "dco_pwm"},                   // DCO PWM
    {kSwitch3, 379, 48, 0, 0, "dco_pwm_mod"},              // LFO, MAN, ENV
    {kOnOffButton, 407, 43, 0, 2205, "dco_pulse_switch"},  // pulse symbol
    {kOnOffButton, 423, 43, 0, 2206, "dco_saw_switch"},    // sawtooth symbol
    {kOnOffButton, 439, 43, 0, 2207, "dco_sub_switch"},    // sub-oscillator symbol
    {kSlider, 460, 33, 0, 0, "dco_sub"},                   // SUB
    {kSlider, 478, 33, 0, 0, "dco_noise"},                 // NOISE
    {kSlider, 502, 33, 0, 0, "hpf_frq"},                   // HPF FREQ
    {kSlider, 526, 33, 0, 0, "vcf_frq"},                   // VCF FREQ
    {kSlider, 543, 33, 0, 0, "vcf_res"},                   // VCF RES
    {kSwitch2, 565, 56, 0, 0, "vcf_env_invert"},           // normal / inverted envelope
    {kSlider, 581, 33, 0, 0, "vcf_env"},                   // VCF ENV
    {kSlider, 600, 33, 0, 0, "vcf_lfo"},                   // VCF LFO
    {kSlider, 618, 33, 0, 0, "vcf_kbd"},                   // VCF KYBD
    {kSwitch2, 640, 56, 0, 0, "vca_mode"},                 // VCA: ENV, GATE
    {kSlider, 668, 33, 0, 0, "volume"},                    // VCA LEVEL
    {kSlider, 689, 33, 0, 0, "env_attack"},                // ENV A
    {kSlider, 707, 33, 0, 0, "env_decay"},                 // ENV D
    {kSlider, 726, 33, 0, 0, "env_sustain"},               // ENV S
    {kSlider, 743, 33, 0, 0, "env_release"},               // ENV R
    {kKickButton, 765, 52, 0, 2209, "chorus_off_switch"},  // CHORUS OFF
    {kOnOffButton, 781, 43, 0, 2206, "chorus_I_switch"},   // CHORUS I
    {kOnOffButton, 797, 43, 0, 2207, "chorus_II_switch"},  // CHORUS II
};
static_assert(sizeof(kControlRows) / sizeof(kControlRows[0]) == kFirstKeyRow, "42 rows before the keys");

constexpr bool everyRowIsAParameter() {
    for (const LayoutRow& row : kControlRows)
        if (row.parameter != nullptr && parameterIndexOf(row.parameter) < 0) return false;
    return true;
}
static_assert(everyRowIsAParameter(), "each control row names a parameter of the parameter table");

// One octave is 154 pixels: seven white keys 22 wide side by side, the
// black keys over the upper part of their neighbours. Offsets of the
// semitones from the octave's C, and the picture of each.
constexpr int kSemitoneOffset[12] = {0, 14, 22, 41, 44, 66, 80, 88, 104, 110, 129, 132};
constexpr int kSemitoneBitmap[12] = {2210, 2217, 2211, 2217, 2212, 2213, 2217, 2214, 2217, 2215, 2217, 2216};
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int kBlackSemitones[5] = {1, 3, 6, 8, 10};
constexpr int kKeyboardLeft = 130;
constexpr int kKeyboardTop = 111;
constexpr int kOctaveWidth = 154;

constexpr LayoutRow keyRow(int key, int x, int bitmap) {
    return {kKey, x, kKeyboardTop, key, bitmap, nullptr};
}

// Each octave's white keys C to B, then its black keys, so that the black
// keys come later; the top C last.
constexpr Layout buildLayout() {
    Layout rows{};
    int r = 0;
    for (const LayoutRow& row : kControlRows) rows[r++] = row;
    for (int octave = 0; octave < 5; ++octave) {
        for (int s : kWhiteSemitones)
            rows[r++] = keyRow(12 * octave + s, kKeyboardLeft + kOctaveWidth * octave + kSemitoneOffset[s],
                               kSemitoneBitmap[s]);
        for (int s : kBlackSemitones)
            rows[r++] = keyRow(12 * octave + s, kKeyboardLeft + kOctaveWidth * octave + kSemitoneOffset[s],
                               kSemitoneBitmap[s]);
    }
    rows[r++] = keyRow(60, kKeyboardLeft + kOctaveWidth * 5, kTopKeyBitmap);
    rows[r] = {kEnd, 0, 0, 0, 0, nullptr};
    return rows;
}

}  // namespace

constexpr Layout panelLayout = buildLayout();

static_assert(panelLayout[kFirstKeyRow].x == kKeyboardLeft && panelLayout[kFirstKeyRow].key == 0,
              "lowest C first");
static_assert(panelLayout[kLayoutRowCount - 1].key == 60 && panelLayout[kLayoutRowCount - 1].x == 900,
              "top C last");
static_assert(panelLayout[kLayoutRowCount].kind == kEnd, "the end row closes the table");

}  // namespace kavo
