/*
 * Keeps a program number and parameter values as text lines, one name and one value each. Loading
 * turns parameter names into table indices and saving turns them back, so the indices live only in
 * memory. loadState drops parameters that parameterIsRemembered refuses, but saveState writes
 * every value it is handed, so the caller has to filter them first. The old file stays in place
 * until a complete new one is renamed over it.
 */
#include "standalone/StateFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/HostSetup.h"
#include "tools/ParameterNames.h"

namespace kavo {

std::string stateFilePath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') return std::string(config) + "/kavo60/state";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/kavo60/state";
    return "";
}

bool parameterIsRemembered(int index) {
    // The range test comes first, so that the table is never read with a negative index or one
    // past its end.
    return index >= 0 && index < kParameterCount && std::strcmp(parameterTable[index].name, "bender") != 0;
}

bool loadState(const std::string& path, int programCount, SavedState& state, std::string& error,
               std::vector<std::string>& warnings) {
    state = SavedState{};
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;
    std::ifstream in(path);
    // A directory can be opened as a stream on Linux and then yields no lines, which would pass
    // for an empty state; hence the separate test.
    if (!in || S_ISDIR(info.st_mode)) {
        error = "cannot read " + path + (S_ISDIR(info.st_mode) ? ": it is a directory" : "");
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // The carriage return counts as blank, so empty lines of a file with CR LF endings are
        // skipped without a warning.
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#') continue;
        std::istringstream words(line);
        std::string name, value, extra;
        words >> name >> value >> extra;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        // A third word spoils the line: "vcf_frq 0.25 x" is skipped whole rather than read as
        // 0.25.
        if (value.empty() || !extra.empty()) {
            warnings.push_back(where + "not \"NAME VALUE\"; skipped");
            continue;
        }
        if (name == "program") {
            long program = 0;
            if (!parseInt(value, program) || program < 0 || program >= programCount)
                warnings.push_back(where + "no program " + value + "; skipped");
            else
                state.program = int(program);
            continue;
        }
        const int index = findParameterByName(name);
        double hostValue = 0.0;
        if (index < 0 || !parameterIsRemembered(index))
            warnings.push_back(where + "no parameter \"" + name + "\" to restore; skipped");
        else if (!parseDouble(value, hostValue) || hostValue < 0.0 || hostValue > 1.0)
            warnings.push_back(where + "the value for " + name + " is not a number from 0 to 1; skipped");
        else
            state.values.push_back({index, float(hostValue)});
    }
    return true;
}

namespace {

// Makes each folder along the path in turn: for "/u/.config/kavo60" it tries "/u", "/u/.config"
// and then the whole. Starting at 1 passes over the leading slash, and one that exists already is
// no error.
bool makeFolders(const std::string& folder, std::string& error) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "cannot create " + part + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

}  // namespace

bool saveState(const std::string& path, const SavedState& state, std::string& error) {
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0 && !makeFolders(path.substr(0, slash), error)) return false;
    // Beside the real file, so that the rename stays within one file system and replaces the old
    // file in a single step.
    const std::string temporary = path + ".new";
    std::FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        error = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    std::fprintf(out, "# kavo60: program and parameter values at the last exit\n");
    if (state.program >= 0) std::fprintf(out, "program %d\n", state.program);
    // Nine significant digits are enough for a float to come back exactly as it was.
    for (const auto& [index, value] : state.values)
        std::fprintf(out, "%s %.9g\n", parameterTable[index].name, double(value));
    // The data has to reach the disk before the rename; otherwise a crash could leave the final
    // name on an empty or partial file.
    const bool written = std::fflush(out) == 0 && ::fsync(fileno(out)) == 0;
    // Kept because fclose, which has to run in either case, may change errno.
    const int why = errno;
    if (std::fclose(out) != 0 || !written) {
        error = "cannot write " + temporary + ": " + std::strerror(written ? errno : why);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot replace " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace kavo
