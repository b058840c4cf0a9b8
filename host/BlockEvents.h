// The MIDI messages a host hands over for its next audio block, kept with
// their frame so that the block can be rendered in pieces and each message
// applied on its own sample. A fixed table: taking events never allocates.
#pragma once

#include <cstdint>

namespace kavo {

class BlockEvents {
public:
    // Enough for every realistic block; a block that brings more has its
    // messages applied at its start instead (see KavoInstrument::queueMidi).
    static constexpr int kCapacity = 1024;

    struct Message {
        int32_t frame;  // deltaFrames as the host gave it
        uint8_t status;
        uint8_t data1;
        uint8_t data2;
    };

    // False when the table is full (the message is not taken).
    bool add(int32_t frame, uint8_t status, uint8_t data1, uint8_t data2);
    // Clamps every frame into 0 .. frames - 1 and sorts by frame; messages on
    // the same frame keep the order in which they were added.
    void prepare(int32_t frames);
    void clear() { count = 0; }

    int size() const { return count; }
    bool empty() const { return count == 0; }
    const Message& operator[](int i) const { return messages[i]; }

private:
    Message messages[kCapacity];
    int count = 0;
};

}  // namespace kavo
