// kavo60-render: the instrument's own host for the command line. Loads the
// plug-in through its entry point as a sequencer would, plays a standard
// MIDI file or one of the built-in phrases into it with sample accuracy, and
// writes the result as a WAV file (optionally with a picture of it).
#include <signal.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/HostSetup.h"
#include "tools/MidiFile.h"
#include "tools/ParameterNames.h"
#include "tools/Plot.h"
#include "tools/PluginHost.h"
#include "tools/Renderer.h"
#include "tools/Sequence.h"

namespace {

using namespace kavo;

// Filled by parseOptions and only read after that. Once checkCombinations has passed, midiPath and
// phrase are not both set, because each is also recorded in `sources` and more than one source is
// refused.
struct Options {
    std::string midiPath;
    std::string phrase;  // demo, chord, arpeggio
    std::string output;
    std::string plugin;
    std::string program;
    // Kept and applied in command-line order, so when a parameter is given twice the later value
    // is the last one set.
    std::vector<std::pair<int, float>> sets;  // parameter index, host value
    std::string allProgramsDir;
    std::string plotPath;
    std::string writeMidiPath;
    // Set from the option table's defaults before the command line is read.
    double sampleRate = 0.0;
    int blockSize = 0;
    SampleFormat format = SampleFormat::Pcm24;
    double tail = 0.0;
    double maxLength = 0.0;
    bool info = false, listPrograms = false, listParams = false;
    bool quiet = false, verbose = false, help = false;
    // Exists for the check that only one thing is to be played, and for naming the first two in
    // its message. Giving --demo twice counts as two.
    std::vector<std::string> sources;  // what to play, as the command line named it
};

using ReadOption = bool (*)(Options& options, const std::string& given, const std::string& value,
                            Failure& failure);

// One command-line option, declared once: the names it answers to, the
// value it takes, its help text, its default and how it reads its value.
// A row without names is a heading in --help.
struct OptionSpec {
    // findOption splits this text at ", ", so the separator must be exactly a comma and one space.
    const char* names;                   // "-o, --output": the spellings, as --help lists them
    const char* value;                   // what the value is called in --help; null when it takes none
    // Only the first "@" is replaced, and a row that uses one must have a default value to put
    // there.
    const char* help;                    // its lines in --help (a heading's text); "@" stands for the default
    // Goes through the same `read` as a typed value, so it must be text which that function
    // accepts; parseOptions does not look at the result.
    const char* defaultValue = nullptr;  // read before the command line is; null: none
    // What a good value is, for "--block takes ..., not "x"" when `read`
    // refuses one without a message of its own.
    const char* takes = nullptr;
    // How it is read, one of: the value stored as given, a switch turned
    // on, or a function of the option as typed (`given`) and its value that
    // returns false to refuse the command line.
    std::string Options::*text = nullptr;
    bool Options::*flag = nullptr;
    ReadOption read = nullptr;
};

// This builder and the three below fill OptionSpec by position. A field inserted in the middle of
// the struct would shift what they set, so a new one belongs at the end.
constexpr OptionSpec heading(const char* text) {
    return {nullptr, nullptr, text};
}
constexpr OptionSpec textOption(const char* names, const char* value, const char* help,
                                std::string Options::*text) {
    return {names, value, help, nullptr, nullptr, text};
}
constexpr OptionSpec flagOption(const char* names, const char* help, bool Options::*flag) {
    return {names, nullptr, help, nullptr, nullptr, nullptr, flag};
}
constexpr OptionSpec readOption(const char* names, const char* value, const char* help,
                                const char* defaultValue, const char* takes, ReadOption read) {
    return {names, value, help, defaultValue, takes, nullptr, nullptr, read};
}

bool playFile(Options& options, const std::string& given, const std::string&, Failure&) {
    options.midiPath = given;
    options.sources.push_back(given);
    return true;
}

// Dropping the two dashes turns "--demo" into "demo", the name looked up by builtInPhraseText. A
// new phrase option therefore has to be spelt like the phrase's name there.
bool playPhrase(Options& options, const std::string& given, const std::string&, Failure&) {
    options.phrase = given.substr(2);
    options.sources.push_back(given);
    return true;
}

// Both limits are included. A value that is not a number fails the comparisons and is refused as
// well.
bool readNumber(const std::string& value, double low, double high, double& number) {
    return parseDouble(value, number) && number >= low && number <= high;
}

bool readFormat(Options& options, const std::string&, const std::string& value, Failure&) {
    return parseSampleFormat(value, options.format);
}

bool readSampleRate(Options& options, const std::string&, const std::string& value, Failure&) {
    double hz = 0.0;
    // Whole numbers only, because the rate is later passed to the WAV writer as an int: 44100
    // passes, 44100.5 does not.
    if (!readNumber(value, 8000, 384000, hz) || hz != std::floor(hz)) return false;
    options.sampleRate = hz;
    return true;
}

bool readBlock(Options& options, const std::string&, const std::string& value, Failure&) {
    long frames = 0;
    // The range is checked on the long, before the value is narrowed to int.
    if (!parseInt(value, frames) || frames < 1 || frames > 16384) return false;
    options.blockSize = int(frames);
    return true;
}

bool readTail(Options& options, const std::string&, const std::string& value, Failure&) {
    return readNumber(value, 0, 600, options.tail);
}

bool readMaxLength(Options& options, const std::string&, const std::string& value, Failure&) {
    double seconds = 0.0;
    // readNumber includes its lower limit, so 0 has to be ruled out separately.
    if (!readNumber(value, 0, 86400, seconds) || seconds <= 0) return false;
    options.maxLength = seconds;
    return true;
}

// The row for this reader has no `takes` text, so the refusal message has to come from
// parseSetting through `failure`.
bool readSetting(Options& options, const std::string&, const std::string& value, Failure& failure) {
    std::pair<int, float> setting;
    if (!parseSetting(value, setting, "(--list-params shows them)", failure)) return false;
    options.sets.push_back(setting);
    return true;
}

// In --help order. The file to play has no option name: it is the row
// whose name does not start with '-'.
constexpr OptionSpec kOptions[] = {
    heading("What to play (one of):"),
    readOption("FILE.mid", nullptr, "a standard MIDI file", nullptr, nullptr, playFile),
    readOption("--demo", nullptr, "the demo phrase: chords, a melody and a bass line, about 19 s", nullptr,
               nullptr, playPhrase),
    readOption("--chord", nullptr, "a chord held for four seconds", nullptr, nullptr, playPhrase),
    readOption("--arpeggio", nullptr, "the arpeggiator switched on, playing a held chord for eight seconds",
               nullptr, nullptr, playPhrase),
    textOption("--all-programs", "DIR",
               "every program in turn plays a short audition phrase (or the\n"
               "FILE / phrase given), one WAV each: DIR/000_Brass.wav ...",
               &Options::allProgramsDir),

    heading("Output:"),
    textOption("-o, --output", "FILE.wav",
               "where to write (default: the MIDI file's or phrase's name\n"
               "with .wav, in the current folder)",
               &Options::output),
    readOption("--format", "16|24|float", "16-bit, 24-bit or 32-bit float samples (default @)", "24",
               "16, 24 or float", readFormat),
    readOption("--sample-rate", "HZ", "sample rate, 8000 to 384000 (default @)", "44100",
               "a whole number of Hz from 8000 to 384000", readSampleRate),
    readOption("--block", "N",
               "largest host block in frames, 1 to 16384 (default @);\n"
               "blocks are split at every event, so the timing does not\n"
               "depend on it",
               "512", "a number of frames from 1 to 16384", readBlock),
    readOption("--tail", "SECONDS",
               "after the last event, render until the sound has died away\n"
               "but at most this long (default @, 0 to 600)",
               "20", "seconds from 0 to 600", readTail),
    readOption("--max-length", "SECONDS", "refuse sequences longer than this (default @)", "1800",
               "seconds above 0, at most 86400", readMaxLength),
    textOption("--plot", "FILE.png", "also draw the waveform and a spectrogram of the render",
               &Options::plotPath),
    textOption("--write-midi", "FILE.mid", "write the chosen built-in phrase as a MIDI file and stop",
               &Options::writeMidiPath),

    heading("Instrument:"),
    textOption("--plugin", "PATH",
               "the plug-in library (default: Kavo60.so beside this program,\n"
               "or in the folder above it)",
               &Options::plugin),
    textOption("--program", "N|NAME", "program number 0-127 or name (first match, any case)",
               &Options::program),
    readOption("--set", "NAME=VALUE",
               "set a parameter by internal name (vcf_frq) or display name\n"
               "(\"VCF Frequency\") to a host value from 0 to 1; repeatable,\n"
               "applied after the program",
               nullptr, nullptr, readSetting),

    heading("Information (printed to standard output; without anything to play, nothing\n"
            "is rendered):"),
    flagOption("--info", "what the plug-in reports about itself", &Options::info),
    flagOption("--list-programs", "number and name of every program", &Options::listPrograms),
    flagOption("--list-params",
               "index, internal name, name, label, display and value of\n"
               "every parameter, after --program and --set",
               &Options::listParams),

    heading(""),
    flagOption("--quiet", "no progress bar and no summary", &Options::quiet),
    flagOption("--verbose", "show the plug-in's own trace output and host details", &Options::verbose),
    flagOption("-h, --help", "this text", &Options::help),
};

// Used for the defaults as well as for the command line. Only `read` can refuse; storing a text or
// turning on a switch succeeds whatever the value is.
bool applyOption(const OptionSpec& option, Options& options, const std::string& given,
                 const std::string& value, Failure& failure) {
    if (option.text != nullptr) {
        options.*option.text = value;
        return true;
    }
    if (option.flag != nullptr) {
        options.*option.flag = true;
        return true;
    }
    return option.read(options, given, value, failure);
}

const char* const kHelpIntro =
    "Usage: kavo60-render [OPTIONS] [FILE.mid]\n"
    "Plays a standard MIDI file (format 0 or 1, every channel) or a built-in phrase\n"
    "through the Kavo 60 plug-in and writes the sound to a WAV file. The plug-in is\n"
    "loaded through its VST 2 entry point, as a sequencer loads it.\n";

// Written out by hand, so a change to the kExit values or to where they are used has to be
// repeated here.
const char* const kHelpExitCodes =
    "Exit codes:\n"
    "  0  success\n"
    "  1  any other failure\n"
    "  2  bad command line: unknown option, bad number, unknown program or parameter,\n"
    "     value out of range\n"
    "  3  the MIDI file is missing or unreadable, not a MIDI file, or truncated\n"
    "  4  the plug-in is missing, not a VST 2 library, returned no instance, or its\n"
    "     parameters are not the ones this tool knows\n"
    "  5  an output file or folder cannot be written\n"
    "  130 interrupted; nothing is left under the output name\n";

// Headings with a blank line above; names and value in a column 21 wide,
// the help beside it and its further lines under its first.
std::string helpText() {
    constexpr size_t kColumn = 21;
    std::string text = kHelpIntro;
    for (const OptionSpec& option : kOptions) {
        if (option.names == nullptr) {
            // The last heading in the table has no text and yields just the blank line that sets
            // the final group apart.
            text += std::string("\n") + option.help + (option.help[0] != '\0' ? "\n" : "");
            continue;
        }
        std::string names = option.names;
        if (option.value != nullptr) names += std::string(" ") + option.value;
        // The maximum keeps resize from cutting a long entry. "-o, --output FILE.wav" is exactly
        // 21 characters and gets no padding, while the 20 of "--format 16|24|float" get one space.
        names.resize(std::max(names.size(), kColumn), ' ');
        std::string help = option.help;
        const size_t at = help.find('@');
        if (at != std::string::npos) help.replace(at, 1, option.defaultValue);
        text += "  " + names + "  ";
        // Further lines are indented by 2 + 21 + 2 = 25 spaces: the margin, the column and the gap
        // before the help text.
        for (char c : help) text += c == '\n' ? "\n" + std::string(kColumn + 4, ' ') : std::string(1, c);
        text += '\n';
    }
    return text + "\n" + kHelpExitCodes;
}

// The row of option `name` ("-o", "--output"); null when there is none.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& option : kOptions) {
        // Skips the headings, whose names are null, and the row for a file, which is found by
        // fileOption instead.
        if (option.names == nullptr || option.names[0] != '-') continue;
        const std::string names = option.names;
        for (size_t start = 0; start < names.size();) {
            // For "-o, --output" the first pass compares characters 0 to 2 and the second 4 to 12.
            // After the last spelling find returns npos, which the minimum turns into the end of
            // the text. The whole spelling has to match, so abbreviations are not recognised.
            const size_t end = std::min(names.find(", ", start), names.size());
            if (names.compare(start, end - start, name) == 0) return &option;
            start = end + 2;
        }
    }
    return nullptr;
}

