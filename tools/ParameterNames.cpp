/*
 * Turns a typed parameter name into its table index, the lowest one on ties.
 */
#include "tools/ParameterNames.h"

#include <strings.h>

namespace kavo {

int findParameterByName(const std::string& name) {
    for (int i = 0; i < kParameterCount; ++i)
        if (name == parameterTable[i].name || name == parameterTable[i].displayName) return i;
    // An exact match later in the table beats an earlier one differing in case.
    for (int i = 0; i < kParameterCount; ++i)
        if (strcasecmp(name.c_str(), parameterTable[i].name) == 0 ||
            strcasecmp(name.c_str(), parameterTable[i].displayName) == 0)
            return i;
    return -1;
}

}  // namespace kavo
