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

const char* const kHelp =
    "Usage: kavo60-render [OPTIONS] [FILE.mid]\n"
    "Plays a standard MIDI file (format 0 or 1, every channel) or a built-in phrase\n"
    "through the Kavo 60 plug-in and writes the sound to a WAV file. The plug-in is\n"
    "loaded through its VST 2 entry point, as a sequencer loads it.\n"
    "\n"
    "What to play (one of):\n"
    "  FILE.mid               a standard MIDI file\n"
    "  --demo                 the demo phrase: chords, a melody and a bass line, about 19 s\n"
    "  --chord                a chord held for four seconds\n"
    "  --arpeggio             the arpeggiator switched on, playing a held chord for eight seconds\n"
    "  --all-programs DIR     every program in turn plays a short audition phrase (or the\n"
    "                         FILE / phrase given), one WAV each: DIR/000_Brass.wav ...\n"
    "\n"
    "Output:\n"
    "  -o, --output FILE.wav  where to write (default: the MIDI file's or phrase's name\n"
    "                         with .wav, in the current folder)\n"
    "  --format 16|24|float   16-bit, 24-bit or 32-bit float samples (default 24)\n"
    "  --sample-rate HZ       sample rate, 8000 to 384000 (default 44100)\n"
    "  --block N              largest host block in frames, 1 to 16384 (default 512);\n"
    "                         blocks are split at every event, so the timing does not\n"
    "                         depend on it\n"
    "  --tail SECONDS         after the last event, render until the sound has died away\n"
    "                         but at most this long (default 20, 0 to 600)\n"
    "  --max-length SECONDS   refuse sequences longer than this (default 1800)\n"
    "  --plot FILE.png        also draw the waveform and a spectrogram of the render\n"
    "  --write-midi FILE.mid  write the chosen built-in phrase as a MIDI file and stop\n"
    "\n"
    "Instrument:\n"
    "  --plugin PATH          the plug-in library (default: Kavo60.so beside this program,\n"
    "                         or in the folder above it)\n"
    "  --program N|NAME       program number 0-127 or name (first match, any case)\n"
    "  --set NAME=VALUE       set a parameter by internal name (vcf_frq) or display name\n"
    "                         (\"VCF Frequency\") to a host value from 0 to 1; repeatable,\n"
    "                         applied after the program\n"
    "\n"
    "Information (printed to standard output; without anything to play, nothing\n"
    "is rendered):\n"
    "  --info                 what the plug-in reports about itself\n"
    "  --list-programs        number and name of every program\n"
    "  --list-params          index, internal name, name, label, display and value of\n"
    "                         every parameter, after --program and --set\n"
    "\n"
    "  --quiet                no progress bar and no summary\n"
    "  --verbose              show the plug-in's own trace output and host details\n"
    "  -h, --help             this text\n"
    "\n"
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

struct Options {
    std::string midiPath;
    std::string phrase;  // demo, chord, arpeggio
    std::string output;
    std::string plugin;
    std::string program;
    std::vector<std::pair<int, float>> sets;  // parameter index, host value
    std::string allProgramsDir;
    std::string plotPath;
    std::string writeMidiPath;
    double sampleRate = 44100.0;
    int blockSize = 512;
    SampleFormat format = SampleFormat::Pcm24;
    double tail = 20.0;
    double maxLength = 1800.0;
    bool info = false, listPrograms = false, listParams = false;
    bool quiet = false, verbose = false, help = false;
};

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) {
    interrupted = 1;
}

