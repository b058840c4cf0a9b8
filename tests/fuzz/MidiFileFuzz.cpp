// libFuzzer target for the MIDI file reader: any bytes must either be
// refused with a message or give messages that are well formed, in time
// order, with finite times through the tempo map.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kavo::MidiFile file;
    std::string error;
    if (!kavo::parseMidiFile(data, size, file, error)) {
        if (error.empty()) __builtin_trap();
        return 0;
    }
    if (file.trackCount < 1 || (file.format != 0 && file.format != 1)) __builtin_trap();
    uint64_t lastTick = 0;
    double lastSeconds = 0.0;
    for (const kavo::MidiMessage& m : file.messages) {
        const int command = m.bytes[0] & 0xF0;
        const int expectedSize = (command == 0xC0 || command == 0xD0) ? 2 : 3;
        if (m.bytes[0] < 0x80 || m.bytes[0] >= 0xF0 || m.size != expectedSize) __builtin_trap();
        for (int i = 1; i < m.size; ++i)
            if (m.bytes[i] >= 0x80) __builtin_trap();
        if (m.tick < lastTick || m.tick > file.endTick || m.track >= file.trackCount) __builtin_trap();
        const double seconds = file.secondsAt(m.tick);
        if (!std::isfinite(seconds) || seconds < lastSeconds) __builtin_trap();
        lastTick = m.tick;
        lastSeconds = seconds;
    }
    return 0;
}