// The row of a file to play.
const OptionSpec& fileOption() {
    for (const OptionSpec& option : kOptions)
        if (option.names != nullptr && option.names[0] != '-') return option;
    // Reached only if the table has no file row. The value returned is a heading without a reader,
    // so the table must keep its FILE.mid row.
    return kOptions[0];
}

// The type the language lets a signal handler write. renderSequence polls it through
// RenderOptions::cancel. It is not reset, so a signal that lands between two renders of
// --all-programs stops the next one at its first check.
volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) {
    interrupted = 1;
}

// The options that cannot go together, after all of them are read.
bool checkCombinations(const Options& options, Failure& failure) {
    auto usage = [&](const std::string& message) {
        failure = {kExitUsage, message + " (see --help)"};
        return false;
    };
    const std::vector<std::string>& sources = options.sources;
    if (sources.size() > 1) return usage("give one thing to play, not " + sources[0] + " and " + sources[1]);
    if (!options.allProgramsDir.empty() && !options.program.empty())
        return usage("--all-programs plays every program; --program does not go with it");
    if (!options.allProgramsDir.empty() && !options.output.empty())
        return usage("--all-programs names its own files; -o does not go with it");
    if (!options.allProgramsDir.empty() && !options.plotPath.empty())
        return usage("--plot draws one render; it does not go with --all-programs");
    // --all-programs alone does not satisfy this, although it plays the audition phrase:
    // options.phrase is filled only by an option that names a phrase.
    if (!options.writeMidiPath.empty() && options.phrase.empty())
        return usage("--write-midi writes a built-in phrase: give --demo, --chord or --arpeggio");
    return true;
}