// Returns false with `failure` set for a command line that cannot run.
bool parseOptions(int argc, char** argv, Options& options, Failure& failure) {
    auto usage = [&](const std::string& message) {
        failure = {kExitUsage, message + " (see --help)"};
        return false;
    };
    std::vector<std::string> sources;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            const size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasValue = true;
            }
        }
        static const char* const takesValue[] = {"-o",          "--output",  "--format",     "--sample-rate",
                                                 "--block",     "--tail",    "--max-length", "--plot",
                                                 "--plugin",    "--program", "--set",        "--all-programs",
                                                 "--write-midi"};
        const bool needsValue =
            std::find_if(std::begin(takesValue), std::end(takesValue),
                         [&](const char* name) { return arg == name; }) != std::end(takesValue);
        if (needsValue && !hasValue) {
            if (i + 1 >= argc) return usage(arg + " needs a value");
            value = argv[++i];
        } else if (!needsValue && hasValue) {
            return usage(arg + " takes no value");
        }

        double number = 0.0;
        long whole = 0;
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--demo" || arg == "--chord" || arg == "--arpeggio") {
            options.phrase = arg.substr(2);
            sources.push_back(arg);
        } else if (arg == "-o" || arg == "--output") {
            options.output = value;
        } else if (arg == "--format") {
            if (!parseSampleFormat(value, options.format))
                return usage("--format takes 16, 24 or float, not \"" + value + "\"");
        } else if (arg == "--sample-rate") {
            if (!parseDouble(value, number) || number < 8000 || number > 384000 ||
                number != std::floor(number))
                return usage("--sample-rate takes a whole number of Hz from 8000 to 384000, not \"" + value +
                             "\"");
            options.sampleRate = number;
        } else if (arg == "--block") {
            if (!parseInt(value, whole) || whole < 1 || whole > 16384)
                return usage("--block takes a number of frames from 1 to 16384, not \"" + value + "\"");
            options.blockSize = int(whole);
        } else if (arg == "--tail") {
            if (!parseDouble(value, number) || number < 0 || number > 600)
                return usage("--tail takes seconds from 0 to 600, not \"" + value + "\"");
            options.tail = number;
        } else if (arg == "--max-length") {
            if (!parseDouble(value, number) || number <= 0 || number > 86400)
                return usage("--max-length takes seconds above 0, at most 86400, not \"" + value + "\"");
            options.maxLength = number;
        } else if (arg == "--plot") {
            options.plotPath = value;
        } else if (arg == "--plugin") {
            options.plugin = value;
        } else if (arg == "--program") {
            options.program = value;
        } else if (arg == "--set") {
            std::pair<int, float> setting;
            if (!parseSetting(value, setting, "(--list-params shows them)", failure)) return false;
            options.sets.push_back(setting);
        } else if (arg == "--all-programs") {
            options.allProgramsDir = value;
        } else if (arg == "--write-midi") {
            options.writeMidiPath = value;
        } else if (arg == "--info") {
            options.info = true;
        } else if (arg == "--list-programs") {
            options.listPrograms = true;
        } else if (arg == "--list-params") {
            options.listParams = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return usage("unknown option " + arg);
        } else {
            options.midiPath = arg;
            sources.push_back(arg);
        }
    }
    if (sources.size() > 1) return usage("give one thing to play, not " + sources[0] + " and " + sources[1]);
    if (!options.allProgramsDir.empty() && !options.program.empty())
        return usage("--all-programs plays every program; --program does not go with it");
    if (!options.allProgramsDir.empty() && !options.output.empty())
        return usage("--all-programs names its own files; -o does not go with it");
    if (!options.allProgramsDir.empty() && !options.plotPath.empty())
        return usage("--plot draws one render; it does not go with --all-programs");
    if (!options.writeMidiPath.empty() && options.phrase.empty())
        return usage("--write-midi writes a built-in phrase: give --demo, --chord or --arpeggio");
    return true;
}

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
    std::snprintf(prefix, sizeof prefix, "%03d_", number);
    return prefix + safe + ".wav";
}

std::unique_ptr<PluginHost> loadPlugin(const Options& options, Failure& failure) {
    std::unique_ptr<PluginHost> host =
        loadKnownPlugin(options.plugin, options.verbose, "kavo60-render", failure);
    if (host) host->start(options.sampleRate, options.blockSize);
    return host;
}

// Program first, then what the sequence needs, then the user's --set.
bool prepareInstrument(PluginHost& host, const Options& options, const Sequence* sequence, int program,
                       Failure& failure) {
    if (program >= 0) host.setProgram(program);
    if (sequence != nullptr) {
        for (const ParameterSetting& setting : sequence->settings) {
            const int index = findParameterByName(setting.name);
            if (index < 0) {
                failure = {kExitFailure, "the phrase sets an unknown parameter \"" + setting.name + "\""};
                return false;
            }
            host.setParameter(index, setting.value);
        }
    }
    for (const auto& set : options.sets) host.setParameter(set.first, set.second);
    return true;
}

