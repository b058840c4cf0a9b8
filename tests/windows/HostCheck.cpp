// kavo60-hostcheck: loads a built plug-in library through its entry point
// and checks what a host sees of it: identity, parameters, programs and the
// sound of a rendered note. Everything it learns goes into a results file
// (one "key value" line each) and the rendered samples into a raw file, so
// that a run against the Windows DLL (under wine) can be compared with a run
// against the Linux library: texts must match exactly, levels and pitches
// within small tolerances, and the two renderings sample by sample.
//
//   kavo60-hostcheck PLUGIN --results FILE [--compare OTHER_RESULTS]
//                    [--within DB] [--differ]
//                    [--entry main|VSTPluginMain] [--editor] [--expect-sound]
//
// --within sets how far below the signal the difference of the two
// renderings must stay (default -60 dB, which covers two C libraries'
// mathematical functions); --differ also asks that they are not identical,
// as when one run forces the plug-in's baseline build and the other runs
// its AVX2/FMA build.
//
// The last line is "hostcheck: N passed, N failed"; the exit code is 0 only
// when nothing failed.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PluginHost.h"
#if defined(_WIN32)
#include "EditorCheck.h"
#endif
#include "hostkit/EventList.h"
#include "synth/ParameterTable.h"

namespace kavo::wintest {
namespace {

// Announced to the plug-in by prepareAudio and used again to turn seconds into blocks and
// crossings into hertz, so both sides must keep to the same numbers.
constexpr int kSampleRate = 44100;
constexpr int kBlockSize = 512;

// Empty strings and a zoom of 0 mean that an option was not given; parseOptions decides from them
// whether the command line is complete.
struct Options {
    std::string plugin;
    std::string results;
    std::string compare;
    std::string entry = "main";
    bool editor = false;
    bool expectSound = false;
    int defaultZoom = 0;  // --default-zoom: only check the editor's first zoom
    // Negative, since it limits the difference relative to the signal. The measured ratio has to
    // lie below it.
    double withinDb = -60.0;
    bool differ = false;
};

// The vector keeps the order in which results were put, for the file; the map serves lookup by
// key. put fills both, so a key in order can be found in values.
class Results {
public:
    // A key must hold no space, since read splits there, and should be put once: a repeat replaces
    // the value but adds a second line to the file.
    void put(const std::string& key, const std::string& value) {
        order.push_back(key);
        values[key] = value;
    }
    void putNumber(const std::string& key, double value) {
        char text[64];
        // Nine significant digits are enough to tell two different float values apart, so equal
        // parameter texts mean equal parameters.
        std::snprintf(text, sizeof text, "%.9g", value);
        put(key, text);
    }
    bool write(const std::string& path) const {
        // Binary mode keeps line ends the same on Windows and Linux, so one build can read the
        // other's file without stray characters in the values.
        std::ofstream out(path, std::ios::binary);
        for (const std::string& key : order) out << key << ' ' << values.at(key) << '\n';
        return static_cast<bool>(out);
    }
    // Adds to what the object already holds, so it is meant for an empty one. False means that the
    // file could not be opened.
    bool read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) return false;
        std::string line;
        while (std::getline(in, line)) {
            // Splits at the first space, so a value may contain more of them. A line without a
            // space is skipped.
            const std::size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            put(line.substr(0, space), line.substr(space + 1));
        }
        return true;
    }
    const std::map<std::string, std::string>& all() const { return values; }
    bool has(const std::string& key) const { return values.count(key) != 0; }
    // Throws when the key is missing; callers ask has first.
    const std::string& get(const std::string& key) const { return values.at(key); }

private:
    std::vector<std::string> order;
    std::map<std::string, std::string> values;
};

// Goes by the table name, so a setup stays right when parameters change their order.
void setParameter(vst::AEffect* effect, const char* name, float value) {
    effect->setParameter(effect, parameterIndexOf(name), value);
}

