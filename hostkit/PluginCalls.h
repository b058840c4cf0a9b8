// The calls every host makes into a plug-in record, written once: the
// dispatcher, its text queries and the start of audio.
#pragma once

#include <cstdint>
#include <string>

#include "vst/AEffect.h"

namespace kavo::hostkit {

inline intptr_t dispatch(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                         void* ptr = nullptr, float opt = 0.0f) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

// A text opcode (names, labels, displays, program names) into a zero-filled
// buffer of 256 bytes, far above what any text needs; the text up to its
// terminator. The opcode's answer goes to *answer when given.
std::string text(vst::AEffect* effect, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                 intptr_t* answer = nullptr);

// Sample rate in Hz and the largest block, then the mains on, in the order
// hosts use (the plug-in resumes and asks for MIDI).
void start(vst::AEffect* effect, float sampleRate, int32_t maxBlock);

}  // namespace kavo::hostkit
