// The instrument's 43 parameters as the command-line host knows them: the
// internal name (the control hub output that modules connect to) beside the
// display name the plug-in reports. The VST 2 interface gives only display
// names, so this table, matched by index, lets --set take either name; the
// tool checks at start-up that the plug-in still reports the same display
// names.
#pragma once

#include <string>

namespace kavo {

struct ParameterName {
    const char* internal;
    const char* display;
};

constexpr int kToolParameterCount = 43;
extern const ParameterName toolParameterNames[kToolParameterCount];

// Index of the parameter called `name`: an exact internal or display name
// first, then either name ignoring case. -1 when nothing matches.
int findParameterByName(const std::string& name);

}  // namespace kavo