std::string dispatchText(vst::AEffect* effect, int32_t opcode, int32_t index = 0) {
    return hostkit::text(effect, opcode, index);
}

// Keeps a name usable as one token of a results line.
std::string token(const std::string& text) {
    // An empty text becomes "-", since a value has to follow the key; "Kavo 60" becomes "Kavo_60".
    std::string out = text.empty() ? std::string("-") : text;
    for (char& c : out)
        if (c == ' ' || c == '\n' || c == '\r') c = '_';
    return out;
}

// Reads the record's own fields first and then asks the dispatcher for names, version and
// abilities. It changes no parameter or program. The stored results let compareResults find a
// difference between builds that the fixed expectations here do not cover.
void checkIdentity(vst::AEffect* effect, Checks& checks, Results& results) {
    checks.check(effect->magic == vst::kEffectMagic, "record magic is VstP");
    checks.check(effect->numPrograms == 128 && effect->numParams == kParameterCount,
                 "128 programs and %d parameters (saw %d, %d)", kParameterCount, effect->numPrograms,
                 effect->numParams);
    checks.check(effect->numInputs == 0 && effect->numOutputs == 2, "0 inputs, 2 outputs (saw %d, %d)",
                 effect->numInputs, effect->numOutputs);
    checks.check(effect->uniqueID == vst::fourCharCode('K', 'a', 'v', '6'), "unique ID Kav6");
    const int32_t flags = effect->flags;
    checks.check((flags & vst::effFlagsCanReplacing) && (flags & vst::effFlagsIsSynth) &&
                     !(flags & vst::effFlagsHasVu) && !(flags & vst::effFlagsHasClip),
                 "flags: can-replace and is-synth set, VU and clip clear (0x%x)",
                 static_cast<unsigned>(flags));
    checks.check(effect->processReplacing != nullptr && effect->process != nullptr &&
                     effect->setParameter != nullptr && effect->getParameter != nullptr,
                 "record carries process, processReplacing and parameter functions");

    const std::string name = dispatchText(effect, vst::effGetEffectName);
    const std::string product = dispatchText(effect, vst::effGetProductString);
    const std::string vendor = dispatchText(effect, vst::effGetVendorString);
    checks.check(name == "VstKavo6", "effect name \"%s\"", name.c_str());
    checks.check(product == "Kavo 60", "product \"%s\"", product.c_str());
    checks.check(vendor == "Velmora", "vendor \"%s\"", vendor.c_str());
    const intptr_t version = dispatch(effect, vst::effGetVendorVersion);
    checks.check(version == 1000, "vendor version %ld", static_cast<long>(version));

    struct CanDo {
        const char* text;
        intptr_t answer;
    };
    // 1 stands for yes and -1 for no. "receiveVstEvent" and "ReceiveVstEvents" are near misses of
    // the first entry and must be refused, so the plug-in has to compare the full text including
    // case.
    static const CanDo canDos[] = {{"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1},
                                   {"midiProgramNames", 1},  {"receiveVstEvent", -1},
                                   {"ReceiveVstEvents", -1}, {"sendVstEvents", -1}};
    for (const CanDo& c : canDos) {
        // The text is copied into a writable buffer, because the dispatcher takes a pointer to
        // non-const data.
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        const intptr_t answer = dispatch(effect, vst::effCanDo, 0, 0, text);
        checks.check(answer == c.answer, "canDo \"%s\" -> %ld", c.text, static_cast<long>(answer));
    }
    results.put("identity.name", token(name));
    results.put("identity.product", token(product));
    results.put("identity.vendor", token(vendor));
    // The editor flag is left out of the stored value, so builds that differ in it still compare
    // equal.
    results.putNumber("identity.flags", flags & ~vst::effFlagsHasEditor);
}

// Leaves the parameters changed by its sweep. checkPrograms runs after it, so what it reads there
// must come from the selected program.
void checkParameters(vst::AEffect* effect, Checks& checks, Results& results) {
    int namesMatching = 0;
    for (int i = 0; i < kParameterCount; ++i) {
        const std::string name = dispatchText(effect, vst::effGetParamName, i);
        if (name == parameterTable[i].displayName) ++namesMatching;
        results.put("param." + std::to_string(i) + ".name", token(name));
        results.put("param." + std::to_string(i) + ".label",
                    token(dispatchText(effect, vst::effGetParamLabel, i)));
    }
    checks.check(namesMatching == kParameterCount, "%d of %d parameter names as the table gives them",
                 namesMatching, kParameterCount);
    const std::string label = dispatchText(effect, vst::effGetParamLabel, parameterIndexOf("lfo_rate"));
    checks.check(label == "Hz", "LFO rate label \"%s\"", label.c_str());

    // Values written by the host come back quantised by kind.
    struct Case {
        const char* name;
        float written;
        float readBack;
    };
    // arpeggio_mode settles on three positions, so 0.2 reads 0 and 0.9 reads 1, while vcf_frq
    // comes back as written. stereo_switch already reads 1 for 0.11, so its threshold lies below
    // one half. The comparison is exact, which suits these values: 0, 0.3125, 0.5 and 1 have exact
    // float forms.
    static const Case cases[] = {
        {"vcf_frq", 0.3125f, 0.3125f},  {"unisono", 0.7f, 1.0f},       {"unisono", 0.05f, 0.0f},
        {"arpeggio_mode", 0.2f, 0.0f},  {"arpeggio_mode", 0.5f, 0.5f}, {"arpeggio_mode", 0.9f, 1.0f},
        {"stereo_switch", 0.11f, 1.0f}, {"volume", 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        const int index = parameterIndexOf(c.name);
        effect->setParameter(effect, index, c.written);
        const float value = effect->getParameter(effect, index);
        checks.check(value == c.readBack, "parameter %s written %g reads %g (expected %g)", c.name,
                     static_cast<double>(c.written), static_cast<double>(value),
                     static_cast<double>(c.readBack));
    }
    // Out-of-range indexes are ignored rather than written anywhere.
    effect->setParameter(effect, kParameterCount, 1.0f);
    effect->setParameter(effect, -1, 1.0f);
    checks.check(
        effect->getParameter(effect, kParameterCount) == 0.0f && effect->getParameter(effect, -1) == 0.0f,
        "parameters %d and -1 read 0", kParameterCount);

    // Every value and its display after a sweep of writes, for the comparison
    // with the other build.
    for (int i = 0; i < kParameterCount; ++i) {
        // Spreads hundredths between 0 and 1 over the parameters with no random source, so two
        // runs write the same values. Indexes 1, 2 and 3 give 0.37, 0.74 and 0.10, the last
        // because 111 leaves 10 after division by 101.
        effect->setParameter(effect, i, static_cast<float>((i * 37 % 101) / 100.0));
        // Read back instead of taking the written value, so the file holds what quantising left.
        results.putNumber("param." + std::to_string(i) + ".value", effect->getParameter(effect, i));
        results.put("param." + std::to_string(i) + ".display",
                    token(dispatchText(effect, vst::effGetParamDisplay, i)));
    }
}

void checkPrograms(vst::AEffect* effect, Checks& checks, Results& results) {
    int named = 0;
    for (int p = 0; p < 128; ++p) {
        intptr_t ok = 0;
        const std::string text = hostkit::text(effect, vst::effGetProgramNameIndexed, p, 0, &ok);
        // A program counts as named when the dispatcher accepts the index and the text is not
        // empty. The total is stored for the comparison but is not itself a failure here.
        if (ok != 0 && !text.empty()) ++named;
        results.put("program." + std::to_string(p) + ".name", token(text));
    }
    results.putNumber("program.named", named);
    checks.note("%d of 128 programs have names", named);
    // Selecting a program must change the program number and load its values.
    static const int selected[] = {0, 1, 64, 127};
    // The last number matters: the refused selection after this loop expects to find 127 still
    // current.
    for (int p : selected) {
        dispatch(effect, vst::effSetProgram, 0, p);
        const intptr_t current = dispatch(effect, vst::effGetProgram);
        checks.check(current == p, "program %d selected (current %ld)", p, static_cast<long>(current));
        for (int i = 0; i < kParameterCount; ++i)
            results.putNumber("program." + std::to_string(p) + ".param." + std::to_string(i),
                              effect->getParameter(effect, i));
    }
    dispatch(effect, vst::effSetProgram, 0, 200);
    checks.check(dispatch(effect, vst::effGetProgram) == 127, "program 200 is refused (stays at 127)");
}

// The channels have the same length, one float per frame; the functions that write and compare
// renderings index both with one counter.
struct Rendering {
    std::vector<float> left, right;
};

void sendMidi(vst::AEffect* effect, unsigned char status, unsigned char data1, unsigned char data2) {
    // The list lives until dispatch returns, and the events must reach the plug-in before the
    // block that should contain them.
    hostkit::EventList events(1);
    events.add(status, data1, data2);
    dispatch(effect, vst::effProcessEvents, 0, 0, events.list());
}

// Notes held for holdSeconds, released, then the tail rendered.
Rendering render(vst::AEffect* effect, const std::vector<int>& notes, double holdSeconds,
                 double tailSeconds) {
    Rendering out;
    std::vector<float> left(kBlockSize), right(kBlockSize);
    float* outputs[2] = {left.data(), right.data()};
    float* inputs[2] = {nullptr, nullptr};
    // Fractions of a block are dropped. 1 second is 86.13 blocks and becomes 86, half a second
    // becomes 43, so the plain note gives 129 blocks or 66048 frames.
    const int holdBlocks = static_cast<int>(holdSeconds * kSampleRate / kBlockSize);
    const int tailBlocks = static_cast<int>(tailSeconds * kSampleRate / kBlockSize);
    for (int note : notes) sendMidi(effect, 0x90, static_cast<unsigned char>(note), 100);
    for (int b = 0; b < holdBlocks + tailBlocks; ++b) {
        // The release is sent just before the first tail block. It therefore needs a tail of at
        // least one block; otherwise the notes would stay held.
        if (b == holdBlocks)
            for (int note : notes) sendMidi(effect, 0x80, static_cast<unsigned char>(note), 0);
        effect->processReplacing(effect, inputs, outputs, kBlockSize);
        // The block buffers are used again in the next turn, so their contents are appended here.
        out.left.insert(out.left.end(), left.begin(), left.end());
        out.right.insert(out.right.end(), right.begin(), right.end());
    }
    return out;
}

// Covers from up to but not including to. An empty range gives 0 instead of a division by zero.
double rmsOf(const std::vector<float>& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(s[i]) * s[i];
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Fundamental by rising zero crossings of the mean-free signal, with the
// crossing instants interpolated between samples; 0 when fewer than two.
double fundamentalOf(const std::vector<float>& s, std::size_t from, std::size_t to) {
    // The mean is removed first, since a constant offset could lift the wave off zero and hide its
    // crossings. The range must not be empty.
    double mean = 0.0;
    for (std::size_t i = from; i < to; ++i) mean += s[i];
    mean /= static_cast<double>(to - from);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i) {
        const double a = s[i - 1] - mean, b = s[i] - mean;
        // Below zero before and at or above it now: a sample that is exactly zero counts once, as
        // the end of a rise.
        if (a < 0.0 && b >= 0.0) {
            // Places the crossing on the straight line between the two samples. With i = 11, a =
            // -0.3 and b = 0.1 the share is 0.75 and the crossing lies at 10.75.
            const double at = static_cast<double>(i - 1) + a / (a - b);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    // A number of crossings encloses one period fewer: 221 crossings spread over 44100 samples are
    // 220 periods, or 220 Hz. Measuring from first to last spreads the error of a single crossing
    // over the whole range.
    return crossings >= 2 ? (crossings - 1) * kSampleRate / (last - first) : 0.0;
}

double toDecibels(double rms) {
    // The floor keeps log10 away from zero and gives silence a fixed figure, so two silent builds
    // have equal levels. An RMS of 0.001 is -60 dB.
    return rms > 1e-9 ? 20.0 * std::log10(rms) : -180.0;
}

// Writes left and right in turn, as raw floats in the machine's byte order. readSamples expects
// the same layout.
bool writeSamples(const std::string& path, const Rendering& r) {
    std::ofstream out(path, std::ios::binary);
    for (std::size_t i = 0; i < r.left.size(); ++i) {
        out.write(reinterpret_cast<const char*>(&r.left[i]), sizeof(float));
        out.write(reinterpret_cast<const char*>(&r.right[i]), sizeof(float));
    }
    return static_cast<bool>(out);
}

bool readSamples(const std::string& path, Rendering* r) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    float frame[2];
    // Takes whole frames of two floats; an incomplete one at the end of the file is dropped.
    while (in.read(reinterpret_cast<char*>(frame), sizeof frame)) {
        r->left.push_back(frame[0]);
        r->right.push_back(frame[1]);
    }
    return true;
}

void prepareAudio(vst::AEffect* effect) {
    hostkit::start(effect, static_cast<float>(kSampleRate), kBlockSize);
}

// A bare sawtooth through the open filter, no modulation and no chorus, so
// that its pitch and level can be measured plainly.
void plainSawtooth(vst::AEffect* effect) {
    // Program 0 comes first, so a parameter not listed below has that program's value and not one
    // left over from earlier checks. Selecting it after the list would undo the settings.
    dispatch(effect, vst::effSetProgram, 0, 0);
    struct Setting {
        const char* name;
        float value;
    };
    static const Setting settings[] = {
        {"dco_saw_switch", 1.0f},   {"dco_pulse_switch", 0.0f}, {"dco_sub_switch", 0.0f},
        {"dco_sub", 0.0f},          {"dco_noise", 0.0f},        {"dco_lfo", 0.0f},
        {"hpf_frq", 0.0f},          {"vcf_frq", 1.0f},          {"vcf_res", 0.0f},
        {"vcf_env", 0.0f},          {"vcf_lfo", 0.0f},          {"vcf_kbd", 0.0f},
        {"vca_mode", 0.0f},         {"env_attack", 0.0f},       {"env_decay", 0.0f},
        {"env_sustain", 1.0f},      {"env_release", 0.1f},      {"chorus_I_switch", 0.0f},
        {"chorus_II_switch", 0.0f}, {"arpeggio_switch", 0.0f},  {"hold_switch", 0.0f},
        {"unisono", 0.0f},          {"octave_transpose", 0.5f}, {"transpose_switch", 0.0f},
        {"master_tune", 0.5f},      {"bender", 0.5f},           {"volume", 0.8f},
    };
    for (const Setting& s : settings) setParameter(effect, s.name, s.value);
}

void checkSound(vst::AEffect* effect, const Options& options, Checks& checks, Results& results) {
    prepareAudio(effect);

    // Nothing played yet: silence.
    std::vector<float> left(kBlockSize, 1.0f), right(kBlockSize, 1.0f);
    float* outputs[2] = {left.data(), right.data()};
    // The buffers were filled with ones beforehand, so a plug-in that leaves them untouched is not
    // taken for a silent one.
    effect->processReplacing(effect, nullptr, outputs, kBlockSize);
    bool silent = true;
    for (int i = 0; i < kBlockSize; ++i) silent = silent && left[i] == 0.0f && right[i] == 0.0f;
    checks.check(silent, "a block before any note is all zeros");

    // A3 on a plain sawtooth: pitch and level.
    plainSawtooth(effect);
    // MIDI note 57 is A3, 220 Hz in equal temperament with A4 at 440 Hz.
    const Rendering plain = render(effect, {57}, 1.0, 0.5);
    // Samples 4410 to 39690, or 0.1 to 0.9 seconds. This leaves out the start of the note and ends
    // before its release at sample 44032.
    const std::size_t from = kSampleRate / 10, to = kSampleRate * 9 / 10;
    const double frequency = fundamentalOf(plain.left, from, to);
    const double level = toDecibels(rmsOf(plain.left, from, to));
    results.putNumber("audio.plain.frequency", frequency);
    results.putNumber("audio.plain.level_db", level);
    results.putNumber("audio.plain.level_right_db", toDecibels(rmsOf(plain.right, from, to)));
    const bool sounds = level > -60.0;
    checks.note("plain A3: fundamental %.3f Hz, level %.2f dBFS", frequency, level);
    // A note above -60 dB is checked even when sound was not demanded. With sound expected,
    // silence fails the first check in this branch.
    if (sounds || options.expectSound) {
        checks.check(sounds, "the note sounds (level %.2f dBFS)", level);
        // 2 % of 220 Hz allows 215.6 to 224.4 Hz, less than a semitone on either side.
        checks.check(std::fabs(frequency - 220.0) < 220.0 * 0.02, "A3 sounds at 220 Hz within 2%% (%.3f Hz)",
                     frequency);
        // Measures the last 512 frames, about half a second after the release, against the level
        // while the note was held.
        const double tail = toDecibels(rmsOf(plain.left, plain.left.size() - kBlockSize, plain.left.size()));
        checks.check(tail < level - 40.0, "the note dies away after release (last block %.1f dBFS)", tail);
    } else {
        checks.note("the instrument renders silence: only silence is compared");
    }

    // A chord on program 1 as stored, chorus and all, for the comparison.
    dispatch(effect, vst::effSetProgram, 0, 1);
    // Played on the instance that has just played the plain note, so the order of the two
    // renderings must be the same in both builds for their samples to match.
    const Rendering chord = render(effect, {48, 55, 64}, 0.8, 0.4);
    results.putNumber("audio.chord.level_db", toDecibels(rmsOf(chord.left, 0, chord.left.size())));
    results.putNumber("audio.chord.level_right_db", toDecibels(rmsOf(chord.right, 0, chord.right.size())));

    // Plain note and chord are joined into one stream, 129 and 102 blocks long, which makes 118272
    // frames. The silent block at the start is not part of it.
    Rendering all = plain;
    all.left.insert(all.left.end(), chord.left.begin(), chord.left.end());
    all.right.insert(all.right.end(), chord.right.begin(), chord.right.end());
    // The name is built from the results path, and compareResults finds the other build's samples
    // by the same rule.
    checks.check(writeSamples(options.results + ".f32", all), "rendering written to %s.f32",
                 options.results.c_str());
}

void compareResults(const Options& options, const Results& mine, Checks& checks) {
    // Needs this run's sample file on disk already, since it reads both renderings back from their
    // files.
    Results other;
    if (!checks.check(other.read(options.compare), "other build's results read from %s",
                      options.compare.c_str()))
        return;
    // Texts and stored values must be identical; measured sound within
    // tolerances that cover the two C libraries' mathematical functions.
    int textMismatches = 0;
    for (const auto& [key, value] : mine.all()) {
        // Tests whether the key begins with "audio."; those values get tolerances further down.
        if (key.rfind("audio.", 0) == 0) continue;
        if (!other.has(key) || other.get(key) != value) {
            // The first ten differences are printed, while the count goes on for the summary.
            if (++textMismatches <= 10)
                checks.note("differs: %s: \"%s\" here, \"%s\" there", key.c_str(), value.c_str(),
                            other.has(key) ? other.get(key).c_str() : "(missing)");
        }
    }
    // The loop walks this run's keys, so a key found in the other file alone is caught by
    // comparing the sizes.
    checks.check(textMismatches == 0 && other.all().size() == mine.all().size(),
                 "identity, parameters and programs identical in both builds (%d differences)",
                 textMismatches);

    // A missing key gives NAN, which makes a comparison false, so a missing level fails its check
    // instead of passing as 0.
    auto number = [](const Results& r, const char* key) {
        return r.has(key) ? std::atof(r.get(key).c_str()) : NAN;
    };
    const double f1 = number(mine, "audio.plain.frequency"), f2 = number(other, "audio.plain.frequency");
    const bool pitched = f1 > 0.0 || f2 > 0.0;
    // Skipped when neither build has a pitch, as with two silent renderings. Otherwise the
    // tolerance is 0.1 % of the higher pitch, 0.22 Hz at 220 Hz.
    if (pitched)
        checks.check(std::fabs(f1 - f2) <= 0.001 * std::max(f1, f2),
                     "fundamental %.3f Hz here, %.3f Hz there", f1, f2);
    static const char* const levels[] = {"audio.plain.level_db", "audio.plain.level_right_db",
                                         "audio.chord.level_db", "audio.chord.level_right_db"};
    for (const char* key : levels) {
        const double a = number(mine, key), b = number(other, key);
        // The 6 skips the "audio." prefix in the printed name.
        checks.check(std::fabs(a - b) <= 0.05, "%s %.3f dB here, %.3f dB there", key + 6, a, b);
    }

    Rendering here, there;
    const bool read =
        readSamples(options.results + ".f32", &here) && readSamples(options.compare + ".f32", &there);
    // The loop below uses one index for both renderings, so the lengths must be equal, and an
    // empty pair would prove nothing.
    if (!checks.check(read && here.left.size() == there.left.size() && !here.left.empty(),
                      "both renderings read, %d and %d frames", static_cast<int>(here.left.size()),
                      static_cast<int>(there.left.size())))
        return;
    double signal = 0.0, difference = 0.0, largest = 0.0;
    for (std::size_t i = 0; i < here.left.size(); ++i) {
        const double dl = here.left[i] - there.left[i], dr = here.right[i] - there.right[i];
        signal += static_cast<double>(here.left[i]) * here.left[i] +
                  static_cast<double>(here.right[i]) * here.right[i];
        difference += dl * dl + dr * dr;
        largest = std::max(largest, std::max(std::fabs(dl), std::fabs(dr)));
    }
    // Both sums are energies, hence the factor 10: a difference of one millionth of the signal is
    // -60 dB. The small minimum keeps the logarithm finite for identical renderings.
    const double ratio = signal > 0.0 ? 10.0 * std::log10(std::max(difference, 1e-30) / signal) : -300.0;
    // Without a signal there is no ratio to judge, so the difference must be exactly 0. With the
    // default limit a ratio of -70 passes, while exactly -60 does not.
    checks.check(signal > 0.0 ? ratio < options.withinDb : difference == 0.0,
                 "renderings agree sample by sample: difference %.1f dB below the signal (%.0f needed), "
                 "largest %.3g",
                 -ratio, -options.withinDb, largest);
    // Catches two runs that used the same code path by mistake: their difference would be 0, and
    // the check above would pass without comparing two builds.
    if (options.differ) checks.check(difference > 0.0, "the renderings are not identical: two builds ran");
}

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it as an option.
        // The text is accepted even with a leading dash, which "--within -60" needs. False means
        // that the command line ended too early.
        auto value = [&](std::string* into) {
            if (i + 1 >= argc) return false;
            *into = argv[++i];
            return true;
        };
        if (arg == "--results") {
            if (!value(&options->results)) return false;
        } else if (arg == "--compare") {
            if (!value(&options->compare)) return false;
        } else if (arg == "--entry") {
            if (!value(&options->entry)) return false;
        } else if (arg == "--within") {
            std::string db;
            if (!value(&db)) return false;
            options->withinDb = std::atof(db.c_str());
        } else if (arg == "--differ") {
            options->differ = true;
        } else if (arg == "--editor") {
            options->editor = true;
        } else if (arg == "--expect-sound") {
            options->expectSound = true;
        } else if (arg == "--default-zoom") {
            std::string zoom;
            if (!value(&zoom)) return false;
            // Text that is not a number gives 0, the same as no option, and the results file is
            // then required.
            options->defaultZoom = std::atoi(zoom.c_str());
        } else if (options->plugin.empty() && arg[0] != '-') {
            // The first argument without a dash is the plug-in path. A second one is refused like
            // an unknown option.
            options->plugin = arg;
        } else {
            return false;
        }
    }
    // The default-zoom check writes no results, so it is the one case that may go without a
    // results file.
    return !options->plugin.empty() && (!options->results.empty() || options->defaultZoom != 0);
}

// Returns 2 for a bad command line, 1 when a check failed or no record was created, and 0
// otherwise. The order of the checks matters, as they share one instance and each leaves its
// parameters and program behind.
int run(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr,
                     "usage: kavo60-hostcheck PLUGIN --results FILE [--compare OTHER_RESULTS] "
                     "[--within DB] [--differ] [--entry main|VSTPluginMain] [--editor] [--expect-sound]\n"
                     "       kavo60-hostcheck PLUGIN --default-zoom PERCENT\n");
        return 2;
    }
    Checks checks;
    Results results;
    PluginLibrary library;
    std::string error;
    const bool loaded = library.load(options.plugin, options.entry.c_str(), &error);
    checks.check(loaded, "library %s loads and exports \"%s\"%s%s", options.plugin.c_str(),
                 options.entry.c_str(), loaded ? "" : ": ", error.c_str());