// Returns false with `failure` set for a command line that cannot run.
bool parseOptions(int argc, char** argv, Options& options, Failure& failure) {
    auto usage = [&](const std::string& message) {
        failure = {kExitUsage, message + " (see --help)"};
        return false;
    };
    // Runs before the command line is read, so a typed value replaces the default. Rows without a
    // default keep what Options itself starts with.
    for (const OptionSpec& option : kOptions)
        if (option.defaultValue != nullptr)
            applyOption(option, options, option.names, option.defaultValue, failure);
    for (int i = 1; i < argc; ++i) {
        std::string arg, value;
        const bool hasValue = splitOptionWord(argv[i], arg, value);
        const OptionSpec* option = findOption(arg);
        // A single "-" is too short to be an option and is taken as a file name.
        if (option == nullptr && arg.size() > 1 && arg[0] == '-') return usage("unknown option " + arg);
        if (option == nullptr) option = &fileOption();
        const bool needsValue = option->value != nullptr;
        if (needsValue && !hasValue) {
            if (i + 1 >= argc) return usage(arg + " needs a value");
            // The next word is taken whatever it looks like, so "--output --demo" writes to a file
            // called "--demo" and plays nothing.
            value = argv[++i];
        } else if (!needsValue && hasValue) {
            return usage(arg + " takes no value");
        }
        // Cleared before each option, so that after a refusal a code other than kExitOk means the
        // reader has written its own message.
        failure = {kExitOk, ""};
        if (!applyOption(*option, options, arg, value, failure)) {
            if (failure.code != kExitOk) return false;
            // For "--block 0" this reads: --block takes a number of frames from 1 to 16384, not
            // "0" (see --help).
            return usage(arg + " takes " + option->takes + ", not \"" + value + "\"");
        }
    }
    return checkCombinations(options, failure);
}

