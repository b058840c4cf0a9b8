/*
 * Opens the plug-in, sets it to a known sound, renders timed MIDI through it and judges the
 * result. The functions share no state but the library path; everything else lives in the host the
 * caller passes along. An instance comes from openInstance, is shaped by plainPatch or single
 * parameter writes, and is heard through play, whose Stereo buffers the level and finiteness
 * helpers then read. cleanNoteProblem chains these steps and leaves the host on the plain patch.
 */
#include "validation/Session.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "support/Signal.h"

namespace kavo::validation {

std::string& pluginPath() {
    // Set on the first call and shared from then on; assigning through the returned reference
    // changes the library for later openInstance calls.
    static std::string path = KAVO_PLUGIN_PATH;
    return path;
}

// The caller owns the returned host. *why is written only on failure, so a string reused across
// calls keeps its old text after a success.
std::unique_ptr<PluginHost> openInstance(float sampleRate, int32_t blockSize, std::string* why) {
    auto host = std::make_unique<PluginHost>(2400, pluginPath().c_str());
    if (!host->open()) {
        if (why != nullptr) *why = host->error().empty() ? "main returned no instance" : host->error();
        return nullptr;
    }
    host->answerLikeARealHost();
    host->dispatch(vst::effOpen);
    host->start(sampleRate, blockSize);
    return host;
}

// The table is matched to parameters by position alone: a row left out shifts all later values
// down one index and leaves a silent zero at the end.
void plainPatch(PluginHost& host, float attack, float release) {
    // Host values 0..1; three-state switches read 0, 0.5, 1.
    const float values[kParameterCount] = {
        0.0f,     // midi_learn
        -1.0f,    // bender: not written (see below)
        0.0f,     // bender_dco
        0.0f,     // bender_vcf
        0.0f,     // lfo_trigger
        0.6f,     // volume
        0.5f,     // octave_transpose
        0.5f,     // master_tune: concert pitch
        0.0f,     // transpose_switch
        0.0f,     // hold_switch
        0.0f,     // arpeggio_switch
        0.0f,     // arpeggio_mode
        0.0f,     // arpeggio_range
        0.5f,     // arpeggio_rate
        0.5f,     // lfo_rate
        0.0f,     // lfo_delay
        0.0f,     // lfo_mode
        0.0f,     // dco_lfo
        0.0f,     // dco_pwm
        0.5f,     // dco_pwm_mod
        0.0f,     // dco_pulse_switch
        1.0f,     // dco_saw_switch
        0.0f,     // dco_sub_switch
        0.0f,     // dco_sub
        0.0f,     // dco_noise
        0.0f,     // hpf_frq
        1.0f,     // vcf_frq
        0.0f,     // vcf_res
        0.0f,     // vcf_env_invert
        0.0f,     // vcf_env
        0.0f,     // vcf_lfo
        0.0f,     // vcf_kbd
        0.0f,     // vca_mode: envelope
        attack,   // env_attack
        0.3f,     // env_decay
        1.0f,     // env_sustain
        release,  // env_release
        0.0f,     // chorus_off_switch
        0.0f,     // chorus_I_switch
        0.0f,     // chorus_II_switch
        0.5f,     // panning
        1.0f,     // stereo_switch
        0.0f,     // unisono
    };
    // The bender is left where it is: with the oscillator and filter bend
    // amounts at 0 its position changes nothing.
    for (int32_t i = 0; i < kParameterCount; ++i)
        if (i != kBender) host.setParameter(i, values[i]);
}

void releaseEverything(PluginHost& host) {
    // HOLD and ARPEGGIO off first, as a player would before letting go.
    host.setParameter(kHoldSwitch, 0.0f);
    host.setParameter(kArpeggioSwitch, 0.0f);
    // Three messages for each channel, 48 in all. The bend's data bytes are low then high, so 0,
    // 64 means 64 * 128 + 0 = 8192, the middle of 0 to 16383. Nothing is rendered here; the caller
    // must play on to hear notes fade.
    std::vector<MidiMessage> reset;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        reset.push_back({static_cast<uint8_t>(0xB0 | channel), 64, 0});   // pedal up
        reset.push_back({static_cast<uint8_t>(0xE0 | channel), 0, 64});   // bend centred
        reset.push_back({static_cast<uint8_t>(0xB0 | channel), 123, 0});  // all notes off
    }
    host.sendMidi(reset);
}

