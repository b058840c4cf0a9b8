#include "synth/ParameterTable.h"

namespace kavo {

const ParameterInfo parameterTable[kParameterCount] = {
    {"midi_learn", "MIDI Control Learn", TwoState, 0},
    {"bender", "Pitch Bender", Continuous, 0},
    {"bender_dco", "DCO", Continuous, 2},
    {"bender_vcf", "VCF", Continuous, 3},
    {"lfo_trigger", "LFO Button", Continuous, 4},
    {"volume", "Volume", Continuous, 5},
    {"octave_transpose", "Transpose", ThreeState, 6},
    {"master_tune", "Tune", Continuous, 0},
    {"transpose_switch", "Transpose SW", TwoState, 0},
    {"hold_switch", "Hold", TwoState, 0},
    {"arpeggio_switch", "Arpeggio On", TwoState, 7},
    {"arpeggio_mode", "Arpeggio Mode", ThreeState, 8},
    {"arpeggio_range", "Arpeggio Range", ThreeState, 9},
    {"arpeggio_rate", "Arpeggio Rate", Continuous, 10},
    {"lfo_rate", "LFO Rate", Continuous, 11},
    {"lfo_delay", "LFO Delay", Continuous, 12},
    {"lfo_mode", "LFO Mode", TwoState, 13},
    {"dco_lfo", "DCO LFO", Continuous, 14},
    {"dco_pwm", "DCO PWM", Continuous, 15},
    {"dco_pwm_mod", "DCO PWM Mode", ThreeState, 16},
    {"dco_pulse_switch", "Pulse", TwoState, 17},
    {"dco_saw_switch", "Sawtooth", TwoState, 18},
    {"dco_sub_switch", "DCO Sub Switch", TwoState, 19},
    {"dco_sub", "DCO Sub", Continuous, 20},
    {"dco_noise", "Noise", Continuous, 21},
    {"hpf_frq", "HPF Frequency", Continuous, 22},
    {"vcf_frq", "VCF Frequency", Continuous, 23},
    {"vcf_res", "VCF Resoncance", Continuous, 24},
    {"vcf_env_invert", "VCF Envelope Invert", TwoState, 25},
    {"vcf_env", "VCF Envelope", Continuous, 26},
    {"vcf_lfo", "VCF LFO", Continuous, 27},
    {"vcf_kbd", "VCF Keyboard", Continuous, 28},
    {"vca_mode", "VCA Mode", TwoState, 29},
    {"env_attack", "Attack", Continuous, 30},
    {"env_decay", "Decay", Continuous, 31},
    {"env_sustain", "Sustain", Continuous, 32},
    {"env_release", "Release", Continuous, 33},
    {"chorus_off_switch", "Chorus Off", TwoState, 0},
    {"chorus_I_switch", "Chorus I", TwoState, 34},
    {"chorus_II_switch", "Chorus II", TwoState, 35},
    {"panning", "Panning", Continuous, 36},
    {"stereo_switch", "Stereo Mode", TwoState, 0},
    {"unisono", "UniSono", TwoState, 37},
};

const int programSlotParameter[kProgramSlotCount] = {
    2,  3,  4,  5,  6,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22,
    23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 38, 39, 40, 42,
};

}  // namespace kavo
