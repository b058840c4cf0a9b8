/*
 * Finds the index by asking the plug-in for its names one by one on each call; setParameter() and
 * getParameter() go through that search.
 */
#include "support/NamedParameters.h"

#include <gtest/gtest.h>

namespace kavo::test {

int32_t parameterIndex(PluginHost& host, const std::string& name) {
    // With no effect open the count is 0, so the lookup fails like an unknown name.
    const int32_t count = host.effect() != nullptr ? host.effect()->numParams : 0;
    for (int32_t i = 0; i < count; ++i)
        if (host.parameterName(i) == name) return i;
    ADD_FAILURE() << "the plug-in reports no parameter called \"" << name << "\"";
    return -1;
}

void setParameter(PluginHost& host, const std::string& name, float value) {
    host.setParameter(parameterIndex(host, name), value);
}

float getParameter(PluginHost& host, const std::string& name) {
    return host.getParameter(parameterIndex(host, name));
}

}  // namespace kavo::test
