// Parameters by name for host-level tests: a parameter is found as a host's
// automation lane finds it, by the name the plug-in reports for it
// (effGetParamName, e.g. "VCF Frequency"), so a test never writes a raw
// index and a parameter moved in the table cannot silently make a test set
// another one. (Tests that link the instrument use support/ParameterIndex.h.)
//
//     kavo::test::setParameter(host, "Volume", 1.0f);
#pragma once

#include <cstdint>
#include <string>

#include "support/PluginHost.h"

namespace kavo::test {

// Index of the parameter the plug-in in host calls name; -1, and a test
// failure, when none is (the plug-in ignores index -1).
int32_t parameterIndex(PluginHost& host, const std::string& name);
void setParameter(PluginHost& host, const std::string& name, float value);
float getParameter(PluginHost& host, const std::string& name);

}  // namespace kavo::test
