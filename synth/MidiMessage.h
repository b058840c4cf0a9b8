// One MIDI channel message as the instrument takes it, and the checks that
// keep anything else away from it: hosts, JACK ports and ALSA clients may
// send system messages, SysEx, running status or plain garbage. Header only,
// so that the format glue and the host programs share it without linking
// the instrument.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo {

struct MidiMessage {
    uint8_t bytes[3] = {0, 0, 0};
    uint8_t size = 0;  // 2 or 3
};

// The length of a channel message with this status byte (note off and on,
// key pressure, controller and pitch bend 3; program change and channel
// pressure 2), or 0 for anything that is not a channel status byte.
inline int channelMessageLength(uint8_t status) {
    switch (status & 0xF0) {
        case 0x80:
        case 0x90:
        case 0xA0:
        case 0xB0:
        case 0xE0:
            return 3;
        case 0xC0:
        case 0xD0:
            return 2;
        default:
            return 0;  // a data byte, or a system message 0xF0..0xFF
    }
}

// True when `data` holds exactly one channel message: a channel status byte
// followed by exactly its data bytes, each below 0x80. Copies it to
// `message` then.
inline bool parseChannelMessage(const uint8_t* data, size_t size, MidiMessage& message) {
    if (data == nullptr || size == 0) return false;
    const int length = channelMessageLength(data[0]);
    if (length == 0 || size != size_t(length)) return false;
    for (int i = 1; i < length; ++i)
        if (data[i] >= 0x80) return false;
    message = MidiMessage{};
    for (int i = 0; i < length; ++i) message.bytes[i] = data[i];
    message.size = uint8_t(length);
    return true;
}

}  // namespace kavo