#if defined(_WIN32)
    // Ends here before an instance is created, since checkDefaultZoom has to redirect the settings
    // folder ahead of its own instance.
    if (loaded && options.defaultZoom != 0) {
        checkDefaultZoom(library, options.defaultZoom, checks);
        std::printf("hostcheck: %d passed, %d failed\n", checks.passed(), checks.failed());
        return checks.failed() == 0 ? 0 : 1;
    }
#endif
    vst::AEffect* effect = loaded ? library.create() : nullptr;
    if (loaded) checks.check(effect != nullptr, "entry point returns a plug-in record");
    if (effect != nullptr) {
        dispatch(effect, vst::effOpen);
        checkIdentity(effect, checks, results);
        checkParameters(effect, checks, results);
        checkPrograms(effect, checks, results);
        checkSound(effect, options, checks, results);
        // checkSound leaves processing switched on, so it is switched off before the instance is
        // closed.
        dispatch(effect, vst::effMainsChanged, 0, 0);
        dispatch(effect, vst::effClose);
        // Written even when checks have failed, so the results can still be looked at or compared.
        checks.check(results.write(options.results), "results written to %s", options.results.c_str());
        if (!options.compare.empty()) compareResults(options, results, checks);
#if defined(_WIN32)
        // Comes last because checkEditor unloads and reloads the library. The instance above is
        // closed by then, and its record must not be used afterwards.
        if (options.editor) checkEditor(library, options.plugin, options.expectSound, checks);
#else
        if (options.editor) checks.check(false, "the editor checks need the Windows build of this host");
#endif
    }
    std::printf("hostcheck: %d passed, %d failed\n", checks.passed(), checks.failed());
    // The pointer is compared with null and not followed, since the record is closed and its
    // library may have been unloaded.
    return checks.failed() == 0 && effect != nullptr ? 0 : 1;
}

}  // namespace
}  // namespace kavo::wintest

int main(int argc, char** argv) {
    return kavo::wintest::run(argc, argv);
}
