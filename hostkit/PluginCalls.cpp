/*
 * Sends a plug-in its text queries and the settings it needs before audio starts.
 */
#include "hostkit/PluginCalls.h"

namespace kavo::hostkit {

std::string text(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value, intptr_t* answer) {
    char buffer[256] = {};
    const intptr_t result = dispatch(effect, opcode, index, value, buffer);
    if (answer != nullptr) *answer = result;
    // A plug-in that fills all 256 bytes leaves no terminator, so the text is cut at 255.
    buffer[sizeof buffer - 1] = '\0';
    return buffer;
}

void start(vst::AEffect* effect, float sampleRate, int32_t maxBlock) {
    dispatch(effect, vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effect, vst::effSetBlockSize, 0, maxBlock);
    dispatch(effect, vst::effMainsChanged, 0, 1);
}

}  // namespace kavo::hostkit
