// What the checks share: an instance opened the way a sequencer opens one,
// the parameter indexes by name, a plain patch whose pitch and times can be
// measured, playing a list of timed MIDI messages through host blocks, and
// the proof that an instance still works after a check's abuse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/PluginHost.h"

namespace kavo::validation {

using test::MidiMessage;
using test::PluginHost;

constexpr int32_t kParameterCount = 43;
constexpr int32_t kProgramCount = 128;

// Host parameter indexes.
enum Parameter : int32_t {
    kMidiLearn = 0,
    kBender = 1,
    kBenderDco = 2,
    kBenderVcf = 3,
    kLfoTrigger = 4,
    kVolume = 5,
    kOctaveTranspose = 6,
    kMasterTune = 7,
    kTransposeSwitch = 8,
    kHoldSwitch = 9,
    kArpeggioSwitch = 10,
    kArpeggioMode = 11,
    kArpeggioRange = 12,
    kArpeggioRate = 13,
    kLfoRate = 14,
    kLfoDelay = 15,
    kLfoMode = 16,
    kDcoLfo = 17,
    kDcoPwm = 18,
    kDcoPwmMod = 19,
    kDcoPulseSwitch = 20,
    kDcoSawSwitch = 21,
    kDcoSubSwitch = 22,
    kDcoSub = 23,
    kDcoNoise = 24,
    kHpfFrq = 25,
    kVcfFrq = 26,
    kVcfRes = 27,
    kVcfEnvInvert = 28,
    kVcfEnv = 29,
    kVcfLfo = 30,
    kVcfKbd = 31,
    kVcaMode = 32,
    kEnvAttack = 33,
    kEnvDecay = 34,
    kEnvSustain = 35,
    kEnvRelease = 36,
    kChorusOffSwitch = 37,
    kChorusISwitch = 38,
    kChorusIISwitch = 39,
    kPanning = 40,
    kStereoSwitch = 41,
    kUnisono = 42,
};

// +12 dBFS: no sample of a working instance goes above it.
constexpr float kLoudest = 3.981f;

// The plug-in library every check loads: the one built beside this program
// unless the command line names another.
std::string& pluginPath();

// Opened through the entry point, answering like a real host, at the rate
// and block size given, mains on. Null (with the reason in *why) when the
// library or main fails.
std::unique_ptr<PluginHost> openInstance(float sampleRate, int32_t blockSize, std::string* why = nullptr);

// A single sawtooth through an open filter, envelope attack and release as
// given, sustain full, no LFO, noise, chorus, bend or arpeggio, tune at the
// centre, stereo output panned to the middle. Written in index order.
void plainPatch(PluginHost& host, float attack = 0.0f, float release = 0.3f);

// Back to a playing state after anything: HOLD and ARPEGGIO off, then
// pedal up, bend centred and all notes off on all 16 channels.
void releaseEverything(PluginHost& host);

struct TimedMidi {
    int64_t frame;  // from the start of the render
    uint8_t status, data1, data2;
};

struct Stereo {
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

// Renders frames in host blocks of the sizes nextBlock gives (a constant
// when null: the size given to openInstance is not known here, so 256),
// each message delivered in the block holding its frame at its deltaFrames.
// processReplacing, or process when replacing is false.
Stereo play(PluginHost& host, const std::vector<TimedMidi>& messages, int64_t frames,
            const std::function<int32_t()>& nextBlock = {}, bool replacing = true);

double peakOf(const std::vector<float>& x, std::size_t begin = 0, std::size_t end = SIZE_MAX);
double peakOf(const Stereo& s, std::size_t begin = 0, std::size_t end = SIZE_MAX);
bool finite(const Stereo& s);
std::vector<double> widen(const std::vector<float>& x);

// A level as dBFS for the figures; silence reads -240 dBFS, not minus infinity.
double dbfs(double level);

// Empty when the instance plays a clean A4: after releaseEverything it
// falls silent (below -120 dBFS) within 4 s; with the plain patch note 69
// then sounds finite, between -40 and +12 dBFS, at 440 Hz
// within 1 %, and after its release the output falls silent (below
// -120 dBFS) within 2 s. Otherwise what went wrong.
std::string cleanNoteProblem(PluginHost& host, float sampleRate);

}  // namespace kavo::validation
