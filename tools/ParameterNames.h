// Finding a parameter by name on the command line. The VST 2 interface
// gives only display names, so the host programs take the internal names
// (the control hub outputs modules connect to) from the instrument's
// parameter table, matched by index; they check at start-up that the
// plug-in still reports the table's display names.
#pragma once

#include <string>

#include "synth/ParameterTable.h"

namespace kavo {

// Index of the parameter called `name`: an exact internal or display name
// first, then either name ignoring case. -1 when nothing matches.
int findParameterByName(const std::string& name);

}  // namespace kavo