// "songs/tune.mid" gives "tune", and "a.b.mid" gives "a.b", as only the last extension goes. A dot
// in first place is part of the name, so ".mid" stays whole. A path ending in a slash has no leaf
// and gives "render".
std::string stem(const std::string& path) {
    const size_t slash = path.rfind('/');
    std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = leaf.rfind('.');
    if (dot != std::string::npos && dot > 0) leaf = leaf.substr(0, dot);
    return leaf.empty() ? "render" : leaf;
}

// "000_Brass.wav": letters, digits and '-' kept, every other run of
// characters one '_', none at the ends.
std::string programFileName(int number, const std::string& name) {
    // "Brass 1 (Lo)" becomes "Brass_1_Lo": the space and the bracket after the 1 share one
    // underscore, and the one for the closing bracket is removed at the end. The ranges are spelt
    // out, so the locale has no say and bytes outside ASCII count as other characters.
    std::string safe;
    for (char c : name) {
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        if (keep)
            safe += c;
        else if (!safe.empty() && safe.back() != '_')
            safe += '_';
    }
    while (!safe.empty() && safe.back() == '_') safe.pop_back();
    if (safe.empty()) safe = "program";
    char prefix[16];
    // The number keeps two programs of the same name from writing to the same file, and its three
    // digits make the files sort in program order.
    std::snprintf(prefix, sizeof prefix, "%03d_", number);
    return prefix + safe + ".wav";
}

std::unique_ptr<PluginHost> loadPlugin(const Options& options, Failure& failure) {
    std::unique_ptr<PluginHost> host =
        loadKnownPlugin(options.plugin, options.verbose, "kavo60-render", failure);
    // The rate and block size must be the ones renderToFile later gives to renderSequence; both
    // are read from the same options. The result is null on failure, and callers test it before
    // use.
    if (host) host->start(options.sampleRate, options.blockSize);
    return host;
}

