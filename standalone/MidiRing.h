// A single-producer, single-consumer ring of MIDI messages: the ALSA reader
// thread pushes, the audio thread pops. Lock-free and allocation-free after
// construction; neither side ever waits on the other.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "synth/MidiMessage.h"

namespace kavo {

class MidiRing {
public:
    static constexpr size_t kCapacity = 1024;  // a power of two

    MidiRing() : slots(new MidiMessage[kCapacity]) {}

    // Producer side. False when the ring is full (nothing is stored).
    bool push(const MidiMessage& message) {
        const size_t w = writeIndex.load(std::memory_order_relaxed);
        if (w - readIndex.load(std::memory_order_acquire) == kCapacity) return false;
        slots[w & (kCapacity - 1)] = message;
        writeIndex.store(w + 1, std::memory_order_release);
        return true;
    }

    // Consumer side. False when the ring is empty.
    bool pop(MidiMessage& message) {
        const size_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire)) return false;
        message = slots[r & (kCapacity - 1)];
        readIndex.store(r + 1, std::memory_order_release);
        return true;
    }

private:
    std::unique_ptr<MidiMessage[]> slots;
    alignas(64) std::atomic<size_t> writeIndex{0};
    alignas(64) std::atomic<size_t> readIndex{0};
};

}  // namespace kavo
