#include "tools/ParameterNames.h"

#include <strings.h>

namespace kavo {

const ParameterName toolParameterNames[kToolParameterCount] = {
    {"midi_learn", "MIDI Control Learn"},
    {"bender", "Pitch Bender"},
    {"bender_dco", "DCO"},
    {"bender_vcf", "VCF"},
    {"lfo_trigger", "LFO Button"},
    {"volume", "Volume"},
    {"octave_transpose", "Transpose"},
    {"master_tune", "Tune"},
    {"transpose_switch", "Transpose SW"},
    {"hold_switch", "Hold"},
    {"arpeggio_switch", "Arpeggio On"},
    {"arpeggio_mode", "Arpeggio Mode"},
    {"arpeggio_range", "Arpeggio Range"},
    {"arpeggio_rate", "Arpeggio Rate"},
    {"lfo_rate", "LFO Rate"},
    {"lfo_delay", "LFO Delay"},
    {"lfo_mode", "LFO Mode"},
    {"dco_lfo", "DCO LFO"},
    {"dco_pwm", "DCO PWM"},
    {"dco_pwm_mod", "DCO PWM Mode"},
    {"dco_pulse_switch", "Pulse"},
    {"dco_saw_switch", "Sawtooth"},
    {"dco_sub_switch", "DCO Sub Switch"},
    {"dco_sub", "DCO Sub"},
    {"dco_noise", "Noise"},
    {"hpf_frq", "HPF Frequency"},
    {"vcf_frq", "VCF Frequency"},
    {"vcf_res", "VCF Resoncance"},
    {"vcf_env_invert", "VCF Envelope Invert"},
    {"vcf_env", "VCF Envelope"},
    {"vcf_lfo", "VCF LFO"},
    {"vcf_kbd", "VCF Keyboard"},
    {"vca_mode", "VCA Mode"},
    {"env_attack", "Attack"},
    {"env_decay", "Decay"},
    {"env_sustain", "Sustain"},
    {"env_release", "Release"},
    {"chorus_off_switch", "Chorus Off"},
    {"chorus_I_switch", "Chorus I"},
    {"chorus_II_switch", "Chorus II"},
    {"panning", "Panning"},
    {"stereo_switch", "Stereo Mode"},
    {"unisono", "UniSono"},
};

int findParameterByName(const std::string& name) {
    for (int i = 0; i < kToolParameterCount; ++i)
        if (name == toolParameterNames[i].internal || name == toolParameterNames[i].display) return i;
    for (int i = 0; i < kToolParameterCount; ++i)
        if (strcasecmp(name.c_str(), toolParameterNames[i].internal) == 0 ||
            strcasecmp(name.c_str(), toolParameterNames[i].display) == 0)
            return i;
    return -1;
}

}  // namespace kavo