// Program first, then what the sequence needs, then the user's --set.
bool prepareInstrument(PluginHost& host, const Options& options, const Sequence* sequence, int program,
                       Failure& failure) {
    // A negative number means that no program was asked for and leaves the current one.
    if (program >= 0) host.setProgram(program);
    if (sequence != nullptr) {
        for (const ParameterSetting& setting : sequence->settings) {
            const int index = findParameterByName(setting.name);
            if (index < 0) {
                // Reported as a general failure and not as a usage error, since the setting comes
                // from the phrase's text and not from the user.
                failure = {kExitFailure, "the phrase sets an unknown parameter \"" + setting.name + "\""};
                return false;
            }
            host.setParameter(index, setting.value);
        }
    }
    // Last, so the user's value wins over the phrase's: --arpeggio with --set arpeggio_rate=0.3
    // plays at 0.3, not at the 0.6 in the phrase.
    for (const auto& set : options.sets) host.setParameter(set.first, set.second);
    return true;
}

void printInfo(PluginHost& host) {
    const vst::AEffect* e = host.record();
    // Unsigned, so the shifts that take the four characters apart, highest byte first, do not drag
    // a sign bit along.
    const uint32_t id = uint32_t(e->uniqueID);
    std::printf("effect name:    %s\n", host.text(vst::effGetEffectName).c_str());
    std::printf("product:        %s\n", host.text(vst::effGetProductString).c_str());
    std::printf("vendor:         %s\n", host.text(vst::effGetVendorString).c_str());
    std::printf("vendor version: %ld\n", long(host.dispatch(vst::effGetVendorVersion)));
    std::printf("VST version:    %ld\n", long(host.dispatch(vst::effGetVstVersion)));
    std::printf("unique ID:      %c%c%c%c (0x%08x)\n", char(id >> 24), char(id >> 16), char(id >> 8),
                char(id), id);
    std::printf("category:       %s\n",
                host.dispatch(vst::effGetPlugCategory) == vst::kPlugCategSynth ? "instrument" : "other");
    std::printf("programs:       %d (current %d)\n", e->numPrograms, host.program());
    std::printf("parameters:     %d\n", e->numParams);
    std::printf("inputs:         %d\n", e->numInputs);
    std::printf("outputs:        %d\n", e->numOutputs);
    std::printf("flags:          0x%x%s%s%s\n", unsigned(e->flags),
                (e->flags & vst::effFlagsIsSynth) ? " synth" : "",
                (e->flags & vst::effFlagsCanReplacing) ? " replacing" : "",
                (e->flags & vst::effFlagsHasEditor) ? " editor" : "");
    for (const char* question : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames"}) {
        char text[64];
        // The plug-in call takes a writable pointer, so the question is copied out of the constant
        // text first. The answer is printed as the raw number; in VST 2 a 1 means yes, -1 no and 0
        // that the plug-in does not say.
        std::snprintf(text, sizeof text, "%s", question);
        std::printf("can do %-20s %ld\n", question, long(host.dispatch(vst::effCanDo, 0, 0, text)));
    }
    std::printf("wants MIDI:     %s\n", host.midiWanted() ? "yes" : "no");
}

void printPrograms(PluginHost& host) {
    for (int i = 0; i < host.programCount(); ++i) std::printf("%3d  %s\n", i, host.programName(i).c_str());
}

void printParameters(PluginHost& host) {
    std::printf("%-3s  %-18s  %-20s  %-9s  %-9s  %s\n", "#", "internal name", "name", "label", "display",
                "value");
    // parameterTable is indexed with the plug-in's own parameter numbers, so it needs at least
    // parameterCount() rows in the same order.
    for (int i = 0; i < host.parameterCount(); ++i) {
        std::printf("%3d  %-18s  %-20s  %-9s  %-9s  %.6f\n", i, parameterTable[i].name,
                    host.parameterName(i).c_str(), host.parameterLabel(i).c_str(),
                    host.parameterDisplay(i).c_str(), double(host.parameter(i)));
    }
}

// A one-line bar on standard error, redrawn at most ten times a second.
class ProgressBar {
public:
    ProgressBar(bool enabled, std::string title) : enabled(enabled), title(std::move(title)) {}
    ~ProgressBar() { finish(); }

