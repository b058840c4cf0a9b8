// What the instrument's own host programs (kavo60-render, kavo60) share
// beyond the loader: their exit codes, finding the plug-in built beside
// them, checking that it is the plug-in they know, and turning --program
// and --set into a program number and a parameter write, with the same
// messages in both, and what main() does with an exception that escapes.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "tools/PluginHost.h"

namespace kavo {

enum ExitCode {
    kExitOk = 0,
    kExitFailure = 1,  // anything not listed below
    kExitUsage = 2,    // bad option, unknown program or parameter, value out of range
    kExitInput = 3,    // MIDI file missing, unreadable, not MIDI or truncated
    kExitPlugin = 4,   // plug-in missing, not a VST 2 library, no instance, parameters differ
    kExitOutput = 5,   // an output file or folder cannot be written
    kExitAudio = 6,    // no audio server to play on, or it went away while playing
    kExitInterrupted = 130,
};

struct Failure {
    int code;
    std::string message;
};

// The body of main(): answers run(argc, argv), or, when an exception
// escapes it, says so on standard error as "PROGRAM: what" ("PROGRAM: out
// of memory" for a failed allocation) and answers kExitFailure.
int runReportingExceptions(const char* programName, int (*run)(int, char**), int argc, char** argv);

// One word of the command line: "--NAME=VALUE" is split into the option
// "--NAME" and its VALUE, and answers true; any other word is the option
// (or file name) itself, with no value.
bool splitOptionWord(const std::string& word, std::string& option, std::string& value);

bool parseDouble(const std::string& text, double& value);
bool parseInt(const std::string& text, long& value);

// Kavo60.so beside the running program, then in the folder above it (the
// build tree keeps the programs in subfolders and the plug-in at the top).
// On failure `tried` names the places looked at.
bool defaultPluginPath(std::string& path, std::string& tried);

// Loads the plug-in at `path` (the default place when empty) and checks that
// it reports the parameters the tools know; it is not started yet.
std::unique_ptr<PluginHost> loadKnownPlugin(std::string path, bool showPluginOutput, const char* hostName,
                                            Failure& failure);

// --set NAME=VALUE: the parameter index and its host value 0..1. `listHint`
// ends the unknown-parameter message, e.g. "(--list-params shows them)".
bool parseSetting(const std::string& text, std::pair<int, float>& setting, const std::string& listHint,
                  Failure& failure);

// --program N|NAME: a number in range, or a name (exact, then any case).
bool resolveProgram(PluginHost& host, const std::string& text, int& program, const std::string& listHint,
                    Failure& failure);

}  // namespace kavo
