// One MIDI channel message as the instrument takes it, and the checks that
// keep anything else away from the plug-in: JACK ports and ALSA clients may
// send system messages, SysEx, running status or plain garbage.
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
int channelMessageLength(uint8_t status);

// True when `data` holds exactly one channel message: a channel status byte
// followed by exactly its data bytes, each below 0x80. Copies it to
// `message` then.
bool parseChannelMessage(const uint8_t* data, size_t size, MidiMessage& message);

}  // namespace kavo