    void update(double rendered, double length, bool tail) {
        if (!enabled) return;
        const auto now = std::chrono::steady_clock::now();
        // The first call draws at once because `drawn` is still false and lastDraw holds no real
        // time yet.
        if (drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
        lastDraw = now;
        drawn = true;
        const double wall = std::chrono::duration<double>(now - started).count();
        // Seconds of audio per second of waiting. With 10 of 20 seconds rendered in half a second
        // the speed is 20, and the remaining 10 seconds are shown as 0.5 s left.
        const double speed = wall > 0 ? rendered / wall : 0.0;
        // Held at 1 because the release tail runs past the sequence's length. A sequence of length
        // 0 shows a full bar instead of dividing by zero.
        const double fraction = length > 0 ? std::min(1.0, rendered / length) : 1.0;
        char bar[31];
        const int filled = int(fraction * 30);
        for (int i = 0; i < 30; ++i) bar[i] = i < filled ? '#' : '.';
        bar[30] = '\0';
        char left[32];
        if (tail)
            std::snprintf(left, sizeof left, "release tail");
        else if (speed > 0)
            std::snprintf(left, sizeof left, "%.1f s left", (length - rendered) / speed);
        else
            left[0] = '\0';
        // The carriage return draws over the previous line, and the padding of the last field
        // wipes what a longer text left there.
        std::fprintf(stderr, "\r%s [%s] %3d%%  %5.1fx real time  %-14s", title.c_str(), bar,
                     int(fraction * 100), speed, left);
        std::fflush(stderr);
    }

    void finish() {
        // Erases the line so that the next message starts on a clean one. Clearing `drawn` makes a
        // second call do nothing, which matters because renderToFile calls this and the destructor
        // calls it again.
        if (enabled && drawn) std::fprintf(stderr, "\r\033[K");
        drawn = false;
    }

private:
    bool enabled;
    std::string title;
    bool drawn = false;
    // Taken when the bar is created, just before the render starts, so that loading the plug-in
    // does not lower the speed shown.
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw;
};

struct RenderResult {
    RenderStats stats;
    // Costs 8 bytes a frame, about 353 kB for each second at 44100 Hz, so the audio is collected
    // only when asked for.
    std::vector<float> left, right;  // kept only for the picture
};

// Renders into a writer that is opened first, so a bad path fails before any time is spent, and
// that is committed only when the whole render has succeeded. `result` is filled along the way, so
// after a failure it can hold part of a render.
bool renderToFile(PluginHost& host, const Sequence& sequence, const Options& options, const std::string& path,
                  bool keepAudio, bool showProgress, RenderResult& result, Failure& failure) {
    WavWriter writer;
    std::string error;
    if (!writer.open(path, int(options.sampleRate), options.format, error)) {
        failure = {kExitOutput, error};
        return false;
    }
    // silenceThreshold and silenceHold keep their defaults; no command-line option sets them.
    RenderOptions render;
    render.sampleRate = options.sampleRate;
    render.blockSize = options.blockSize;
    render.tailLimit = options.tail;
    render.maxSeconds = options.maxLength;
    render.cancel = &interrupted;
    ProgressBar bar(showProgress, path);
    // `n` can be smaller than the block size, because blocks are split at events and the last one
    // is cut where the silence has lasted long enough.
    auto sink = [&](const float* l, const float* r, int n) {
        if (keepAudio) {
            result.left.insert(result.left.end(), l, l + n);
            result.right.insert(result.right.end(), r, r + n);
        }
        return writer.write(l, r, n);
    };
    auto progress = [&](double rendered, double length, bool tail) { bar.update(rendered, length, tail); };
    const bool ok = renderSequence(host, sequence, render, sink, progress, result.stats, error);
    // Before any message is printed, as the bar would otherwise stay on the same line.
    bar.finish();
    if (!ok) {
        // renderSequence returns false for three reasons, told apart here. The signal flag is
        // asked first, so an interruption is reported as such even if a write failed too. With no
        // writer error either, the sequence was longer than --max-length, which counts as bad
        // input.
        if (interrupted)
            failure = {kExitInterrupted, "interrupted; nothing written to " + path};
        else if (!writer.lastError().empty())
            failure = {kExitOutput, "cannot write " + path + ": " + writer.lastError()};
        else
            failure = {kExitInput, error};
        return false;
    }
    if (!writer.commit(error)) {
        failure = {kExitOutput, error};
        return false;
    }
    return true;
}

std::string decibels(float peak) {
    // The logarithm of 0 is minus infinity, so silence gets a word of its own. A peak of 0.5 gives
    // -6.0 dBFS and one of 1.0 gives 0.0.
    if (peak <= 0.0f) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "peak %.1f dBFS", 20.0 * std::log10(double(peak)));
    return text;
}

