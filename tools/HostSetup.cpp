#include "tools/HostSetup.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "tools/ParameterNames.h"

namespace kavo {

int runReportingExceptions(const char* programName, int (*run)(int, char**), int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", programName);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", programName, e.what());
    }
    return kExitFailure;
}

bool splitOptionWord(const std::string& word, std::string& option, std::string& value) {
    option = word;
    value.clear();
    if (word.size() <= 2 || word.compare(0, 2, "--") != 0) return false;
    const size_t equals = word.find('=');
    if (equals == std::string::npos) return false;
    option = word.substr(0, equals);
    value = word.substr(equals + 1);
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text.c_str(), &end);
    return errno == 0 && end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end == text.c_str() + text.size();
}

bool defaultPluginPath(std::string& path, std::string& tried) {
    char exe[4096];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        tried = "(the program's own location is unknown)";
        return false;
    }
    exe[n] = '\0';
    std::string folder(exe);
    folder = folder.substr(0, folder.rfind('/'));
    const std::string candidates[] = {folder + "/Kavo60.so",
                                      folder.substr(0, folder.rfind('/')) + "/Kavo60.so"};
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), R_OK) == 0) {
            path = candidate;
            return true;
        }
    }
    tried = candidates[0] + " and " + candidates[1];
    return false;
}

std::unique_ptr<PluginHost> loadKnownPlugin(std::string path, bool showPluginOutput, const char* hostName,
                                            Failure& failure) {
    if (path.empty()) {
        std::string tried;
        if (!defaultPluginPath(path, tried)) {
            failure = {kExitPlugin, "cannot find the plug-in: tried " + tried + "; give --plugin PATH"};
            return nullptr;
        }
    }
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(path, showPluginOutput, error, hostName);
    if (!host) {
        failure = {kExitPlugin, error};
        return nullptr;
    }
    // The tool takes the internal names from the parameter table it was
    // built with, by index: the plug-in must still report that table's
    // display names.
    if (host->parameterCount() != kParameterCount) {
        failure = {kExitPlugin, path + " has " + std::to_string(host->parameterCount()) +
                                    " parameters, this tool knows " + std::to_string(kParameterCount) +
                                    ": it is not the plug-in this tool was built for"};
        return nullptr;
    }
    for (int i = 0; i < kParameterCount; ++i) {
        const std::string name = host->parameterName(i);
        if (name != parameterTable[i].displayName) {
            failure = {kExitPlugin, path + ": parameter " + std::to_string(i) + " is called \"" + name +
                                        "\", this tool expects \"" + parameterTable[i].displayName + "\" (" +
                                        parameterTable[i].name + "): the tool and the plug-in do not match"};
            return nullptr;
        }
    }
    return host;
}

bool parseSetting(const std::string& value, std::pair<int, float>& setting, const std::string& listHint,
                  Failure& failure) {
    auto usage = [&](const std::string& message) {
        failure = {kExitUsage, message + " (see --help)"};
        return false;
    };
    const size_t equals = value.rfind('=');
    if (equals == std::string::npos || equals == 0)
        return usage("--set takes NAME=VALUE, not \"" + value + "\"");
    const std::string name = value.substr(0, equals);
    const int index = findParameterByName(name);
    if (index < 0) {
        failure = {kExitUsage, "unknown parameter \"" + name + "\" " + listHint + " (see --help)"};
        return false;
    }
    double number = 0.0;
    if (!parseDouble(value.substr(equals + 1), number))
        return usage("the value for " + name + " is not a number: \"" + value.substr(equals + 1) + "\"");
    if (number < 0.0 || number > 1.0)
        return usage("the value for " + name + " is out of range: " + value.substr(equals + 1) +
                     " (host values lie from 0 to 1)");
    setting = {index, float(number)};
    return true;
}

bool resolveProgram(PluginHost& host, const std::string& text, int& program, const std::string& listHint,
                    Failure& failure) {
    long number = 0;
    if (parseInt(text, number)) {
        if (number < 0 || number >= host.programCount()) {
            failure = {kExitUsage, "program " + text + " is out of range: the plug-in has programs 0 to " +
                                       std::to_string(host.programCount() - 1)};
            return false;
        }
        program = int(number);
        return true;
    }
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < host.programCount(); ++i) {
            const std::string name = host.programName(i);
            if (pass == 0 ? name == text : strcasecmp(name.c_str(), text.c_str()) == 0) {
                program = i;
                return true;
            }
        }
    }
    failure = {kExitUsage, "unknown program \"" + text + "\" " + listHint};
    return false;
}

}  // namespace kavo
