// What kavo60 remembers between runs: the program last chosen and the
// parameter values at exit, in a small text file in the user's
// configuration folder:
//
//     # kavo60: program and parameter values at the last exit
//     program 5
//     vcf_frq 0.25
//     ...
//
// Parameters go by internal name with their host value 0..1, so the file
// survives a reordering of the table. A damaged file is read as far as it
// makes sense; every line that does not is reported and skipped.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kavo {

struct SavedState {
    int program = -1;                           // -1: none saved
    std::vector<std::pair<int, float>> values;  // parameter index, host value
};

// $XDG_CONFIG_HOME/kavo60/state when XDG_CONFIG_HOME is an absolute path,
// else $HOME/.config/kavo60/state; empty when neither can be had.
std::string stateFilePath();

// False with `error` set when the file exists but cannot be read. A missing
// file is an empty state. Lines that make no sense go into `warnings`, one
// a line; programs outside 0..programCount-1 and values outside 0..1 too.
bool loadState(const std::string& path, int programCount, SavedState& state, std::string& error,
               std::vector<std::string>& warnings);

// Writes the state through a temporary file renamed over the old one, and
// makes the folder first if need be.
bool saveState(const std::string& path, const SavedState& state, std::string& error);

// The parameters a run leaves behind and the next one restores: all but
// the pitch bender, which is a position of the player's wheel, not a sound.
bool parameterIsRemembered(int index);

}  // namespace kavo