// The summary goes to standard output, notes and warnings to standard error. --quiet drops all of
// them, the warnings included.
void reportRender(const Options& options, const std::string& path, const RenderStats& stats) {
    if (options.quiet) return;
    // The duration includes the release tail, so it is normally longer than the sequence. A
    // successful render ends in silence or at the tail limit, which is why the one flag is enough
    // to tell them apart.
    std::printf("wrote %s: %.2f s, %d Hz, %s stereo, %s%s\n", path.c_str(), stats.frames / options.sampleRate,
                int(options.sampleRate), sampleFormatName(options.format), decibels(stats.peak).c_str(),
                stats.endedBySilence ? "" : " (ended at the --tail limit)");
    if (stats.notesHeldAtEnd > 0)
        std::fprintf(stderr,
                     "kavo60-render: note: %d notes were still on at the end; released with all-notes-off\n",
                     stats.notesHeldAtEnd);
    // Counted per channel: a frame that is over on both sides adds two.
    if (stats.clipped > 0)
        std::fprintf(stderr, "kavo60-render: warning: %lld samples above full scale\n",
                     (long long)stats.clipped);
    if (stats.peak <= 0.0f) std::fprintf(stderr, "kavo60-render: warning: the render is silent\n");
}

// What to play: the built-in phrase named (the audition phrase when
// --all-programs has nothing else), or the MIDI file. `sequence` stays empty
// when there is neither; `phrase` holds the built-in one for --write-midi.
bool loadSequence(const Options& options, Sequence& sequence, Phrase& phrase, Failure& failure) {
    std::string error;
    // A phrase option comes first, then the audition phrase when --all-programs has no file to
    // play.
    const std::string phraseName =
        !options.phrase.empty()
            ? options.phrase
            : (options.midiPath.empty() && !options.allProgramsDir.empty() ? "audition" : "");
    if (!phraseName.empty()) {
        if (!parsePhrase(builtInPhraseText(phraseName), phrase, error)) {
            // A general failure and not bad input, because the text is part of the program.
            failure = {kExitFailure, "the built-in " + phraseName + " phrase is broken: " + error};
            return false;
        }
        sequence = sequenceFromPhrase(phrase, phraseName);
    } else if (!options.midiPath.empty()) {
        MidiFile file;
        if (!loadMidiFile(options.midiPath, file, error)) {
            failure = {kExitInput, error};
            return false;
        }
        // The stem also becomes the default output name, so "songs/tune.mid" is written to
        // "tune.wav" in the current folder.
        sequence = sequenceFromMidi(file, stem(options.midiPath));
    }
    return true;
}

// Needs a filled `phrase`. checkCombinations sees to that by refusing --write-midi without a
// phrase option, and loadSequence has parsed it by then.
bool writePhraseAsMidi(const Options& options, const Phrase& phrase, Failure& failure) {
    std::string error;
    if (!writeWholeFile(options.writeMidiPath, midiFileFromPhrase(phrase), error)) {
        failure = {kExitOutput, error};
        return false;
    }
    if (!options.quiet) std::printf("wrote %s\n", options.writeMidiPath.c_str());
    return true;
}

// Ctrl-C and SIGTERM stop the render between blocks; the output is then
// left unwritten.
void catchInterrupts() {
    struct sigaction action;
    // Zeroing the struct leaves the flags at 0 before the handler is set.
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool makeFolder(const std::string& dir, Failure& failure) {
    struct stat info;
    // stat follows links, so a link to a folder is accepted. When it fails for any reason, mkdir
    // is tried and its error is the one reported.
    if (::stat(dir.c_str(), &info) != 0) {
        // Creates a single level: for "out/a" the folder "out" must exist already.
        if (::mkdir(dir.c_str(), 0777) != 0) {
            failure = {kExitOutput, "cannot create the folder " + dir + ": " + std::strerror(errno)};
            return false;
        }
    } else if (!S_ISDIR(info.st_mode)) {
        failure = {kExitOutput, "cannot write into " + dir + ": it is not a folder"};
        return false;
    }
    return true;
}

// Every program on a fresh instance, so no sound or state of the one before
// carries over into its file. `host` (which named the programs) is closed
// first.
bool renderAllPrograms(std::unique_ptr<PluginHost> host, const Options& options, const Sequence& sequence,
                       bool showProgress, Failure& failure) {
    const std::string& dir = options.allProgramsDir;
    if (!makeFolder(dir, failure)) return false;
    const int count = host->programCount();
    std::vector<std::string> names;
    // Collected while the first instance is still open, because the file names are needed after it
    // has been closed.
    for (int i = 0; i < count; ++i) names.push_back(host->programName(i));
    host.reset();
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<PluginHost> instance = loadPlugin(options, failure);
        if (!instance) return false;
        if (!prepareInstrument(*instance, options, &sequence, i, failure)) return false;
        const std::string path = dir + "/" + programFileName(i, names[size_t(i)]);
        RenderResult result;
        if (!renderToFile(*instance, sequence, options, path, false, showProgress, result, failure))
            return false;
        // One line for each program only with --verbose. Without it, notes about clipping, silence
        // or held keys are not shown for single programs.
        if (options.verbose) reportRender(options, path, result.stats);
    }
    if (!options.quiet) std::printf("wrote %d files to %s\n", count, dir.c_str());
    return true;
}

