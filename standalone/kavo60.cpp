// kavo60: the instrument to play without a DAW. A JACK client (PipeWire's
// JACK too) that loads the plug-in through its entry point, like any host,
// shows its panel in a window of its own and plays what arrives at its MIDI
// input, from JACK or from the ALSA sequencer.
#include <alsa/asoundlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "standalone/AlsaMidiInput.h"
#include "standalone/JackPlayer.h"
#include "standalone/MainWindow.h"
#include "standalone/StateFile.h"
#include "tools/HostSetup.h"
#include "tools/ParameterNames.h"

namespace {

using namespace kavo;

// Repeats choices made elsewhere in the code, such as the default client name in Options and the
// keys of the window, so a change there needs one here too.
const char* const kHelp =
    "Usage: kavo60 [OPTIONS]\n"
    "Plays the Kavo 60 as a JACK client, with its panel in a window: MIDI in at the\n"
    "port midi_in (and at the ALSA sequencer port of the same name), sound out at\n"
    "out_left and out_right. Runs on a JACK server or on PipeWire's JACK\n"
    "(pw-jack kavo60). The plug-in is loaded through its VST 2 entry point, as a\n"
    "sequencer loads it.\n"
    "\n"
    "  --program N|NAME       start with program N (0-127) or the program of that name\n"
    "                         (first match, any case); the parameter values remembered\n"
    "                         from the last run are then not restored\n"
    "  --set NAME=VALUE       set a parameter by internal name (vcf_frq) or display name\n"
    "                         (\"VCF Frequency\") to a host value from 0 to 1; repeatable,\n"
    "                         applied last\n"
    "  --fresh                start from the factory program 0, not from what the last\n"
    "                         run left\n"
    "  --connect              connect the outputs to the system's playback ports and\n"
    "                         every MIDI hardware output to the input (through the ALSA\n"
    "                         sequencer when the JACK server shows no MIDI hardware)\n"
    "  --no-gui               no window: play from MIDI only\n"
    "  --name NAME            the JACK (and ALSA) client name (default kavo60)\n"
    "  --plugin PATH          the plug-in library (default: Kavo60.so beside this program,\n"
    "                         or in the folder above it)\n"
    "  --verbose              the plug-in's own output, the server's rate and period,\n"
    "                         and xruns as they happen\n"
    "  -h, --help             this text\n"
    "\n"
    "In the window, Page Up and Page Down step to the next and previous program; the\n"
    "title shows the program's name. Closing the window, Ctrl-C or SIGTERM ends the\n"
    "program. The last program and the parameter values are remembered in\n"
    "$XDG_CONFIG_HOME/kavo60/state (or ~/.config/kavo60/state).\n"
    "\n"
    "Exit codes:\n"
    "  0  ended by the window, Ctrl-C or SIGTERM\n"
    "  1  any other failure (no X display, the window or the state file)\n"
    "  2  bad command line: unknown option, unknown program or parameter, value out\n"
    "     of range\n"
    "  4  the plug-in is missing, not a VST 2 library, returned no instance, or its\n"
    "     parameters are not the ones this program knows\n"
    "  6  no JACK server to play on, or it went away while playing\n";

// What the command line asked for. `program` stays text, because a name can only be looked up once
// the plug-in is loaded; empty means none was asked for, which also decides whether remembered
// values are restored. `sets` is already resolved to parameter indices and keeps the order given,
// so the last setting of a parameter wins.
struct Options {
    std::string program;
    std::vector<std::pair<int, float>> sets;
    std::string name = "kavo60";
    std::string plugin;
    bool connect = false, noGui = false, fresh = false, verbose = false, help = false;
};

const char* const kListHint = "(kavo60-render --list-programs shows them)";
const char* const kParamHint = "(kavo60-render --list-params shows them)";

// Stops at the first bad word with `failure` filled in. --help only raises a flag, so a mistake in
// a later word is still reported instead of the help text.
bool parseOptions(int argc, char** argv, Options& options, Failure& failure) {
    auto usage = [&](const std::string& message) {
        failure = {kExitUsage, message + " (see --help)"};
        return false;
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg, value;
        const bool hasValue = splitOptionWord(argv[i], arg, value);
        const bool needsValue = arg == "--program" || arg == "--set" || arg == "--name" || arg == "--plugin";
        // A value not attached to its option is the next word, whatever that looks like: "--name
        // --connect" names the client "--connect" and connects nothing.
        if (needsValue && !hasValue) {
            if (i + 1 >= argc) return usage(arg + " needs a value");
            value = argv[++i];
        } else if (!needsValue && hasValue) {
            return usage(arg + " takes no value");
        }
        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "--program") {
            options.program = value;
        } else if (arg == "--set") {
            std::pair<int, float> setting;
            if (!parseSetting(value, setting, kParamHint, failure)) return false;
            options.sets.push_back(setting);
        } else if (arg == "--name") {
            if (value.empty()) return usage("--name needs a client name");
            options.name = value;
        } else if (arg == "--plugin") {
            options.plugin = value;
        } else if (arg == "--connect") {
            options.connect = true;
        } else if (arg == "--no-gui") {
            options.noGui = true;
        } else if (arg == "--fresh") {
            options.fresh = true;
        } else if (arg == "--verbose") {
            options.verbose = true;
        } else {
            // A lone "-" is too short to be an option and is reported as an unexpected argument.
            return usage(arg.size() > 1 && arg[0] == '-' ? "unknown option " + arg
                                                         : "unexpected argument " + arg);
        }
    }
    return true;
}

