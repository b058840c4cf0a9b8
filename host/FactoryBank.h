// The 128 factory programs, in the program's initialised data. Each plug-in
// instance copies them into a private bank of its own at construction.
// Generated from host/FactoryBank.csv (one row per program, the panel steps
// of every control a program sets) by host/GenerateFactoryBank.cmake.
#pragma once

#include "synth/ProgramRecord.h"

namespace kavo {

extern const ProgramRecord factoryBank[kProgramCount];

}  // namespace kavo
