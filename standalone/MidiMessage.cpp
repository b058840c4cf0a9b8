/*
 * Tells channel messages by their status byte and copies a buffer only when its length and data
 * bytes fit that status.
 */
#include "standalone/MidiMessage.h"

namespace kavo {

int channelMessageLength(uint8_t status) {
    // The low four bits are the channel: 0x93 is looked up as 0x90 and gives 3.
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

bool parseChannelMessage(const uint8_t* data, size_t size, MidiMessage& message) {
    if (data == nullptr || size == 0) return false;
    const int length = channelMessageLength(data[0]);
    if (length == 0 || size != size_t(length)) return false;
    for (int i = 1; i < length; ++i)
        if (data[i] >= 0x80) return false;
    // Cleared first, so a two-byte message leaves bytes[2] at 0.
    message = MidiMessage{};
    for (int i = 0; i < length; ++i) message.bytes[i] = data[i];
    message.size = uint8_t(length);
    return true;
}

}  // namespace kavo