void printInfo(PluginHost& host) {
    const vst::AEffect* e = host.record();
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
        if (drawn && now - lastDraw < std::chrono::milliseconds(100)) return;
        lastDraw = now;
        drawn = true;
        const double wall = std::chrono::duration<double>(now - started).count();
        const double speed = wall > 0 ? rendered / wall : 0.0;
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
        std::fprintf(stderr, "\r%s [%s] %3d%%  %5.1fx real time  %-14s", title.c_str(), bar,
                     int(fraction * 100), speed, left);
        std::fflush(stderr);
    }

    void finish() {
        if (enabled && drawn) std::fprintf(stderr, "\r\033[K");
        drawn = false;
    }

private:
    bool enabled;
    std::string title;
    bool drawn = false;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point lastDraw;
};

struct RenderResult {
    RenderStats stats;
    std::vector<float> left, right;  // kept only for the picture
};

bool renderToFile(PluginHost& host, const Sequence& sequence, const Options& options, const std::string& path,
                  bool keepAudio, bool showProgress, RenderResult& result, Failure& failure) {
    WavWriter writer;
    std::string error;
    if (!writer.open(path, int(options.sampleRate), options.format, error)) {
        failure = {kExitOutput, error};
        return false;
    }
    RenderOptions render;
    render.sampleRate = options.sampleRate;
    render.blockSize = options.blockSize;
    render.tailLimit = options.tail;
    render.maxSeconds = options.maxLength;
    render.cancel = &interrupted;
    ProgressBar bar(showProgress, path);
    auto sink = [&](const float* l, const float* r, int n) {
        if (keepAudio) {
            result.left.insert(result.left.end(), l, l + n);
            result.right.insert(result.right.end(), r, r + n);
        }
        return writer.write(l, r, n);
    };
    auto progress = [&](double rendered, double length, bool tail) { bar.update(rendered, length, tail); };
    const bool ok = renderSequence(host, sequence, render, sink, progress, result.stats, error);
    bar.finish();
    if (!ok) {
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
    if (peak <= 0.0f) return "silent";
    char text[32];
    std::snprintf(text, sizeof text, "peak %.1f dBFS", 20.0 * std::log10(double(peak)));
    return text;
}

void reportRender(const Options& options, const std::string& path, const RenderStats& stats) {
    if (options.quiet) return;
    std::printf("wrote %s: %.2f s, %d Hz, %s stereo, %s%s\n", path.c_str(), stats.frames / options.sampleRate,
                int(options.sampleRate), sampleFormatName(options.format), decibels(stats.peak).c_str(),
                stats.endedBySilence ? "" : " (ended at the --tail limit)");
    if (stats.notesHeldAtEnd > 0)
        std::fprintf(stderr,
                     "kavo60-render: note: %d notes were still on at the end; released with all-notes-off\n",
                     stats.notesHeldAtEnd);
    if (stats.clipped > 0)
        std::fprintf(stderr, "kavo60-render: warning: %lld samples above full scale\n",
                     (long long)stats.clipped);
    if (stats.peak <= 0.0f) std::fprintf(stderr, "kavo60-render: warning: the render is silent\n");
}

int run(int argc, char** argv) {
    Options options;
    Failure failure{kExitOk, ""};
    auto fail = [&]() {
        std::fprintf(stderr, "kavo60-render: %s\n", failure.message.c_str());
        return failure.code;
    };
    if (!parseOptions(argc, argv, options, failure)) return fail();
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }

    // What to play.
    Sequence sequence;
    Phrase phrase;
    bool havePhrase = false;
    std::string error;
    const std::string phraseName =
        !options.phrase.empty()
            ? options.phrase
            : (options.midiPath.empty() && !options.allProgramsDir.empty() ? "audition" : "");
    if (!phraseName.empty()) {
        if (!parsePhrase(builtInPhraseText(phraseName), phrase, error)) {
            failure = {kExitFailure, "the built-in " + phraseName + " phrase is broken: " + error};
            return fail();
        }
        sequence = sequenceFromPhrase(phrase, phraseName);
        havePhrase = true;
    } else if (!options.midiPath.empty()) {
        MidiFile file;
        if (!loadMidiFile(options.midiPath, file, error)) {
            failure = {kExitInput, error};
            return fail();
        }
        sequence = sequenceFromMidi(file, stem(options.midiPath));
    }
    const bool rendering = havePhrase || !options.midiPath.empty();
    const bool listing = options.info || options.listPrograms || options.listParams;

    if (!options.writeMidiPath.empty()) {
        if (!writeWholeFile(options.writeMidiPath, midiFileFromPhrase(phrase), error)) {
            failure = {kExitOutput, error};
            return fail();
        }
        if (!options.quiet) std::printf("wrote %s\n", options.writeMidiPath.c_str());
        return kExitOk;
    }
    if (!rendering && !listing) {
        failure = {kExitUsage,
                   "nothing to do: give a MIDI file, --demo, --chord, --arpeggio, --all-programs DIR, "
                   "--info, --list-programs or --list-params (see --help)"};
        return fail();
    }

    std::unique_ptr<PluginHost> host = loadPlugin(options, failure);
    if (!host) return fail();
    int program = -1;
    if (!options.program.empty() &&
        !resolveProgram(*host, options.program, program, "(--list-programs shows them)", failure))
        return fail();
    if (!prepareInstrument(*host, options, rendering ? &sequence : nullptr, program, failure)) return fail();

    if (options.info) printInfo(*host);
    if (options.listPrograms) printPrograms(*host);
    if (options.listParams) printParameters(*host);
    std::fflush(stdout);
    if (!rendering) return kExitOk;

    const bool showProgress = !options.quiet && ::isatty(STDERR_FILENO);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    if (!options.allProgramsDir.empty()) {
        const std::string& dir = options.allProgramsDir;
        struct stat info;
        if (::stat(dir.c_str(), &info) != 0) {
            if (::mkdir(dir.c_str(), 0777) != 0) {
                failure = {kExitOutput, "cannot create the folder " + dir + ": " + std::strerror(errno)};
                return fail();
            }
        } else if (!S_ISDIR(info.st_mode)) {
            failure = {kExitOutput, "cannot write into " + dir + ": it is not a folder"};
            return fail();
        }
        // Every program on a fresh instance, so no sound or state of the one
        // before carries over into its file.
        const int count = host->programCount();
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(host->programName(i));
        host.reset();
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<PluginHost> instance = loadPlugin(options, failure);
            if (!instance) return fail();
            if (!prepareInstrument(*instance, options, &sequence, i, failure)) return fail();
            const std::string path = dir + "/" + programFileName(i, names[size_t(i)]);
            RenderResult result;
            if (!renderToFile(*instance, sequence, options, path, false, showProgress, result, failure))
                return fail();
            if (options.verbose) reportRender(options, path, result.stats);
        }
        if (!options.quiet) std::printf("wrote %d files to %s\n", count, dir.c_str());
        return kExitOk;
    }

    const std::string output = options.output.empty() ? sequence.name + ".wav" : options.output;
    // The picture's file is claimed before the render, so a bad path fails
    // at once rather than after it.
    AtomicOutput picture;
    if (!options.plotPath.empty() && !picture.open(options.plotPath, error)) {
        failure = {kExitOutput, error};
        return fail();
    }
    RenderResult result;
    if (!renderToFile(*host, sequence, options, output, !options.plotPath.empty(), showProgress, result,
                      failure))
        return fail();
    reportRender(options, output, result.stats);
    if (options.verbose)
        std::fprintf(stderr, "kavo60-render: %d MIDI events sent, %ld automation calls from the plug-in\n",
                     result.stats.eventsSent, host->automateCalls());
    if (!options.plotPath.empty()) {
        std::vector<uint8_t> png;
        if (!encodePlot(png, result.left, result.right, options.sampleRate, PlotLayout(), error) ||
            !picture.write(png, error) || !picture.commit(error)) {
            failure = {kExitOutput, error};
            return fail();
        }
        if (!options.quiet) std::printf("wrote %s\n", options.plotPath.c_str());
    }
    return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kavo60-render: out of memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kavo60-render: %s\n", e.what());
    }
    return kExitFailure;
}