// The main loop wakes on this pipe: a byte from the signal handler or from
// JACK's shutdown callback.
int wakePipe[2] = {-1, -1};
// Of a type that a signal handler may write; 0 means that no signal has come yet.
volatile sig_atomic_t stopSignal = 0;

// The flag is set before the byte is written, so a loop woken by the byte finds it. Only write is
// called here, as it is among the few functions allowed in a signal handler. Its result can be
// ignored: when the pipe is full, the loop has bytes to wake on anyway.
void onSignal(int number) {
    stopSignal = number;
    const char wake = 1;
    (void)!::write(wakePipe[1], &wake, 1);
}

void message(const std::string& text) {
    std::fprintf(stderr, "kavo60: %s\n", text.c_str());
}

// ALSA's library reports to standard error by itself; kavo60 says what
// matters in its own words, and passes the library's lines on with
// --verbose only.
bool alsaVerbose = false;
void alsaError(const char* file, int line, const char* function, int error, const char* format, ...) {
    if (!alsaVerbose) return;
    (void)file, (void)line, (void)function, (void)error;
    va_list arguments;
    va_start(arguments, format);
    std::fputs("kavo60: ALSA: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

// With --verbose this also receives JACK's informational messages, so not each line it prints is
// an error.
void jackError(const char* text) {
    message(std::string("JACK: ") + text);
}
// Installed without --verbose: JACK prints its messages itself where it has no callback, so
// silence takes one that does nothing.
void jackQuiet(const char*) {}

// Serves both the window's title and the --verbose messages; a program without a name appears as
// the instrument.
std::string programTitle(PluginHost& host) {
    const int program = host.program();
    const std::string name = host.programName(program);
    return name.empty() ? "Kavo 60" : name;
}

// The program first, then the remembered values (only when the program is
// the remembered one too), then the command line's.
void prepareInstrument(PluginHost& host, const Options& options, int program, const SavedState& saved) {
    const bool restoring = options.program.empty() && !options.fresh;
    // `program` is -1 unless --program was given. With 5 in the state file and no options it
    // becomes 5, matches saved.program, and the values follow. A state without a program line has
    // -1 there: program 0 is loaded, -1 does not match it, and the values are left out, since they
    // belong to an unknown program.
    if (program < 0) program = restoring && saved.program >= 0 ? saved.program : 0;
    host.setProgram(program);
    if (restoring && saved.program == program) {
        // Values the program has just brought with it are not set a second time.
        for (const auto& [index, value] : saved.values)
            if (host.parameter(index) != value) host.setParameter(index, value);
    }
    for (const auto& [index, value] : options.sets) host.setParameter(index, value);
}

// Needs the plug-in still loaded. The index goes to both the host and the parameter table, so the
// loop ends at the shorter of the two. The filter here is what keeps the bender out of the file.
SavedState currentState(PluginHost& host) {
    SavedState state;
    state.program = host.program();
    for (int i = 0; i < host.parameterCount() && i < kParameterCount; ++i)
        if (parameterIsRemembered(i)) state.values.push_back({i, host.parameter(i)});
    return state;
}

// Sets up in order of dependence: options, plug-in, remembered state, wake pipe, JACK, ALSA,
// window; then loops until a signal, a closed window or a lost server. The order of the
// declarations matters, because an early return destroys the locals in reverse: the plug-in and
// the ring have to be declared before the player, the reader and the window that were given them.
// The normal end takes the same things down explicitly, in an order of its own.
int run(int argc, char** argv) {
    Options options;
    Failure failure{kExitOk, ""};
    auto fail = [&]() {
        message(failure.message);
        return failure.code;
    };
    if (!parseOptions(argc, argv, options, failure)) return fail();
    if (options.help) {
        std::fputs(kHelp, stdout);
        return kExitOk;
    }
    // The handlers go in before the JACK client and the sequencer port are opened, so that
    // messages from the opening are filtered too.
    alsaVerbose = options.verbose;
    snd_lib_error_set_handler(&alsaError);
    jack_set_error_function(options.verbose ? &jackError : &jackQuiet);
    jack_set_info_function(options.verbose ? &jackError : &jackQuiet);

    std::unique_ptr<PluginHost> host = loadKnownPlugin(options.plugin, options.verbose, "kavo60", failure);
    if (!host) return fail();
    int program = -1;
    if (!options.program.empty() && !resolveProgram(*host, options.program, program, kListHint, failure))
        return fail();

    // An empty path turns off both loading and saving. --fresh skips only the loading: the state
    // at exit still replaces the old file.
    const std::string statePath = stateFilePath();
    SavedState saved;
    if (!options.fresh && !statePath.empty()) {
        std::string error;
        std::vector<std::string> warnings;
        // An unreadable state is not fatal: `saved` is then empty and the instrument starts as on
        // a first run.
        if (!loadState(statePath, host->programCount(), saved, error, warnings)) message("note: " + error);
        for (const std::string& warning : warnings) message("note: " + warning);
    }
    // Done before the JACK client is activated, so the program and its values are in place when
    // the first period is rendered.
    prepareInstrument(*host, options, program, saved);

    // Made before the signal handlers and the JACK player, which both take its writing end.
    // Non-blocking at both ends: a write from the handler can't hang, and the loop's draining read
    // returns once the pipe is empty.
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        failure = {kExitFailure, std::string("cannot make a pipe: ") + std::strerror(errno)};
        return fail();
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A write to a connection whose other end has gone then fails with an error instead of killing
    // the process, and the loop can end in the normal way.
    signal(SIGPIPE, SIG_IGN);

    // Declared before the player and the reader, so that it outlives both on every way out.
    MidiRing alsaRing;
    std::string error;
    std::unique_ptr<JackPlayer> jack = JackPlayer::open(options.name, *host, &alsaRing, wakePipe[1], error);
    if (!jack) {
        failure = {kExitAudio, error};
        return fail();
    }
    // A server that shows MIDI hardware (PipeWire's JACK, a bridge) already
    // brings the keyboards the sequencer has; taking them from both would
    // play every note twice.
    std::vector<std::string> subscribed;
    // Subscribes to keyboards only with --connect and a server without MIDI hardware. A failure
    // here is just noted, as JACK's own MIDI input still works.
    std::unique_ptr<AlsaMidiInput> alsa = AlsaMidiInput::open(
        jack->name(), alsaRing, options.connect && !jack->hasPhysicalMidi(), subscribed, error);
    if (!alsa) message("note: " + error + "; MIDI comes from JACK only");
    if (!jack->activate(error)) {
        failure = {kExitAudio, error};
        return fail();
    }
    if (options.verbose)
        message("JACK client \"" + jack->name() + "\" at " + std::to_string(int(jack->sampleRate())) +
                " Hz, " + std::to_string(jack->bufferSize()) + " frames a period; program " +
                std::to_string(host->program()) + " \"" + programTitle(*host) + "\"");
    // JACK connects a client's ports only while the client is active, so this has to follow
    // activate.
    if (options.connect) {
        for (const std::string& made : jack->connectPhysical())
            if (options.verbose) message("connected " + made);
        for (const std::string& port : subscribed)
            if (options.verbose) message("ALSA: subscribed to " + port);
    }

    // Stays null with --no-gui; the loop tests it before each use.
    std::unique_ptr<MainWindow> window;
    if (!options.noGui) {
        window = MainWindow::open(*host, programTitle(*host), error);
        if (!window) {
            failure = {kExitFailure, error};
            return fail();
        }
    }

    int result = kExitOk;
    // The shown values are what was last reported; the loop compares them with the current ones
    // and speaks only on a change.
    int shownProgram = host->program();
    uint64_t shownXruns = 0, shownMalformed = 0, shownLost = 0;
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        // The result of poll is not looked at: a timeout, a signal and a ready descriptor all lead
        // to the same full pass. The 20 ms limit also bounds how late a program change or a new
        // count is noticed.
        pollfd fds[2] = {{wakePipe[0], POLLIN, 0}, {window ? window->connectionFd() : -1, POLLIN, 0}};
        ::poll(fds, window ? 2 : 1, 20);  // the editor is idled some 50 times a second
        char drain[64];
        // Emptied completely, or poll would return at once on every turn. The bytes say nothing by
        // themselves; what happened is read from stopSignal and serverGone.
        while (::read(wakePipe[0], drain, sizeof drain) > 0) {
        }
        // Tested before the server, so Ctrl-C gives exit code 0 even when the server goes away at
        // the same moment.
        if (stopSignal != 0) break;
        host->idle();  // writes out what the plug-in logged while rendering
        // Leaves the loop rather than the function, so that the state is still saved; only the
        // exit code differs.
        if (jack->serverGone()) {
            const char* why = jack->goneReason();
            failure = {kExitAudio,
                       std::string("the JACK server went away") + (why[0] != '\0' ? ": " : "") + why};
            result = kExitAudio;
            message(failure.message);
            break;
        }
        if (window) {
            int step = 0;
            if (window->handleEvents(step)) break;
            if (step != 0) {
                const int count = host->programCount();
                // Wraps at both ends, as % keeps the sign in C++: with 128 programs, a step of -1
                // from 0 gives (-1 + 128) % 128 = 127, and +1 from 127 gives 0.
                host->setProgram(((host->program() + step) % count + count) % count);
            }
        }
        // Programs change from the window and from MIDI program changes.
        const int now = host->program();
        // Comparing with the program last shown catches a change from either source, and the title
        // is set from this thread only.
        if (now != shownProgram) {
            shownProgram = now;
            if (window) window->setTitle(programTitle(*host));
            if (options.verbose)
                message("program " + std::to_string(now) + " \"" + programTitle(*host) + "\"");
        }
        if (options.verbose) {
            // The counts are running totals, so several xruns between two turns make one message.
            if (jack->xruns() != shownXruns) {
                shownXruns = jack->xruns();
                message("xrun (" + std::to_string(shownXruns) + " so far)");
            }
            if (jack->malformed() != shownMalformed) {
                shownMalformed = jack->malformed();
                message(std::to_string(shownMalformed) + " malformed MIDI events ignored so far");
            }
        }
        // Reported without --verbose too: a lost note off can leave a note sounding.
        if (jack->lost() != shownLost) {
            shownLost = jack->lost();
            message("MIDI overload: " + std::to_string(shownLost) + " events lost so far");
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    // Audio first, so nothing plays into a closing editor; then the ALSA
    // reader; the state is taken from the plug-in before it goes.
    jack.reset();
    // The player is gone by now, so this uses the count the loop last saw, which is kept up only
    // with --verbose.
    if (options.verbose) {
        char line[128];
        std::snprintf(line, sizeof line, "%llu xruns in %.1f s", (unsigned long long)shownXruns, seconds);
        message(line);
    }
    alsa.reset();
    const SavedState state = currentState(*host);
    window.reset();
    host.reset();
    // ALSA caches its parsed configuration globally; it is freed once the reader that used the
    // library is gone.
    snd_config_update_free_global();
    // `state` is a copy, so it can be written after the plug-in has gone. A failure is noted but
    // leaves the exit code alone.
    if (!statePath.empty() && !saveState(statePath, state, error)) message("note: " + error);
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    return kavo::runReportingExceptions("kavo60", run, argc, argv);
}