// Messages must be sorted by frame, since one cursor walks the list once; those at or past frames
// are never sent.
Stereo play(PluginHost& host, const std::vector<TimedMidi>& messages, int64_t frames,
            const std::function<int32_t()>& nextBlock, bool replacing) {
    Stereo out;
    out.left.resize(static_cast<std::size_t>(frames));
    out.right.resize(static_cast<std::size_t>(frames));
    std::size_t next = 0;
    int64_t at = 0;
    std::vector<MidiMessage> block;
    while (at < frames) {
        int32_t size = nextBlock ? nextBlock() : 256;
        // At least 1 frame, so that a zero or negative size cannot stall the loop, and at most
        // what remains, so that the last block ends exactly at the buffer's end.
        size = static_cast<int32_t>(std::min<int64_t>(std::max(size, 1), frames - at));
        block.clear();
        while (next < messages.size() && messages[next].frame < at + size) {
            const TimedMidi& m = messages[next++];
            // With blocks of 256, a message at frame 600 goes out with the block starting at 512,
            // at delta 88. One listed too late gets delta 0 instead of a negative offset.
            const int32_t delta = static_cast<int32_t>(std::max<int64_t>(m.frame - at, 0));
            block.push_back({m.status, m.data1, m.data2, delta});
        }
        if (!block.empty()) host.sendMidi(block);
        host.renderInto(out.left.data() + at, out.right.data() + at, size, replacing);
        at += size;
    }
    return out;
}

// An end past the buffer is clipped, so the SIZE_MAX default means up to the last sample; an empty
// range gives 0.
double peakOf(const std::vector<float>& x, std::size_t begin, std::size_t end) {
    double p = 0.0;
    for (std::size_t i = begin; i < std::min(end, x.size()); ++i) {
        const double v = std::fabs(static_cast<double>(x[i]));
        if (!(v <= p)) p = v;  // NaN wins
    }
    return p;
}

double peakOf(const Stereo& s, std::size_t begin, std::size_t end) {
    return std::max(peakOf(s.left, begin, end), peakOf(s.right, begin, end));
}

// The left length bounds both channels, so they must be equally long, as play makes them. An empty
// render counts as finite.
bool finite(const Stereo& s) {
    for (std::size_t i = 0; i < s.size(); ++i)
        if (!std::isfinite(s.left[i]) || !std::isfinite(s.right[i])) return false;
    return true;
}

double dbfs(double level) {
    return 20.0 * std::log10(std::max(level, 1e-12));
}

std::vector<double> widen(const std::vector<float>& x) {
    return std::vector<double>(x.begin(), x.end());
}

std::string cleanNoteProblem(PluginHost& host, float sampleRate) {
    releaseEverything(host);
    const auto silenceFrames = static_cast<int64_t>(sampleRate * 4.0f);
    // Whatever still sounds dies away; then it must be quiet.
    const Stereo settle = play(host, {}, silenceFrames);
    // Only the last tenth of a second counts: at 44100 Hz, frames 171990 to 176400 of the settling
    // render.
    const double left = peakOf(settle, settle.size() - static_cast<std::size_t>(sampleRate / 10));
    if (left > 1.0e-6) {
        std::ostringstream why;
        why << "still sounding 4 s after all notes off (peak " << left << ")";
        return why.str();
    }
    plainPatch(host);
    const auto noteFrames = static_cast<int64_t>(sampleRate * 0.4f);
    const auto tailFrames = static_cast<int64_t>(sampleRate * 2.0f);
    const Stereo note = play(host, {{0, 0x90, 69, 100}, {noteFrames, 0x80, 69, 0}}, noteFrames + tailFrames);
    std::ostringstream why;
    // Must precede the level test: a NaN peak would fail both comparisons there and so pass as a
    // normal level.
    if (!finite(note)) return "the note after it is not finite";
    const double peak = peakOf(note, 0, static_cast<std::size_t>(noteFrames));
    if (peak < 0.01 || peak > kLoudest) {
        why << "the note after it peaks at " << peak;
        return why.str();
    }
    // Pitch is read from the held note without its first quarter, which keeps the onset out: at
    // 44100 Hz frames 4410 to 17640, 0.3 s or about 132 cycles of A4.
    const auto begin = static_cast<std::size_t>(noteFrames / 4);
    std::vector<double> middle(note.left.begin() + static_cast<long>(begin),
                               note.left.begin() + static_cast<long>(noteFrames));
    const double f = test::zeroCrossingFrequency(middle, sampleRate);
    if (std::fabs(f - 440.0) > 4.4) {
        why << "the A4 after it plays at " << f << " Hz";
        return why.str();
    }
    const auto lastTenth = static_cast<std::size_t>(note.size() - static_cast<std::size_t>(sampleRate / 10));
    const double tail = peakOf(note, lastTenth);
    if (tail > 1.0e-6) {
        why << "the note after it still sounds 2 s after its release (peak " << tail << ")";
        return why.str();
    }
    return {};
}

}  // namespace kavo::validation
