// Parameters by internal name for tests that link the instrument: the index
// of a parameter is looked up in the parameter table by the name of its hub
// output (e.g. "vcf_frq"), so a test never writes a raw index. (Host-level
// tests use support/NamedParameters.h.)
//
//     synth.setParameter(kavo::test::parameterIndex("vcf_frq"), 0.5f);
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "synth/ParameterTable.h"

namespace kavo::test {

// -1, and a test failure, when no parameter is called name.
inline int parameterIndex(const char* name) {
    for (int i = 0; i < kParameterCount; ++i)
        if (std::strcmp(parameterTable[i].name, name) == 0) return i;
    ADD_FAILURE() << "no parameter called \"" << name << "\"";
    return -1;
}

}  // namespace kavo::test