// One render to -o (or the sequence's name), and its picture for --plot.
bool renderOne(PluginHost& host, const Options& options, const Sequence& sequence, bool showProgress,
               Failure& failure) {
    std::string error;
    const std::string output = options.output.empty() ? sequence.name + ".wav" : options.output;
    // The picture's file is claimed before the render, so a bad path fails
    // at once rather than after it.
    AtomicOutput picture;
    if (!options.plotPath.empty() && !picture.open(options.plotPath, error)) {
        failure = {kExitOutput, error};
        return false;
    }
    RenderResult result;
    // Audio is kept in memory only when there is a picture to draw from it.
    if (!renderToFile(host, sequence, options, output, !options.plotPath.empty(), showProgress, result,
                      failure))
        return false;
    // The WAV file is committed by now, so it remains even if the picture below fails and the
    // program exits with an error.
    reportRender(options, output, result.stats);
    if (options.verbose)
        std::fprintf(stderr, "kavo60-render: %d MIDI events sent, %ld automation calls from the plug-in\n",
                     result.stats.eventsSent, host.automateCalls());
    if (!options.plotPath.empty()) {
        std::vector<uint8_t> png;
        // Each step runs only if the one before succeeded, so `error` holds the message of the
        // step that failed.
        if (!encodePlot(png, result.left, result.right, options.sampleRate, PlotLayout(), error) ||
            !picture.write(png, error) || !picture.commit(error)) {
            failure = {kExitOutput, error};
            return false;
        }
        if (!options.quiet) std::printf("wrote %s\n", options.plotPath.c_str());
    }
    return true;
}

int run(int argc, char** argv) {
    Options options;
    Failure failure{kExitOk, ""};
    // Reads `failure` when it is called, so every step below only has to fill it and return false.
    auto fail = [&]() {
        std::fprintf(stderr, "kavo60-render: %s\n", failure.message.c_str());
        return failure.code;
    };
    if (!parseOptions(argc, argv, options, failure)) return fail();
    if (options.help) {
        std::fputs(helpText().c_str(), stdout);
        return kExitOk;
    }

    Sequence sequence;
    Phrase phrase;
    // Comes before the plug-in is loaded, so a bad MIDI file is reported without starting the
    // instrument. With only information asked for, the sequence stays empty.
    if (!loadSequence(options, sequence, phrase, failure)) return fail();
    const bool rendering =
        !options.phrase.empty() || !options.midiPath.empty() || !options.allProgramsDir.empty();
    const bool listing = options.info || options.listPrograms || options.listParams;
    // Ends the run before the plug-in is loaded, so listing options given along with --write-midi
    // print nothing.
    if (!options.writeMidiPath.empty()) return writePhraseAsMidi(options, phrase, failure) ? kExitOk : fail();
    if (!rendering && !listing) {
        failure = {kExitUsage,
                   "nothing to do: give a MIDI file, --demo, --chord, --arpeggio, --all-programs DIR, "
                   "--info, --list-programs or --list-params (see --help)"};
        return fail();
    }

    std::unique_ptr<PluginHost> host = loadPlugin(options, failure);
    if (!host) return fail();
    // Stays -1 without --program, which prepareInstrument takes as leaving the program alone.
    int program = -1;
    if (!options.program.empty() &&
        !resolveProgram(*host, options.program, program, "(--list-programs shows them)", failure))
        return fail();
    // Done for listings too, so that --list-params shows the values after --program and --set.
    // Without anything to play there are no phrase settings to apply.
    if (!prepareInstrument(*host, options, rendering ? &sequence : nullptr, program, failure)) return fail();

    if (options.info) printInfo(*host);
    if (options.listPrograms) printPrograms(*host);
    if (options.listParams) printParameters(*host);
    // Standard output may be buffered when it goes to a file or pipe; flushing puts the listing
    // out before a render that can take long.
    std::fflush(stdout);
    if (!rendering) return kExitOk;

    // Only on a terminal, so the carriage returns and the erase sequence do not end up in a log
    // file.
    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    // Installed only now: until here nothing checks the flag, and Ctrl-C ends the program in the
    // usual way.
    catchInterrupts();
    // renderAllPrograms takes the host over, so `host` must not be used after this.
    const bool done = !options.allProgramsDir.empty()
                          ? renderAllPrograms(std::move(host), options, sequence, showProgress, failure)
                          : renderOne(*host, options, sequence, showProgress, failure);
    return done ? kExitOk : fail();
}

}  // namespace

int main(int argc, char** argv) {
    return kavo::runReportingExceptions("kavo60-render", run, argc, argv);
}
